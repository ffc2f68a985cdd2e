// The record of a run: built once from the end of a scan, with the grid's texts in the run's language and
// pictures of its own.
#include "calibration/PhantomAnalysis.h"
#include "calibration/ScanOutcome.h"
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "common/ProgramVersion.h"
#include "core/ProbeCore.h"
#include "session/ConsoleSession.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <vector>

using namespace Qt::Literals::StringLiterals;

using Volumes = std::array<int32_t, 6>;

namespace {

// A judged scan whose slices measured these volumes (9999: air, 9000: out of range), each passing unless
// it is one of those.
ScanOutcome JudgedScan(const Volumes& volumes) {
    ScanOutcome outcome;
    outcome.complete = true;
    outcome.framesArrived = 24;
    outcome.width = 8;
    outcome.height = 4;
    for (size_t i = 0; i < volumes.size(); ++i) {
        outcome.slices[i].reportedVolume = volumes[i];
        outcome.slices[i].passed = volumes[i] < 9000;
    }
    outcome.judged = ApplyCrossSliceRules(outcome.slices);
    return outcome;
}

} // namespace

class TestCalibrationRecord : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void judgedScanKeepsTheGridsTexts_data();
    void judgedScanKeepsTheGridsTexts();
    void picturesAreTheRecordsOwn();
    void scanWithoutAllFramesJudgesNothing();
    void everyRecordNamesItsRunAndSession_data();
    void everyRecordNamesItsRunAndSession();
    void everyRecordNamesItsProbeLibrary_data();
    void everyRecordNamesItsProbeLibrary();
};

void TestCalibrationRecord::init() {
    SetDeployment(DeploymentSettings::defaults());
}

void TestCalibrationRecord::cleanup() {
    CurrentLanguage = u"English"_s;
}

void TestCalibrationRecord::judgedScanKeepsTheGridsTexts_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<Volumes>("volumes");
    QTest::addColumn<RunOutcomeKind>("outcome");
    QTest::addColumn<QStringList>("measured");
    QTest::addColumn<QStringList>("verdicts");
    const Volumes rising{25, 51, 100, 249, 481, 963};
    QTest::addRow("passed") << u"English"_s << rising << RunOutcomeKind::Passed
                            << QStringList{u"25"_s, u"51"_s, u"100"_s, u"249"_s, u"481"_s, u"963"_s}
                            << QStringList(6, u"Passed"_s);
    QTest::addRow("passed, French") << u"French"_s << rising << RunOutcomeKind::Passed
                                    << QStringList{u"25"_s, u"51"_s, u"100"_s, u"249"_s, u"481"_s, u"963"_s}
                                    << QStringList(6, u"Passé"_s);
    QTest::addRow("air and out of range")
        << u"English"_s << Volumes{25, 51, 9999, 249, 9000, 963} << RunOutcomeKind::Failed
        << QStringList{u"25"_s, u"51"_s, u"Air detected"_s, u"249"_s, u"Out of range"_s, u"963"_s}
        << QStringList{u"Passed"_s, u"Passed"_s, u"Failed"_s, u"Passed"_s, u"Failed"_s, u"Passed"_s};
    QTest::addRow("air, French") << u"French"_s << Volumes{25, 51, 9999, 249, 9000, 963}
                                 << RunOutcomeKind::Failed
                                 << QStringList{u"25"_s,  u"51"_s,          u"Air détecté"_s,
                                                u"249"_s, u"Hors normes"_s, u"963"_s}
                                 << QStringList{u"Passé"_s, u"Passé"_s, u"Echec"_s,
                                                u"Passé"_s, u"Echec"_s, u"Passé"_s};
    // Every slice passed on its own, but the volumes do not rise: the run failed, the cells say Passed.
    QTest::addRow("volumes out of order")
        << u"English"_s << Volumes{51, 25, 100, 249, 481, 963} << RunOutcomeKind::Failed
        << QStringList{u"51"_s, u"25"_s, u"100"_s, u"249"_s, u"481"_s, u"963"_s}
        << QStringList(6, u"Passed"_s);
}

void TestCalibrationRecord::judgedScanKeepsTheGridsTexts() {
    QFETCH(QString, language);
    QFETCH(Volumes, volumes);
    QFETCH(RunOutcomeKind, outcome);
    QFETCH(QStringList, measured);
    QFETCH(QStringList, verdicts);
    ConsoleSession session{QString()};
    CurrentLanguage = language;
    const CalibrationRecord record =
        CalibrationRecord::ofScan(session, QDateTime::currentDateTimeUtc(), JudgedScan(volumes), {});
    QCOMPARE(record.outcome, outcome);
    QVERIFY(record.judged());
    QCOMPARE(record.passed(), outcome == RunOutcomeKind::Passed);
    QCOMPARE(record.framesArrived, 24);
    for (size_t i = 0; i < 6; ++i) {
        const SliceRecord& slice = record.slices[i];
        QCOMPARE(slice.measuredText, measured[qsizetype(i)]);
        QCOMPARE(slice.verdictText, verdicts[qsizetype(i)]);
        QCOMPARE(slice.measuredVolume, volumes[i]);
        QCOMPARE(slice.reportedVolume, volumes[i]);
        QCOMPARE(record.reportedVolumes()[i], volumes[i]);
        QCOMPARE(slice.expectedVolume, int32_t(SliceTable()[i].expectedVolume));
        QVERIFY2(
            slice.lowerLimit < slice.expectedVolume && slice.expectedVolume < slice.upperLimit,
            qPrintable(
                u"%1 < %2 < %3"_s.arg(slice.lowerLimit).arg(slice.expectedVolume).arg(slice.upperLimit)));
    }
}

