#include "common/LanguageTable.h"

QString CurrentLanguage;

LanguageTable::LanguageTable(int rowCount,
                             std::initializer_list<std::pair<const char16_t*, const char16_t*>> texts)
    : rows_(size_t(rowCount)) {
    // The last row is never consulted: a text there, or past the end, would be lost without a word.
    if (qsizetype(texts.size()) >= rowCount)
        qFatal("A text table of %d rows cannot hold %d texts.", rowCount, int(texts.size()));
    size_t row = 0;
    for (const auto& [english, french] : texts) {
        rows_[row][0] = QString::fromUtf16(english);
        rows_[row][1] = QString::fromUtf16(french);
        ++row;
    }
}

QString LanguageTable::translate(const QString& englishText) const {
    return translate(englishText, CurrentLanguage);
}

QString LanguageTable::translate(const QString& englishText, const QString& language) const {
    int column = -1;
    for (int c = 0; c < Columns; ++c) {
        if (rows_[0][size_t(c)] == language) {
            column = c;
            break;
        }
    }
    if (column < 0) return englishText;
    // The last row is never consulted.
    for (int r = 1; r < rowCount() - 1; ++r) {
        if (rows_[size_t(r)][0] == englishText) return rows_[size_t(r)][size_t(column)];
    }
    return englishText;
}

QString TranslateText(const QString& englishText, const LanguageTable& table) {
    return TranslateTextIn(CurrentLanguage, englishText, table);
}

QString TranslateTextIn(const QString& language, const QString& englishText, const LanguageTable& table) {
    QString text = table.translate(englishText, language);
    return text.isEmpty() ? englishText : text;
}

const LanguageTable& LoginLanguageTable() {
    static const LanguageTable table(
        51,
        {
            {u"English", u"French"},
            {u"Username", u"Nom d’utilisateur"},
            {u"Probe Serial Number", u"Numéro de série (sonde)"},
            {u"Calibration Code", u"Code calibrage"},
            {u"Tessaron Online Calibration", u"Tessaron calibration en ligne"},
            {u"Login", u"Mot de passe "},
            {u"Reset", u"Redémarrage"},
            {u"Language", u"La langue"},
            {u"Login Screen", u"Écran de connexion"},
            {u"Please enter login credentials", u"S'il vous plaît entrer les informations de connexion"},
            {u"Invalid Login Credentials, please try again", u"Mot de passe invalide , merci de réessayer"},
            // Why a login could not be checked: the service, not the operator's fields.
            {u"The calibration service cannot be reached. Check the network connection and try again.",
             u"Le service de calibration est injoignable. Vérifiez la connexion au réseau et réessayez."},
            {u"The calibration service did not answer in time. Please try again.",
             u"Le service de calibration n'a pas répondu à temps. Merci de réessayer."},
            {u"The calibration service reported an error. Please try again later.",
             u"Le service de calibration a signalé une erreur. Merci de réessayer plus tard."},
            {u"The calibration service sent an answer that cannot be read. Please try again later.",
             u"Le service de calibration a envoyé une réponse illisible. Merci de réessayer plus tard."},
            // Tool tips of the eye in the calibration-code field.
            {u"Show the code", u"Afficher le code"},
            {u"Hide the code", u"Masquer le code"},
            // Shown by a second start while the console runs; there is no session language yet.
            {u"Tessaron Online Calibration is already running on this workstation (process %1). If no "
             u"console "
             u"window is open, it is still ending: end the process %1 in the Task Manager, or restart the "
             u"workstation, and start again.",
             u"Tessaron calibration en ligne est déjà ouvert sur ce poste de travail (processus %1). Si "
             u"aucune "
             u"fenêtre de la console n'est ouverte, il est encore en train de se fermer : terminez le "
             u"processus %1 dans le Gestionnaire des tâches, ou redémarrez le poste de travail, puis "
             u"relancez "
             u"le programme."},
            {u"Tessaron Online Calibration is already running on the workstation %1 (process %2), which "
             u"shares "
             u"this Documents folder. Close it there first. If no console runs there any more, delete the "
             u"file "
             u"%3 and start again.",
             u"Tessaron calibration en ligne est déjà ouvert sur le poste de travail %1 (processus %2), qui "
             u"partage ce dossier Documents. Fermez-le d'abord sur ce poste. Si aucune console n'y est plus "
             u"ouverte, supprimez le fichier %3 et relancez le programme."},
            // Under the Login button while the login's call runs.
            {u"Connecting to the calibration service\u2026", u"Connexion au service de calibration\u2026"},
        });
    return table;
}

