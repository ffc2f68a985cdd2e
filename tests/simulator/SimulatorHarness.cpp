/*
 * Runs the simulator's core with a callback that turns each call into a SimEvent, and lets tests
 * query the list afterwards. Start() loads a scenario, empties the recorder and starts the core;
 * Record() then appends events until Stop(). The list, clock and flags are shared by the whole
 * process and have no lock.
 */
#include "tests/simulator/SimulatorHarness.h"

namespace SimHarness {

namespace {

QList<SimEvent> events;
QElapsedTimer clock;
bool insideCall = false;
int stopAtFrame = 0;

} // namespace

bool Start(const QString& scenarioPath) {
    const QByteArray path = scenarioPath.toLocal8Bit();
    if (Sim().loadScenario(scenarioPath.isEmpty() ? nullptr : path.constData()) != 0) return false;
    // Emptied before StartCore, so that whatever the core delivers from its start on is kept.
    Clear();
    Sim().clearCallLog();
    return ProbeCore::Api().StartCore(&Record) == 0;
}

void Stop() {
    ProbeCore::Api().StopCore();
    stopAtFrame = 0;
}

void TESSARON_CALL Record(int32_t frameNumber, int32_t, int32_t eventKind, CoreBitmapHandle bitmap, int32_t,
                          int32_t, int32_t) {
    SimEvent event;
    event.frameNumber = frameNumber;
    event.kind = eventKind;
    event.thread = QThread::currentThread();
    event.insideApiCall = insideCall;
    event.atMs = clock.elapsed();
    event.described = CoreDescribeBitmap(bitmap, &event.dib) != 0;
    // The bytes are copied now because the library's pixel memory is valid only during the
    // callback. Widening the height first keeps the product out of 32-bit arithmetic.
    if (eventKind == CoreEventFrame && event.described && event.dib.pixels)
        event.pixels = QByteArray(static_cast<const char*>(event.dib.pixels),
                                  qsizetype(event.dib.height) * event.dib.bytesPerRow);
    event.hasPixels = event.dib.pixels != nullptr;
    event.dib.pixels = nullptr;
    events.append(event);
    // Images are handed over; frames stay the library's.
    if (eventKind == CoreEventImage || eventKind == CoreEventScanComplete) CoreDeleteBitmap(bitmap);
    // The event is already recorded at this point, so the frame that stops the core still counts:
    // stopping at 5 leaves frame 5 in the list.
    if (eventKind == CoreEventFrame && stopAtFrame > 0 && frameNumber == stopAtFrame)
        ProbeCore::Api().StopCore();
}

void Clear() {
    events.clear();
    clock.start();
}

const QList<SimEvent>& Events() {
    return events;
}

QList<int> FrameNumbers() {
    QList<int> numbers;
    for (const SimEvent& event : std::as_const(events))
        if (event.kind == CoreEventFrame) numbers.append(event.frameNumber);
    return numbers;
}

bool ScanCompleted() {
    for (const SimEvent& event : std::as_const(events))
        if (event.kind == CoreEventScanComplete) return true;
    return false;
}

InsideCall::InsideCall() {
    insideCall = true;
}

InsideCall::~InsideCall() {
    insideCall = false;
}

void StopInsideFrame(int frameNumber) {
    stopAtFrame = frameNumber;
}

ScanOutcome EvaluateRecordedScan() {
    ScanFrames::ClearSlots();
    for (const SimEvent& event : std::as_const(events)) {
        if (event.kind != CoreEventFrame || event.pixels.isEmpty()) continue;
        // data() detaches this copy, so the recorded event keeps its bytes whatever happens
        // through the pointer.
        QByteArray pixels = event.pixels;
        CoreDibDescription dib = event.dib;
        dib.pixels = pixels.data();
        ScanFrames::StoreFrame(event.frameNumber, dib);
    }
    return EvaluateScan(ScanFrames::FrameStore);
}

} // namespace SimHarness
