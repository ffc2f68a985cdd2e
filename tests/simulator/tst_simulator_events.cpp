/*
 * Drives the simulator library as a client would and checks its return codes, callbacks, call log
 * and exported names. A typical scan test loads a scenario with Start(), calls Scan(), lets the
 * event loop run until the recorder holds the expected events and then compares them. Recorder,
 * frame interval and loaded library are process-wide, so cleanup() resets what a test changed. The
 * test of callbacks from the library's own thread keeps a separate, locked record, because the
 * shared recorder has no lock.
 */
#include "tests/simulator/SimulatorHarness.h"

#include <QDir>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#if defined(_WIN32)
#include <windows.h>
#endif

using namespace Qt::Literals::StringLiterals;
using namespace SimHarness;

namespace {

// A whole scan at 40 ms a frame takes about one second.
constexpr int scanTimeoutMs = 10000;
// The frame interval of the tests that wait for whole scans and look at what they deliver, not at their pace.
constexpr int fastFramesMs = 5;

// Both ends are included: Range(1, 24) holds 24 numbers. The list is empty when first is greater
// than last.
QList<int> Range(int first, int last) {
    QList<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers.append(n);
    return numbers;
}

const ProbeCoreFunctions& Core() {
    return ProbeCore::Api();
}

// The text is copied into the QString, so a result stays valid after the log is cleared or grows.
QString CallLog() {
    return QString::fromLatin1(Sim().callLog());
}

#if defined(_WIN32)
// The names in the export directory of the DLL, read from the file as Windows maps it.
bool ExportedNames(const QString& path, QStringList* names) {
    // This flag maps the file as an image without running its DllMain or loading the DLLs it
    // depends on. Because the sections lie at their virtual addresses, the offsets found below can
    // simply be added to the base.
    HMODULE module = LoadLibraryExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                                    nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!module) return false;
    const auto* base = reinterpret_cast<const uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    bool found = false;
    // A zero address means that the DLL has no export directory; the function then returns false
    // and leaves the list as it was.
    if (entry.VirtualAddress != 0) {
        const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
        const auto* nameOffsets = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
        // NumberOfNames counts the exports that have a name, so one exported by ordinal alone does
        // not appear. The strings are copied here because FreeLibrary unmaps them.
        for (DWORD i = 0; i < directory->NumberOfNames; ++i)
            names->append(QString::fromLatin1(reinterpret_cast<const char*>(base + nameOffsets[i])));
        found = true;
    }
    FreeLibrary(module);
    return found;
}
#endif

// What a callback from the library's own thread saw, kept under a lock: it runs beside the test's thread.
struct ForeignCalls {
    QMutex lock;
    QList<int> frames;
    QSet<QThread*> threads;
    bool framesReadable = true; // every lent frame's pixels could be read during its callback
    int ends = 0;
};
// Global because the callback receives no context pointer. A single test fills it, which is why
// that test can wait for exactly one end; a second user would have to clear it first.
ForeignCalls foreignCalls;

void TESSARON_CALL RecordForeign(int32_t frameNumber, int32_t, int32_t eventKind, CoreBitmapHandle bitmap,
                                 int32_t, int32_t, int32_t) {
    // Held for the whole callback, so the test's thread sees either all of an event's changes or
    // none.
    QMutexLocker locker(&foreignCalls.lock);
    foreignCalls.threads.insert(QThread::currentThread());
    CoreDibDescription dib{};
    const bool described = CoreDescribeBitmap(bitmap, &dib) != 0;
    if (eventKind == CoreEventFrame) {
        foreignCalls.frames.append(frameNumber);
        // Kept as a flag and judged later on the test's thread, since the pixels are gone by then.
        if (!described || !dib.pixels) foreignCalls.framesReadable = false;
    } else {
        if (eventKind == CoreEventScanComplete) ++foreignCalls.ends;
        CoreDeleteBitmap(bitmap); // handed over
    }
}

} // namespace

