#pragma once

#include "calibration/CalibrationResults.h"

#include <QRect>

class QTableWidget;
class QWidget;

// The 4 × 7 results grid: slice number, expected volume, measured volume, result.
QTableWidget* CreateResultsGrid(QWidget* parent, const QRect& geometry);
// Headings in the current language and the initial rows.
void InitialiseResultsGrid(QTableWidget* grid);
// Columns 2 and 3 of rows 1 to 6 from the judged slices.
void WriteResultRows(QTableWidget* grid, const CrossSliceOutcome& outcome);
// The text of a cell, as the certificate reads it back.
QString ResultsGridCell(const QTableWidget* grid, int row, int column);
