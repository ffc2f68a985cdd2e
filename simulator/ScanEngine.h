#pragma once

#include "core/TessaronCore.h"
#include "simulator/FramePainter.h"
#include "simulator/Scenario.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>

namespace Sim {

// The probe as the library drives it. Lives on the thread that called StartCore; every callback leaves from
// one of its timers, so it reaches the client from that thread's event loop and never inside an API call.
class ScanEngine : public QObject {
    Q_OBJECT
public:
    // deliver wraps each callback invocation (the library's lock and its "stopped" test live there). It
    // returns true when it took the bitmap: a lent frame is then deleted by it once the callback is over.
    using Deliver = std::function<bool(int frameNumber, int kind, CoreBitmapHandle bitmap)>;

    ScanEngine(const Scenario& scenario, Deliver deliver);
    ~ScanEngine() override;
    Q_DISABLE_COPY_MOVE(ScanEngine)

    bool attached() const { return attached_.load(); }
    bool delivering() const { return delivering_; }

    // Starts the scenario's attachment timeline afresh, counted from now; its first scan comes next.
    void applyScenario(const Scenario& scenario);
    // A test's word overrides the scenario's timeline.
    void setAttached(bool attached);
    void setRotationPositions(int positions) { positions_ = positions; }
    // A test's frame interval instead of the scenario's; 0: the scenario's.
    void setFrameInterval(int milliseconds) { frameIntervalMs_ = milliseconds; }
    void restart();
    void preScan();
    void scan();

private:
    void setAttachedState(bool attached);
    void cancelScan();
    void scanStep();
    void deliverPicture(int frame);
    void deliverImage(int kind, int sourceFrame);
    int interval() const { return frameIntervalMs_ > 0 ? frameIntervalMs_ : scenario_.intervalMs; }
    int endDelay() const { return scenario_.endDelayMs.value_or(interval()); }

    Scenario scenario_;
    Deliver deliver_;
    std::atomic<bool> attached_{false};
    bool delivering_ = false;
    int positions_ = 24;
    int frameIntervalMs_ = 0;
    int nextFrame_ = 0;    // 0: no scan running; positions + 1: end-of-scan event due
    bool scanned_ = false; // a scan has started since the scenario was applied
    unsigned scanGeneration_ = 0;
    QTimer attachTimer_;
    QTimer detachTimer_;
    QTimer countdownDetachTimer_;
    QTimer scanTimer_;
    QTimer imageTimer_;
};

} // namespace Sim