class SimulatorEvents : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so data functions can write scenarios that their rows load
    // later. The folder is removed with it.
    QTemporaryDir dir_;

    // A scenario file of the test's own.
    QString writeScenario(const QString& name, const QByteArray& text) {
        QString path = dir_.filePath(name);
        QFile file(path);
        // A short write counts as a failure too. QVERIFY cannot be used here: it returns without a
        // value, and this function returns a string.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    // When this fails, Qt Test runs none of the test functions, so they can use Core() and Sim()
    // without checking that the library is loaded.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QString error;
        QVERIFY2(Load(&error), qPrintable(error));
    }

    // Runs after a failed test as well. The core is stopped before the recorder is emptied, so no
    // late callback lands in the next test's list; an interval of 0 hands the pace back to the
    // scenario.
    void cleanup() {
        Stop();
        Clear();
        Sim().setFrameInterval(0);
    }

    void callbacksComeFromTheEventLoopOfTheStartingThread() {
        QCOMPARE(Sim().setFrameInterval(fastFramesMs), 0);
        QVERIFY(Start(Scenario(u"pass.ini"_s)));
        {
            // Marks only these three calls. The scope ends before the event loop runs, so an event
            // with insideApiCall set must have been delivered synchronously from one of them.
            InsideCall inside;
            QCOMPARE(Core().Restart(), 0);
            QCOMPARE(Core().PreScan(), 0);
            QCOMPARE(Core().Scan(), 0);
        }
        // No event loop has run since the calls, so anything already recorded would have bypassed
        // it.
        QVERIFY(Events().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(ScanCompleted(), scanTimeoutMs);

        const QList<SimEvent>& events = Events();
        for (const SimEvent& event : events) {
            QCOMPARE(event.thread, QThread::currentThread());
            QVERIFY(!event.insideApiCall);
        }
        // The pre-scan image, the 24 frames in order, then the end of the scan.
        QCOMPARE(events.first().kind, int(CoreEventImage));
        QCOMPARE(events.last().kind, int(CoreEventScanComplete));
        QCOMPARE(FrameNumbers(), Range(1, 24));
        // One pre-scan image, 24 frames and one end of scan make 26; the total rules out events of
        // another kind in between.
        QCOMPARE(events.size(), 26);
    }

    void callbacksFollowAWorkerThreadThatStartedTheCore() {
        QCOMPARE(Sim().setFrameInterval(fastFramesMs), 0);
        // Start() is not used here because it would call StartCore on this thread, and the
        // starting thread is what this test varies.
        QVERIFY(Sim().loadScenario(Scenario(u"pass.ini"_s).toLocal8Bit().constData()) == 0);
        Clear();
        QThread worker;
        worker.start();
        QObject context;
        // The object's thread decides where invokeMethod runs the lambdas below, so it has to
        // belong to the worker first.
        context.moveToThread(&worker);
        int started = -1;
        // Blocks until the worker has run the lambda, which makes it valid to capture the local by
        // reference and read it on the next line.
        QMetaObject::invokeMethod(
            &context, [&] { started = Core().StartCore(&Record); }, Qt::BlockingQueuedConnection);
        QCOMPARE(started, 0);
        // Called from this thread, the scan is still run by the worker's loop.
        QCOMPARE(Core().Scan(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ScanCompleted(), scanTimeoutMs);
        // Stopped on the thread that started it, while that thread's event loop is still running.
        QMetaObject::invokeMethod(
            &context, [] { Core().StopCore(); }, Qt::BlockingQueuedConnection);
        context.moveToThread(nullptr);
        worker.quit();
        // After the worker has ended it can append nothing more, so the events can be read below.
        QVERIFY(worker.wait(5000));

        QCOMPARE(FrameNumbers(), Range(1, 24));
        for (const SimEvent& event : Events())
            QCOMPARE(event.thread, &worker);
    }

    void ownThreadScenarioCallsBackFromAThreadOfTheLibrarysOwn() {
        QCOMPARE(Sim().setFrameInterval(fastFramesMs), 0);
        QVERIFY(Sim().loadScenario(Scenario(u"own-thread.ini"_s).toLocal8Bit().constData()) == 0);
        QCOMPARE(Core().StartCore(&RecordForeign), 0);
        QCOMPARE(Core().PreScan(), 0);
        QCOMPARE(Core().Scan(), 0);
        // The lambda runs anew for each attempt and gives the lock back when it returns, so the
        // library's thread can go on recording between attempts.
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                QMutexLocker locker(&foreignCalls.lock);
                return foreignCalls.ends == 1;
            }(),
            scanTimeoutMs);
        // Called before the lock is taken: if StopCore waits for a callback that is itself waiting
        // for this lock, holding it here would hang both.
        QCOMPARE(Core().StopCore(), 0);
        QMutexLocker locker(&foreignCalls.lock);
        QCOMPARE(foreignCalls.frames, Range(1, 24));
        QVERIFY(foreignCalls.framesReadable);
        // The set shows that all callbacks shared one thread; the next check shows that it was not
        // the test's.
        QCOMPARE(foreignCalls.threads.size(), 1);
        QVERIFY(!foreignCalls.threads.contains(QThread::currentThread()));
        QVERIFY(CallLog().contains(u"ScanComplete delivered"_s));
    }

    void framesHaveTheScenarioGeometry_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bytesPerRow");
        QTest::addColumn<int>("bitsPerPixel");
        QTest::addRow("built-in") << QString() << 600 << 480 << 600 << 8;
        QTest::addRow("pass") << Scenario(u"pass.ini"_s) << 600 << 480 << 600 << 8;
        // Rows are padded to a multiple of four bytes: 601 pixels of one byte become 604.
        QTest::addRow("odd width is padded")
            << writeScenario(u"odd.ini"_s, "[frames]\nwidth=601\nheight=400\n") << 601 << 400 << 604 << 8;
        // Four bytes a pixel give 600 × 4 = 2400 bytes a row, which needs no padding.
        QTest::addRow("32 bits") << writeScenario(u"wide.ini"_s, "[frames]\nbitsPerPixel=32\nintervalMs=5\n")
                                 << 600 << 480 << 2400 << 32;
    }

    void framesHaveTheScenarioGeometry() {
        QCOMPARE(Sim().setFrameInterval(fastFramesMs), 0);
        QFETCH(QString, scenario);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bytesPerRow);
        QFETCH(int, bitsPerPixel);
        QVERIFY(Start(scenario));
        QCOMPARE(Core().Scan(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ScanCompleted(), scanTimeoutMs);
        QCOMPARE(FrameNumbers().size(), 24);
        for (const SimEvent& event : Events()) {
            QVERIFY(event.described);
            // The end-of-scan image keeps its own size and depth, whatever geometry the scenario
            // gives the frames.
            if (event.kind != CoreEventFrame) {
                QCOMPARE(event.dib.width, 460);
                QCOMPARE(event.dib.height, 320);
                QCOMPARE(event.dib.bitsPerPixel, 32);
                continue;
            }
            QCOMPARE(event.dib.width, width);
            QCOMPARE(event.dib.height, height);
            QCOMPARE(event.dib.bytesPerRow, bytesPerRow);
            QCOMPARE(event.dib.bitsPerPixel, bitsPerPixel);
            QCOMPARE(event.pixels.size(), qsizetype(height) * bytesPerRow);
        }
    }

    void framesAreSpeckledAndDifferFromFrameToFrame() {
        QVERIFY(Start(Scenario(u"pass.ini"_s)));
        QCOMPARE(Core().Scan(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(FrameNumbers().size() >= 2, scanTimeoutMs);
        // No PreScan was called, so the first two events are frames and not a pre-scan image.
        const QByteArray first = Events().at(0).pixels, second = Events().at(1).pixels;
        QVERIFY(first != second);
        // Speckle: many distinct grey values, neither blank nor saturated.
        QSet<char> values;
        for (char grey : first)
            values.insert(grey);
        // An 8-bit pixel can take 256 values at most; a blank or saturated frame would show just a
        // few of them.
        QVERIFY2(values.size() > 100, qPrintable(u"only %1 grey values"_s.arg(values.size())));
    }

    void faultScenariosDeliverWhatTheyClaim_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QList<int>>("frames");
        QTest::addColumn<bool>("endOfScan");
        // Positions count from 0, so 8 in the "no pixels" row means the ninth delivered frame, and
        // 4 in the "oversize" row the fifth.
        QTest::addColumn<int>("noPixelsAt");  // position in the delivered frames, -1: none
        QTest::addColumn<int>("oversizeAt");  // position in the delivered frames, -1: none
        QTest::addColumn<bool>("probeAfter"); // attached after the scan

        QTest::addRow("pass") << u"pass.ini"_s << Range(1, 24) << true << -1 << -1 << true;
        QTest::addRow("missing frame")
            << u"missing-frame.ini"_s << (Range(1, 6) + Range(8, 24)) << true << -1 << -1 << true;
        // Frame 8 arrives as 0 and frame 12 as 25. The count stays 7 + 1 + 3 + 1 + 12 = 24, so the
        // frames are renumbered, not lost.
        QTest::addRow("frame numbers")
            << u"frame-number.ini"_s
            << (Range(1, 7) + QList<int>{0} + Range(9, 11) + QList<int>{25} + Range(13, 24)) << true << -1
            << -1 << true;
        QTest::addRow("no pixels") << u"no-pixels.ini"_s << Range(1, 24) << true << 8 << -1 << true;
        QTest::addRow("oversize") << u"oversize.ini"_s << Range(1, 24) << true << -1 << 4 << true;
        // Nine frames, no end of scan and no probe afterwards: the detachment cuts the scan off.
        QTest::addRow("detach during scan")
            << u"detach-scan.ini"_s << Range(1, 9) << false << -1 << -1 << false;
        QTest::addRow("no end of scan") << u"no-end.ini"_s << Range(1, 24) << false << -1 << -1 << true;
    }

    void faultScenariosDeliverWhatTheyClaim() {
        QCOMPARE(Sim().setFrameInterval(fastFramesMs), 0);
        QFETCH(QString, scenario);
        QFETCH(QList<int>, frames);
        QFETCH(bool, endOfScan);
        QFETCH(int, noPixelsAt);
        QFETCH(int, oversizeAt);
        QFETCH(bool, probeAfter);

        QVERIFY(Start(Scenario(scenario)));
        QCOMPARE(Core().Scan(), 0);
        if (endOfScan) {
            QTRY_VERIFY_WITH_TIMEOUT(ScanCompleted(), scanTimeoutMs);
        } else {
            // Without an end of scan the number of frames is the one thing to wait for.
            QTRY_VERIFY_WITH_TIMEOUT(FrameNumbers().size() >= frames.size(), scanTimeoutMs);
            // Give a stray event the time of several frame intervals to show up.
            QTest::qWait(300);
            QVERIFY(!ScanCompleted());
        }
        QCOMPARE(FrameNumbers(), frames);
        // IsProbeConnected returns 0 when a probe is there, the reverse of a boolean.
        QCOMPARE(Core().IsProbeConnected() == 0, probeAfter);

        QList<SimEvent> delivered;
        for (const SimEvent& event : Events())
            if (event.kind == CoreEventFrame) delivered.append(event);
        for (int i = 0; i < delivered.size(); ++i) {
            const SimEvent& event = delivered[i];
            // With -1 no index matches, so each frame must have pixels; the width check below
            // works the same way.
            QCOMPARE(event.hasPixels, i != noPixelsAt);
            QCOMPARE(event.dib.width, i == oversizeAt ? 700 : 600);
            QCOMPARE(event.dib.height, 480);
        }
    }

    void lateEndOfScanComesAfterItsDelay() {
        QCOMPARE(Sim().setFrameInterval(fastFramesMs), 0); // the end's own delay is the subject
        QVERIFY(Start(Scenario(u"late-end.ini"_s)));
        QCOMPARE(Core().Scan(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ScanCompleted(), scanTimeoutMs);
        const QList<SimEvent>& events = Events();
        // The second-to-last event is the one just before the end of scan; the next check makes
        // sure that it is frame 24.
        const SimEvent& last = events.at(events.size() - 2);
        QCOMPARE(last.frameNumber, 24);
        // Both times come from the recorder's clock. The delay has a lower bound here; the upper
        // one is the timeout above.
        QVERIFY2(events.last().atMs - last.atMs >= 2400,
                 qPrintable(u"end came %1 ms after frame 24"_s.arg(events.last().atMs - last.atMs)));
    }

    // A test's frame interval wins over the scenario's, across scenario loads; 0 gives the scenario's back.
    void frameIntervalOfATestWinsOverTheScenarios() {
        const QString slow = writeScenario(u"slow.ini"_s, "[frames]\nintervalMs=60000\n");
        // A negative interval is refused with code 2.
        QCOMPARE(Sim().setFrameInterval(-1), 2);
        // At the scenario's own pace 24 frames would take 24 minutes; at 5 ms they take about 120
        // ms. Finishing within the timeout therefore proves the override.
        QCOMPARE(Sim().setFrameInterval(5), 0);
        QVERIFY(Start(slow));
        QCOMPARE(Core().Scan(), 0); // a minute a frame at the scenario's pace
        QTRY_VERIFY_WITH_TIMEOUT(ScanCompleted(), scanTimeoutMs);
        QCOMPARE(FrameNumbers(), Range(1, 24));

        // Loaded again without Start(), so the core keeps running. The recorder is cleared by
        // hand, or the end of the first scan would satisfy the wait at once.
        QVERIFY(Sim().loadScenario(slow.toLocal8Bit().constData()) == 0);
        Clear();
        QCOMPARE(Core().Scan(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ScanCompleted(), scanTimeoutMs);
        QCOMPARE(FrameNumbers(), Range(1, 24));

        // Takes effect on the loaded scenario without another load: the next frame is a minute
        // away, so the short wait below must stay empty.
        QCOMPARE(Sim().setFrameInterval(0), 0);
        Clear();
        QCOMPARE(Core().Scan(), 0);
        QTest::qWait(300); // sixty frames at the test's interval
        QVERIFY(Events().isEmpty());
    }

    void firmwareText_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QByteArray>("firmware"); // null: no text
        QTest::addRow("built-in") << QString() << QByteArray("2.1(7)/3");
        QTest::addRow("pass") << u"pass.ini"_s << QByteArray("2.1(7)/3");
        QTest::addRow("old") << u"old-firmware.ini"_s << QByteArray("2.0(1)/3");
        QTest::addRow("unreadable") << u"bad-firmware.ini"_s << QByteArray("FW-ERR");
        QTest::addRow("none") << u"no-firmware.ini"_s << QByteArray();
    }

    void firmwareText() {
        QFETCH(QString, scenario);
        QFETCH(QByteArray, firmware);
        // An empty name is passed on unchanged to select the built-in scenario; Scenario() would
        // turn it into a path that is not empty.
        QVERIFY(Start(scenario.isEmpty() ? scenario : Scenario(scenario)));
        QCOMPARE(Core().IsProbeConnected(), 0);
        const char* text = Core().GetFirmwareVersion();
        QCOMPARE(text == nullptr, firmware.isNull());
        if (text) QCOMPARE(QByteArray(text), firmware);
    }

    void noProbeMeansNoScanUntilATestAttachesOne() {
        QVERIFY(Start(Scenario(u"no-probe.ini"_s)));
        QVERIFY(Core().IsProbeConnected() != 0);
        QVERIFY(Core().GetFirmwareVersion() == nullptr);
        // The scan is refused by its return code, and the wait below checks that no callback
        // follows all the same.
        QVERIFY(Core().Scan() != 0);
        QTest::qWait(200);
        QVERIFY(Events().isEmpty());

        QCOMPARE(Sim().setAttached(1), 0);
        QCOMPARE(Core().IsProbeConnected(), 0);
        QCOMPARE(QByteArray(Core().GetFirmwareVersion()), QByteArray("2.1(7)/3"));
        QCOMPARE(Sim().setAttached(0), 0);
        QVERIFY(Core().IsProbeConnected() != 0);
    }

    void scenarioTimelineAttachesAndDetaches() {
        // The probe is present from 150 to 400 ms, so the first wait has a window of 250 ms in
        // which to see it.
        QVERIFY(Start(
            writeScenario(u"plug.ini"_s, "[probe]\nattached=false\nattachAfterMs=150\ndetachAfterMs=400\n")));
        QVERIFY(Core().IsProbeConnected() != 0);
        QTRY_COMPARE_WITH_TIMEOUT(Core().IsProbeConnected(), 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(Core().IsProbeConnected() != 0, 5000);
    }

    void testAttachmentOverridesTheTimeline() {
        QVERIFY(Start(writeScenario(u"later.ini"_s, "[probe]\nattached=false\nattachAfterMs=100\n")));
        QCOMPARE(Sim().setAttached(0), 0);
        // Waits well past the 100 ms at which the timeline would have attached the probe.
        QTest::qWait(300);
        QVERIFY(Core().IsProbeConnected() != 0);
    }

    void detachDuringTheCountdown() {
        QVERIFY(Start(writeScenario(u"countdown.ini"_s, "[probe]\ndetachAfterPreScanMs=200\n")));
        // Longer than the 200 ms of the scenario, so a delay counted from the start would already
        // have removed the probe.
        QTest::qWait(300);
        QCOMPARE(Core().IsProbeConnected(), 0); // the time counts from PreScan, not from the start
        QCOMPARE(Core().PreScan(), 0);
        QCOMPARE(Core().IsProbeConnected(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(Core().IsProbeConnected() != 0, 5000);
        QVERIFY(Core().Scan() != 0);
        QTest::qWait(200);
        QVERIFY(FrameNumbers().isEmpty());
    }

    void shippedCountdownDetachFallsInsideTheClientsCountdown() {
        QVERIFY(Start(Scenario(u"detach-countdown.ini"_s)));
        QElapsedTimer sincePreScan;
        QCOMPARE(Core().PreScan(), 0);
        sincePreScan.start();
        QTRY_VERIFY_WITH_TIMEOUT(Core().IsProbeConnected() != 0, 5000);
        // The client counts down 25 steps of about 100 ms after PreScan.
        QVERIFY2(sincePreScan.elapsed() < 2500, qPrintable(u"%1 ms"_s.arg(sincePreScan.elapsed())));
    }

    void detachInTheMiddleOfAScanEndsIt() {
        QVERIFY(Start(Scenario(u"pass.ini"_s)));
        QCOMPARE(Core().Scan(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(FrameNumbers().size() >= 3, scanTimeoutMs);
        QCOMPARE(Sim().setAttached(0), 0);
        // Taken after the detachment and before the event loop runs again, so a later frame would
        // show as a difference.
        const QList<int> before = FrameNumbers();
        QTest::qWait(300);
        QCOMPARE(FrameNumbers(), before);
        QVERIFY(!ScanCompleted());
    }

    void callLogRecordsTheCallsInOrder() {
        QVERIFY(Start(Scenario(u"pass.ini"_s)));
        Core().UseDarkSkin(0);
        Core().IsProbeConnected();
        Core().GetFirmwareVersion();
        Core().SetRotationPositions(24);
        Core().SetPhantomCorrection(1);
        Core().SetScanDepth(16);
        Core().SetOverlayActive(0);
        Core().Restart();
        Core().PreScan();
        Core().Scan();
        Core().StopCore();
        // The two queries, IsProbeConnected and GetFirmwareVersion, were called above but leave no
        // line. StartCore comes first because Start() clears the log just before it.
        QCOMPARE(CallLog(), u"StartCore\nUseDarkSkin 0\nSetRotationPositions 24\nSetPhantomCorrection 1\n"
                            "SetScanDepth 16\nSetOverlayActive 0\nRestart\nPreScan\nScan\nStopCore\n"_s);
        Sim().clearCallLog();
        QCOMPARE(CallLog(), QString());
        // The core is stopped by now, yet the call is still logged.
        Core().SetScanDepth(12);
        QCOMPARE(CallLog(), u"SetScanDepth 12\n"_s);
    }

    void rotationPositionsSetTheFramesPerScan() {
        QCOMPARE(Sim().setFrameInterval(fastFramesMs), 0);
        QVERIFY(Start(u"%1"_s.arg(Scenario(u"pass.ini"_s))));
        QCOMPARE(Core().SetRotationPositions(8), 0);
        QCOMPARE(Core().Scan(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ScanCompleted(), scanTimeoutMs);
        QCOMPARE(FrameNumbers(), Range(1, 8));
        // A scan of no frames is refused.
        QVERIFY(Core().SetRotationPositions(0) != 0);
    }

    void stopCoreEndsTheCallbacks() {
        QVERIFY(Start(Scenario(u"pass.ini"_s)));
        QCOMPARE(Core().PreScan(), 0);
        QCOMPARE(Core().Scan(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(FrameNumbers().size() >= 3, scanTimeoutMs);
        QCOMPARE(Core().StopCore(), 0);
        const qsizetype seen = Events().size();
        QTest::qWait(400);
        QCOMPARE(Events().size(), seen);
        // A stopped core reports no probe and refuses to scan, although the scenario still has one
        // attached.
        QVERIFY(Core().IsProbeConnected() != 0);
        QVERIFY(Core().Scan() != 0);

        // And the core starts again afterwards.
        QVERIFY(Start(Scenario(u"pass.ini"_s)));
        QCOMPARE(Core().Scan(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ScanCompleted(), scanTimeoutMs);
        QCOMPARE(FrameNumbers(), Range(1, 24));
    }

    void stopCoreInsideACallbackEndsTheCallbacks() {
        QVERIFY(Start(Scenario(u"pass.ini"_s)));
        // Has to be set before the scan reaches that frame. Stop() in cleanup() resets it, so
        // later tests are not cut short.
        StopInsideFrame(5);
        QCOMPARE(Core().Scan(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(FrameNumbers().size() >= 5, scanTimeoutMs);
        QTest::qWait(300);
        QCOMPARE(FrameNumbers(), Range(1, 5));
    }

    void scanningAgainRestartsTheScan() {
        QVERIFY(Start(Scenario(u"pass.ini"_s)));
        QCOMPARE(Core().Scan(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(FrameNumbers().size() >= 3, scanTimeoutMs);
        const QList<int> before = FrameNumbers();
        QCOMPARE(Core().Scan(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ScanCompleted(), scanTimeoutMs);
        // The recorder is not cleared between the scans, so a scan broken off after frame 3 gives
        // 1 to 3 followed by 1 to 24.
        QCOMPARE(FrameNumbers(), before + Range(1, 24));
    }

    // A chained scenario: the first scan as its own file says, every later one as the next file says.
    void laterScansFollowTheChainedScenario() {
        // Written first, because a chained file is looked up when the first one is loaded, and a
        // missing one makes the load fail.
        writeScenario(u"later.ini"_s, "[faults]\nmissingFrames=7,8\n");
        QVERIFY(Start(writeScenario(u"first.ini"_s, "[faults]\nmissingFrames=2\n[scan]\nthen=later.ini\n")));
        const QList<int> first = QList<int>{1} + Range(3, 24);
        const QList<int> later = Range(1, 6) + Range(9, 24);
        QList<int> expected;
        // The third round shows that the chain stays at its last file and does not return to the
        // first.
        for (const QList<int>& scan : {first, later, later}) {
            // Without this the end of the previous scan would end the wait below before the new
            // one has run.
            Clear();
            QCOMPARE(Core().Scan(), 0);
            QTRY_VERIFY_WITH_TIMEOUT(ScanCompleted(), scanTimeoutMs);
            QCOMPARE(FrameNumbers(), scan);
        }
        QVERIFY(Core().IsProbeConnected() == 0);
    }

    void restartCancelsARunningScan() {
        QVERIFY(Start(Scenario(u"pass.ini"_s)));
        QCOMPARE(Core().Scan(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(FrameNumbers().size() >= 2, scanTimeoutMs);
        QCOMPARE(Core().Restart(), 0);
        const QList<int> before = FrameNumbers();
        QTest::qWait(300);
        QCOMPARE(FrameNumbers(), before);
        QVERIFY(!ScanCompleted());
    }

    void badScenariosAreRefusedWithAReason_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::addRow("missing file") << dir_.filePath(u"absent.ini"_s) << u"absent.ini"_s;
        QTest::addRow("unknown key") << writeScenario(u"typo.ini"_s, "[probe]\nfirmwre=1\n")
                                     << u"probe/firmwre"_s;
        QTest::addRow("bad number") << writeScenario(u"num.ini"_s, "[frames]\nintervalMs=fast\n")
                                    << u"frames/intervalMs"_s;
        // A scan has 24 frames by default, so there is no frame 30 to leave out.
        QTest::addRow("frame out of range")
            << writeScenario(u"frame.ini"_s, "[faults]\nmissingFrames=30\n") << u"faults/missingFrames"_s;
        QTest::addRow("bad pair") << writeScenario(u"pair.ini"_s, "[faults]\nrenumberFrames=12\n")
                                  << u"faults/renumberFrames"_s;
        QTest::addRow("one slice to swap")
            << writeScenario(u"swap.ini"_s, "[faults]\nswapSlices=3\n") << u"faults/swapSlices"_s;
        QTest::addRow("not true or false")
            << writeScenario(u"bool.ini"_s, "[probe]\nattached=maybe\n") << u"probe/attached"_s;
        QTest::addRow("chained file missing")
            << writeScenario(u"then.ini"_s, "[scan]\nthen=absent.ini\n") << u"absent.ini"_s;
        QTest::addRow("chained file elsewhere")
            << writeScenario(u"path.ini"_s, "[scan]\nthen=../pass.ini\n") << u"scan/then"_s;
        // A file that names itself would be followed without end; a limit on the length of the
        // chain stops it.
        QTest::addRow("chain naming itself")
            << writeScenario(u"loop.ini"_s, "[scan]\nthen=loop.ini\n") << u"more than 8"_s;
    }

    void badScenariosAreRefusedWithAReason() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        // This scenario's firmware text differs from the built-in one, so the last check can tell
        // a kept scenario from a fall-back to the built-in.
        QVERIFY(Start(Scenario(u"old-firmware.ini"_s)));
        QVERIFY(Sim().loadScenario(path.toLocal8Bit().constData()) != 0);
        const QString error = QString::fromUtf8(Sim().lastError());
        QVERIFY2(error.contains(reason), qPrintable(error));
        // The scenario in force stays.
        QCOMPARE(QByteArray(Core().GetFirmwareVersion()), QByteArray("2.0(1)/3"));
    }

    void environmentVariableNamesTheScenario() {
        qputenv("TESSARON_SIM_SCENARIO", Scenario(u"old-firmware.ini"_s).toLocal8Bit());
        // An empty path reaches loadScenario as null, and that is the case in which the variable
        // is consulted.
        QVERIFY(Start(QString()));
        QCOMPARE(QByteArray(Core().GetFirmwareVersion()), QByteArray("2.0(1)/3"));

        // A file that cannot be used gives no probe and says why.
        qputenv("TESSARON_SIM_SCENARIO", dir_.filePath(u"absent.ini"_s).toLocal8Bit());
        // Has to be announced before the call that logs it. The test also fails if no such warning
        // arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"absent\\.ini"_s));
        QVERIFY(Sim().loadScenario(nullptr) != 0);
        QVERIFY(QString::fromUtf8(Sim().lastError()).contains(u"absent.ini"_s));
        QVERIFY(Core().IsProbeConnected() != 0);
        qunsetenv("TESSARON_SIM_SCENARIO");
        // With the variable gone, null means the built-in scenario again, and its probe is there
        // without another StartCore.
        QCOMPARE(Sim().loadScenario(nullptr), 0);
        QCOMPARE(Core().IsProbeConnected(), 0);
    }

    // The names a client finds in the library: on Windows the DLL's export table, which must hold the plain
    // names of the stdcall functions, not the decorated ones ("_StartCore@4").
    void libraryExportsOnlyItsFunctions() {
#if defined(_WIN32)
        QStringList names;
        QVERIFY2(ExportedNames(QStringLiteral(KPW_SIMULATOR_PATH), &names), "no export table");
#else
        const QString nm = QStandardPaths::findExecutable(u"nm"_s);
        if (nm.isEmpty()) QSKIP("nm is not installed");
        QProcess process;
        // Lists the dynamic symbols that the library itself defines, leaving out those it imports.
        process.start(nm, {u"-D"_s, u"--defined-only"_s, QStringLiteral(KPW_SIMULATOR_PATH)});
        QVERIFY(process.waitForFinished(10000));
        QStringList names;
        // Each line of nm ends with the symbol's name, so the last field is taken.
        for (const QString& line :
             QString::fromLatin1(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
            names.append(line.section(u' ', -1));
#endif
        names.sort();
        // The lists must match exactly, so a stray export fails just like a missing one. A new
        // Sim* function has to be added here; the core's names come from the client's own list.
        QStringList expected{u"SimLoadScenario"_s, u"SimSetAttached"_s, u"SimCallLog"_s,
                             u"SimClearCallLog"_s, u"SimLastError"_s,   u"SimSetFrameInterval"_s};
        for (const char* name : ProbeCoreFunctionNames)
            expected.append(QString::fromLatin1(name));
        expected.sort();
        QCOMPARE(names, expected);
    }
};

// Creates a QCoreApplication, which gives the tests an event loop without needing a display.
QTEST_GUILESS_MAIN(SimulatorEvents)
#include "tst_simulator_events.moc"
