/*
 * Checks the wording and layout of the login and main language tables with Qt Test. One
 * data-driven test looks up sample texts, first through the global CurrentLanguage and then with
 * the language passed by name. The other tests read cells directly to pin the row layout, compare
 * exact punctuation, and scan both tables for missing French or mismatched placeholders.
 * CurrentLanguage is shared and never restored, so a test that relies on it sets it first.
 */
#include "common/LanguageTable.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestLanguageTable : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this with translates() through the _data suffix and runs that slot once for
    // each row added here.
    void translates_data();
    void translates();
    void tableShapes();
    void typographicTextsAreExact();
    void everyTextHasFrenchWithTheSamePlaceholders();
};

void TestLanguageTable::translates_data() {
    QTest::addColumn<int>("table"); // 0 login, 1 main
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("expected");

    QTest::addRow("login known, French") << 0 << u"French"_s << u"Login"_s << u"Mot de passe "_s;
    QTest::addRow("login known, English") << 0 << u"English"_s << u"Login"_s << u"Login"_s;
    QTest::addRow("main known, French") << 1 << u"French"_s << u"Probe Found"_s << u"Sonde détecté e"_s;
    QTest::addRow("unknown text stays") << 1 << u"French"_s << u"No such text"_s << u"No such text"_s;
    QTest::addRow("login text unknown to main") << 1 << u"French"_s << u"Login Screen"_s << u"Login Screen"_s;
    // When a key occurs more than once, the earliest row must win, so reordering duplicates in the
    // table changes the result.
    QTest::addRow("duplicate key gives first row")
        << 1 << u"French"_s << u"Test Cases in progress, please wait"_s
        << u"Test en progression, veuillez patienter s’il vous plait"_s;
    // A language name that matches no header cell, even if only by case, gives back the English
    // text instead of an empty one.
    QTest::addRow("lower-case language") << 1 << u"french"_s << u"Failed"_s << u"Failed"_s;
    QTest::addRow("language without column") << 1 << u"German"_s << u"Failed"_s << u"Failed"_s;
    // An empty language is not treated as unknown: header cells from column 2 onwards are empty,
    // so it matches one of them and a known key yields that column's empty cell. A key that is not
    // in the table still comes back unchanged.
    QTest::addRow("empty language selects empty column") << 1 << QString() << u"Failed"_s << QString();
    QTest::addRow("empty language, login table") << 0 << QString() << u"Reset"_s << QString();
    QTest::addRow("empty language, unknown text") << 1 << QString() << u"Unknown"_s << u"Unknown"_s;
    QTest::addRow("empty text") << 1 << u"French"_s << QString() << QString();
    QTest::addRow("case-sensitive key") << 1 << u"French"_s << u"failed"_s << u"failed"_s;
    QTest::addRow("no trimming") << 1 << u"French"_s << u"Failed "_s << u"Failed "_s;
    QTest::addRow("incomplete scan, French")
        << 1 << u"French"_s << u"Scan incomplete: %1 of 24 frames arrived"_s
        << u"Acquisition incomplète : %1 images reçues sur 24"_s;
    QTest::addRow("unfinished scan, French") << 1 << u"French"_s << u"Scan did not finish, please try again"_s
                                             << u"Acquisition non terminée, veuillez réessayer"_s;
    QTest::addRow("second console, French")
        << 0 << u"French"_s
        << u"Tessaron Online Calibration is already running on this workstation (process %1). If no console "
           u"window is open, it is still ending: end the process %1 in the Task Manager, or restart the "
           u"workstation, and start again."_s
        << u"Tessaron calibration en ligne est déjà ouvert sur ce poste de travail (processus %1). Si aucune "
           u"fenêtre de la console n'est ouverte, il est encore en train de se fermer : terminez le "
           u"processus "
           u"%1 dans le Gestionnaire des tâches, ou redémarrez le poste de travail, puis relancez le "
           u"programme."_s;
    // The trailing space belongs to the key and to its translation, as lookup does not trim.
    QTest::addRow("trailing space key")
        << 1 << u"French"_s << u"Calibration Date: "_s << u"Date de calibrage: "_s;
    // Certificate headings whose French once named the wrong thing.
    QTest::addRow("minimum limit") << 1 << u"French"_s << u"Minimum Limit (ml)"_s << u"Limite minimum (ml)"_s;
    QTest::addRow("country") << 1 << u"French"_s << u"Country"_s << u"Pays"_s;
    QTest::addRow("facility") << 1 << u"French"_s << u"Facility"_s << u"Établissement"_s;
}

