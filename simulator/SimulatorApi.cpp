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
    sim::Scenario scenario;
    bool scenarioChosen = false; // by SimLoadScenario; otherwise the environment names it at StartCore
    QByteArray firmware;
    QStringList calls;
    QByteArray callText;
    QByteArray lastError;
    sim::ScanEngine* engine = nullptr;
    CoreEventCallbackFn callback = nullptr;
    bool stopped = true;
};

State& state() {
    static State s;
    return s;
}

void record(const QString& call) {
    QMutexLocker locker(&state().lock);
    state().calls.append(call);
}

void setScenario(const sim::Scenario& scenario) {
    State& s = state();
    s.scenario = scenario;
    s.firmware = scenario.firmware.value_or(QByteArray());
}

// The scenario named by the simulator's environment variable, or the built-in one when it names none. A file
// that cannot be used gives no probe rather than a made-up one, so that a run shows the fault at once.
sim::Scenario scenarioFromEnvironment() {
    const QString path = qEnvironmentVariable("TESSARON_SIM_SCENARIO");
    if (path.isEmpty()) return {};
    QString error;
    const auto scenario = sim::LoadScenario(path, &error);
    if (scenario) return *scenario;
    qWarning("Probe simulator: %s", qUtf8Printable(error));
    state().lastError = error.toUtf8();
    sim::Scenario absent;
    absent.attachedAtStart = false;
    return absent;
}

// Runs fn on the probe's thread: at once when already there, else queued to its event loop.
template <typename Fn> void onEngineThread(Fn fn) {
    sim::ScanEngine* engine = state().engine;
    if (!engine) return;
    if (QThread::currentThread() == engine->thread())
        fn(engine);
    else
        QMetaObject::invokeMethod(
            engine, [engine, fn] { fn(engine); }, Qt::QueuedConnection);
}

bool deliver(int frameNumber, int kind, CoreBitmapHandle bitmap) {
    State& s = state();
    QMutexLocker locker(&s.lock);
    if (s.stopped || !s.callback) return false;
    // Tests see when the end of a scan reached the client, whatever the client made of it.
    if (kind == CoreEventScanComplete) s.calls.append(u"ScanComplete delivered"_s);
    s.callback(frameNumber, 0, kind, bitmap, 0, 0, 0);
    return true;
}

void stopEngine() {
    State& s = state();
    s.stopped = true;
    s.callback = nullptr;
    if (sim::ScanEngine* engine = std::exchange(s.engine, nullptr)) {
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
    UnloadGuard() { state(); }
    UnloadGuard(const UnloadGuard&) = delete;
    UnloadGuard& operator=(const UnloadGuard&) = delete;
    ~UnloadGuard() {
        State& s = state();
        if (s.engine && QCoreApplication::instance() && QThread::currentThread() == s.engine->thread())
            stopEngine();
    }
} unloadGuard;

} // namespace

