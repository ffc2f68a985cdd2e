#include "simulator/ScanEngine.h"

namespace sim {

namespace {
// While the client is still inside a callback (a nested event loop), the next event waits this long.
constexpr int busyRetryMs = 5;
// The scan-converted images show the middle of the scan.
constexpr int imageFrame = 12;
} // namespace

ScanEngine::ScanEngine(const Scenario& scenario, Deliver deliver)
    : m_deliver(std::move(deliver)) {
    for (QTimer* timer :
         {&m_attachTimer, &m_detachTimer, &m_countdownDetachTimer, &m_scanTimer, &m_imageTimer}) {
        timer->setSingleShot(true);
        // Late frames and the late end-of-scan event are measured against their intervals.
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&m_attachTimer, &QTimer::timeout, this, [this] { setAttachedState(true); });
    connect(&m_detachTimer, &QTimer::timeout, this, [this] { setAttachedState(false); });
    connect(&m_countdownDetachTimer, &QTimer::timeout, this, [this] { setAttachedState(false); });
    connect(&m_scanTimer, &QTimer::timeout, this, &ScanEngine::scanStep);
    connect(&m_imageTimer, &QTimer::timeout, this, [this] {
        if (m_delivering)
            m_imageTimer.start(busyRetryMs);
        else if (attached())
            deliverImage(CoreEventImage, imageFrame);
    });
    applyScenario(scenario);
}

ScanEngine::~ScanEngine() = default;

void ScanEngine::applyScenario(const Scenario& scenario) {
    m_scenario = scenario;
    cancelScan();
    m_imageTimer.stop();
    m_countdownDetachTimer.stop();
    m_attached = scenario.attachedAtStart;
    m_attachTimer.stop();
    m_detachTimer.stop();
    if (scenario.attachAfterMs) m_attachTimer.start(*scenario.attachAfterMs);
    if (scenario.detachAfterMs) m_detachTimer.start(*scenario.detachAfterMs);
}

void ScanEngine::setAttached(bool attached) {
    m_attachTimer.stop();
    m_detachTimer.stop();
    m_countdownDetachTimer.stop();
    setAttachedState(attached);
}

void ScanEngine::setAttachedState(bool attached) {
    m_attached = attached;
    if (!attached) {
        // A probe that goes ends its scan without an end-of-scan event.
        cancelScan();
        m_imageTimer.stop();
    }
}

void ScanEngine::cancelScan() {
    ++m_scanGeneration;
    m_nextFrame = 0;
    m_scanTimer.stop();
}

void ScanEngine::restart() {
    cancelScan();
}

void ScanEngine::preScan() {
    if (!attached()) return;
    if (m_scenario.detachAfterPreScanMs) m_countdownDetachTimer.start(*m_scenario.detachAfterPreScanMs);
    if (m_scenario.imageOnPreScan) m_imageTimer.start(m_scenario.intervalMs);
}

void ScanEngine::scan() {
    cancelScan();
    if (!attached()) return;
    m_nextFrame = 1;
    m_scanTimer.start(m_scenario.intervalMs);
}

void ScanEngine::scanStep() {
    if (m_nextFrame == 0 || !attached()) return;
    if (m_delivering) {
        m_scanTimer.start(busyRetryMs);
        return;
    }
    const unsigned generation = m_scanGeneration;
    const int frame = m_nextFrame;
    if (frame > m_positions) {
        m_nextFrame = 0;
        deliverImage(CoreEventScanComplete, imageFrame);
        return;
    }
    if (m_scenario.detachAtFrame == frame) {
        setAttachedState(false);
        return;
    }
    if (!m_scenario.missingFrames.contains(frame)) deliverPicture(frame);
    // The client may have restarted, rescanned or stopped us from inside its callback.
    if (generation != m_scanGeneration || m_nextFrame != frame) return;
    ++m_nextFrame;
    if (m_nextFrame <= m_positions)
        m_scanTimer.start(m_scenario.intervalMs);
    else if (m_scenario.endOfScan)
        m_scanTimer.start(m_scenario.endDelay());
    else
        m_nextFrame = 0;
}

void ScanEngine::deliverPicture(int frame) {
    const bool oversize = m_scenario.oversizeFrames.contains(frame);
    const int width = oversize ? m_scenario.oversizeWidth : m_scenario.width;
    const int height = oversize ? m_scenario.oversizeHeight : m_scenario.height;
    CoreBitmapHandle bitmap = nullptr;
    if (m_scenario.noPixelFrames.contains(frame))
        bitmap = BitmapWithoutPixels(width, height);
    else
        bitmap = PictureToBitmap(PaintFrame(m_scenario, frame, width, height), m_scenario.bitsPerPixel);
    const int number = m_scenario.renumberedFrames.value(frame, frame);
    m_delivering = true;
    m_deliver(number, CoreEventFrame, bitmap);
    m_delivering = false;
    // A frame is only lent to the client for the duration of the callback.
    CoreDeleteBitmap(bitmap);
}

void ScanEngine::deliverImage(int kind, int sourceFrame) {
    CoreBitmapHandle bitmap =
        DisplayImage(PaintFrame(m_scenario, sourceFrame, m_scenario.width, m_scenario.height));
    m_delivering = true;
    const bool handedOver = m_deliver(0, kind, bitmap);
    m_delivering = false;
    // A shown image belongs to the client once delivered.
    if (!handedOver) CoreDeleteBitmap(bitmap);
}

} // namespace sim
