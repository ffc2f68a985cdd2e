#include "main/ConsoleUtilities.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

using namespace Qt::Literals::StringLiterals;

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