extern "C" {

TESSARON_EXPORT int32_t TESSARON_CALL StartCore(CoreEventCallbackFn callback) {
    State& s = state();
    QMutexLocker locker(&s.lock);
    record(u"StartCore"_s);
    stopEngine();
    if (!QCoreApplication::instance() || !QThread::currentThread()->eventDispatcher()) {
        qWarning("Probe simulator: StartCore needs a thread with a Qt event loop.");
        return NotReady;
    }
    if (!s.scenarioChosen) setScenario(scenarioFromEnvironment());
    s.callback = callback;
    s.stopped = false;
    s.engine = new sim::ScanEngine(s.scenario, deliver);
    return Ok;
}

TESSARON_EXPORT int32_t TESSARON_CALL UseDarkSkin(int32_t flag) {
    record(u"UseDarkSkin %1"_s.arg(flag));
    return Ok;
}

TESSARON_EXPORT int32_t TESSARON_CALL StopCore(void) {
    State& s = state();
    QMutexLocker locker(&s.lock);
    record(u"StopCore"_s);
    const bool wasRunning = s.engine != nullptr;
    stopEngine();
    return wasRunning ? Ok : NotReady;
}

TESSARON_EXPORT int32_t TESSARON_CALL IsProbeConnected(void) {
    State& s = state();
    QMutexLocker locker(&s.lock);
    if (!s.engine) return s.scenario.attachedAfterStop ? 0 : 1;
    return s.engine->attached() ? 0 : 1;
}

TESSARON_EXPORT const char* TESSARON_CALL GetFirmwareVersion(void) {
    State& s = state();
    QMutexLocker locker(&s.lock);
    if (!s.engine || !s.engine->attached() || !s.scenario.firmware) return nullptr;
    return s.firmware.constData();
}

TESSARON_EXPORT int32_t TESSARON_CALL SetRotationPositions(int32_t positions) {
    State& s = state();
    QMutexLocker locker(&s.lock);
    record(u"SetRotationPositions %1"_s.arg(positions));
    if (positions < 1 || positions > 48) return BadArgument;
    if (!s.engine) return NotReady;
    onEngineThread([positions](sim::ScanEngine* e) { e->setRotationPositions(positions); });
    return Ok;
}

TESSARON_EXPORT int32_t TESSARON_CALL SetPhantomCorrection(int32_t on) {
    record(u"SetPhantomCorrection %1"_s.arg(on));
    return Ok;
}

TESSARON_EXPORT int32_t TESSARON_CALL SetScanDepth(int32_t depth) {
    record(u"SetScanDepth %1"_s.arg(depth));
    return Ok;
}

TESSARON_EXPORT int32_t TESSARON_CALL SetOverlayActive(int32_t on) {
    record(u"SetOverlayActive %1"_s.arg(on));
    return Ok;
}

TESSARON_EXPORT int32_t TESSARON_CALL Restart(void) {
    State& s = state();
    QMutexLocker locker(&s.lock);
    record(u"Restart"_s);
    if (!s.engine) return NotReady;
    onEngineThread([](sim::ScanEngine* e) { e->restart(); });
    return Ok;
}

TESSARON_EXPORT int32_t TESSARON_CALL PreScan(void) {
    State& s = state();
    QMutexLocker locker(&s.lock);
    record(u"PreScan"_s);
    if (!s.engine || !s.engine->attached()) return NotReady;
    onEngineThread([](sim::ScanEngine* e) { e->preScan(); });
    return Ok;
}

TESSARON_EXPORT int32_t TESSARON_CALL Scan(void) {
    State& s = state();
    QMutexLocker locker(&s.lock);
    record(u"Scan"_s);
    if (!s.engine || !s.engine->attached()) return NotReady;
    onEngineThread([](sim::ScanEngine* e) { e->scan(); });
    return Ok;
}

TESSARON_EXPORT int32_t TESSARON_CALL SimLoadScenario(const char* path) {
    State& s = state();
    QMutexLocker locker(&s.lock);
    sim::Scenario scenario;
    s.lastError.clear();
    if (path && *path) {
        QString error;
        const auto loaded = sim::LoadScenario(QString::fromLocal8Bit(path), &error);
        if (!loaded) {
            s.lastError = error.toUtf8();
            return BadArgument;
        }
        scenario = *loaded;
        s.scenarioChosen = true;
    } else {
        scenario = scenarioFromEnvironment();
        s.scenarioChosen = false;
    }
    setScenario(scenario);
    onEngineThread([scenario](sim::ScanEngine* e) { e->applyScenario(scenario); });
    return s.lastError.isEmpty() ? Ok : BadArgument;
}

TESSARON_EXPORT int32_t TESSARON_CALL SimSetAttached(int32_t attached) {
    State& s = state();
    QMutexLocker locker(&s.lock);
    if (!s.engine) return NotReady;
    onEngineThread([attached](sim::ScanEngine* e) { e->setAttached(attached != 0); });
    return Ok;
}

TESSARON_EXPORT const char* TESSARON_CALL SimCallLog(void) {
    State& s = state();
    QMutexLocker locker(&s.lock);
    s.callText.clear();
    for (const QString& call : std::as_const(s.calls))
        s.callText += call.toLatin1() + '\n';
    return s.callText.constData();
}

TESSARON_EXPORT void TESSARON_CALL SimClearCallLog(void) {
    State& s = state();
    QMutexLocker locker(&s.lock);
    s.calls.clear();
}

TESSARON_EXPORT const char* TESSARON_CALL SimLastError(void) {
    State& s = state();
    QMutexLocker locker(&s.lock);
    return s.lastError.constData();
}

} // extern "C"
