// Writing the certificate into its folder, and the failures the operator is told about.
#include "certificate/CertificateFill.h"
#include "certificate/CertificateReport.h"
#include "certificate/CertificateSave.h"
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "tests/certificate/CertificateFixtures.h"
#include "tests/certificate/PopplerReadBack.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Walks the whole tree and gives each entry's path relative to root with forward slashes, so the
// result can be compared with literals on Windows and Linux alike. The save tests compare the
// complete list, which makes a leftover file or folder fail them as surely as a missing one.
QStringList EntriesBelow(const QString& root) {
    QStringList entries;
    // Hidden entries are asked for too, so a temporary file with a leading dot would also show up
    // in the comparison.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    // The iterator promises no order. Sorting by character code puts a folder before its contents,
    // since its path is a prefix of theirs, and upper case before lower case.
    entries.sort();
    return entries;
}

// An afternoon time, so that the two clocks differ: 14:30:27 must appear in the file name as
// 143027, where a twelve-hour format would give 023027.
const QDateTime SaveTime(QDate(2016, 9, 13), QTime(14, 30, 27));

} // namespace

class TestCertificateSave : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetDeployment(DeploymentSettings::defaults()); }
    // The language is a global that some of the tests set to French or German. Resetting it before
    // each row keeps the outcome independent of the order in which the tests run.
    void init() { CurrentLanguage = u"English"_s; }

    void fileNameCarriesSerialAndTwentyFourHourTime_data();
    void fileNameCarriesSerialAndTwentyFourHourTime();
    void savesIntoACreatedFolder();
    void reusesAnExistingFolder();
    void folderThatCannotBeCreatedLeavesNothing_data();
    void folderThatCannotBeCreatedLeavesNothing();
    void fileThatCannotBeCreatedLeavesNothing();
    void serialNumberCannotMoveTheFile_data();
    void serialNumberCannotMoveTheFile();
    void failureMessages_data();
    void failureMessages();
    void certificateFolderIsWhereAClinicFindsIt_data();
    void certificateFolderIsWhereAClinicFindsIt();
    void programFolderSendsCertificatesToSharedDocuments();
};

// Each row gives the complete file name, so the order of the parts, the zero padding and the
// upper-case extension are all fixed by it.
void TestCertificateSave::fileNameCarriesSerialAndTwentyFourHourTime_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("expected");
    QTest::newRow("afternoon") << u"12345"_s << SaveTime << QString()
                               << u"Certificate_SN=12345_TIME=20160913_143027.PDF"_s;
    // The serial number is text, not a number: 00042 would otherwise shrink to 42. The time covers
    // one-digit parts as well, as 23:05:09 has to become 230509.
    QTest::newRow("leading zeros kept") << u"00042"_s << QDateTime(QDate(2024, 1, 2), QTime(23, 5, 9))
                                        << QString() << u"Certificate_SN=00042_TIME=20240102_230509.PDF"_s;
    // Hour zero has to be written 00. A twelve-hour clock would turn this time into 120001 and
    // make it look like noon.
    QTest::newRow("just after midnight") << u"12345"_s << QDateTime(QDate(2024, 12, 31), QTime(0, 0, 1))
                                         << QString() << u"Certificate_SN=12345_TIME=20241231_000001.PDF"_s;
    // The mark goes between the time and the extension, so the name differs from that of the first
    // certificate saved for the same serial number and time.
    QTest::newRow("re-created") << u"12345"_s << SaveTime << RecreatedCertificateMark
                                << u"Certificate_SN=12345_TIME=20160913_143027_RECREATED.PDF"_s;
}

void TestCertificateSave::fileNameCarriesSerialAndTwentyFourHourTime() {
    QFETCH(QString, serial);
    QFETCH(QDateTime, time);
    QFETCH(QString, mark);
    QFETCH(QString, expected);
    QCOMPARE(CertificateFileName(serial, time, mark), expected);
}

