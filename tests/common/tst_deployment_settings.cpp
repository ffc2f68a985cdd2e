/*
 * Writes settings files byte for byte into temporary folders, reads them through
 * DeploymentSettings::read and checks either the settings or the problem that comes back. Written
 * does the writing and reading for many of the tests, and FieldOf and SameSettings look at the
 * result through one table of text keys. The rule behind the refusal tests is that a file is taken
 * whole or not at all: after a problem the settings equal the defaults. Problem messages follow
 * the global CurrentLanguage when they are asked for, so tests that compare wording set it first.
 */
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <iterator>

using namespace Qt::Literals::StringLiterals;

// Qt Test pairs each test with the slot of the same name ending in _data and runs it once for each
// row. No init slot resets the language here, so a test must not rely on the one an earlier test
// left.
class TestDeploymentSettings : public QObject {
    Q_OBJECT
private slots:
    void missingFileGivesDefaults();
    void fileOverridesKeys();
    void namespaceStaysHttp();
    void valuesAreReadExactlyAsWritten_data();
    void valuesAreReadExactlyAsWritten();
    void theFilesOfExistingDeploymentsStillRead_data();
    void theFilesOfExistingDeploymentsStillRead();
    void aFileThatCannotBeTrustedIsRefusedNamingItsLine_data();
    void aFileThatCannotBeTrustedIsRefusedNamingItsLine();
    void aFileThatCannotBeReadIsRefused_data();
    void aFileThatCannotBeReadIsRefused();
    void acceptSimulatedRunsIsTrueOrFalse_data();
    void acceptSimulatedRunsIsTrueOrFalse();
    void certificateFolderIsAFullPath_data();
    void certificateFolderIsAFullPath();
    void timeOutsWithinTenMinutesAreTaken_data();
    void timeOutsWithinTenMinutesAreTaken();
    void serviceHostMustBeHostAndPort_data();
    void serviceHostMustBeHostAndPort();
    void probeLibraryMustBeAFileName_data();
    void probeLibraryMustBeAFileName();
    void aLibraryPathIsRefusedWithItsBackslashesInBothLanguages();
    void aHistoryServerNeedsItsAccountAndItsCa_data();
    void aHistoryServerNeedsItsAccountAndItsCa();
    void everyRefusalHasItsFrenchWording_data();
    void everyRefusalHasItsFrenchWording();
    void everyTextKeySetsItsOwnField_data();
    void everyTextKeySetsItsOwnField();
    void caCertificatesLieBesideTheFileUnlessAPathIsGiven();
    void tlsKeysThatCannotWorkAreRefusedByName_data();
    void tlsKeysThatCannotWorkAreRefusedByName();
    void requireTlsProblemNamesTheKeyInBothLanguages();
};

