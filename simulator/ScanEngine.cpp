#include "simulator/ScanEngine.h"

namespace Sim {

namespace {
// While the client is still inside a callback (a nested event loop), the next event waits this long.
constexpr int BusyRetryMs = 5;
// The scan-converted images show the middle of the scan.
constexpr int ImageFrame = 12;
} // namespace

ScanEngine::ScanEngine(const Scenario& scenario, Deliver deliver)
    : deliver_(std::move(deliver)) {
    for (QTimer* timer : {&attachTimer_, &detachTimer_, &countdownDetachTimer_, &scanTimer_, &imageTimer_}) {
        timer->setSingleShot(true);
        // Late frames and the late end-of-scan event are measured against their intervals.
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&attachTimer_, &QTimer::timeout, this, [this] { setAttachedState(true); });
    connect(&detachTimer_, &QTimer::timeout, this, [this] { setAttachedState(false); });
    connect(&countdownDetachTimer_, &QTimer::timeout, this, [this] { setAttachedState(false); });
    connect(&scanTimer_, &QTimer::timeout, this, &ScanEngine::scanStep);
    connect(&imageTimer_, &QTimer::timeout, this, [this] {
        if (delivering_)
            imageTimer_.start(BusyRetryMs);
        else if (attached())
            deliverImage(CoreEventImage, ImageFrame);
    });
    applyScenario(scenario);
}

ScanEngine::~ScanEngine() = default;

void ScanEngine::applyScenario(const Scenario& scenario) {
    scenario_ = scenario;
    scanned_ = false;
    cancelScan();
    imageTimer_.stop();
    countdownDetachTimer_.stop();
    attached_ = scenario.attachedAtStart;
    attachTimer_.stop();
    detachTimer_.stop();
    if (scenario.attachAfterMs) attachTimer_.start(*scenario.attachAfterMs);
    if (scenario.detachAfterMs) detachTimer_.start(*scenario.detachAfterMs);
}

void ScanEngine::setAttached(bool attached) {
    attachTimer_.stop();
    detachTimer_.stop();
    countdownDetachTimer_.stop();
    setAttachedState(attached);
}

void ScanEngine::setAttachedState(bool attached) {
    attached_ = attached;
    if (!attached) {
        // A probe that goes ends its scan without an end-of-scan event.
        cancelScan();
        imageTimer_.stop();
    }
}

void ScanEngine::cancelScan() {
    ++scanGeneration_;
    nextFrame_ = 0;
    scanTimer_.stop();
}

void ScanEngine::restart() {
    cancelScan();
}

void ScanEngine::preScan() {
    if (!attached()) return;
    if (scenario_.detachAfterPreScanMs) countdownDetachTimer_.start(*scenario_.detachAfterPreScanMs);
    if (scenario_.imageOnPreScan) imageTimer_.start(interval());
}

void ScanEngine::scan() {
    cancelScan();
    if (!attached()) return;
    // A chained scenario shows its next file from the second scan on; the attachment goes on as it is.
    if (scanned_ && scenario_.laterScans) {
        const std::shared_ptr<const Scenario> later = scenario_.laterScans;
        scenario_ = *later;
    }
    scanned_ = true;
    nextFrame_ = 1;
    scanTimer_.start(interval());
}

void ScanEngine::scanStep() {
    if (nextFrame_ == 0 || !attached()) return;
    if (delivering_) {
        scanTimer_.start(BusyRetryMs);
        return;
    }
    const unsigned generation = scanGeneration_;
    const int frame = nextFrame_;
    if (frame > positions_) {
        nextFrame_ = 0;
        deliverImage(CoreEventScanComplete, ImageFrame);
        return;
    }
    if (scenario_.detachAtFrame == frame) {
        setAttachedState(false);
        return;
    }
    if (!scenario_.missingFrames.contains(frame)) deliverPicture(frame);
    // The client may have restarted, rescanned or stopped us from inside its callback.
    if (generation != scanGeneration_ || nextFrame_ != frame) return;
    ++nextFrame_;
    if (nextFrame_ <= positions_)
        scanTimer_.start(interval());
    else if (scenario_.endOfScan)
        scanTimer_.start(endDelay());
    else
        nextFrame_ = 0;
}

void ScanEngine::deliverPicture(int frame) {
    const bool oversize = scenario_.oversizeFrames.contains(frame);
    const int width = oversize ? scenario_.oversizeWidth : scenario_.width;
    const int height = oversize ? scenario_.oversizeHeight : scenario_.height;
    CoreBitmapHandle bitmap = nullptr;
    if (scenario_.noPixelFrames.contains(frame))
        bitmap = BitmapWithoutPixels(width, height);
    else
        bitmap = PictureToBitmap(PaintFrame(scenario_, frame, width, height), scenario_.bitsPerPixel);
    const int number = scenario_.renumberedFrames.value(frame, frame);
    delivering_ = true;
    const bool taken = deliver_(number, CoreEventFrame, bitmap);
    delivering_ = false;
    // A frame is only lent to the client for the duration of the callback.
    if (!taken) CoreDeleteBitmap(bitmap);
}

void ScanEngine::deliverImage(int kind, int sourceFrame) {
    CoreBitmapHandle bitmap =
        DisplayImage(PaintFrame(scenario_, sourceFrame, scenario_.width, scenario_.height));
    delivering_ = true;
    const bool handedOver = deliver_(0, kind, bitmap);
    delivering_ = false;
    // A shown image belongs to the client once delivered.
    if (!handedOver) CoreDeleteBitmap(bitmap);
}

} // namespace Sim
