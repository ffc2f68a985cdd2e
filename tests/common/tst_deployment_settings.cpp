/*
 * Checks how deployment.ini becomes a DeploymentSettings: defaults for an absent file or key,
 * values taken from the file, the cap on time-outs, and the rules for the service host and the
 * probe library. Some tests write a small ini text through FromText and read it back with
 * fromFile(); others start from defaults() and change a field directly. A bad time-out is replaced
 * while reading, whereas a bad host is stored as written and reported afterwards by unusableKey()
 * and problem(). The wording of problem() follows the global CurrentLanguage, so that is set
 * before the call.
 */
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <iterator>

using namespace Qt::Literals::StringLiterals;

class TestDeploymentSettings : public QObject {
    Q_OBJECT
private slots:
    void missingFileGivesDefaults();
    void fileOverridesKeys();
    void namespaceStaysHttp();
    void timeOutsAreClampedToTenMinutes_data();
    void timeOutsAreClampedToTenMinutes();
    void serviceHostMustBeHostAndPort_data();
    void serviceHostMustBeHostAndPort();
    void problemNamesTheKeyInTheCurrentLanguage();
    void probeLibraryMustBeAFileName_data();
    void probeLibraryMustBeAFileName();
    void probeLibraryProblemNamesTheKey();
    void everyTextKeySetsItsOwnField_data();
    void everyTextKeySetsItsOwnField();
};

namespace {

// Every text key of the file with the field it must set, written out independently of the program's table.
struct TextKeyRow {
    const char* section;
    const char* key;
    // A plain function pointer, filled by lambdas without captures, reaches nested fields such as
    // makerDetails.country as easily as direct ones. It returns a copy, so the result does not
    // depend on the settings object staying alive.
    QString (*field)(const DeploymentSettings&);
};
// A new text key needs a row here to be tested. The time-outs are numbers with rules of their own
// and are covered by separate tests.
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
};

// Writes the text as deployment.ini in a temporary folder and reads it back. The folder is deleted
// on return, so the settings must hold their own values and not go back to the file later.
DeploymentSettings FromText(const QByteArray& text) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"deployment.ini"_s);
    QFile file(path);
    // QVERIFY cannot be used here because it returns without a value, so a failure to write ends
    // the program instead.
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    file.write(text);
    // Closing flushes the buffered text, so it must come before fromFile() reads the same path.
    file.close();
    return DeploymentSettings::fromFile(path);
}

} // namespace

void TestDeploymentSettings::missingFileGivesDefaults() {
    // An absent file is not an error: the reader falls back to the defaults without reporting
    // anything.
    const DeploymentSettings s = DeploymentSettings::fromFile(u"/nonexistent/deployment.ini"_s);
    QCOMPARE(s.guestCredential, u"tavu"_s);
    QCOMPARE(s.connectTimeoutMs, 10000);
    QCOMPARE(s.transferTimeoutMs, 30000);
    QCOMPARE(s.scanEndTimeoutMs, 20000);
    QVERIFY(!s.makerDetails.companyName.isEmpty());
    // With the default settings the URL is expected to follow the host, so the host is not spelled
    // out here.
    QCOMPARE(s.endpointUrl(), u"http://"_s + s.serviceHost + u"/webservice.php"_s);
}

void TestDeploymentSettings::fileOverridesKeys() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"deployment.ini"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One text mixes the cases: a key that is present but empty, ordinary values, a time-out that
    // is not a number, and a section that gives only one of its keys.
    file.write(
        "[Login]\nGuestCredential=\n[Service]\nHost=calib.example:8443\nConnectTimeoutMs=250\n"
        "TransferTimeoutMs=nonsense\n[Calibration]\nScanEndTimeoutMs=1500\n[Maker]\nCountry=Belgique\n");
    file.close();
    const DeploymentSettings s = DeploymentSettings::fromFile(path);
    QVERIFY(s.guestCredential.isEmpty()); // empty disables the guest account
    QCOMPARE(s.serviceHost, u"calib.example:8443"_s);
    QCOMPARE(s.connectTimeoutMs, 250);
    // "nonsense" is no number, so this time-out keeps its default although the key is present.
    QCOMPARE(s.transferTimeoutMs, 30000);
    QCOMPARE(s.scanEndTimeoutMs, 1500);
    QCOMPARE(s.makerDetails.country, u"Belgique"_s);
    // Setting Country leaves the other keys of the same section at their defaults.
    QCOMPARE(s.makerDetails.companyName, DeploymentSettings::defaults().makerDetails.companyName);
}

