// The session's own rules: one writer of the language, the guest, the firmware line.
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "common/UserSettings.h"
#include "session/ConsoleSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Sessions change process-wide state: CurrentLanguage and the translations that Qt's own texts go
// through. A test could therefore leak its language into the next one, and cleanup() prevents
// that. Tests that need no settings file pass a null folder.
class TestConsoleSession : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void startsInTheStoredLanguage_data();
    void startsInTheStoredLanguage();
    void languageIsStoredAndInEffectAtOnce();
    void guestIsTheDeploymentsGuestAccount_data();
    void guestIsTheDeploymentsGuestAccount();
    void firmwareLineFromTheLibrarysText_data();
    void firmwareLineFromTheLibrarysText();
};

namespace {
// One of Qt's own texts, as Qt's catalogues translate it.
QString QtsYes() {
    // Context and source text must match Qt's catalogue entry exactly. Without a translation in
    // effect translate() returns the source text, so English shows as "&Yes".
    return QCoreApplication::translate("QPlatformTheme", "&Yes");
}
} // namespace

// Qt Test runs this after each test function and each data row. Constructing the session is
// enough, because the constructor itself puts the language in effect.
void TestConsoleSession::cleanup() {
    ConsoleSession reset{QString()}; // English again, Qt's texts too
}

void TestConsoleSession::startsInTheStoredLanguage_data() {
    QTest::addColumn<QByteArray>("stored"); // null: no KPW.INI
    QTest::addColumn<QString>("language");
    QTest::addRow("no settings file") << QByteArray() << u"English"_s;
    QTest::addRow("French") << QByteArray("[SETTINGS]\nLANGUAGE=French\n") << u"French"_s;
    QTest::addRow("no language line") << QByteArray("[SETTINGS]\nOTHER=1\n") << u"English"_s;
}

void TestConsoleSession::startsInTheStoredLanguage() {
    QFETCH(QByteArray, stored);
    QFETCH(QString, language);
    QTemporaryDir folder;
    // isNull(), not isEmpty(): a null value means that no file is written at all, which differs
    // from an empty file.
    if (!stored.isNull()) {
        QFile ini(folder.filePath(u"KPW.INI"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(stored);
    }
    // No row expects German, so a constructor that left CurrentLanguage alone would fail in each
    // row.
    CurrentLanguage = u"German"_s; // whatever was in effect before
    const ConsoleSession session(folder.path() + u'/');
    QCOMPARE(session.language(), language);
    QCOMPARE(CurrentLanguage, language);
    QCOMPARE(QFile::exists(folder.filePath(u"KPW.INI"_s)), !stored.isNull()); // reading writes nothing
}

void TestConsoleSession::languageIsStoredAndInEffectAtOnce() {
    QTemporaryDir folder;
    ConsoleSession session(folder.path() + u'/');
    QCOMPARE(QtsYes(), u"&Yes"_s);
    session.setLanguage(u"French"_s);
    QCOMPARE(CurrentLanguage, u"French"_s);
    // Read back from the folder, so that the check covers the file and not just what the session
    // remembers.
    QCOMPARE(ReadLanguageSetting(folder.path() + u'/'), u"French"_s);
    QCOMPARE(TranslateText(u"Calibrate"_s), u"Calibrer"_s);
    QCOMPARE(QtsYes(), u"&Oui"_s);
    session.setLanguage(u"English"_s);
    QCOMPARE(ReadLanguageSetting(folder.path() + u'/'), u"English"_s);
    QCOMPARE(QtsYes(), u"&Yes"_s);
}

void TestConsoleSession::guestIsTheDeploymentsGuestAccount_data() {
    QTest::addColumn<QString>("guestCredential");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("guest");
    QTest::addRow("the guest") << u"tavu"_s << u"tavu"_s << true;
    QTest::addRow("another user") << u"tavu"_s << u"clinic"_s << false;
    QTest::addRow("case differs") << u"tavu"_s << u"TAVU"_s << false;
    // Both names are equal here, yet the result is false: comparing the two strings is not enough
    // to make a guest.
    QTest::addRow("no guest account, no user") << QString() << QString() << false;
    QTest::addRow("nobody logged in") << u"tavu"_s << QString() << false;
}

void TestConsoleSession::guestIsTheDeploymentsGuestAccount() {
    QFETCH(QString, guestCredential);
    QFETCH(QString, user);
    QFETCH(bool, guest);
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.guestCredential = guestCredential;
    SetDeployment(settings);
    ConsoleSession session{QString()};
    // A null user skips logIn() altogether, so these rows test a session in which nobody has
    // logged in, not one with an empty name.
    if (!user.isNull()) session.logIn(user, u"12345"_s, u"code"_s);
    QCOMPARE(session.isGuest(), guest);
}

void TestConsoleSession::firmwareLineFromTheLibrarysText_data() {
    QTest::addColumn<QByteArray>("version"); // "<null>": the library gave no text
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("value"); // -1: no version to compare
    // The number in brackets is dropped and the part after the slash is the FPGA version. The
    // value fits major × 100 + minor: 2.1 gives 201 and 3.12 gives 312.
    QTest::addRow("2.1") << QByteArray("2.1(7)/3") << u"Firmware version : 2.1    FPGA version : 3"_s << 201;
    QTest::addRow("3.12") << QByteArray("3.12(0)/1") << u"Firmware version : 3.12    FPGA version : 1"_s
                          << 312;
    QTest::addRow("garbage") << QByteArray("v2") << u"Firmware version : ?    FPGA version : ?"_s << -1;
    QTest::addRow("no text") << QByteArray("<null>") << u"Firmware version : ?    FPGA version : ?"_s << -1;
}

void TestConsoleSession::firmwareLineFromTheLibrarysText() {
    QFETCH(QByteArray, version);
    QFETCH(QString, line);
    QFETCH(int, value);
    ConsoleSession session{QString()};
    QVERIFY(session.firmwareLine().isEmpty()); // nothing shown before the first status tick
    // A marker is needed because constData() of a null QByteArray points to an empty string and is
    // not a null pointer.
    session.setProbeFirmware(version == "<null>" ? nullptr : version.constData());
    QCOMPARE(session.firmwareLine(), line);
    QCOMPARE(session.probeFirmware().has_value(), value >= 0);
    // The comparison above returns from the test when it fails, so value() is reached only when
    // there is one.
    if (value >= 0) QCOMPARE(session.probeFirmware()->value(), value);
}

QTEST_GUILESS_MAIN(TestConsoleSession)
#include "tst_console_session.moc"