namespace {

// Every text key of the file with the field it must set, written out independently of the program's table.
struct TextKeyRow {
    const char* section;
    const char* key;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    QString (*field)(const DeploymentSettings&);
};
// A new text key belongs here as well: FieldOf stops the run for a name it does not find, and
// SameSettings sees text fields through this table alone. Keys with a stricter form, such as
// History/Server and Certificates/Folder, are tested separately, since the single value that
// everyTextKeySetsItsOwnField writes would be refused for them.
const TextKeyRow TextKeyRows[] = {
    {"Login", "GuestCredential", [](const DeploymentSettings& s) { return s.guestCredential; }},
    {"Service", "Host", [](const DeploymentSettings& s) { return s.serviceHost; }},
    {"Service", "Endpoint", [](const DeploymentSettings& s) { return s.serviceEndpoint; }},
    {"Firmware", "TutorialsAddress", [](const DeploymentSettings& s) { return s.tutorialsAddress; }},
    {"Window", "Caption", [](const DeploymentSettings& s) { return s.windowCaption; }},
    {"Probe", "Library", [](const DeploymentSettings& s) { return s.probeLibrary; }},
    {"Maker", "CompanyName", [](const DeploymentSettings& s) { return s.makerDetails.companyName; }},
    {"Maker", "StreetLine", [](const DeploymentSettings& s) { return s.makerDetails.streetLine; }},
    {"Maker", "PostcodeCityLine",
     [](const DeploymentSettings& s) { return s.makerDetails.postcodeCityLine; }},
    {"Maker", "Country", [](const DeploymentSettings& s) { return s.makerDetails.country; }},
    {"Maker", "PhoneLine", [](const DeploymentSettings& s) { return s.makerDetails.phoneLine; }},
    {"Maker", "SalesEmail", [](const DeploymentSettings& s) { return s.makerDetails.salesEmail; }},
    {"History", "User", [](const DeploymentSettings& s) { return s.historyUser; }},
    {"History", "PasswordFile", [](const DeploymentSettings& s) { return s.historyPasswordFile; }},
    {"History", "CaFile", [](const DeploymentSettings& s) { return s.historyCaFile; }},
};

using Kind = DeploymentProblem::Kind;

// Finds the field for a name such as Window/Caption. The comparison respects case even though the
// settings file's own names do not, so rows have to use the table's spelling.
QString FieldOf(const DeploymentSettings& s, const QString& name) {
    for (const TextKeyRow& row : TextKeyRows) {
        if (name == QLatin1StringView(row.section) + u'/' + QLatin1StringView(row.key)) return row.field(s);
    }
    // A misspelt name in a test row ends the run here, as returning an empty text could pass for a
    // value that was read.
    qFatal("no text key %s", qPrintable(name));
}

// The file's bytes written as they are into a fresh folder, and what the program reads from them.
struct Written {
    // The order of the members matters: they are initialised as declared, and path is built from
    // dir. The folder is deleted together with this object, while a copy of read stays usable
    // afterwards because it holds values.
    QTemporaryDir dir;
    QString path = dir.filePath(u"deployment.ini"_s);
    DeploymentSettings::FromFile read;
    explicit Written(const QByteArray& bytes) {
        QFile file(path);
        // QVERIFY would merely return from this constructor and let the test go on without a file,
        // so a failure to write ends the run.
        if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
        file.write(bytes);
        // Closing writes out the buffered bytes. Reading before that could find an empty or
        // shortened file.
        file.close();
        read = DeploymentSettings::read(path);
    }
};

// For files that are expected to be accepted. A problem is only printed as a warning and the
// defaults are returned, so the caller has to expect at least one value that differs from the
// defaults, or a refusal would go unnoticed.
DeploymentSettings FromText(const QByteArray& text) {
    const Written written(text);
    if (written.read.problem) qWarning().noquote() << written.read.problem.message();
    return written.read.settings;
}

// Encodes by hand, byte-order mark first: H, U+0048, becomes 00 48 in big endian and 48 00 in
// little endian. It works on code units without checking them, so a character beyond the basic
// plane comes out as its two surrogates, and a lone surrogate passes through for the row that
// needs one refused.
QByteArray Utf16(const QString& text, bool bigEndian) {
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar c : text) {
        const auto high = char(c.unicode() >> 8);
        const auto low = char(c.unicode() & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// Compares the text keys through the table and the remaining fields by name. A new number, switch
// or mode has to be added to the list below, or the tests of refused files cannot notice that it
// was taken.
bool SameSettings(const DeploymentSettings& a, const DeploymentSettings& b) {
    for (const TextKeyRow& row : TextKeyRows) {
        if (row.field(a) != row.field(b)) return false;
    }
    return a.connectTimeoutMs == b.connectTimeoutMs && a.transferTimeoutMs == b.transferTimeoutMs &&
           a.scanEndTimeoutMs == b.scanEndTimeoutMs && a.acceptSimulatedRuns == b.acceptSimulatedRuns &&
           a.historyServer == b.historyServer && a.historyTls == b.historyTls &&
           a.historyConnectTimeoutMs == b.historyConnectTimeoutMs;
}

} // namespace

void TestDeploymentSettings::missingFileGivesDefaults() {
    const DeploymentSettings::FromFile read = DeploymentSettings::read(u"/nonexistent/deployment.ini"_s);
    // A file that does not exist is no problem, since a program without one runs on the defaults.
    // A path that exists but cannot be read as a file is refused, as
    // aFileThatCannotBeReadIsRefused shows.
    QVERIFY(!read.problem);
    const DeploymentSettings& s = read.settings;
    QCOMPARE(s.guestCredential, u"tavu"_s);
    QCOMPARE(s.connectTimeoutMs, 10000);
    QCOMPARE(s.transferTimeoutMs, 30000);
    QCOMPARE(s.scanEndTimeoutMs, 20000);
    QVERIFY(!s.makerDetails.companyName.isEmpty());
    // With no endpoint set, the address is put together from the host, with plain http and a fixed
    // script name.
    QCOMPARE(s.endpointUrl(), u"http://"_s + s.serviceHost + u"/webservice.php"_s);
}

void TestDeploymentSettings::fileOverridesKeys() {
    // A key that is written but empty is different from one that is absent: the guest credential
    // becomes empty, while the transfer time-out and the company name, which are not mentioned,
    // keep their defaults.
    const DeploymentSettings s =
        FromText("[Login]\nGuestCredential=\n[Service]\nHost=calib.example:8443\nConnectTimeoutMs=250\n"
                 "[Calibration]\nScanEndTimeoutMs=1500\n[Maker]\nCountry=Belgique\n");
    QVERIFY(s.guestCredential.isEmpty()); // empty disables the guest account
    QCOMPARE(s.serviceHost, u"calib.example:8443"_s);
    QCOMPARE(s.connectTimeoutMs, 250);
    QCOMPARE(s.transferTimeoutMs, 30000);
    QCOMPARE(s.scanEndTimeoutMs, 1500);
    QCOMPARE(s.makerDetails.country, u"Belgique"_s);
    QCOMPARE(s.makerDetails.companyName, DeploymentSettings::defaults().makerDetails.companyName);
}

// An endpoint that is set replaces the address built from the host and is used unchanged. The
// namespace does not follow it to https, so moving a service to TLS leaves the namespace as it
// was.
void TestDeploymentSettings::namespaceStaysHttp() {
    DeploymentSettings s = DeploymentSettings::defaults();
    s.serviceHost = u"calib.example"_s;
    s.serviceEndpoint = u"https://calib.example/webservice.php"_s;
    QCOMPARE(s.endpointUrl(), u"https://calib.example/webservice.php"_s);
    QCOMPARE(s.serviceNamespace(), u"http://calib.example/webservice.php"_s);
}

// Many of these values hold characters that QSettings' INI format would interpret: it splits at
// commas and resolves backslash escapes. The rows require the text between the equals sign and the
// line end to arrive literally, apart from outer spaces and one pair of quotes.
void TestDeploymentSettings::valuesAreReadExactlyAsWritten_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // One name with accents, a comma and a semicolon serves all the encoding rows, so each of them
    // also checks that the punctuation survives the decoding.
    const QString clinic = u"Clinique Sainte-Thérèse, Aile 2 ; étage 3"_s;
    QTest::addRow("a comma") << QByteArray("[Window]\nCaption=Clinic Saint-Louis, Ward 3\n")
                             << u"Window/Caption"_s << u"Clinic Saint-Louis, Ward 3"_s;
    // The caption is taken from the defaults and not repeated here, so the row keeps its meaning
    // when the built-in caption changes.
    QTest::addRow("the built-in caption copied into the file")
        << (u"[Window]\nCaption="_s + DeploymentSettings::defaults().windowCaption + u'\n').toUtf8()
        << u"Window/Caption"_s << DeploymentSettings::defaults().windowCaption;
    QTest::addRow("a street line with a comma") << QByteArray("[Maker]\nStreetLine=12, Harbour Street\n")
                                                << u"Maker/StreetLine"_s << u"12, Harbour Street"_s;
    // The file holds single backslashes before North, t and n and a pair in the middle. The
    // backslash and the letter t have to stay two characters and not become a tab.
    QTest::addRow("backslashes") << QByteArray("[Window]\nCaption=Ward 3\\North \\\\ \\t\\n\n")
                                 << u"Window/Caption"_s << u"Ward 3\\North \\\\ \\t\\n"_s;
    // A semicolon or hash after a value belongs to the value. A semicolon at the start of a line
    // does make a comment, as the run command's file shows further down.
    QTest::addRow("a semicolon and a hash") << QByteArray("[Maker]\nPhoneLine=+33 1 23 45 67 89 ; #2\n")
                                            << u"Maker/PhoneLine"_s << u"+33 1 23 45 67 89 ; #2"_s;
    // Spaces around the name and at both ends of the value are dropped, while the three between
    // the words stay.
    QTest::addRow("spaces inside") << QByteArray("[Window]\nCaption =  Ward   3  \n") << u"Window/Caption"_s
                                   << u"Ward   3"_s;
    // Quotes are the way to keep outer spaces. The pair itself is removed from the value.
    QTest::addRow("spaces kept in quotes")
        << QByteArray("[Window]\nCaption=\"  Ward 3  \"\n") << u"Window/Caption"_s << u"  Ward 3  "_s;
    // The line is split at its first equals sign, so the query keeps its own. The base64 pins
    // tested below, which end in one, depend on this too.
    QTest::addRow("an equals sign in the value") << QByteArray("[Service]\nEndpoint=https://h/ws.php?a=b\n")
                                                 << u"Service/Endpoint"_s << u"https://h/ws.php?a=b"_s;
    QTest::addRow("names in other case")
        << QByteArray("[window]\ncaption=Ward 3\n") << u"Window/Caption"_s << u"Ward 3"_s;
    // The carriage return must not end up as the last character of the value, where it would be
    // invisible in most output.
    QTest::addRow("Windows line ends") << QByteArray("[Maker]\r\nCountry=Belgique, Wallonie\r\n")
                                       << u"Maker/Country"_s << u"Belgique, Wallonie"_s;
    // A section may be opened again as long as no key repeats. Compare the refusal of a key set
    // twice, where the same section is reopened to give Host a second value.
    QTest::addRow("a section written twice")
        << QByteArray("[Maker]\nCountry=France\n[Window]\nCaption=x\n[Maker]\nStreetLine=1, rue Neuve\n")
        << u"Maker/StreetLine"_s << u"1, rue Neuve"_s;
    QTest::addRow("UTF-8 without a byte-order mark")
        << (u"[Maker]\nCompanyName="_s + clinic + u'\n').toUtf8() << u"Maker/CompanyName"_s << clinic;
    // The mark has to be removed before the lines are read, or it would stick to the front of the
    // first header and spoil it.
    QTest::addRow("UTF-8 with a byte-order mark")
        << "\xEF\xBB\xBF" + (u"[Maker]\nCompanyName="_s + clinic + u'\n').toUtf8() << u"Maker/CompanyName"_s
        << clinic;
    QTest::addRow("UTF-16 little endian (Notepad's Unicode)")
        << Utf16(u"[Maker]\r\nCompanyName="_s + clinic + u"\r\n"_s, false) << u"Maker/CompanyName"_s
        << clinic;
    QTest::addRow("UTF-16 big endian")
        << Utf16(u"[Maker]\r\nCompanyName="_s + clinic + u"\r\n"_s, true) << u"Maker/CompanyName"_s << clinic;
    // U+1F3E5 is stored as the two code units D83C and DFE5. A complete pair has to be accepted,
    // while the lone D800 among the refused files is not.
    QTest::addRow("UTF-16 beyond the basic plane") << Utf16(u"[Window]\nCaption=Ward \U0001F3E5 3\n"_s, false)
                                                   << u"Window/Caption"_s << u"Ward \U0001F3E5 3"_s;
}

void TestDeploymentSettings::valuesAreReadExactlyAsWritten() {
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const Written written(file);
    // The problem is checked first because a refused file gives the defaults, and the row with the
    // built-in caption would then pass without its file having been read.
    QVERIFY2(!written.read.problem, qPrintable(written.read.problem.message()));
    QCOMPARE(FieldOf(written.read.settings, key), expected);
}

void TestDeploymentSettings::theFilesOfExistingDeploymentsStillRead_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("caption");
    // The build names the file that the packages ship, so a change to that file is tested here
    // directly. The rows below rely on its exact Host and Library lines and on its line ends being
    // single line feeds.
    QFile shipped(QStringLiteral(KPW_SHIPPED_DEPLOYMENT));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QByteArray installed = shipped.readAll();
    const QString caption = DeploymentSettings::defaults().windowCaption;
    QTest::addRow("the packages' file")
        << installed << u"127.0.0.1:8080"_s << u"libTessaronCoreSim.so"_s << caption;
    // Works on a copy, because replace changes the array in place and the following row starts
    // from the unchanged text. Were the Library line worded differently, replace would do nothing
    // and the row would fail on the library's name.
    QByteArray windows = installed;
    windows.replace("Library=libTessaronCoreSim.so", "Library=TessaronCoreSim.dll").replace("\n", "\r\n");
    QTest::addRow("the Windows package's file")
        << windows << u"127.0.0.1:8080"_s << u"TessaronCoreSim.dll"_s << caption;
    // The journey aims the installed file at its service and appends a caption of its own.
    QTest::addRow("the journey's installed file")
        << QByteArray(installed).replace("Host=127.0.0.1:8080", "Host=127.0.0.1:40123") +
               "[Window]\nCaption=E2E clinic \xE2\x80\x93 the caption and nothing after it\n"
        << u"127.0.0.1:40123"_s << u"libTessaronCoreSim.so"_s
        << u"E2E clinic – the caption and nothing after it"_s;
    // This file begins with a comment and sets just two keys, so the caption has to come from the
    // defaults.
    QTest::addRow("the run command's file")
        << QByteArray(
               "; Written by scripts/run.sh: the reference service of this run and the probe simulator.\n"
               "[Service]\nHost=127.0.0.1:8080\n[Probe]\nLibrary=libTessaronCoreSim.so\n")
        << u"127.0.0.1:8080"_s << u"libTessaronCoreSim.so"_s << caption;
    QTest::addRow("a journey's own program folder")
        << QByteArray("[Service]\nHost=[::1]:8443\n[Probe]\nLibrary=TessaronCoreSim.dll\n") << u"[::1]:8443"_s
        << u"TessaronCoreSim.dll"_s << caption;
}