// Saves into an empty folder and checks the result three ways: what lies on the disk, the path
// reported to the caller, and the PDF's content as Poppler reads it back.
void TestCertificateSave::savesIntoACreatedFolder() {
    QTemporaryDir work;
    CertificateReport report;
    FillCertificate(report, Fixtures::FailedCalibration());
    const SaveResult result = SaveCertificatePdf(report, work.path(), u"01234"_s, SaveTime);
    QVERIFY(result.saved());
    const QString expected =
        u"TessaronCalibrationCertificates/Certificate_SN=01234_TIME=20160913_143027.PDF"_s;
    // Exactly two entries are allowed, the created folder and the certificate in it. A temporary
    // file left by the writing would be a third.
    QCOMPARE(EntriesBelow(work.path()), (QStringList{u"TessaronCalibrationCertificates"_s, expected}));
    QCOMPARE(result.filePath, QDir(work.path()).filePath(expected));
    // These figures come from the file on the disk, so a certificate that was created but is empty
    // or cut short fails here even though its name is right.
    QCOMPARE(Poppler::PageCount(result.filePath), 2);
    QCOMPARE(Poppler::ImageRows(result.filePath).size(), 6);
}

// A clinic saves many certificates into one folder, so finding the folder already there must not
// count as a failure, and what it holds must stay.
void TestCertificateSave::reusesAnExistingFolder() {
    QTemporaryDir work;
    QVERIFY(QDir(work.path()).mkdir(u"TessaronCalibrationCertificates"_s));
    QFile earlier(work.filePath(u"TessaronCalibrationCertificates/earlier.PDF"_s));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.close();
    CertificateReport report;
    FillCertificate(report, Fixtures::PassedCalibration());
    QVERIFY(SaveCertificatePdf(report, work.path(), u"01234"_s, SaveTime).saved());
    QCOMPARE(EntriesBelow(work.path()),
             (QStringList{u"TessaronCalibrationCertificates"_s,
                          u"TessaronCalibrationCertificates/Certificate_SN=01234_TIME=20160913_143027.PDF"_s,
                          u"TessaronCalibrationCertificates/earlier.PDF"_s}));
}

// The rows show how the language is chosen: only the exact text English selects the English
// message, and the comparison respects case. The other values tried here get the French one.
void TestCertificateSave::folderThatCannotBeCreatedLeavesNothing_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("messageStart");
    QTest::newRow("English") << u"English"_s << u"Impossible to save"_s;
    QTest::newRow("French") << u"French"_s << u"Impossible de sauvegarder"_s;
    QTest::newRow("lower-case english is not English") << u"english"_s << u"Impossible de sauvegarder"_s;
}

