#pragma once

#include "session/CalibrationRecord.h"

#include <QSize>

class QTableWidget;
class QWidget;
struct CalibrationRecord;

inline constexpr QSize ResultsGridCellSize{145, 30};

// The 4 × 7 results grid: slice number, expected volume, measured volume, result. Its frame fits the cells;
// it stands centred across the panel, bottomMargin above the panel's bottom edge.
QTableWidget* CreateResultsGrid(QWidget* panel, int bottomMargin);
// Headings in the current language and the initial rows.
void InitialiseResultsGrid(QTableWidget* grid);
// Columns 2 and 3 of rows 1 to 6: the record's texts.
void WriteResultRows(QTableWidget* grid, const CalibrationRecord& record);
// The text of a cell as shown, padding included.
QString ResultsGridCell(const QTableWidget* grid, int row, int column);