void TestLanguageTable::translates() {
    QFETCH(int, table);
    QFETCH(QString, language);
    QFETCH(QString, english);
    QFETCH(QString, expected);
    CurrentLanguage = language;
    const LanguageTable& t = table == 0 ? LoginLanguageTable() : MainLanguageTable();
    QCOMPARE(t.translate(english), expected);
    // Named, the language gives the same wording whatever the current one is.
    CurrentLanguage = language == u"French"_s ? u"English"_s : u"French"_s;
    // The global now differs from the language passed in. In the row "login known, English" it is
    // French, so an overload that read the global would return "Mot de passe " instead of "Login".
    QCOMPARE(t.translate(english, language), expected);
}

void TestLanguageTable::tableShapes() {
    // These counts include the header row and the empty last row, so adding or removing a table
    // row means updating them.
    QCOMPARE(LoginLanguageTable().rowCount(), 51);
    QCOMPARE(MainLanguageTable().rowCount(), 301);
    for (const LanguageTable* t : {&LoginLanguageTable(), &MainLanguageTable()}) {
        QCOMPARE(t->cell(0, 0), u"English"_s);
        QCOMPARE(t->cell(0, 1), u"French"_s);
        for (int c = 2; c < LanguageTable::Columns; ++c)
            QVERIFY(t->cell(0, c).isEmpty());
        QVERIFY(t->cell(t->rowCount() - 1, 0).isEmpty());
    }
    QCOMPARE(LoginLanguageTable().cell(10, 0), u"Invalid Login Credentials, please try again"_s);
    QCOMPARE(LoginLanguageTable().cell(16, 0), u"Hide the code"_s);
    // The number is the length of the expected opening, trailing space included, so edit both
    // together. Rows 17 and 18 share their first 49 characters.
    QCOMPARE(LoginLanguageTable().cell(17, 0).left(67),
             u"Tessaron Online Calibration is already running on this workstation "_s);
    QCOMPARE(LoginLanguageTable().cell(18, 0).left(49),
             u"Tessaron Online Calibration is already running on"_s);
    QCOMPARE(LoginLanguageTable().cell(19, 0), u"Connecting to the calibration service\u2026"_s);
    // Empty keys also occur in the middle of a table, not just in its last row.
    QVERIFY(LoginLanguageTable().cell(20, 0).isEmpty());
    QCOMPARE(MainLanguageTable().cell(50, 0), u"Tessaron Online Calibration"_s);
}

void TestLanguageTable::typographicTextsAreExact() {
    CurrentLanguage = u"French"_s;
    const QString username = LoginLanguageTable().translate(u"Username"_s);
    // This text needs the curly apostrophe U+2019, while "S'il vous plaît" and "l'utilisateur"
    // below need the straight one. QCOMPARE treats them as different, so normalising quotes in the
    // tables would fail here.
    QCOMPARE(username, QString::fromUtf16(u"Nom d\u2019utilisateur"));
    QCOMPARE(MainLanguageTable().translate(u"Username"_s), username);
    QCOMPARE(LoginLanguageTable().translate(u"Please enter login credentials"_s),
             u"S'il vous plaît entrer les informations de connexion"_s);
    QCOMPARE(MainLanguageTable().translate(u"User Information"_s), u"Informations de l'utilisateur"_s);
    QCOMPARE(MainLanguageTable().translate(u"Firmware to old, please upgrade firmware version"_s),
             u"Programme obsolète , merci de faire la mise à jour"_s);
    QCOMPARE(LoginLanguageTable().translate(u"Invalid Login Credentials, please try again"_s),
             u"Mot de passe invalide , merci de réessayer"_s);
}

void TestLanguageTable::everyTextHasFrenchWithTheSamePlaceholders() {
    // %1-style arguments and the certificate's [Page#]-style fields must survive translation.
    const QRegularExpression placeholder(u"%\\d|\\[[A-Za-z#]+\\]"_s);
    // Sorting lets French reorder placeholders, yet repeats still count: the message about a
    // running process must give %1 twice in both languages. Plain numbers such as the 24 in "%1 of
    // 24" are ignored.
    auto placeholders = [&placeholder](const QString& text) {
        QStringList found;
        for (auto it = placeholder.globalMatch(text); it.hasNext();)
            found << it.next().captured();
        found.sort();
        return found;
    };
    for (const LanguageTable* t : {&LoginLanguageTable(), &MainLanguageTable()}) {
        // Starts at 1 because row 0 holds the language names.
        for (int row = 1; row < t->rowCount(); ++row) {
            const QString& english = t->cell(row, 0);
            // Skips rather than stops, since filled rows follow the blank ones inside a table.
            if (english.isEmpty()) continue;
            const QString& french = t->cell(row, 1);
            // The English text is the failure message, as the row number would not otherwise be
            // shown.
            QVERIFY2(!french.isEmpty(), qPrintable(english));
            QCOMPARE(placeholders(french), placeholders(english));
        }
    }
}

// Supplies a main() with no GUI application, so no display is needed. The moc include must stay
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLanguageTable)
#include "tst_language_table.moc"
