/* The probe simulator's exported functions.
 *
 * Threads: StartCore creates the simulated probe on the calling thread, which must run a Qt event loop; every
 * callback is delivered from that loop, never inside one of these functions and never from another thread.
 * The other functions are meant to be called on the same thread; Scan, PreScan, Restart and the Sim
 * functions called elsewhere are passed on to it. No callback starts after StopCore has returned.
 *
 * Bitmap ownership:
 * - CoreEventFrame: the handle is lent for the duration of the callback. The simulator deletes it when the
 *   callback returns; a client that wants to show the frame must make its own copy of the pixels.
 * - CoreEventImage and CoreEventScanComplete: the handle is handed over. The client deletes it (with
 *   CoreDeleteBitmap) when it no longer shows it.
 * Frames are 8-bit sections, rows bottom-up; the two image kinds are 32-bit sections of 460 x 320. */

#include "simulator/ScanEngine.h"
#include "simulator/SimTestApi.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QRecursiveMutex>
#include <QStringList>
#include <QThread>

using namespace Qt::Literals::StringLiterals;

namespace {

enum Result : int32_t { Ok = 0, NotReady = 1, BadArgument = 2 };

struct State {
    // Held while a callback runs, so that StopCore on another thread waits for it and no later one starts.
    QRecursiveMutex lock;
    Sim::Scenario scenario;
    bool scenarioChosen = false; // by SimLoadScenario; otherwise the environment names it at StartCore
    int frameIntervalMs = 0;     // by SimSetFrameInterval; 0: the scenario's
    QByteArray firmware;
    QStringList calls;
    QByteArray callText;
    QByteArray lastError;
    Sim::ScanEngine* engine = nullptr;
    CoreEventCallbackFn callback = nullptr;
    bool stopped = true;
};

State& CurrentState() {
    static State s;
    return s;
}

void Record(const QString& call) {
    QMutexLocker locker(&CurrentState().lock);
    CurrentState().calls.append(call);
}

void SetScenario(const Sim::Scenario& scenario) {
    State& s = CurrentState();
    s.scenario = scenario;
    s.firmware = scenario.firmware.value_or(QByteArray());
}

// The scenario named by the simulator's environment variable, or the built-in one when it names none. A file
// that cannot be used gives no probe rather than a made-up one, so that a run shows the fault at once.
Sim::Scenario ScenarioFromEnvironment() {
    const QString path = qEnvironmentVariable("TESSARON_SIM_SCENARIO");
    if (path.isEmpty()) return {};
    QString error;
    const auto scenario = Sim::LoadScenario(path, &error);
    if (scenario) return *scenario;
    qWarning("Probe simulator: %s", qUtf8Printable(error));
    CurrentState().lastError = error.toUtf8();
    Sim::Scenario absent;
    absent.attachedAtStart = false;
    return absent;
}

// Runs fn on the probe's thread: at once when already there, else queued to its event loop.
template <typename Fn> void OnEngineThread(Fn fn) {
    Sim::ScanEngine* engine = CurrentState().engine;
    if (!engine) return;
    if (QThread::currentThread() == engine->thread())
        fn(engine);
    else
        QMetaObject::invokeMethod(
            engine, [engine, fn] { fn(engine); }, Qt::QueuedConnection);
}

// One callback; a lent frame is deleted once it is over. False when the core has stopped meanwhile.
bool CallBack(int frameNumber, int kind, CoreBitmapHandle bitmap) {
    State& s = CurrentState();
    QMutexLocker locker(&s.lock);
    if (s.stopped || !s.callback) return false;
    // Tests see when the end of a scan reached the client, whatever the client made of it.
    if (kind == CoreEventScanComplete) s.calls.append(u"ScanComplete delivered"_s);
    s.callback(frameNumber, 0, kind, bitmap, 0, 0, 0);
    if (kind == CoreEventFrame) CoreDeleteBitmap(bitmap);
    return true;
}

// The library's own thread for scenarios that call back from it: one for the life of the library, its
// callbacks one at a time in the order they were made.
class CallbackThread {
public:
    CallbackThread() {
        thread_.setObjectName(u"probe library callbacks"_s);
        context_.moveToThread(&thread_);
        thread_.start();
    }
    ~CallbackThread() = delete;
    CallbackThread(const CallbackThread&) = delete;
    CallbackThread& operator=(const CallbackThread&) = delete;
    void post(int frameNumber, int kind, CoreBitmapHandle bitmap) {
        QMetaObject::invokeMethod(
            &context_,
            [frameNumber, kind, bitmap] {
                if (!CallBack(frameNumber, kind, bitmap)) CoreDeleteBitmap(bitmap);
            },
            Qt::QueuedConnection);
    }

private:
    QThread thread_;
    QObject context_;
};

bool Deliver(int frameNumber, int kind, CoreBitmapHandle bitmap) {
    State& s = CurrentState();
    QMutexLocker locker(&s.lock);
    if (s.stopped || !s.callback) return false;
    if (s.scenario.callbacksFromOwnThread) {
        // Never stopped: waiting for a thread while the library is unloaded hangs the process's end on
        // Windows; the end of the process takes it.
        static CallbackThread* const thread = new CallbackThread;
        thread->post(frameNumber, kind, bitmap);
        return true;
    }
    return CallBack(frameNumber, kind, bitmap);
}

void StopEngine() {
    State& s = CurrentState();
    s.stopped = true;
    s.callback = nullptr;
    if (Sim::ScanEngine* engine = std::exchange(s.engine, nullptr)) {
        // Inside a callback, or from a foreign thread, the probe's own loop must finish with it first.
        if (QThread::currentThread() != engine->thread()) {
            QMetaObject::invokeMethod(
                engine, [engine] { engine->restart(); }, Qt::QueuedConnection);
            engine->deleteLater();
        } else if (engine->delivering()) {
            engine->restart();
            engine->deleteLater();
        } else {
            delete engine;
        }
    }
}

// The library may be unloaded without StopCore; its timers must not outlive its code.
struct UnloadGuard {
    // Built first, so that the state outlives the guard.
    UnloadGuard() { CurrentState(); }
    UnloadGuard(const UnloadGuard&) = delete;
    UnloadGuard& operator=(const UnloadGuard&) = delete;
    ~UnloadGuard() {
        State& s = CurrentState();
        if (s.engine && QCoreApplication::instance() && QThread::currentThread() == s.engine->thread())
            StopEngine();
    }
} unloadGuard;

} // namespace