void TestCertificateSave::folderThatCannotBeCreatedLeavesNothing() {
    QFETCH(QString, language);
    QFETCH(QString, messageStart);
    CurrentLanguage = language;
    // A regular file where a folder is needed: no folder can be made below it, whoever runs the test.
    QTemporaryDir work;
    QFile blocker(work.filePath(u"afile"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CertificateReport report;
    FillCertificate(report, Fixtures::PassedCalibration());
    const SaveResult result = SaveCertificatePdf(report, work.filePath(u"afile"_s), u"01234"_s, SaveTime);
    // The outcome tells this failure from the others. The message is asked for separately and
    // depends on CurrentLanguage at the time of the call, which is why the language is set at the
    // top.
    QCOMPARE(result.outcome, SaveOutcome::FolderNotCreated);
    QVERIFY(CertificateSaveFailureMessage().startsWith(messageStart));
    QCOMPARE(EntriesBelow(work.path()), QStringList{u"afile"_s});
}

void TestCertificateSave::fileThatCannotBeCreatedLeavesNothing() {
    // A folder under the certificate's own name stands where the file should go.
    QTemporaryDir work;
    // The name is built by the same function and from the same serial number and time as the save
    // uses, so the folder made below stands exactly where the PDF should go.
    const QString name = CertificateFileName(u"01234"_s, SaveTime);
    QVERIFY(QDir(work.path()).mkpath(u"TessaronCalibrationCertificates/"_s + name));
    CertificateReport report;
    FillCertificate(report, Fixtures::PassedCalibration());
    const SaveResult result = SaveCertificatePdf(report, work.path(), u"01234"_s, SaveTime);
    QVERIFY(!result.saved());
    // The obstructing folder is still there and nothing lies beside it: a failed save neither
    // replaces what it finds nor leaves a partly written file.
    QCOMPARE(EntriesBelow(work.path()), (QStringList{u"TessaronCalibrationCertificates"_s,
                                                     u"TessaronCalibrationCertificates/"_s + name}));
}

// Each serial number holds something a path gives a meaning to: a separator of either system, a
// parent folder, a drive's colon or an end of string.
void TestCertificateSave::serialNumberCannotMoveTheFile_data() {
    QTest::addColumn<QString>("serial");
    QTest::newRow("parent folder") << u"../../x"_s;
    QTest::newRow("slash") << u"12/45"_s;
    QTest::newRow("backslash") << u"12\\45"_s;
    QTest::newRow("dot dot alone") << u".."_s;
    QTest::newRow("drive colon") << u"C:12"_s;
    // The escape takes exactly four hexadecimal digits, so the text is five characters long: 1, 2,
    // NUL, 4, 5. An interface that stops at the NUL would see only 12.
    QTest::newRow("NUL") << u"12\u000045"_s;
}

void TestCertificateSave::serialNumberCannotMoveTheFile() {
    QFETCH(QString, serial);
    QTemporaryDir work;
    QVERIFY(QDir(work.path()).mkpath(u"inner"_s));
    CertificateReport report;
    FillCertificate(report, Fixtures::PassedCalibration());
    // The save goes one level below the folder that is listed afterwards, so a file that climbed
    // out of inner would be seen too.
    const SaveResult result = SaveCertificatePdf(report, work.filePath(u"inner"_s), serial, SaveTime);
    QCOMPARE(result.outcome, SaveOutcome::UnsafeSerialNumber);
    // Not even the certificate folder has appeared inside inner, so a refused serial number leaves
    // no trace on the disk.
    QCOMPARE(EntriesBelow(work.path()), QStringList{u"inner"_s});
    // The check callers can make beforehand has to agree with the refusal made by the save itself.
    QVERIFY(!IsSafeSerialNumberForFileName(serial));
}

// The messages are compared whole, including their double spaces and the backslash after the
// folder name. The kind travels through the table as an int and is cast back in the test.
void TestCertificateSave::failureMessages_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    const QString english =
        u"Impossible to save 'TessaronCalibrationCertificates' at TessaronCalibrationCertificates\\"
        u" NOTE: Please to run the application as Administrator. See User Instructions"_s;
    const QString french =
        u"Impossible de sauvegarder le 'certificate de calibration'  TessaronCalibrationCertificates\\"
        u" Note : Merci de lancer l\u2019application en tant qu\u2019administrateur"_s;
    // The guest's text is the beginning of the English message without its note, and it stays
    // English when the language is French.
    const QString guest =
        u"Impossible to save 'TessaronCalibrationCertificates' at TessaronCalibrationCertificates\\"_s;
    const int failed = int(SaveFailureKind::SaveFailed);
    const int other = int(SaveFailureKind::OtherErrorInGuestSession);
    QTest::newRow("English") << u"English"_s << failed << english;
    QTest::newRow("French") << u"French"_s << failed << french;
    QTest::newRow("German selects French") << u"German"_s << failed << french;
    QTest::newRow("empty selects French") << QString() << failed << french;
    QTest::newRow("guest, English") << u"English"_s << other << guest;
    QTest::newRow("guest, French") << u"French"_s << other << guest;
}

void TestCertificateSave::failureMessages() {
    QFETCH(QString, language);
    QFETCH(int, kind);
    QFETCH(QString, expected);
    CurrentLanguage = language;
    QCOMPARE(CertificateSaveFailureMessage(SaveFailureKind(kind)), expected);
}

// The rows fix an order of precedence. A configured folder wins and is used as it stands, without
// the certificate folder's name added. Otherwise the working folder is taken, unless it is the
// program's own or cannot be written to. In those two cases the shared folder takes its place.
void TestCertificateSave::certificateFolderIsWhereAClinicFindsIt_data() {
    QTest::addColumn<QString>("working");    // below the test's folder; "afile" is a regular file
    QTest::addColumn<QString>("configured"); // likewise, empty for none
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("expected");
    const QString below = u"/"_s + CertificateFolderName;
    QTest::addRow("below the working folder") << u"work"_s << QString() << u"program"_s << u"work"_s + below;
    QTest::addRow("started in the program's folder")
        << u"program"_s << QString() << u"program"_s << u"shared"_s + below;
    QTest::addRow("a working folder that cannot be written to")
        << u"afile"_s << QString() << u"program"_s << u"shared"_s + below;
    // The configured folder is not among those the test creates, so it need not exist before the
    // call.
    QTest::addRow("the clinic's folder")
        << u"work"_s << u"clinic/certificates"_s << u"program"_s << u"clinic/certificates"_s;
    QTest::addRow("the clinic's folder over the program's")
        << u"program"_s << u"clinic"_s << u"program"_s << u"clinic"_s;
}

// Started from Explorer the working folder is the program's own, below Program Files: certificates there
// are refused to a standard user, or hidden in the VirtualStore.
void TestCertificateSave::certificateFolderIsWhereAClinicFindsIt() {
    QFETCH(QString, working);
    QFETCH(QString, configured);
    QFETCH(QString, program);
    QFETCH(QString, expected);
    QTemporaryDir root;
    for (const QString& folder : {u"work"_s, u"program"_s, u"shared"_s})
        QVERIFY(QDir(root.path()).mkpath(folder));
    QFile blocker(root.filePath(u"afile"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // An unset folder has to be passed as an empty string. Joining the empty text to the root
    // would give the root's own path, which would look like a configured folder.
    const QString folder = CertificateFolder(root.filePath(working),
                                             configured.isEmpty() ? QString() : root.filePath(configured),
                                             root.filePath(program), root.filePath(u"shared"_s));
    QCOMPARE(folder, root.filePath(expected));
    // The probe of the working folder leaves nothing behind but the certificate folder itself.
    if (working == u"work"_s && configured.isEmpty())
        QCOMPARE(EntriesBelow(root.filePath(u"work"_s)), QStringList{CertificateFolderName});
}

// The program's own folder, as the program finds it: the certificates go to the shared Documents folder
// (Windows' Public Documents, the Start-menu shortcut's working folder).
void TestCertificateSave::programFolderSendsCertificatesToSharedDocuments() {
    // The defaults configure no certificate folder, so the call below has to decide by the working
    // folder alone.
    SetDeployment(DeploymentSettings::defaults());
    const QString shared = SharedDocumentsFolder();
    QVERIFY(!shared.isEmpty());
#if defined(_WIN32)
    QVERIFY2(shared.endsWith(u"/Public/Documents"_s, Qt::CaseInsensitive), qPrintable(shared));
#endif
    // The program's folder is handed over as the working folder and the other arguments are left
    // to their defaults, so this also checks that those defaults name the real program and shared
    // folders.
    QCOMPARE(CertificateFolder(QCoreApplication::applicationDirPath()),
             QDir(shared).filePath(CertificateFolderName));
}

// The application object made here has to exist before the tests run, because applicationDirPath
// depends on it.
QTEST_MAIN(TestCertificateSave)
#include "tst_certificate_save.moc"
