#pragma once

#include <QString>

class QFont;
class QTableWidget;
class QWidget;
class QPushButton;

// Enables or disables the direct children of the panel, whatever their kind; grandchildren are untouched.
void SetPanelControlsEnabled(QWidget* window, QWidget* panel, bool enabled);

// Exclusive: only the given button (or none) stays enabled. Otherwise: every button of the window is enabled.
void SetButtonsEnabled(QWidget* window, QPushButton* button, bool exclusive);

// Adds one blank on each side while the padded text stays strictly narrower than width pixels.
QString PadToWidth(const QFont& font, int width, QString text);
// The width of a results-grid column minus its grid lines.
QString PadForGridColumn(const QTableWidget* grid, const QString& text);
