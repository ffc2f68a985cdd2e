#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

// Holds a running timer for as long as it lives, so that its handler cannot run inside the work it guards
// (event loops nested in that work would run it; main/KPW_Calibration.cpp lists what runs inside what).
// Afterwards the timer runs on: at once, for one catch-up timeout, when one fell due meanwhile; otherwise at
// its remaining time. Not running before: stays stopped.
class TimerHold {
public:
    explicit TimerHold(QTimer* timer);
    ~TimerHold();
    TimerHold(const TimerHold&) = delete;
    TimerHold& operator=(const TimerHold&) = delete;

private:
    QPointer<QTimer> timer_;
    bool wasActive_ = false;
    int remainingMs_ = 0;
    QElapsedTimer held_;
};
