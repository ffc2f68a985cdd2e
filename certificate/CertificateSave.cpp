/*
 * Writes a certificate report as a PDF into the certificate folder and words the message for a
 * save that fails. SaveCertificatePdf checks the serial number, composes the path, creates the
 * folder and then hands the export to CheckedSave as a callback. Each step that fails sets its own
 * outcome in the SaveResult, from which the message is later chosen.
 */
#include "certificate/CertificateSave.h"

#include "certificate/CertificatePdf.h"
#include "certificate/CertificateReport.h"
#include "common/CheckedSave.h"
#include "common/LanguageTable.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

const QString CertificateFolderName = QStringLiteral("TessaronCalibrationCertificates");

const QString RecreatedCertificateMark = QStringLiteral("_RECREATED");

// The time has a resolution of one second, so two saves with the same serial number and mark
// within one second get the same name.
QString CertificateFileName(const QString& loginSerialNumber, const QDateTime& localTime,
                            const QString& mark) {
    return u"Certificate_SN="_s + loginSerialNumber + u"_TIME="_s + localTime.toString(u"yyyyMMdd_HHmmss"_s) +
           mark + u".PDF"_s;
}

bool IsSafeSerialNumberForFileName(const QString& loginSerialNumber) {
    if (loginSerialNumber.contains(u".."_s)) return false;
    // The colon is refused along with the separators because Windows gives it a meaning of its own
    // in paths. An empty serial number passes.
    for (const QChar c : loginSerialNumber)
        if (c == u'/' || c == u'\\' || c == u':' || c.category() == QChar::Other_Control) return false;
    return true;
}

SaveResult SaveCertificatePdf(const CertificateReport& report, const QString& workingDirectory,
                              const QString& loginSerialNumber, const QDateTime& now, const QString& mark) {
    SaveResult result;
    const QDir folder(QDir(workingDirectory).filePath(CertificateFolderName));
    // Checked before the path is composed and the folder created, so a refused serial number
    // leaves filePath empty and the disk untouched.
    if (!IsSafeSerialNumberForFileName(loginSerialNumber)) {
        result.outcome = SaveOutcome::UnsafeSerialNumber;
        return result;
    }
    result.filePath = folder.filePath(CertificateFileName(loginSerialNumber, now, mark));
    // Creates the folder itself with any missing parents, and also succeeds when it already
    // exists.
    if (!folder.mkpath(u"."_s)) {
        result.outcome = SaveOutcome::FolderNotCreated;
        return result;
    }

    // The document goes to a temporary file beside the target and replaces it only once complete and on
    // the disk.
    bool opened = false;
    const CheckedSave::Outcome saved = CheckedSave::SaveFile(result.filePath, [&](QIODevice& device) {
        // Set only when the callback runs, which tells a failed export from a file that could not
        // be opened at all.
        opened = true;
        return ExportCertificatePdf(report, device);
    });
    if (saved.saved)
        result.outcome = SaveOutcome::Saved;
    else
        result.outcome = opened ? SaveOutcome::ExportFailed : SaveOutcome::FileNotCreated;
    result.reason = saved.reason;
    result.diskFull = saved.diskFull;
    return result;
}

QString CertificateSaveFailureMessage(SaveFailureKind kind) {
    const QString folder = CertificateFolderName + u"\\"_s;
    QString english = u"Impossible to save 'TessaronCalibrationCertificates' at "_s + folder;
    if (kind == SaveFailureKind::OtherErrorInGuestSession) return english;
    if (CurrentLanguage == u"English"_s)
        return english + u" NOTE: Please to run the application as Administrator. See User Instructions"_s;
    return u"Impossible de sauvegarder le 'certificate de calibration'  "_s + folder +
           u" Note : Merci de lancer l\u2019application en tant qu\u2019administrateur"_s;
}

QString CertificateSaveFailureMessage(const SaveResult& result) {
    if (!result.diskFull) return CertificateSaveFailureMessage();
    return TranslateText(
               u"The certificate could not be saved in %1: the disk is full. Please write down the results "
               u"shown, free some space and save the certificate again."_s)
        .arg(CertificateFolderName + u"\\"_s);
}