void TestDeploymentSettings::theFilesOfExistingDeploymentsStillRead() {
    QFETCH(QByteArray, file);
    QFETCH(QString, host);
    QFETCH(QString, library);
    QFETCH(QString, caption);
    const Written written(file);
    QVERIFY2(!written.read.problem, qPrintable(written.read.problem.message()));
    // Starting from the defaults and changing three fields means the files may not alter any other
    // field that SameSettings compares. A different time-out in the shipped file, for example,
    // would fail here.
    DeploymentSettings expected = DeploymentSettings::defaults();
    expected.serviceHost = host;
    expected.probeLibrary = library;
    expected.windowCaption = caption;
    QVERIFY(SameSettings(written.read.settings, expected));
}

// The lines are counted from one over the whole file, including headers and blank lines. An empty
// key or text in a row means that the test does not compare it exactly.
void TestDeploymentSettings::aFileThatCannotBeTrustedIsRefusedNamingItsLine_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    const QByteArray head = "[Service]\nHost=127.0.0.1:8080\n";
    // In Latin-1 the byte E9 is an accented e, but in UTF-8 it announces two further bytes, and
    // the letter u is not one of them. The file is refused, not read with a substitute character.
    QTest::addRow("Latin-1 bytes") << head + "[Maker]\nCountry=R\xE9union\n"
                                   << Kind::NotText << 4 << QString() << QString();
    QTest::addRow("UTF-8 cut in a sequence")
        << head + "[Maker]\nCountry=R\xC3" << Kind::NotText << 4 << QString() << QString();
    // ED A0 80 follows the bit pattern of UTF-8 but yields U+D800, a surrogate, which UTF-8 does
    // not allow.
    QTest::addRow("an encoded surrogate") << head + "[Window]\nCaption=\xED\xA0\x80\n"
                                          << Kind::NotText << 4 << QString() << QString();
    // Cutting off the two bytes of the mark leaves text in which every second byte is zero. Zero
    // is a valid byte in UTF-8, so the refusal has to come from more than a check of the
    // sequences.
    QTest::addRow("UTF-16 without a byte-order mark")
        << Utf16(u"[Service]\nHost=h\n"_s, false).sliced(2) << Kind::NotText << 1 << QString() << QString();
    QTest::addRow("UTF-16 with an odd byte")
        << Utf16(u"[Service]\nHost=h\n"_s, false) + "x" << Kind::NotText << 3 << QString() << QString();
    // D800 must be followed by a low surrogate, but the next unit is the letter b.
    QTest::addRow("UTF-16 with an unpaired surrogate")
        << Utf16(u"[Window]\nCaption=a"_s + QChar(0xD800) + u"b\n"_s, true) << Kind::NotText << 2 << QString()
        << QString();
    QTest::addRow("a line that is no key")
        << head + "[Probe]\nLibrary TessaronCore32.dll\n"
        << Kind::NotASetting << 4 << QString() << u"Library TessaronCore32.dll"_s;
    // The first line that fails is the one reported. The key below it would have no section
    // either, but the cause is the open header.
    QTest::addRow("a header left open")
        << QByteArray("[Probe\nLibrary=x.dll\n") << Kind::NotASetting << 1 << QString() << u"[Probe"_s;
    QTest::addRow("a value without a key") << head + "=127.0.0.1\n"
                                           << Kind::NotASetting << 3 << QString() << u"=127.0.0.1"_s;
    QTest::addRow("a key misspelt") << head + "[Probe]\nLibary=TessaronCore32.dll\n"
                                    << Kind::UnknownKey << 4 << u"Probe/Libary"_s << QString();
    QTest::addRow("a section misspelt") << QByteArray("[Servce]\nHost=calib.example\n") << Kind::UnknownKey
                                        << 2 << u"Servce/Host"_s << QString();
    QTest::addRow("a key outside any section")
        << QByteArray("Host=calib.example\n") << Kind::UnknownKey << 1 << u"Host"_s << QString();
    // Names match without regard to case, so this is the same key again. It is reported in the
    // program's spelling, not the file's, with the line of the second setting.
    QTest::addRow("a key set twice") << head + "[service]\nhost=other.example\n"
                                     << Kind::SetTwice << 4 << u"Service/Host"_s << QString();
    QTest::addRow("a library named by a path")
        << head + "[Probe]\nLibrary=..\\TessaronCore32.dll\n"
        << Kind::NotAFileName << 4 << u"Probe/Library"_s << u"..\\TessaronCore32.dll"_s;
    // The library has no empty state, unlike the guest credential or the certificate folder, where
    // an empty value is accepted.
    QTest::addRow("an empty library") << head + "[Probe]\nLibrary=\n"
                                      << Kind::NotAFileName << 4 << u"Probe/Library"_s << QString();
    QTest::addRow("a host with a path") << QByteArray("\n[Service]\nHost=h/evil?x=\n") << Kind::NotHostAndPort
                                        << 3 << u"Service/Host"_s << u"h/evil?x="_s;
    const QByteArray server = "[History]\nUser=kpw\n";
    QTest::addRow("a server without its scheme")
        << server + "Server=db.example:5432/history\n"
        << Kind::NotAServerAddress << 3 << u"History/Server"_s << u"db.example:5432/history"_s;
    // The address may hold a host, a port and a database but no options: sslmode=disable would
    // otherwise contradict the TLS mode that has a key of its own.
    QTest::addRow("a server with more options")
        << server + "Server=postgresql://db.example/history?sslmode=disable\n"
        << Kind::NotAServerAddress << 3 << u"History/Server"_s
        << u"postgresql://db.example/history?sslmode=disable"_s;
    QTest::addRow("a server with a path as its host")
        << server + "Server=postgresql://db.example/x/history\n"
        << Kind::NotAServerAddress << 3 << u"History/Server"_s << u"postgresql://db.example/x/history"_s;
    // With prefer, libpq falls back to an unencrypted connection when TLS cannot be agreed on, so
    // a history that is meant to be encrypted would not be.
    QTest::addRow("a TLS mode libpq has but the history does not take")
        << server + "Tls=prefer\n"
        << Kind::NotATlsMode << 3 << u"History/Tls"_s << u"prefer"_s;
    // C3 AE is proper UTF-8 for U+00EE, so the file counts as text and it is the value that is
    // refused.
    QTest::addRow("an account with a letter outside ASCII")
        << QByteArray("[History]\nUser=beno\xC3\xAEt\n") << Kind::NotAConnectionValue << 2
        << u"History/User"_s << u"beno\u00EEt"_s;
    // The drive's colon and the backslash are accepted elsewhere, in the path of the history's CA,
    // so what this row adds is the semicolon.
    QTest::addRow("a password file with a semicolon")
        << server + "PasswordFile=C:\\pg;pass.conf\n"
        << Kind::NotAConnectionValue << 3 << u"History/PasswordFile"_s << u"C:\\pg;pass.conf"_s;
    // The values fail in different ways: 0 and 600001 lie just outside the range, the 23-digit
    // number overflows 64 bits, and the exponent, the comma and the plus sign are not plain
    // digits. Each has to be refused, not cut or rounded to a usable number.
    const char* const timeOuts[] = {"0", "-5", "1e9", "600001", "99999999999999999999999", "", "2,5", "+250"};
    for (const char* value : timeOuts) {
        QTest::addRow("time-out \"%s\"", value)
            << head + "ConnectTimeoutMs=" + value + "\n"
            << Kind::NotMilliseconds << 3 << u"Service/ConnectTimeoutMs"_s << QString::fromLatin1(value);
    }
}

