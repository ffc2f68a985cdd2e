#pragma once

#include <QString>

#include <cstdint>

class QFont;
class QTableWidget;
class QWidget;
class QPushButton;

// Waits at least the given time while the application keeps handling its events (timers, repaints, the
// probe library's callbacks, clicks). 0 returns at once without handling anything.
void WaitWithMessages(uint32_t milliseconds);
// Tests whose subject is not the operator's pace (the countdown, the steps' progress, "Probe Found") make
// every wait of WaitWithMessages this many times shorter, though never shorter than a millisecond; 1, the
// operator's pace, is the default.
void SetWaitDivisor(uint32_t divisor);

// Enables or disables the direct children of the panel, whatever their kind; grandchildren are untouched.
void SetPanelControlsEnabled(QWidget* window, QWidget* panel, bool enabled);

// Exclusive: only the given button (or none) stays enabled. Otherwise: every button of the window is enabled.
void SetButtonsEnabled(QWidget* window, QPushButton* button, bool exclusive);

// Adds one blank on each side while the padded text stays strictly narrower than width pixels.
QString PadToWidth(const QFont& font, int width, QString text);
// The width of a results-grid column minus its grid lines.
QString PadForGridColumn(const QTableWidget* grid, const QString& text);

// The firmware a guest session requires, as 100 × major + minor (version 2.1); it asks the service nothing.
constexpr int GuestRequiredFirmwareValue = 201;
// The leading number of the required version ("201", "201.5" both give 201); false when there is none.
bool ReadRequiredFirmwareValue(const QString& requiredFirmware, int* value);
