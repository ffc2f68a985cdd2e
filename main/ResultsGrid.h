#pragma once

#include "calibration/CalibrationResults.h"

#include <QSize>

class QTableWidget;
class QWidget;

inline constexpr QSize ResultsGridCellSize{145, 30};

// The 4 × 7 results grid: slice number, expected volume, measured volume, result. Its frame fits the cells;
// it stands centred across the panel, bottomMargin above the panel's bottom edge.
QTableWidget* CreateResultsGrid(QWidget* panel, int bottomMargin);
// Headings in the current language and the initial rows.
void InitialiseResultsGrid(QTableWidget* grid);
// Columns 2 and 3 of rows 1 to 6 from the judged slices.
void WriteResultRows(QTableWidget* grid, const CrossSliceOutcome& outcome);
// The text of a cell, as the certificate reads it back.
QString ResultsGridCell(const QTableWidget* grid, int row, int column);