void TestDeploymentSettings::namespaceStaysHttp() {
    DeploymentSettings s = DeploymentSettings::defaults();
    s.serviceHost = u"calib.example"_s;
    // A full endpoint address replaces the URL built from the host. The namespace is still formed
    // from the host with http, so the https here must not show in it.
    s.serviceEndpoint = u"https://calib.example/webservice.php"_s;
    QCOMPARE(s.endpointUrl(), u"https://calib.example/webservice.php"_s);
    QCOMPARE(s.serviceNamespace(), u"http://calib.example/webservice.php"_s);
}

void TestDeploymentSettings::timeOutsAreClampedToTenMinutes_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");
    QTest::addRow("a few seconds") << QByteArray("2500") << 2500;
    QTest::addRow("ten minutes") << QByteArray("600000") << 600000;
    QTest::addRow("a millisecond more") << QByteArray("600001") << 600000;
    QTest::addRow("beyond 32 bits") << QByteArray("99999999999") << 600000;
    // The value has 23 digits and overflows a 64-bit integer. It must still be taken as a very
    // large number and clamped, not treated as unreadable and replaced by the default.
    QTest::addRow("beyond 64 bits") << QByteArray("99999999999999999999999") << 600000;
    // -1 stands for "the default of that key", because the two time-outs have different defaults,
    // 10000 and 30000 ms, and one expected number could not fit both.
    QTest::addRow("zero keeps the default") << QByteArray("0") << -1;
    QTest::addRow("negative keeps the default") << QByteArray("-5") << -1;
    // Exponent notation is not accepted, so this is not read as a thousand million and clamped.
    QTest::addRow("not a number keeps the default") << QByteArray("1e9") << -1;
}

void TestDeploymentSettings::timeOutsAreClampedToTenMinutes() {
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    // The same value goes to both keys, so one row checks that they follow the same rule.
    const DeploymentSettings s =
        FromText("[Service]\nConnectTimeoutMs=" + value + "\nTransferTimeoutMs=" + value + "\n");
    const DeploymentSettings d = DeploymentSettings::defaults();
    QCOMPARE(s.connectTimeoutMs, expected < 0 ? d.connectTimeoutMs : expected);
    QCOMPARE(s.transferTimeoutMs, expected < 0 ? d.transferTimeoutMs : expected);
}

void TestDeploymentSettings::serviceHostMustBeHostAndPort_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("usable");
    QTest::addRow("name") << u"calib.example"_s << true;
    QTest::addRow("name and port") << u"calib.example:8443"_s << true;
    QTest::addRow("IPv4 and port") << u"127.0.0.1:8080"_s << true;
    // The brackets separate the colons of the address from the one before the port.
    QTest::addRow("IPv6 in brackets") << u"[::1]:8080"_s << true;
    QTest::addRow("path and query") << u"h/evil?x="_s << false;
    QTest::addRow("empty") << QString() << false;
    QTest::addRow("scheme") << u"http://calib.example"_s << false;
    QTest::addRow("user") << u"me@calib.example"_s << false;
    QTest::addRow("fragment") << u"calib.example#x"_s << false;
    QTest::addRow("space") << u"calib example"_s << false;
    // Together with the next row this fixes the port range at 1 to 65535.
    QTest::addRow("port 0") << u"calib.example:0"_s << false;
    QTest::addRow("port 65536") << u"calib.example:65536"_s << false;
    QTest::addRow("port not a number") << u"calib.example:http"_s << false;
}

void TestDeploymentSettings::serviceHostMustBeHostAndPort() {
    QFETCH(QString, host);
    QFETCH(bool, usable);
    // The quotes let characters such as =, # and blanks reach the setting unchanged; without them
    // the ini syntax could take part in the result.
    const DeploymentSettings s = FromText("[Service]\nHost=\"" + host.toUtf8() + "\"\n");
    // An unusable host is kept as written, so that the message can show the operator what the file
    // says.
    QCOMPARE(s.serviceHost, host);
    QCOMPARE(DeploymentSettings::isHostAndPort(host), usable);
    // An empty result also requires the remaining default settings to be usable, since
    // unusableKey() looks at more than the host.
    QCOMPARE(s.unusableKey(), usable ? QString() : u"Service/Host"_s);
}