void TestDeploymentSettings::aFileThatCannotBeTrustedIsRefusedNamingItsLine() {
    QFETCH(QByteArray, file);
    QFETCH(Kind, kind);
    QFETCH(int, line);
    QFETCH(QString, key);
    QFETCH(QString, text);
    const Written written(file);
    // The reference points into written, which has to live until the end of the test.
    const DeploymentProblem& problem = written.read.problem;
    QCOMPARE(problem.kind, kind);
    QCOMPARE(problem.line, line);
    QCOMPARE(problem.filePath, QDir::toNativeSeparators(written.path));
    // The rows for undecodable text carry no key, and those for unknown or repeated keys carry no
    // text, so these comparisons are made only where the row has something to say.
    if (!key.isEmpty()) QCOMPARE(problem.key, key);
    if (!text.isEmpty()) QCOMPARE(problem.text, text);
    // Nothing of a refused file is taken.
    QVERIFY(SameSettings(written.read.settings, DeploymentSettings::defaults()));
    CurrentLanguage = u"English"_s;
    const QString message = problem.message();
    QVERIFY2(message.contains(QDir::toNativeSeparators(written.path)), qPrintable(message));
    // The message may begin with the word Line, hence the comparison without case.
    QVERIFY2(message.contains(u"line %1"_s.arg(line), Qt::CaseInsensitive), qPrintable(message));
    // Every text contains the empty one, so a row without a key or a text passes that half of the
    // condition.
    QVERIFY2(message.contains(key) && message.contains(text), qPrintable(message));
}