const LanguageTable& MainLanguageTable() {
    static const LanguageTable table(
        // Room for every text below and the never consulted last row; grown whenever they outgrow it.
        301,
        {
            {u"English", u"French"},
            {u"Probe not attached", u"Sonde non attachée"},
            {u"Probe Attached", u"Sonde attachée"},
            {u"Probe Found", u"Sonde détecté e"},
            {u"Air detected", u"Air détecté"},
            {u"Out of range", u"Hors normes"},
            {u"Failed", u"Echec"},
            {u"Test Cases not executed", u"Test non exécuté"},
            {u"Test Cases in progress, please wait",
             u"Test en progression, veuillez patienter s’il vous plait"},
            {u"Test Cases Completed. Success!", u"Test complet. Réussi (avec succès)"},
            {u"Execute Test Cases", u"Exécution test"},
            {u"Firmware not checked", u"Programme non validé"},
            {u"Firmware check in progress, please wait", u"Programme en cours de validation"},
            {u"Firmware upgrade not required!", u"Mise à jour du programme non nécessaire"},
            {u"Test Cases in progress, please wait",
             u"Test en progression, veuillez patienter s’il vous plait"},
            {u"Firmware to old, please upgrade firmware version",
             u"Programme obsolète , merci de faire la mise à jour"},
            {u"Execute Test Cases", u"Exécution test"},
            {u"Check Firmware", u"Vérification du programme"},
            {u"Calibration Progress", u"Progression du calibrage"},
            {u"Calibration in progress, please wait", u"Calibrage en cours, merci de patienter"},
            {u"Calibration Finished!", u"Cablibrage terminé"},
            {u"Calibrate", u"Calibrer"},
            {u"Probe Serial Number", u"Numéro de série (sonde)"},
            {u"Date and Time", u"Date et heure"},
            {u"View Calibration Certificate", u"Voir le certificate de calibration"},
            {u"Exit", u"Sortie"},
            {u"Firmware version", u"Version programme"},
            {u"FPGA", u"FPGA"},
            {u"Result", u"Résultat"},
            {u"Calibration Certificate", u"Certificat de calibration"},
            {u"Calibration Report", u"Rapport de calibration"},
            {u"Calibration Date: ", u"Date de calibrage: "},
            {u"Customer Information", u"Information client"},
            {u"User Information", u"Informations de l'utilisateur"},
            {u"Facility", u"Établissement"},
            {u"Address", u"Adresse"},
            {u"Country", u"Pays"},
            {u"Username", u"Nom d’utilisateur"},
            {u"Email Address", u"Adresse e-mail"},
            {u"Probe Serial Number Calibrated", u"Numéro de série de la sonde calibré"},
            {u"Slice Number", u"Nombre de découpe"},
            {u"Expected Volume (ml)", u"Volume attendu (ml)"},
            {u"Measured Volume (ml)", u"Volume mesuré (ml)"},
            {u"Minimum Limit (ml)", u"Limite minimum (ml)"},
            {u"Maximum (ml)", u"Maximum (ml)"},
            {u"Result", u"Résultat"},
            {u"Passed", u"Passé"},
            {u"Page", u"Page"},
            {u"Test result", u"Résultat du test"},
            {u"Not a valid certificate", u"Certificat non valide"},
            {u"Tessaron Online Calibration", u"Tessaron calibration en ligne"},
            // Messages of failures that the rows above do not cover.
            {u"The required firmware version could not be obtained from the calibration service.",
             u"La version de programme requise n'a pas pu être obtenue du service de calibration."},
            {u"Firmware version cannot be checked", u"La version du programme ne peut pas être vérifiée"},
            // Why deployment.ini cannot be used, with what to do about it.
            {u"The settings file %1 cannot be read: %2. Make it a text file of at most 64 KiB that the "
             u"program may read.",
             u"Le fichier de paramètres %1 ne peut pas être lu : %2. Faites-en un fichier texte de 64 Kio au "
             u"plus que le programme peut lire."},
            {u"it is a link to nothing", u"c'est un lien qui ne mène à rien"},
            {u"it is not a file", u"ce n'est pas un fichier"},
            {u"it is larger than 64 KiB", u"il dépasse 64 Kio"},
            {u"The settings file %1 is neither UTF-8 nor UTF-16 text: line %2 holds bytes that are not. Save "
             u"it again as UTF-8 or as Unicode (UTF-16).",
             u"Le fichier de paramètres %1 n'est un texte ni UTF-8 ni UTF-16 : la ligne %2 contient des "
             u"octets "
             u"qui ne le sont pas. Enregistrez-le de nouveau en UTF-8 ou en Unicode (UTF-16)."},
            {u"Line %2 of %1 is not a setting: \u201C%3\u201D. A line is a [section], a key=value setting, a "
             u"comment starting with ; or blank; correct or remove this one.",
             u"La ligne %2 de %1 n'est pas un paramètre : « %3 ». Une ligne est une [section], un paramètre "
             u"clé=valeur, un commentaire commençant par ; ou une ligne vide ; corrigez ou supprimez "
             u"celle-ci."},
            {u"Line %2 of %1 sets %3, which is not a setting of this program. Correct its name or section, "
             u"or "
             u"remove the line.",
             u"La ligne %2 de %1 définit %3, qui n'est pas un paramètre de ce programme. Corrigez son nom ou "
             u"sa "
             u"section, ou supprimez la ligne."},
            {u"Line %2 of %1 sets %3 again; line %4 already set it. Keep only one of the two lines.",
             u"La ligne %2 de %1 définit de nouveau %3, déjà défini à la ligne %4. Ne gardez qu'une des deux "
             u"lignes."},
            {u"Line %2 of %1 sets %3 to \u201C%4\u201D, which is not a host name with an optional port (host "
             u"or host:port). Correct the value.",
             u"La ligne %2 de %1 donne à %3 la valeur « %4 », qui n'est pas un nom d'hôte suivi "
             u"éventuellement d'un port (hôte ou hôte:port). Corrigez la valeur."},
            {u"Line %2 of %1 sets %3 to \u201C%4\u201D, which is not the name of a file alone: the probe "
             u"library is loaded from the program's folder only. Put it there and give its name without a "
             u"folder.",
             u"La ligne %2 de %1 donne à %3 la valeur « %4 », qui n'est pas le seul nom d'un fichier : la "
             u"bibliothèque de la sonde n'est chargée que depuis le dossier du programme. Placez-la dans ce "
             u"dossier et indiquez son nom sans dossier."},
            {u"Line %2 of %1 sets %3 to \u201C%4\u201D, which is not a whole number of milliseconds from 1 "
             u"to "
             u"%5. Correct the value, or remove the line to keep the default.",
             u"La ligne %2 de %1 donne à %3 la valeur « %4 », qui n'est pas un nombre entier de "
             u"millisecondes "
             u"de 1 à %5. Corrigez la valeur, ou supprimez la ligne pour garder la valeur par défaut."},
            {u"Line %2 of %1 sets %3 to \u201C%4\u201D, which is neither true nor false. Write true or "
             u"false.",
             u"La ligne %2 de %1 donne à %3 la valeur « %4 », qui n'est ni true ni false. Écrivez true ou "
             u"false."},
            {u"Line %2 of %1 sets %3 to \u201C%4\u201D, which is not a PostgreSQL server's address "
             u"(postgresql://host:port/database). Correct the value, or remove the line to keep the history "
             u"on "
             u"this computer.",
             u"La ligne %2 de %1 donne à %3 la valeur \u00AB\u00A0%4\u00A0\u00BB, qui n'est pas l'adresse "
             u"d'un serveur PostgreSQL (postgresql://hôte:port/base). Corrigez la valeur, ou supprimez la "
             u"ligne pour garder l'historique sur cet ordinateur."},
            {u"Line %2 of %1 sets %3 to \u201C%4\u201D; it is one of require, verify-full or disable. "
             u"Correct "
             u"the value.",
             u"La ligne %2 de %1 donne à %3 la valeur \u00AB\u00A0%4\u00A0\u00BB ; elle vaut require, "
             u"verify-full ou disable. Corrigez la valeur."},
            {u"Line %2 of %1 sets %3 to \u201C%4\u201D, which holds a letter outside plain ASCII or a ';'; "
             u"the "
             u"connection to the server cannot carry it. Rename the file or the account so that it does not.",
             u"La ligne %2 de %1 donne à %3 la valeur \u00AB\u00A0%4\u00A0\u00BB, qui contient une lettre "
             u"hors de l'ASCII simple ou un « ; » que la connexion au serveur ne peut pas transmettre. "
             u"Renommez le fichier ou le compte."},
            {u"%1 names a history server but does not set %2, which it needs. Add the key to the [History] "
             u"section.",
             u"%1 désigne un serveur d'historique mais ne définit pas %2, dont il a besoin. Ajoutez la clé à "
             u"la section [History] de ce fichier."},
            {u"The probe library %1 must be the name of a file in %2, not a path.",
             u"La bibliothèque de la sonde %1 doit être le nom d'un fichier de %2, pas un chemin."},
            {u"The probe library %1 was not found in %2.",
             u"La bibliothèque de la sonde %1 est introuvable dans %2."},
            {u"The probe library %1 is not a %2-bit library.",
             u"La bibliothèque de la sonde %1 n'est pas une bibliothèque %2 bits."},
            {u"The probe library %1 could not be loaded: %2",
             u"La bibliothèque de la sonde %1 n'a pas pu être chargée : %2"},
            {u"The probe library %1 does not provide the function %2.",
             u"La bibliothèque de la sonde %1 ne fournit pas la fonction %2."},
            // The certificate's fixed texts and its preview window.
            {u"Slice#", u"N° découpe"},
            {u"Page [Page#] of [TotalPages#]", u"Page [Page#] sur [TotalPages#]"},
            {u"FPGA version", u"Version FPGA"},
            {u"Export to PDF", u"Exporter en PDF"},
            {u"The certificate could not be written to %1: %2",
             u"Le certificat n'a pas pu être écrit dans %1 : %2"},
            // How a calibration run ends when its scan cannot be judged.
            {u"Scan incomplete: %1 of 24 frames arrived",
             u"Acquisition incomplète : %1 images reçues sur 24"},
            {u"Scan did not finish, please try again", u"Acquisition non terminée, veuillez réessayer"},
            // What became of a calibration report, and the outbox of the reports still owed.
            {u"These requests to the calibration service failed: %1",
             u"Ces requêtes au service de calibration ont échoué : %1"},
            {u"The calibration results reached the calibration service; the certificate shows only the "
             u"customer details that could be obtained.",
             u"Les résultats de calibration sont parvenus au service de calibration ; "
             u"le certificat ne montre que les informations client qui ont pu être obtenues."},
            {u"The calibration results did not reach the calibration service. They are kept on this computer "
             u"and will be sent after the next login, or with Send now.",
             u"Les résultats de calibration ne sont pas parvenus au service de calibration. "
             u"Ils sont conservés sur cet ordinateur et seront envoyés après la prochaine connexion, "
             u"ou avec Envoyer maintenant."},
            {u"The calibration service did not answer in time, but it may still have stored the calibration "
             u"results.",
             u"Le service de calibration n'a pas répondu à temps, mais il a peut-être quand même enregistré "
             u"les résultats de calibration."},
            {u"The calibration service's answer was incomplete, but it may still have stored the calibration "
             u"results.",
             u"La réponse du service de calibration était incomplète, mais il a peut-être quand même "
             u"enregistré les résultats de calibration."},
            {u"They will not be sent again, so that they are not stored twice; a copy is kept in %1.",
             u"Ils ne seront pas renvoyés, pour ne pas être enregistrés deux fois ; une copie est conservée "
             u"dans %1."},
            {u"The calibration service refused the calibration results. They will not be sent again; a copy "
             u"is kept in %1.",
             u"Le service de calibration a refusé les résultats de calibration. Ils ne seront pas renvoyés ; "
             u"une copie est conservée dans %1."},
            {u"The calibration results could not be kept on this computer (%1). Please write down the "
             u"results shown.",
             u"Les résultats de calibration n'ont pas pu être conservés sur cet ordinateur (%1). Veuillez "
             u"noter les résultats affichés."},
            {u"Reports waiting to be sent: %1", u"Rapports en attente d'envoi : %1"},
            {u"Sending 1 waiting report\u2026", u"Envoi d'un rapport en attente\u2026"},
            {u"Sending %1 waiting reports\u2026", u"Envoi de %1 rapports en attente\u2026"},
            {u"Asking the calibration service for the required firmware version\u2026",
             u"Demande de la version de programme requise au service de calibration\u2026"},
            {u"the program is closing", u"le programme se ferme"},
            {u"Send now", u"Envoyer maintenant"},
            {u"All waiting reports were sent to the calibration service.",
             u"Tous les rapports en attente ont été envoyés au service de calibration."},
            {u"No reports are waiting to be sent.", u"Aucun rapport n'est en attente d'envoi."},
            {u"These files in the outbox are not reports that can be sent; they were moved to %1 "
             u"and will not be sent: %2",
             u"Ces fichiers de la boîte d'envoi ne sont pas des rapports qui peuvent être envoyés ; "
             u"ils ont été déplacés dans %1 et ne seront pas envoyés : %2"},
            {u"These reports were being sent when the program stopped, and the calibration service may have "
             u"stored them; they will not be sent again: %1",
             u"Ces rapports étaient en cours d'envoi quand le programme s'est arrêté, et le service de "
             u"calibration les a peut-être enregistrés ; ils ne seront pas renvoyés : %1"},
            {u"These files in the outbox are not reports that can be sent; they could not be moved to %1 and "
             u"stay in the outbox, where they are not sent: %2",
             u"Ces fichiers de la boîte d'envoi ne sont pas des rapports qui peuvent être envoyés ; ils "
             u"n'ont "
             u"pas pu être déplacés dans %1 et restent dans la boîte d'envoi, où ils ne sont pas envoyés : "
             u"%2"},
            {u"A waiting report could not be moved in the outbox (%1); it stays where it was and is not sent "
             u"twice, and the move is tried again at the next start. Nothing more was sent.",
             u"Un rapport en attente n'a pas pu être déplacé dans la boîte d'envoi (%1) ; il reste où il "
             u"était et n'est pas envoyé deux fois, et le déplacement sera réessayé au prochain démarrage. "
             u"Rien "
             u"de plus n'a été envoyé."},
            {u"%1 is not a folder, so nothing can be set aside there: move it out of the outbox. Until then, "
             u"files that cannot be sent stay in the outbox and are not sent.",
             u"%1 n'est pas un dossier, donc rien ne peut y être mis de côté : retirez-le de la boîte "
             u"d'envoi. "
             u"D'ici là, les fichiers qui ne peuvent pas être envoyés restent dans la boîte d'envoi et ne "
             u"sont "
             u"pas envoyés."},
            {u"%1 is not a folder, so delivered reports cannot be moved there: move it out of the outbox. "
             u"Until then, delivered reports stay in the outbox and are not sent again.",
             u"%1 n'est pas un dossier, donc les rapports transmis ne peuvent pas y être déplacés : "
             u"retirez-le "
             u"de la boîte d'envoi. D'ici là, les rapports transmis restent dans la boîte d'envoi et ne sont "
             u"pas renvoyés."},
            // A report's file that could not be written or moved while its calls were answered.
            {u"The calibration results were sent to the calibration service, but this computer could not "
             u"keep "
             u"its record of it (%1). They will not be sent again.",
             u"Les résultats de calibration ont été envoyés au service de calibration, mais cet ordinateur "
             u"n'a "
             u"pas pu en garder la trace (%1). Ils ne seront pas renvoyés."},
            {u"This computer could not keep its record of the calls already answered (%1); one of them may "
             u"be "
             u"sent once more, which stores nothing twice.",
             u"Cet ordinateur n'a pas pu garder la trace des requêtes déjà traitées (%1) ; l'une d'elles "
             u"sera "
             u"peut-être envoyée une fois de plus, ce qui n'enregistre rien deux fois."},
            {u"This computer could not keep the report before its first request went out (%1).",
             u"Cet ordinateur n'a pas pu conserver le rapport avant l'envoi de sa première requête (%1)."},
            {u"The calibration results reached the calibration service, but their report could not be moved "
             u"to the delivered ones (%1). It is not sent again, and is moved at the next start.",
             u"Les résultats de calibration sont parvenus au service de calibration, mais leur rapport n'a "
             u"pas pu être déplacé parmi les rapports transmis (%1). Il n'est pas renvoyé et sera déplacé au "
             u"prochain démarrage."},
            // What failed when the waiting reports were sent, and what happens next.
            {u"The request %1 to the calibration service failed%2.",
             u"La requête %1 au service de calibration a échoué%2."},
            {u"Reports waiting to be sent: %1. They will be sent after the next login, or with Send now.",
             u"Rapports en attente d'envoi : %1. Ils seront envoyés après la prochaine connexion, ou avec "
             u"Envoyer maintenant."},
            {u"The calibration service answered with an error (%1), but it may still have stored the "
             u"calibration results.",
             u"Le service de calibration a répondu par une erreur (%1), mais il a peut-être quand même "
             u"enregistré les résultats de calibration."},
            // Why a file could not be kept; %1 is its path, %2 the system's reason.
            {u"the disk is full", u"le disque est plein"},
            {u"cannot create %1: %2", u"impossible de créer %1 : %2"},
            {u"cannot make %1 private: %2", u"impossible de réserver %1 à l'utilisateur : %2"},
            {u"cannot write %1: %2", u"impossible d'écrire %1 : %2"},
            {u"cannot replace %1: %2", u"impossible de remplacer %1 : %2"},

            {u"cannot remove %1 from %2", u"impossible de retirer %1 de %2"},
            {u"cannot move %1 to %2: %3", u"impossible de déplacer %1 vers %2 : %3"},
            {u"%1 is not a folder", u"%1 n'est pas un dossier"},
            {u"cannot create the folder %1", u"impossible de créer le dossier %1"},
            {u"there is no data folder", u"il n'y a pas de dossier de données"},
            // Why a call to the calibration service failed, inside the messages about it.
            {u"no connection to %1 within %2 ms", u"pas de connexion à %1 en %2 ms"},
            {u"no complete reply from %1 within %2 ms", u"pas de réponse complète de %1 en %2 ms"},
            {u"the reply is larger than %1 bytes", u"la réponse dépasse %1 octets"},
            {u"%1 closed the connection before its reply was complete; the request is not sent again",
             u"%1 a fermé la connexion avant la fin de sa réponse ; la requête n'est pas renvoyée"},
            {u"%1 refused the connection", u"%1 a refusé la connexion"},
            {u"the host %1 was not found", u"l'hôte %1 est introuvable"},
            {u"there is no network connection to %1", u"il n'y a pas de connexion réseau vers %1"},
            {u"the service answered HTTP %1", u"le service a répondu HTTP %1"},
            {u"the reply could not be read: %1", u"la réponse n'a pas pu être lue : %1"},
            {u"it is compressed (%1), which this program never asks for; no decompression was tried",
             u"elle est compressée (%1), ce que ce programme ne demande jamais ; aucune décompression n'a "
             u"été "
             u"tentée"},
            {u"the calibration service is not set up", u"le service de calibration n'est pas configuré"},
            // Why a TLS connection to the calibration service was refused.
            {u"the calibration service's identity could not be verified: the certificate has expired",
             u"l'identité du service de calibration n'a pas pu être vérifiée : le certificat a expiré"},
            {u"the calibration service's identity could not be verified: the certificate is for another name",
             u"l'identité du service de calibration n'a pas pu être vérifiée : le certificat est établi pour "
             u"un autre nom"},
            {u"the calibration service's identity could not be verified: the certificate is not trusted",
             u"l'identité du service de calibration n'a pas pu être vérifiée : le certificat n'est pas "
             u"reconnu "
             u"comme fiable"},
            {u"the calibration service's identity could not be verified: its key is not the one this "
             u"installation expects",
             u"l'identité du service de calibration n'a pas pu être vérifiée : sa clé n'est pas celle "
             u"qu'attend cette installation"},
            {u"the calibration service's identity could not be verified: no secure connection could be "
             u"agreed "
             u"(the service may offer only TLS 1.0 or 1.1)",
             u"l'identité du service de calibration n'a pas pu être vérifiée : aucune connexion sécurisée "
             u"n'a "
             u"pu être convenue (le service n'offre peut-être que TLS 1.0 ou 1.1)"},
            {u"the calibration service's identity could not be verified: the certificate is not valid",
             u"l'identité du service de calibration n'a pas pu être vérifiée : le certificat n'est pas "
             u"valable"},
            {u"Nothing was sent to it. Tell whoever looks after this installation of the program.",
             u"Rien ne lui a été envoyé. Prévenez la personne qui s'occupe de l'installation de ce "
             u"programme."},
            {u"Warning: the calibration service is reached over plain HTTP, without TLS: the user name, the "
             u"calibration code and the results cross the network unprotected.",
             u"Attention : le service de calibration est joint en HTTP simple, sans TLS : le nom "
             u"d'utilisateur, "
             u"le code de calibration et les résultats traversent le réseau sans protection."},
            {u"The secure connection was refused because: %1",
             u"La connexion sécurisée a été refusée pour la raison suivante : %1"},
            {u"the reply is not HTTP", u"la réponse n'est pas du HTTP"},
            {u"Line %2 of %1 sets %3 to \u201C%4\u201D, which is not a readable file of PEM certificates. "
             u"Name "
             u"the file of the certificate authority to trust, beside the settings file or with its folder.",
             u"La ligne %2 de %1 donne à %3 la valeur « %4 », qui n'est pas un fichier lisible de "
             u"certificats "
             u"PEM. Indiquez le fichier de l'autorité de certification à reconnaître, à côté du fichier de "
             u"paramètres ou avec son dossier."},
            {u"Line %2 of %1 sets %3 to \u201C%4\u201D, which is not the SHA-256 of a public key in hex or "
             u"base64. Correct the value, or remove the line to pin no key.",
             u"La ligne %2 de %1 donne à %3 la valeur « %4 », qui n'est pas le SHA-256 d'une clé publique en "
             u"hexadécimal ou en base64. Corrigez la valeur, ou retirez la ligne pour n'imposer aucune clé."},
            {u"Line %2 of %1 sets %3 to true, but the calibration service is at %4, without TLS. Give "
             u"Service/Endpoint as an https address.",
             u"La ligne %2 de %1 donne à %3 la valeur true, mais le service de calibration est à %4, sans "
             u"TLS. "
             u"Indiquez Service/Endpoint sous la forme d'une adresse https."},
            {u"They will not be sent again, so that they are not stored twice; a copy is kept on this "
             u"computer.",
             u"Ils ne seront pas renvoyés, pour ne pas être enregistrés deux fois ; une copie est conservée "
             u"sur "
             u"cet ordinateur."},
            {u"The calibration service refused the calibration results. They will not be sent again; a copy "
             u"is "
             u"kept on this computer.",
             u"Le service de calibration a refusé les résultats de calibration. Ils ne seront pas renvoyés ; "
             u"une "
             u"copie est conservée sur cet ordinateur."},
            {u"The copy is kept in %1.", u"La copie est conservée dans %1."},
            {u"Sending the results to the calibration service, please wait",
             u"Envoi des résultats au service de calibration, veuillez patienter"},
            {u"The calibration of probe %1 measured on %2 (volumes %3 ml) was being sent when the program "
             u"stopped, and the calibration service may have stored it. It will not be sent again, so that "
             u"it is "
             u"not stored twice. If the calibration service has no calibration of this probe from that time, "
             u"calibrate the probe again.",
             u"La calibration de la sonde %1 mesurée le %2 (volumes %3 ml) était en cours d'envoi quand le "
             u"programme s'est arrêté, et le service de calibration l'a peut-être enregistrée. Elle ne sera "
             u"pas "
             u"renvoyée, pour ne pas être enregistrée deux fois. Si le service de calibration n'a aucune "
             u"calibration de cette sonde à ce moment-là, calibrez à nouveau la sonde."},
            {u"The certificate could not be saved in %1: the disk is full. Please write down the results "
             u"shown, "
             u"free some space and save the certificate again.",
             u"Le certificat n'a pas pu être enregistré dans %1 : le disque est plein. Veuillez noter les "
             u"résultats affichés, de libérer de la place et d'enregistrer à nouveau le certificat."},
            // Where the automatic save put the certificate.
            {u"Certificate saved:", u"Certificat enregistré :"},
            {u"In the folder %1", u"Dans le dossier %1"},
            // The calibration history, its window and its trend.
            {u"The calibration history %1 could not be read (%2). It was kept as %3 and a new history was "
             u"started.",
             u"L'historique des calibrations %1 n'a pas pu être lu (%2). Il a été conservé sous le nom %3 et "
             u"un nouvel historique a été commencé."},
            {u"The calibration history %1 was made by a newer version of this program. It can be looked at, "
             u"but no run will be recorded in it.",
             u"L'historique des calibrations %1 a été créé par une version plus récente de ce programme. Il "
             u"peut être consulté, mais aucune calibration n'y sera enregistrée."},
            {u"The calibration history %1 cannot be opened (%2). Runs are not recorded until it can be.",
             u"L'historique des calibrations %1 ne peut pas être ouvert (%2). Les calibrations ne sont pas "
             u"enregistrées tant qu'il ne peut pas l'être."},
            {u"This run was not recorded in the calibration history (%1). Its results are shown and reported "
             u"as usual.",
             u"Cette calibration n'a pas été enregistrée dans l'historique (%1). Ses résultats sont affichés "
             u"et transmis comme d'habitude."},
            {u"Slice %1 is drifting towards its upper limit (%2 ml): the trend of its last %3 passed runs "
             u"reaches it within three runs.",
             u"La découpe %1 dérive vers sa limite supérieure (%2 ml) : la tendance de ses %3 dernières "
             u"calibrations réussies l'atteint d'ici trois calibrations."},
            {u"Slice %1 is drifting towards its lower limit (%2 ml): the trend of its last %3 passed runs "
             u"reaches it within three runs.",
             u"La découpe %1 dérive vers sa limite inférieure (%2 ml) : la tendance de ses %3 dernières "
             u"calibrations réussies l'atteint d'ici trois calibrations."},
            {u"Slice %1 measured %2 ml in its last passed run, within a tenth of the band from its upper "
             u"limit (%3 ml).",
             u"La découpe %1 a mesuré %2 ml lors de sa dernière calibration réussie, à moins d'un dixième "
             u"de la plage de sa limite supérieure (%3 ml)."},
            {u"Slice %1 measured %2 ml in its last passed run, within a tenth of the band from its lower "
             u"limit (%3 ml).",
             u"La découpe %1 a mesuré %2 ml lors de sa dernière calibration réussie, à moins d'un dixième "
             u"de la plage de sa limite inférieure (%3 ml)."},
            // The history's server.
            {u"The history server %1 cannot be reached: %2.",
             u"Le serveur d'historique %1 est injoignable : %2."},
            {u"the password file %1 cannot be read", u"le fichier de mot de passe %1 est illisible"},
            {u"the password file %1 may be read by others; make it readable by its owner alone (chmod 600)",
             u"le fichier de mot de passe %1 peut être lu par d'autres ; rendez-le lisible par son seul "
             u"propriétaire (chmod 600)"},
            {u"the CA file %1 cannot be read", u"le fichier de l'autorité de certification %1 est illisible"},
            {u"the program's PostgreSQL driver (Qt's QPSQL and libpq) is not installed",
             u"le pilote PostgreSQL du programme (QPSQL de Qt et libpq) n'est pas installé"},
            {u"the connection to the history server was lost",
             u"la connexion au serveur d'historique a été perdue"},
            {u"History", u"Historique"},
            {u"Calibration History", u"Historique des calibrations"},
            {u"From", u"Du"},
            {u"To", u"Au"},
            {u"All dates", u"Toutes les dates"},
            {u"User", u"Utilisateur"},
            {u"Outcome", u"Issue"},
            {u"Slice %1", u"Découpe %1"},
            {u"Slice %1 (ml)", u"Découpe %1 (ml)"},
            {u"Report", u"Rapport"},
            {u"Incomplete: %1 of 24 frames", u"Incomplète : %1 images sur 24"},
            {u"Did not finish", u"Non terminée"},
            {u"Stopped", u"Interrompue"},
            {u"Delivered", u"Transmis"},
            {u"Waiting", u"En attente"},
            {u"Set aside", u"Mis de côté"},
            {u"Uncertain", u"Incertain"},
            {u"Not reported", u"Non transmis"},
            {u"Guest", u"Invité"},
            {u"Trend", u"Tendance"},
            // The history window's buttons, each with its Alt key (one letter per button in each language).
            {u"&Open run", u"&Ouvrir la calibration"},
            {u"Open &certificate", u"Ouvrir le &certificat"},
            {u"&Re-create certificate", u"&Recréer le certificat"},
            {u"&Export CSV", u"&Exporter en CSV"},
            {u"&Trend", u"&Tendance"},
            {u"Export PNG", u"Exporter en PNG"},
            {u"Close", u"Fermer"},
            {u"Events", u"Événements"},
            {u"Customer details received: %1", u"Informations client reçues : %1"},
            {u"Customer details: none could be obtained",
             u"Informations client : aucune n'a pu être obtenue"},
            {u"Certificate saved: %1", u"Certificat enregistré : %1"},
            {u"Certificate re-created: %1", u"Certificat recréé : %1"},
            {u"Report delivered to the calibration service", u"Rapport transmis au service de calibration"},
            {u"Report waiting in the outbox", u"Rapport en attente dans la boîte d'envoi"},
            {u"Report set aside, not to be sent again", u"Rapport mis de côté, il ne sera pas renvoyé"},
            {u"Exported to %1", u"Exporté dans %1"},
            {u"Run of %1, probe %2, by %3", u"Calibration du %1, sonde %2, par %3"},
            {u"No certificate was saved for this run.",
             u"Aucun certificat n'a été enregistré pour cette calibration."},
            {u"The certificate file %1 is no longer there.", u"Le fichier de certificat %1 n'existe plus."},
            {u"The certificate file %1 has changed since it was saved, so it is not opened.",
             u"Le fichier de certificat %1 a été modifié depuis son enregistrement ; il n'est donc pas "
             u"ouvert."},
            {u"The certificate file %1 could not be read for its digest when it was saved, so it cannot be "
             u"told whether it has changed since; it is not opened.",
             u"Le fichier de certificat %1 n'a pas pu être lu pour son empreinte lors de son enregistrement "
             u"; "
             u"on ne peut donc pas savoir s'il a été modifié depuis, et il n'est pas ouvert."},
            {u"The calibration history could not record what happened to a run (%1). It is recorded as soon "
             u"as "
             u"the history can be written.",
             u"L'historique des calibrations n'a pas pu enregistrer ce qui est arrivé à une calibration "
             u"(%1). "
             u"Ce sera enregistré dès que l'historique pourra être écrit."},
            {u"The certificate was re-created as %1.", u"Le certificat a été recréé sous le nom %1."},
            {u"A certificate can be re-created only for a passed run.",
             u"Un certificat ne peut être recréé que pour une calibration réussie."},
            {u"The runs shown were exported to %1.",
             u"Les calibrations affichées ont été exportées dans %1."},
            {u"The file %1 could not be written: %2", u"Le fichier %1 n'a pas pu être écrit : %2"},
            {u"The export could not be added to the history: %1",
             u"L'export n'a pas pu être ajouté à l'historique : %1"},
            {u"The history cannot be read: %1", u"L'historique ne peut pas être lu : %1"},
            {u"Re-created on %1", u"Recréé le %1"},
            {u"Measured volume as a share of the expected volume, with the limits",
             u"Volume mesuré rapporté au volume attendu, avec les limites"},
            // A run made with the probe simulator.
            {u"Simulated probe: not a calibration", u"Sonde simulée : pas une calibration"},
            {u"Finished. Simulated probe: not a calibration",
             u"Terminé. Sonde simulée : pas une calibration"},
            {u"This run was made with the probe simulator %1: it measured no probe and is not a calibration. "
             u"It was not reported to the calibration service, and the calibration code was not used. To "
             u"calibrate the probe, use the probe's own library.",
             u"Cette mesure a été faite avec le simulateur de sonde %1 : elle n'a mesuré aucune sonde et "
             u"n'est pas une calibration. Elle n'a pas été transmise au service de calibration, et le code "
             u"de "
             u"calibration n'a pas été utilisé. Pour calibrer la sonde, utilisez la bibliothèque propre à la "
             u"sonde."},
            {u"Probe library: %1 (SHA-256 %2). Runs made with the simulator are reported only to a service "
             u"for tests, which deployment.ini names with Service/AcceptSimulatedRuns=true.",
             u"Bibliothèque de la sonde : %1 (SHA-256 %2). Les mesures faites avec le simulateur ne sont "
             u"transmises qu'à un service de test, que deployment.ini désigne par "
             u"Service/AcceptSimulatedRuns=true."},
            // deployment.ini's certificate folder.
            {u"Line %2 of %1 sets %3 to \u201C%4\u201D, which is not the full path of a folder (for "
             u"example C:\\Certificates or \\\\server\\share\\Certificates). Correct the value, or remove "
             u"the line to save the certificates where the program is started.",
             u"La ligne %2 de %1 donne à %3 la valeur « %4 », qui n'est pas le chemin complet d'un dossier "
             u"(par exemple C:\\Certificates ou \\\\server\\share\\Certificates). Corrigez la valeur, ou "
             u"supprimez la ligne pour enregistrer les certificats là où le programme est lancé."},
            // A history changed behind the program's back, and the runs it concerns.
            {u"The calibration history %1 was changed after it was recorded: %2. The runs concerned are "
             u"marked "
             u"\"changed after it was recorded\" in the History window, and their certificates are neither "
             u"opened nor re-created.",
             u"L'historique des calibrations %1 a été modifié après son enregistrement : %2. Les "
             u"calibrations "
             u"concernées sont marquées « modifiée après son enregistrement » dans la fenêtre Historique, et "
             u"leurs certificats ne sont ni ouverts ni recréés."},
            {u"changed after it was recorded", u"modifiée après son enregistrement"},
            {u"the run of %1", u"la calibration du %1"},
            {u"a picture of the run of %1", u"une image de la calibration du %1"},
            {u"an event of the run of %1", u"un événement de la calibration du %1"},
            {u"an event of the history itself (entry %1)",
             u"un événement de l'historique lui-même (entrée %1)"},
            {u"%1 no longer matches what was recorded", u"%1 ne correspond plus à ce qui a été enregistré"},
            {u"%1 was added by hand", u"%1 a été ajouté à la main"},
            {u"entries were removed after entry %1", u"des entrées ont été supprimées après l'entrée %1"},
            {u"entries were removed before one of the run of %1",
             u"des entrées ont été supprimées avant une entrée de la calibration du %1"},
            {u"the last entries recorded, from entry %1 on, are missing",
             u"les dernières entrées enregistrées, à partir de l'entrée %1, manquent"},
            {u"the file %1 that keeps the history's last entry is missing",
             u"le fichier %1 qui conserve la dernière entrée de l'historique manque"},
            {u"the history's last entries do not match the file %1",
             u"les dernières entrées de l'historique ne correspondent pas au fichier %1"},
            {u"the run of %1 does not match the file %2",
             u"la calibration du %1 ne correspond pas au fichier %2"},
            {u"its tables or triggers were changed (%1)",
             u"ses tables ou ses déclencheurs ont été modifiés (%1)"},
            {u"it could not be checked", u"il n'a pas pu être vérifié"},
            {u"This run was changed after it was recorded: it no longer matches what the program wrote. Its "
             u"certificate is neither opened nor re-created.",
             u"Cette calibration a été modifiée après son enregistrement : elle ne correspond plus à ce que "
             u"le "
             u"programme a écrit. Son certificat n'est ni ouvert ni recréé."},
            {u"Report uncertain: the calibration went out and no answer came",
             u"Rapport incertain : la calibration a été envoyée et aucune réponse n'est venue"},
            {u"Certificate made from the record at the next start: %1",
             u"Certificat établi d'après l'enregistrement au démarrage suivant : %1"},
            // Why the history failed, in the operator's words.
            {u"another console is writing to it; try again in a moment",
             u"une autre console y écrit ; réessayez dans un instant"},
            {u"its folder or its files cannot be written",
             u"son dossier ou ses fichiers ne peuvent pas être écrits"},
            {u"it is not a plain file", u"ce n'est pas un fichier ordinaire"},
            {u"the file is damaged", u"le fichier est endommagé"},
            {u"it was made by a newer version of the program",
             u"il a été créé par une version plus récente du programme"},
            {u"the history refused to change a recorded entry",
             u"l'historique a refusé de modifier une entrée enregistrée"},
            {u"the database reported an error", u"la base de données a signalé une erreur"},
            // Runs found at the start without what they should have had.
            {u"the run of %1 on probe %2", u"la calibration du %1 de la sonde %2"},
            {u"These passed runs had no certificate: the program stopped before it was saved. Their "
             u"certificates "
             u"were made from their records, marked as made again:",
             u"Ces calibrations réussies n'avaient pas de certificat : le programme s'est arrêté avant son "
             u"enregistrement. Leurs certificats ont été établis d'après leurs enregistrements, marqués "
             u"comme "
             u"recréés :"},
            {u"The certificates of these passed runs could not be made from their records; use Re-create "
             u"certificate in the History window:",
             u"Les certificats de ces calibrations réussies n'ont pas pu être établis d'après leurs "
             u"enregistrements ; utilisez Recréer le certificat dans la fenêtre Historique :"},
            {u"Recorded afterwards from the report kept in %1",
             u"Enregistrée après coup d'après le rapport conservé dans %1"},
            // The history copied to its server.
            {u"The history could not be copied to its server: %1.",
             u"L'historique n'a pas pu être copié sur son serveur : %1."},
        });
    return table;
}