void TestDeploymentSettings::problemNamesTheKeyInTheCurrentLanguage() {
    DeploymentSettings s = DeploymentSettings::defaults();
    s.serviceHost = u"h/evil?x="_s;
    CurrentLanguage = u"English"_s;
    QCOMPARE(s.problem(),
             u"The setting Service/Host in deployment.ini is not a host name with an optional port "
             u"(host or host:port): h/evil?x="_s);
    // The same object now answers in French: the message is made at the call and not stored when
    // the settings are read.
    CurrentLanguage = u"French"_s;
    QCOMPARE(s.problem(), u"Le paramètre Service/Host de deployment.ini n'est pas un nom d'hôte suivi "
                          u"éventuellement d'un port (hôte ou hôte:port) : h/evil?x="_s);
}

void TestDeploymentSettings::probeLibraryMustBeAFileName_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<bool>("usable");
    QTest::addRow("the maker's name") << u"TessaronCore32.dll"_s << true;
    // Dots within a name are allowed; only the bare parent folder name ".." further down is
    // refused.
    QTest::addRow("a name with dots and spaces") << u"Tessaron Core 2.1.dll"_s << true;
    QTest::addRow("absolute Windows path") << u"C:\\Users\\Public\\Documents\\TessaronCore32.dll"_s << false;
    QTest::addRow("absolute Linux path") << u"/tmp/libTessaronCoreSim.so"_s << false;
    // There is no slash in this one, but a drive letter still makes it a path, so the colon alone
    // must be enough to refuse it.
    QTest::addRow("drive-relative") << u"C:TessaronCore32.dll"_s << false;
    QTest::addRow("subfolder") << u"probe/TessaronCore32.dll"_s << false;
    QTest::addRow("up one folder") << u"..\\TessaronCore32.dll"_s << false;
    QTest::addRow("network share") << u"\\\\server\\share\\TessaronCore32.dll"_s << false;
    QTest::addRow("the parent folder") << u".."_s << false;
    QTest::addRow("empty") << QString() << false;
}

void TestDeploymentSettings::probeLibraryMustBeAFileName() {
    QFETCH(QString, library);
    QFETCH(bool, usable);
    DeploymentSettings s = DeploymentSettings::defaults();
    // The field is set directly, so the check is tested apart from the reading of the ini file.
    s.probeLibrary = library;
    QCOMPARE(DeploymentSettings::isPlainFileName(library), usable);
    QCOMPARE(s.unusableKey(), usable ? QString() : u"Probe/Library"_s);
}

void TestDeploymentSettings::probeLibraryProblemNamesTheKey() {
    DeploymentSettings s = DeploymentSettings::defaults();
    s.probeLibrary = u"C:\\Users\\Public\\Documents\\TessaronCore32.dll"_s;
    CurrentLanguage = u"English"_s;
    QCOMPARE(s.problem(),
             u"The setting Probe/Library in deployment.ini must be the name of a file in the "
             u"program's folder, not a path: C:\\Users\\Public\\Documents\\TessaronCore32.dll"_s);
    CurrentLanguage = u"French"_s;
    QCOMPARE(s.problem(),
             u"Le paramètre Probe/Library de deployment.ini doit être le nom d'un fichier du dossier "
             u"du programme, pas un chemin : C:\\Users\\Public\\Documents\\TessaronCore32.dll"_s);
}

void TestDeploymentSettings::everyTextKeySetsItsOwnField_data() {
    QTest::addColumn<int>("row");
    // The data column carries the row's index into TextKeyRows, and the row label shows section
    // and key, for example "Maker/Country".
    for (int i = 0; i < int(std::size(TextKeyRows)); ++i)
        QTest::addRow("%s/%s", TextKeyRows[i].section, TextKeyRows[i].key) << i;
}

void TestDeploymentSettings::everyTextKeySetsItsOwnField() {
    QFETCH(int, row);
    // Must stay a reference: the loop below recognises the tested row by its address, and a copy
    // would match none.
    const TextKeyRow& tested = TextKeyRows[row];
    // For the Maker/Country row the text is "[Maker]", then "Country=from the file" on the next
    // line. The value has blanks but no quotes and must still arrive whole.
    const DeploymentSettings s =
        FromText(QByteArray("[") + tested.section + "]\n" + tested.key + "=from the file\n");
    QCOMPARE(tested.field(s), u"from the file"_s);
    // The key reaches its own field only.
    const DeploymentSettings defaults = DeploymentSettings::defaults();
    // With 12 rows, the 11 other fields must equal their defaults, which exposes a key wired to
    // two fields or to a neighbour's.
    for (const TextKeyRow& other : TextKeyRows) {
        if (&other != &tested) QCOMPARE(other.field(s), other.field(defaults));
    }
}

// Nothing here paints, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestDeploymentSettings)
#include "tst_deployment_settings.moc"
