#pragma once

#include <QDateTime>
#include <QDeadlineTimer>

// The calibration run in progress: one at a time, and exactly one end of its scan each. The end of a scan
// counts only while the run waits for it; the run stops waiting when the scan has been silent too long.
class CalibrationRun {
public:
    enum class Phase { Idle, Preparing, Scanning, Finishing };

    Phase phase() const { return phase_; }
    bool active() const { return phase_ != Phase::Idle; }
    bool awaitingEndOfScan() const { return phase_ == Phase::Scanning && !scanEnded_; }
    // True while the end of this run's scan is being evaluated and reported.
    bool handlingEndOfScan() const { return handlingEndOfScan_; }
    bool stopRequested() const { return stopRequested_; }
    // The end of this run's scan came and was recorded.
    bool scanEnded() const { return scanEnded_; }
    const QDateTime& startedUtc() const { return startedUtc_; }

    void begin() {
        phase_ = Phase::Preparing;
        scanEnded_ = false;
        stopRequested_ = false;
        startedUtc_ = QDateTime::currentDateTimeUtc();
    }
    // The scan has been asked for; silence from now on counts towards the time-out.
    void scanStarted(int timeoutMs) {
        phase_ = Phase::Scanning;
        timeoutMs_ = timeoutMs;
        deadline_.setRemainingTime(timeoutMs_);
    }
    void frameArrived() {
        if (phase_ == Phase::Scanning) deadline_.setRemainingTime(timeoutMs_);
    }
    bool scanOverdue() const { return phase_ == Phase::Scanning && deadline_.hasExpired(); }
    void endOfScanRecorded() {
        if (awaitingEndOfScan()) scanEnded_ = true;
    }
    // No further event of the scan is this run's.
    void finish() { phase_ = Phase::Finishing; }
    void end() { phase_ = Phase::Idle; }
    // The window closes: the run ends at its next step without re-arming anything.
    void requestStop() { stopRequested_ = true; }

    // A run from its start to its end, whichever way the procedure leaves.
    class Lifetime {
    public:
        explicit Lifetime(CalibrationRun& run)
            : run_(run) {
            run_.begin();
        }
        ~Lifetime() { run_.end(); }
        Lifetime(const Lifetime&) = delete;
        Lifetime& operator=(const Lifetime&) = delete;

    private:
        CalibrationRun& run_;
    };

    // The end of the scan being evaluated and reported.
    class HandlingEndOfScan {
    public:
        explicit HandlingEndOfScan(CalibrationRun& run)
            : run_(run) {
            run_.handlingEndOfScan_ = true;
        }
        ~HandlingEndOfScan() { run_.handlingEndOfScan_ = false; }
        HandlingEndOfScan(const HandlingEndOfScan&) = delete;
        HandlingEndOfScan& operator=(const HandlingEndOfScan&) = delete;

    private:
        CalibrationRun& run_;
    };

private:
    Phase phase_ = Phase::Idle;
    bool scanEnded_ = false;
    QDateTime startedUtc_;
    QDeadlineTimer deadline_;
    int timeoutMs_ = 0;
    bool handlingEndOfScan_ = false;
    bool stopRequested_ = false;
};
