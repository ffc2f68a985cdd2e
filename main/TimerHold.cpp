#include "main/TimerHold.h"

#include <algorithm>

TimerHold::TimerHold(QTimer* timer)
    : timer_(timer) {
    if (!timer || !timer->isActive()) return;
    wasActive_ = true;
    remainingMs_ = timer->remainingTime();
    held_.start();
    timer->stop();
}

TimerHold::~TimerHold() {
    // Not running before, gone, or started meanwhile by someone else: nothing to resume.
    if (!wasActive_ || !timer_ || timer_->isActive()) return;
    // The timeout that was due comes at its time, or at once when that has passed: one, however long the
    // hold lasted.
    const int interval = timer_->interval();
    timer_->start(int(std::max<qint64>(0, remainingMs_ - held_.elapsed())));
    QTimer* timer = timer_.data();
    QObject::connect(
        timer, &QTimer::timeout, timer, [timer, interval] { timer->setInterval(interval); },
        Qt::SingleShotConnection);
}