void TestDeploymentSettings::aFileThatCannotBeReadIsRefused_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason");
    QTest::addRow("a folder") << u"folder"_s << u"it is not a file"_s;
    QTest::addRow("too large") << u"large"_s << u"it is larger than 64 KiB"_s;
#ifndef Q_OS_WIN
    // On Windows QFile::link makes a shortcut, which is an ordinary file and not a link to
    // nothing. Elsewhere such a link has to be told apart from a missing file, which would
    // silently give the defaults.
    QTest::addRow("a link to nothing") << u"dangling"_s << u"it is a link to nothing"_s;
#endif
}

void TestDeploymentSettings::aFileThatCannotBeReadIsRefused() {
    QFETCH(QString, what);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"deployment.ini"_s);
    if (what == u"folder"_s) QVERIFY(QDir().mkpath(path));
    // The target is not created, so the link exists while the file behind it does not.
    if (what == u"dangling"_s) QVERIFY(QFile::link(dir.filePath(u"gone.ini"_s), path));
    if (what == u"large"_s) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray text = "[Window]\n";
        // Adds comment lines until the size first passes the limit. The content would be
        // acceptable by itself, which leaves the size as the reason for the refusal.
        while (text.size() <= DeploymentSettings::MaxFileBytes)
            text += "; a comment line that makes the file larger than a settings file\n";
        file.write(text);
    }
    const DeploymentSettings::FromFile read = DeploymentSettings::read(path);
    QCOMPARE(read.problem.kind, Kind::Unreadable);
    // The problem keeps its reason in English whatever the language. The translation happens when
    // the message is built, and the French check below depends on that.
    QCOMPARE(read.problem.text, reason);
    CurrentLanguage = u"French"_s;
    QVERIFY2(read.problem.message().contains(MainLanguageTable().translate(reason, u"French"_s)),
             qPrintable(read.problem.message()));
}

// Only the words true and false count, in upper or lower case and with or without quotes. An empty
// value, 1 and yes are refused and not taken as either.
void TestDeploymentSettings::acceptSimulatedRunsIsTrueOrFalse_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("accepted");
    QTest::addRow("not written") << QByteArray() << false << false;
    QTest::addRow("true") << QByteArray("AcceptSimulatedRuns=true") << false << true;
    QTest::addRow("True, quoted") << QByteArray("AcceptSimulatedRuns=\"True\"") << false << true;
    QTest::addRow("false") << QByteArray("AcceptSimulatedRuns=false") << false << false;
    QTest::addRow("yes") << QByteArray("AcceptSimulatedRuns=yes") << true << false;
    QTest::addRow("1") << QByteArray("AcceptSimulatedRuns=1") << true << false;
    QTest::addRow("empty") << QByteArray("AcceptSimulatedRuns=") << true << false;
}

void TestDeploymentSettings::acceptSimulatedRunsIsTrueOrFalse() {
    QFETCH(QByteArray, line);
    QFETCH(bool, refused);
    QFETCH(bool, accepted);
    // A deployment that says nothing must not accept simulated runs, so the default is checked
    // before the rows.
    QVERIFY(!DeploymentSettings::defaults().acceptSimulatedRuns);
    const Written written("[Service]\nHost=127.0.0.1:8080\n" + line + "\n");
    QCOMPARE(written.read.problem.kind, refused ? Kind::NotTrueOrFalse : Kind::None);
    if (refused) QCOMPARE(written.read.problem.line, 3);
    // For a refused file the expected value is false, because the defaults are returned.
    QCOMPARE(written.read.settings.acceptSimulatedRuns, accepted);
}

void TestDeploymentSettings::certificateFolderIsAFullPath_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("expected");
    QTest::addRow("not written") << QByteArray() << false << QString();
    // An empty value is accepted and means the same as no key: no folder is configured.
    QTest::addRow("empty") << QByteArray("Folder=") << false << QString();
#if defined(_WIN32)
    // The comma and the spaces belong to the folder's name. The backslashes are doubled for C++
    // only and stand singly in the file.
    QTest::addRow("a drive's folder") << QByteArray("Folder=D:\\Clinic, Ward 3\\Certificates") << false
                                      << u"D:\\Clinic, Ward 3\\Certificates"_s;
    QTest::addRow("a share") << QByteArray("Folder=\\\\server\\share\\Certificates") << false
                             << u"\\\\server\\share\\Certificates"_s;
    QTest::addRow("relative") << QByteArray("Folder=..\\Certificates") << true << QString();
#else
    QTest::addRow("a folder") << QByteArray("Folder=/srv/clinic, ward 3/certificates") << false
                              << u"/srv/clinic, ward 3/certificates"_s;
    QTest::addRow("relative") << QByteArray("Folder=../certificates") << true << QString();
#endif
    // A plain name is what a library needs, but for the folder it is refused, because it would be
    // looked for below whatever the working folder happens to be.
    QTest::addRow("a name alone") << QByteArray("Folder=Certificates") << true << QString();
}

// The folder replaces the working folder's; one relative to it would move with it again.
void TestDeploymentSettings::certificateFolderIsAFullPath() {
    QFETCH(QByteArray, line);
    QFETCH(bool, refused);
    QFETCH(QString, expected);
    QVERIFY(DeploymentSettings::defaults().certificateFolder.isEmpty());
    const Written written("[Certificates]\n" + line + "\n");
    QCOMPARE(written.read.problem.kind, refused ? Kind::NotAFolderPath : Kind::None);
    if (refused) QCOMPARE(written.read.problem.line, 2);
    QCOMPARE(written.read.settings.certificateFolder, expected);
}

// The upper limit is included: ten minutes are 10 x 60 x 1000 = 600000 ms, while the refused files
// include 600001.
void TestDeploymentSettings::timeOutsWithinTenMinutesAreTaken_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");
    QTest::addRow("a millisecond") << QByteArray("1") << 1;
    QTest::addRow("a few seconds") << QByteArray("2500") << 2500;
    // The number is decimal in spite of its zeros. Read as octal, 0002500 would give 1344.
    QTest::addRow("leading zeros") << QByteArray("0002500") << 2500;
    QTest::addRow("ten minutes") << QByteArray("600000") << 600000;
}