extern "C" {

TESSARON_EXPORT int32_t TESSARON_CALL StartCore(CoreEventCallbackFn callback) {
    State& s = CurrentState();
    QMutexLocker locker(&s.lock);
    Record(u"StartCore"_s);
    StopEngine();
    if (!QCoreApplication::instance() || !QThread::currentThread()->eventDispatcher()) {
        qWarning("Probe simulator: StartCore needs a thread with a Qt event loop.");
        return NotReady;
    }
    if (!s.scenarioChosen) SetScenario(ScenarioFromEnvironment());
    s.callback = callback;
    s.stopped = false;
    s.engine = new Sim::ScanEngine(s.scenario, Deliver);
    s.engine->setFrameInterval(s.frameIntervalMs);
    return Ok;
}

TESSARON_EXPORT int32_t TESSARON_CALL UseDarkSkin(int32_t flag) {
    Record(u"UseDarkSkin %1"_s.arg(flag));
    return Ok;
}

TESSARON_EXPORT int32_t TESSARON_CALL StopCore(void) {
    State& s = CurrentState();
    QMutexLocker locker(&s.lock);
    Record(u"StopCore"_s);
    const bool wasRunning = s.engine != nullptr;
    StopEngine();
    return wasRunning ? Ok : NotReady;
}

TESSARON_EXPORT int32_t TESSARON_CALL IsProbeConnected(void) {
    State& s = CurrentState();
    QMutexLocker locker(&s.lock);
    if (!s.engine) return s.scenario.attachedAfterStop ? 0 : 1;
    return s.engine->attached() ? 0 : 1;
}

TESSARON_EXPORT const char* TESSARON_CALL GetFirmwareVersion(void) {
    State& s = CurrentState();
    QMutexLocker locker(&s.lock);
    if (!s.engine || !s.engine->attached() || !s.scenario.firmware) return nullptr;
    return s.firmware.constData();
}

TESSARON_EXPORT int32_t TESSARON_CALL SetRotationPositions(int32_t positions) {
    State& s = CurrentState();
    QMutexLocker locker(&s.lock);
    Record(u"SetRotationPositions %1"_s.arg(positions));
    if (positions < 1 || positions > 48) return BadArgument;
    if (!s.engine) return NotReady;
    OnEngineThread([positions](Sim::ScanEngine* e) { e->setRotationPositions(positions); });
    return Ok;
}

TESSARON_EXPORT int32_t TESSARON_CALL SetPhantomCorrection(int32_t on) {
    Record(u"SetPhantomCorrection %1"_s.arg(on));
    return Ok;
}

TESSARON_EXPORT int32_t TESSARON_CALL SetScanDepth(int32_t depth) {
    Record(u"SetScanDepth %1"_s.arg(depth));
    return Ok;
}

TESSARON_EXPORT int32_t TESSARON_CALL SetOverlayActive(int32_t on) {
    Record(u"SetOverlayActive %1"_s.arg(on));
    return Ok;
}

TESSARON_EXPORT int32_t TESSARON_CALL Restart(void) {
    State& s = CurrentState();
    QMutexLocker locker(&s.lock);
    Record(u"Restart"_s);
    if (!s.engine) return NotReady;
    OnEngineThread([](Sim::ScanEngine* e) { e->restart(); });
    return Ok;
}

TESSARON_EXPORT int32_t TESSARON_CALL PreScan(void) {
    State& s = CurrentState();
    QMutexLocker locker(&s.lock);
    Record(u"PreScan"_s);
    if (!s.engine || !s.engine->attached()) return NotReady;
    OnEngineThread([](Sim::ScanEngine* e) { e->preScan(); });
    return Ok;
}

TESSARON_EXPORT int32_t TESSARON_CALL Scan(void) {
    State& s = CurrentState();
    QMutexLocker locker(&s.lock);
    Record(u"Scan"_s);
    if (!s.engine || !s.engine->attached()) return NotReady;
    OnEngineThread([](Sim::ScanEngine* e) { e->scan(); });
    return Ok;
}

// Without them the same probe is a library the client cannot tell from a real one (the tests' independent
// probe library).
#ifndef KPW_SIM_WITHOUT_TEST_API
TESSARON_EXPORT int32_t TESSARON_CALL SimLoadScenario(const char* path) {
    State& s = CurrentState();
    QMutexLocker locker(&s.lock);
    Sim::Scenario scenario;
    s.lastError.clear();
    if (path && *path) {
        QString error;
        const auto loaded = Sim::LoadScenario(QString::fromLocal8Bit(path), &error);
        if (!loaded) {
            s.lastError = error.toUtf8();
            return BadArgument;
        }
        scenario = *loaded;
        s.scenarioChosen = true;
    } else {
        scenario = ScenarioFromEnvironment();
        s.scenarioChosen = false;
    }
    SetScenario(scenario);
    OnEngineThread([scenario](Sim::ScanEngine* e) { e->applyScenario(scenario); });
    return s.lastError.isEmpty() ? Ok : BadArgument;
}

TESSARON_EXPORT int32_t TESSARON_CALL SimSetAttached(int32_t attached) {
    State& s = CurrentState();
    QMutexLocker locker(&s.lock);
    if (!s.engine) return NotReady;
    OnEngineThread([attached](Sim::ScanEngine* e) { e->setAttached(attached != 0); });
    return Ok;
}

TESSARON_EXPORT const char* TESSARON_CALL SimCallLog(void) {
    State& s = CurrentState();
    QMutexLocker locker(&s.lock);
    s.callText.clear();
    for (const QString& call : std::as_const(s.calls))
        s.callText += call.toLatin1() + '\n';
    return s.callText.constData();
}

TESSARON_EXPORT void TESSARON_CALL SimClearCallLog(void) {
    State& s = CurrentState();
    QMutexLocker locker(&s.lock);
    s.calls.clear();
}

TESSARON_EXPORT const char* TESSARON_CALL SimLastError(void) {
    State& s = CurrentState();
    QMutexLocker locker(&s.lock);
    return s.lastError.constData();
}

TESSARON_EXPORT int32_t TESSARON_CALL SimSetFrameInterval(int32_t milliseconds) {
    if (milliseconds < 0) return BadArgument;
    State& s = CurrentState();
    QMutexLocker locker(&s.lock);
    s.frameIntervalMs = milliseconds;
    OnEngineThread([milliseconds](Sim::ScanEngine* e) { e->setFrameInterval(milliseconds); });
    return Ok;
}
#endif

} // extern "C"