void TestCalibrationRecord::picturesAreTheRecordsOwn() {
    ConsoleSession session{QString()};
    // A picture over pixels the analysis owns, as a scan's marked pictures are.
    std::vector<uchar> pixels(size_t{16} * 16, 0x40);
    std::array<QImage, 6> pictures;
    for (QImage& picture : pictures)
        picture = QImage(pixels.data(), 16, 16, 16, QImage::Format_Grayscale8);
    const CalibrationRecord record = CalibrationRecord::ofScan(
        session, QDateTime::currentDateTimeUtc(), JudgedScan({25, 51, 100, 249, 481, 963}), pictures);
    std::fill(pixels.begin(), pixels.end(), uchar(0xff)); // the next scan writes the buffers again
    for (const SliceRecord& slice : record.slices) {
        QCOMPARE(slice.markedPicture.size(), QSize(16, 16));
        QCOMPARE(slice.markedPicture.pixelColor(3, 3), QColor(0x40, 0x40, 0x40));
    }
}

void TestCalibrationRecord::scanWithoutAllFramesJudgesNothing() {
    ConsoleSession session{QString()};
    ScanOutcome outcome = JudgedScan({25, 51, 100, 249, 481, 963});
    outcome.complete = false;
    outcome.framesArrived = 17;
    const CalibrationRecord record =
        CalibrationRecord::ofScan(session, QDateTime::currentDateTimeUtc(), outcome, {});
    QCOMPARE(record.outcome, RunOutcomeKind::Incomplete);
    QCOMPARE(record.framesArrived, 17);
    QVERIFY(!record.judged());
    QVERIFY(!record.passed());
    // Nothing of an unjudged scan may pass for a result.
    for (const SliceRecord& slice : record.slices) {
        QCOMPARE(slice.reportedVolume, 0);
        QVERIFY(slice.measuredText.isEmpty());
        QVERIFY(slice.verdictText.isEmpty());
    }
}

void TestCalibrationRecord::everyRecordNamesItsRunAndSession_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("guest");
    QTest::addColumn<QByteArray>("firmware");
    QTest::addColumn<QString>("firmwareVersion");
    QTest::addColumn<QString>("fpgaVersion");
    QTest::addColumn<RunOutcomeKind>("outcome");
    QTest::addRow("did not finish") << u"clinic"_s << false << QByteArray("2.1(7)/3") << u"2.1"_s << u"3"_s
                                    << RunOutcomeKind::DidNotFinish;
    QTest::addRow("stopped, guest, no version")
        << u"tavu"_s << true << QByteArray() << u"?"_s << u"?"_s << RunOutcomeKind::Stopped;
}

void TestCalibrationRecord::everyRecordNamesItsRunAndSession() {
    QFETCH(QString, user);
    QFETCH(bool, guest);
    QFETCH(QByteArray, firmware);
    QFETCH(QString, firmwareVersion);
    QFETCH(QString, fpgaVersion);
    QFETCH(RunOutcomeKind, outcome);
    ConsoleSession session{QString()};
    session.logIn(user, u"12345"_s, u"K7-SECRET"_s);
    session.setProbeFirmware(firmware.isEmpty() ? nullptr : firmware.constData());
    const QDateTime started = QDateTime::currentDateTime(); // local time: the record keeps it in UTC
    const CalibrationRecord first = CalibrationRecord::withoutScan(session, started, outcome);
    const CalibrationRecord second = CalibrationRecord::withoutScan(session, started, outcome);
    QCOMPARE(first.outcome, outcome);
    QVERIFY(!first.judged());
    QVERIFY(!first.runId.isNull());
    QVERIFY(first.runId != second.runId);
    QCOMPARE(first.startedUtc, started);
    QCOMPARE(first.startedUtc.timeSpec(), Qt::UTC);
    QCOMPARE(first.userName, user);
    QCOMPARE(first.guest, guest);
    QCOMPARE(first.probeSerial, u"12345"_s);
    QCOMPARE(first.firmwareVersion, firmwareVersion);
    QCOMPARE(first.fpgaVersion, fpgaVersion);
    QCOMPARE(first.firmwareLine, session.firmwareLine());
    QCOMPARE(first.programVersion, QString::fromLatin1(ProgramVersion));
}

void TestCalibrationRecord::everyRecordNamesItsProbeLibrary_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("simulated");
    QTest::addRow("the simulator") << QStringLiteral(KPW_SIMULATOR_PATH) << true;
    QTest::addRow("an independent probe library") << QStringLiteral(KPW_INDEPENDENT_PATH) << false;
}

void TestCalibrationRecord::everyRecordNamesItsProbeLibrary() {
    QFETCH(QString, path);
    QFETCH(bool, simulated);
    const QFileInfo library(path);
    QString error;
    QVERIFY2(ProbeCore::LoadFrom(library.path(), library.fileName(), &error), qPrintable(error));
    const ConsoleSession session{QString()};
    const CalibrationRecord judged = CalibrationRecord::ofScan(session, QDateTime::currentDateTimeUtc(),
                                                               JudgedScan({24, 51, 98, 247, 503, 1004}), {});
    const CalibrationRecord stopped =
        CalibrationRecord::withoutScan(session, QDateTime::currentDateTimeUtc(), RunOutcomeKind::Stopped);
    ProbeCore::Unload();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString sha256 =
        QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
    for (const CalibrationRecord* record : {&judged, &stopped}) {
        QCOMPARE(record->probeLibraryName, library.fileName());
        QCOMPARE(record->probeLibrarySha256, sha256);
        QCOMPARE(record->simulatedProbe, simulated);
    }
}

QTEST_GUILESS_MAIN(TestCalibrationRecord)
#include "tst_calibration_record.moc"