void TestDeploymentSettings::timeOutsWithinTenMinutesAreTaken() {
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    // One value goes to three keys in two sections, so the three time-outs have to follow the same
    // range and each has to reach its own field.
    const Written written("[Service]\nConnectTimeoutMs=" + value + "\nTransferTimeoutMs=" + value +
                          "\n[Calibration]\nScanEndTimeoutMs=" + value + "\n");
    QVERIFY2(!written.read.problem, qPrintable(written.read.problem.message()));
    QCOMPARE(written.read.settings.connectTimeoutMs, expected);
    QCOMPARE(written.read.settings.transferTimeoutMs, expected);
    QCOMPARE(written.read.settings.scanEndTimeoutMs, expected);
}

// A port has to lie between 1 and 65535, and the rows try the numbers on either side of that
// range. The scheme, path, query, user and fragment rows are refused because the host is placed
// into an address whose other parts are fixed.
void TestDeploymentSettings::serviceHostMustBeHostAndPort_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("usable");
    QTest::addRow("name") << u"calib.example"_s << true;
    QTest::addRow("name and port") << u"calib.example:8443"_s << true;
    QTest::addRow("IPv4 and port") << u"127.0.0.1:8080"_s << true;
    // An IPv6 address has colons of its own, so the brackets show where it ends and the port
    // begins.
    QTest::addRow("IPv6 in brackets") << u"[::1]:8080"_s << true;
    QTest::addRow("path and query") << u"h/evil?x="_s << false;
    QTest::addRow("empty") << QString() << false;
    QTest::addRow("scheme") << u"http://calib.example"_s << false;
    QTest::addRow("user") << u"me@calib.example"_s << false;
    QTest::addRow("fragment") << u"calib.example#x"_s << false;
    QTest::addRow("space") << u"calib example"_s << false;
    QTest::addRow("port 0") << u"calib.example:0"_s << false;
    QTest::addRow("port 65536") << u"calib.example:65536"_s << false;
    QTest::addRow("port not a number") << u"calib.example:http"_s << false;
}

void TestDeploymentSettings::serviceHostMustBeHostAndPort() {
    QFETCH(QString, host);
    QFETCH(bool, usable);
    // The function is called directly and then reached through a file, so reading a file has to
    // agree with the check that other code can call.
    QCOMPARE(DeploymentSettings::isHostAndPort(host), usable);
    // The quotes hand over the text exactly as the row has it, and the reader removes them before
    // it checks the value.
    const Written written("[Service]\nHost=\"" + host.toUtf8() + "\"\n");
    QCOMPARE(written.read.problem.kind, usable ? Kind::None : Kind::NotHostAndPort);
    if (usable) QCOMPARE(written.read.settings.serviceHost, host);
}

// The rows are the same on both systems, so a backslash or a drive's colon is refused on Linux and
// a slash on Windows. A settings file therefore gets the same answer wherever it is read.
void TestDeploymentSettings::probeLibraryMustBeAFileName_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<bool>("usable");
    QTest::addRow("the maker's name") << u"TessaronCore32.dll"_s << true;
    QTest::addRow("a name with dots and spaces") << u"Tessaron Core 2.1.dll"_s << true;
    QTest::addRow("absolute Windows path") << u"C:\\Users\\Public\\Documents\\TessaronCore32.dll"_s << false;
    QTest::addRow("absolute Linux path") << u"/tmp/libTessaronCoreSim.so"_s << false;
    // Without a separator this looks like a mere name, but Windows resolves it against the current
    // folder of drive C.
    QTest::addRow("drive-relative") << u"C:TessaronCore32.dll"_s << false;
    QTest::addRow("subfolder") << u"probe/TessaronCore32.dll"_s << false;
    QTest::addRow("up one folder") << u"..\\TessaronCore32.dll"_s << false;
    QTest::addRow("network share") << u"\\\\server\\share\\TessaronCore32.dll"_s << false;
    // The two dots contain no separator, yet they name a folder. The dots inside the version
    // number above are allowed.
    QTest::addRow("the parent folder") << u".."_s << false;
    QTest::addRow("empty") << QString() << false;
}

void TestDeploymentSettings::probeLibraryMustBeAFileName() {
    QFETCH(QString, library);
    QFETCH(bool, usable);
    QCOMPARE(DeploymentSettings::isPlainFileName(library), usable);
    const Written written("[Probe]\nLibrary=" + library.toUtf8() + "\n");
    QCOMPARE(written.read.problem.kind, usable ? Kind::None : Kind::NotAFileName);
    // An accepted name has to arrive in the settings and a refused one in the problem, both
    // unaltered, so lost or doubled backslashes fail in either case.
    QCOMPARE(usable ? written.read.settings.probeLibrary : written.read.problem.text, library);
}

// Builds one problem and asks it for its message twice. The complete wording is compared, with the
// path put in for its placeholder and the value shown with the single backslash the file has.
void TestDeploymentSettings::aLibraryPathIsRefusedWithItsBackslashesInBothLanguages() {
    const Written written(
        "[Service]\r\nHost=127.0.0.1:8080\r\n[Probe]\r\nLibrary=..\\TessaronCore32.dll\r\n");
    const QString file = QDir::toNativeSeparators(written.path);
    CurrentLanguage = u"English"_s;
    QCOMPARE(
        written.read.problem.message(),
        u"Line 4 of %1 sets Probe/Library to \u201C..\\TessaronCore32.dll\u201D, which is not the name of "
        u"a file alone: the probe library is loaded from the program's folder only. Put it there and give "
        u"its name without a folder."_s.arg(file));
    CurrentLanguage = u"French"_s;
    QCOMPARE(written.read.problem.message(),
             u"La ligne 4 de %1 donne à Probe/Library la valeur « ..\\TessaronCore32.dll », qui n'est pas le "
             u"seul nom d'un fichier : la bibliothèque de la sonde n'est chargée que depuis le dossier du "
             u"programme. Placez-la dans ce dossier et indiquez son nom sans dossier."_s.arg(file));
}

// A server on its own is not enough: the user has to be named, and verify-full also needs the CA
// it checks against. The default mode encrypts without a CA, and without a server none of this is
// demanded.
void TestDeploymentSettings::aHistoryServerNeedsItsAccountAndItsCa_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("missing");
    const QByteArray server = "[History]\nServer=postgresql://db.example:5433/history\n";
    QTest::addRow("no account") << server << u"History/User"_s;
    QTest::addRow("a certificate check without its CA") << server + "User=kpw\nTls=verify-full\n"
                                                        << u"History/CaFile"_s;
    QTest::addRow("encrypted, the default") << server + "User=kpw\n" << QString();
    // The test does not create this CA file, so reading the settings does not require it to exist.
    // The service's CaCertificates are different: there a missing file is refused.
    QTest::addRow("checked against its CA")
        << server + "User=kpw\nTls=verify-full\nCaFile=C:\\ProgramData\\Clinic\\ca.pem\n"
        << QString();
    QTest::addRow("no server, nothing needed") << QByteArray("[History]\nTls=verify-full\n") << QString();
}

