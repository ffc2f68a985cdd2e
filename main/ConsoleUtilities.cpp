#include "main/ConsoleUtilities.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

uint32_t& WaitDivisor() {
    static uint32_t divisor = 1;
    return divisor;
}

} // namespace

void SetWaitDivisor(uint32_t divisor) {
    WaitDivisor() = std::max<uint32_t>(1, divisor);
}

void WaitWithMessages(uint32_t milliseconds) {
    if (milliseconds == 0) return;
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

void SetPanelControlsEnabled(QWidget* window, QWidget* panel, bool enabled) {
    if (!window || !panel) return;
    for (QObject* child : panel->children()) {
        if (auto* control = qobject_cast<QWidget*>(child); control && control->window() == window->window())
            control->setEnabled(enabled);
    }
}

void SetButtonsEnabled(QWidget* window, QPushButton* button, bool exclusive) {
    if (!window) return;
    for (QPushButton* each : window->findChildren<QPushButton*>())
        each->setEnabled(!exclusive || each == button);
}

QString PadToWidth(const QFont& font, int width, QString text) {
    const QFontMetrics metrics(font);
    while (metrics.horizontalAdvance(u' ' + text + u' ') < width)
        text = u' ' + text + u' ';
    return text;
}

QString PadForGridColumn(const QTableWidget* grid, const QString& text) {
    constexpr int gridLineWidth = 1;
    return PadToWidth(grid->font(), grid->horizontalHeader()->defaultSectionSize() - 2 * gridLineWidth, text);
}

bool ReadRequiredFirmwareValue(const QString& requiredFirmware, int* value) {
    const QByteArray text = requiredFirmware.toLatin1();
    int major = 0, minor = 0;
    if (std::sscanf(text.constData(), "%d.%d", &major, &minor) < 1) return false;
    *value = major;
    return true;
}
