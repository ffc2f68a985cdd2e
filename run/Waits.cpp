/*
 * Pauses the caller while events keep being handled, so other code can run before WaitWithMessages
 * returns.
 */
#include "run/Waits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {

uint32_t& WaitDivisor() {
    static uint32_t divisor = 1;
    return divisor;
}

} // namespace

void SetWaitDivisor(uint32_t divisor) {
    // At least 1, because the value is used as a divisor.
    WaitDivisor() = std::max<uint32_t>(1, divisor);
}

void WaitWithMessages(uint32_t milliseconds) {
    if (milliseconds == 0) return;
    // With a divisor of 100, 2000 ms becomes 20 ms, and 50 ms becomes 1 rather than 0.
    const uint32_t waited = std::max<uint32_t>(1, milliseconds / WaitDivisor());
    const QDeadlineTimer deadline(qint64(waited), Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(std::max<qint64>(1, deadline.remainingTime()), Qt::PreciseTimer, &loop,
                           &QEventLoop::quit);
        loop.exec();
        if (QCoreApplication::closingDown()) return;
    }
}