void TestDeploymentSettings::aHistoryServerNeedsItsAccountAndItsCa() {
    QFETCH(QByteArray, file);
    QFETCH(QString, missing);
    const Written written(file);
    if (missing.isEmpty()) {
        QVERIFY2(!written.read.problem, qPrintable(written.read.problem.message()));
        QCOMPARE(written.read.settings.historyConnectTimeoutMs, 5000);
        // The last row has no server, and for it the field has to stay empty, so the address is
        // compared only where there is one.
        if (!written.read.settings.historyServer.isEmpty())
            QCOMPARE(written.read.settings.historyServer, u"postgresql://db.example:5433/history"_s);
        return;
    }
    QCOMPARE(written.read.problem.kind, Kind::MissingForServer);
    // The problem names the key that has to be added, although the file does not contain it. For
    // that reason the message is checked for the path and the key and not for a line.
    QCOMPARE(written.read.problem.key, missing);
    QVERIFY(SameSettings(written.read.settings, DeploymentSettings::defaults()));
    CurrentLanguage = u"English"_s;
    const QString message = written.read.problem.message();
    QVERIFY2(message.contains(QDir::toNativeSeparators(written.path)) && message.contains(missing),
             qPrintable(message));
}

// A small file for each kind of refusal tried. A new kind needs a row here, or a forgotten
// translation would go unnoticed by this test.
void TestDeploymentSettings::everyRefusalHasItsFrenchWording_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addRow("not text") << QByteArray("[Maker]\nCountry=R\xE9union\n");
    QTest::addRow("not a setting") << QByteArray("[Probe]\nLibrary\n");
    QTest::addRow("unknown key") << QByteArray("[Probe]\nLibary=x.dll\n");
    QTest::addRow("set twice") << QByteArray("[Probe]\nLibrary=x.dll\nLibrary=y.dll\n");
    QTest::addRow("host") << QByteArray("[Service]\nHost=a b\n");
    QTest::addRow("library") << QByteArray("[Probe]\nLibrary=/x.dll\n");
    QTest::addRow("time-out") << QByteArray("[Calibration]\nScanEndTimeoutMs=0\n");
    QTest::addRow("switch") << QByteArray("[Service]\nAcceptSimulatedRuns=maybe\n");
    QTest::addRow("server") << QByteArray("[History]\nServer=db/history\n");
    QTest::addRow("TLS") << QByteArray("[History]\nTls=allow\n");
    QTest::addRow("connection value") << QByteArray("[History]\nCaFile=a;b\n");
    QTest::addRow("missing for the server") << QByteArray("[History]\nServer=postgresql://db/history\n");
    QTest::addRow("certificate folder") << QByteArray("[Certificates]\nFolder=Certificates\n");
    // An empty array is the sign for the test to put a folder where the file should be.
    QTest::addRow("a folder") << QByteArray();
}

void TestDeploymentSettings::everyRefusalHasItsFrenchWording() {
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"deployment.ini"_s);
    DeploymentSettings::FromFile read;
    if (file.isEmpty()) {
        QVERIFY(QDir().mkpath(path));
        read = DeploymentSettings::read(path);
    } else {
        const Written written(file);
        // The result is copied out because written and its folder are gone after this block. The
        // message still works, since the problem carries the path as text.
        read = written.read;
    }
    QVERIFY(read.problem);
    CurrentLanguage = u"English"_s;
    // The same problem is worded twice: the language is looked up at each call and is not fixed
    // when the file is read.
    const QString english = read.problem.message();
    CurrentLanguage = u"French"_s;
    const QString french = read.problem.message();
    // A wording missing from the table would come out in English.
    QVERIFY2(french != english && french.contains(u" de "_s), qPrintable(french));
    // A percent sign left in the text would be a placeholder that received no value. None of the
    // rows has one in its values, so finding one points to the wording.
    QVERIFY2(!french.contains(u"%"_s) && !english.contains(u"%"_s), qPrintable(english));
}

void TestDeploymentSettings::everyTextKeySetsItsOwnField_data() {
    QTest::addColumn<int>("row");
    // The row's number is enough for the test to find the entry, and the section and key give the
    // row a readable name such as Login/GuestCredential.
    for (int i = 0; i < int(std::size(TextKeyRows)); ++i)
        QTest::addRow("%s/%s", TextKeyRows[i].section, TextKeyRows[i].key) << i;
}

void TestDeploymentSettings::everyTextKeySetsItsOwnField() {
    QFETCH(int, row);
    const TextKeyRow& tested = TextKeyRows[row];
    // The value has to suit each key in the table: it passes as a host name, as a plain file name
    // and as a connection value. Since the file holds nothing else, no rule that links two keys
    // comes into play.
    const DeploymentSettings s =
        FromText(QByteArray("[") + tested.section + "]\n" + tested.key + "=from.the-file\n");
    QCOMPARE(tested.field(s), u"from.the-file"_s);
    // The key reaches its own field only.
    const DeploymentSettings defaults = DeploymentSettings::defaults();
    for (const TextKeyRow& other : TextKeyRows) {
        // Entries are told apart by their address in the table. The other fields have to equal the
        // defaults, so a key that writes a second field as well is found.
        if (&other != &tested) QCOMPARE(other.field(s), other.field(defaults));
    }
}

namespace {

// Creates missing parent folders first, since opening a file for writing does not. The content has
// the frame of a PEM certificate but no complete certificate inside, so the tests that expect it
// to be accepted show that reading the settings does not decode it.
void WritePem(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    file.write("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
}

} // namespace

void TestDeploymentSettings::caCertificatesLieBesideTheFileUnlessAPathIsGiven() {
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString ini = dir.filePath(u"deployment.ini"_s);
    WritePem(dir.filePath(u"clinic-ca.pem"_s));
    // The same file name lies in the folder and in its subfolder, so the path that comes back
    // shows which of the two was meant.
    WritePem(dir.filePath(u"certs/clinic-ca.pem"_s));
    WritePem(elsewhere.filePath(u"maker-ca.pem"_s));
    // Rewrites the one settings file for each value and returns the resulting path. After a
    // refusal it returns the message instead, which then appears in the failed comparison.
    const auto read = [&](const QByteArray& value) {
        QFile file(ini);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(ini));
        file.write("[Service]\nCaCertificates=" + value + "\n");
        file.close();
        const DeploymentSettings::FromFile r = DeploymentSettings::read(ini);
        return r.problem ? r.problem.message() : r.settings.serviceCaCertificates;
    };
    // A relative name is completed with the folder of the settings file and not with the working
    // folder, so the result does not depend on where the program was started.
    QCOMPARE(read("clinic-ca.pem"), QDir(dir.path()).filePath(u"clinic-ca.pem"_s));
    QCOMPARE(read("certs/clinic-ca.pem"), QDir(dir.path()).filePath(u"certs/clinic-ca.pem"_s));
    QCOMPARE(read(elsewhere.filePath(u"maker-ca.pem"_s).toUtf8()), elsewhere.filePath(u"maker-ca.pem"_s));
    // Empty has to stay empty. Joined to the folder like any other relative name, it would turn
    // into the folder's own path.
    QCOMPARE(read(""), QString());
}

void TestDeploymentSettings::tlsKeysThatCannotWorkAreRefusedByName_data() {
    QTest::addColumn<QByteArray>("service");
    QTest::addColumn<bool>("caFileIsPem");
    QTest::addColumn<Kind>("problem");
    QTest::addRow("plain http, TLS not required") << QByteArray("Host=calib.example\n") << true << Kind::None;
    QTest::addRow("plain http, TLS required")
        << QByteArray("Host=calib.example\nRequireTls=true\n") << true << Kind::PlainHttpRefused;
    // The endpoint comes after the switch, so the two can be compared only once the whole file has
    // been read. The value TRUE also counts in upper case.
    QTest::addRow("plain http endpoint, TLS required")
        << QByteArray("RequireTls=TRUE\nEndpoint=http://calib.example/ws.php\n") << true
        << Kind::PlainHttpRefused;
    // The scheme is recognised in upper case too. A comparison that respects case would refuse
    // this https address as plain http.
    QTest::addRow("https endpoint, TLS required")
        << QByteArray("Endpoint=HTTPS://calib.example/ws.php\nRequireTls=true\n") << true << Kind::None;
    QTest::addRow("RequireTls=false") << QByteArray("RequireTls=false\n") << true << Kind::None;
    QTest::addRow("RequireTls neither") << QByteArray("RequireTls=yes\n") << true << Kind::NotTrueOrFalse;
    QTest::addRow("CA file of PEM certificates")
        << QByteArray("CaCertificates=ca.pem\n") << true << Kind::None;
    QTest::addRow("CA file without certificates")
        << QByteArray("CaCertificates=ca.pem\n") << false << Kind::NotCertificates;
    // A file that is not there is treated like one without certificates: the key is refused when
    // the settings are read and not first at a connection.
    QTest::addRow("CA file missing") << QByteArray("CaCertificates=missing.pem\n") << true
                                     << Kind::NotCertificates;
    // 64 hexadecimal digits make 32 bytes, the length a pin must have.
    QTest::addRow("pin in hex") << QByteArray("PinnedKey=" + QByteArray(64, 'A') + "\n") << true
                                << Kind::None;
    // Here toHex turns each byte into 41 and puts colons between them, giving 95 characters that
    // still stand for 32 bytes.
    QTest::addRow("pin in hex with colons")
        << QByteArray("PinnedKey=" + QByteArray(32, 'A').toHex(':') + "\n") << true << Kind::None;
    QTest::addRow("pin in base64") << QByteArray("PinnedKey=" + QByteArray(32, 'x').toBase64() + "\n") << true
                                   << Kind::None;
    // In base64, 31 bytes take 44 characters, just as 32 do, and differ only in the padding. The
    // length of the text cannot decide, so the decoded bytes have to be counted.
    QTest::addRow("pin too short") << QByteArray("PinnedKey=" + QByteArray(31, 'x').toBase64() + "\n") << true
                                   << Kind::NotAPin;
    QTest::addRow("pin not a digest") << QByteArray("PinnedKey=the maker's key\n") << true << Kind::NotAPin;
}

void TestDeploymentSettings::tlsKeysThatCannotWorkAreRefusedByName() {
    QFETCH(QByteArray, service);
    QFETCH(bool, caFileIsPem);
    QFETCH(Kind, problem);
    QTemporaryDir dir;
    QFile ca(dir.filePath(u"ca.pem"_s));
    QVERIFY(ca.open(QIODevice::WriteOnly));
    ca.write(caFileIsPem ? "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"
                         : "not a certificate\n");
    ca.close();
    // The settings file is written here and not through Written, because ca.pem has to lie in the
    // same folder before the file is read.
    QFile ini(dir.filePath(u"deployment.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Service]\n" + service);
    ini.close();
    const DeploymentSettings::FromFile read = DeploymentSettings::read(ini.fileName());
    QCOMPARE(read.problem.kind, problem);
    if (problem == Kind::None) return;
    // The message names the key and its line.
    const QString key = service.contains("RequireTls")       ? u"Service/RequireTls"_s
                        : service.contains("CaCertificates") ? u"Service/CaCertificates"_s
                                                             : u"Service/PinnedKey"_s;
    // The expected key is worked out from the row's own text. RequireTls is looked for first, so
    // rows that also set a host or an endpoint are still expected to name the switch.
    QCOMPARE(read.problem.key, key);
    QVERIFY2(read.problem.message().contains(key), qPrintable(read.problem.message()));
    QVERIFY(read.problem.line >= 2);
}

// The file sets no endpoint, so the address in the message is the one derived from the host. The
// line is that of RequireTls, the key whose demand is not met, and not that of Host.
void TestDeploymentSettings::requireTlsProblemNamesTheKeyInBothLanguages() {
    const Written written("[Service]\nHost=calib.example\nRequireTls=true\n");
    const QString path = QDir::toNativeSeparators(written.path);
    CurrentLanguage = u"English"_s;
    QCOMPARE(
        written.read.problem.message(),
        u"Line 3 of %1 sets Service/RequireTls to true, but the calibration service is at "
        u"http://calib.example/webservice.php, without TLS. Give Service/Endpoint as an https address."_s.arg(
            path));
    CurrentLanguage = u"French"_s;
    QCOMPARE(
        written.read.problem.message(),
        u"La ligne 3 de %1 donne à Service/RequireTls la valeur true, mais le service de calibration est à "
        u"http://calib.example/webservice.php, sans TLS. Indiquez Service/Endpoint sous la forme d'une "
        u"adresse https."_s.arg(path));
    // The language is global and outlives the test, so it is put back to English.
    CurrentLanguage = u"English"_s;
}

// Reading settings needs no window system, so a core application is enough and the tests also run
// without a display.
QTEST_GUILESS_MAIN(TestDeploymentSettings)
#include "tst_deployment_settings.moc"
