/*
 * Builds and fills the table of calibration results: a heading row and six slice rows, with slice
 * number, expected volume, measured volume and verdict as columns. CreateResultsGrid makes the
 * empty table, InitialiseResultsGrid writes the headings and starting texts, and WriteResultRows
 * later replaces the last two columns from a record. All writing goes through SetCell, which pads
 * the text for its column.
 */
#include "main/ResultsGrid.h"

#include "calibration/PhantomAnalysis.h"
#include "common/LanguageTable.h"
#include "main/ConsoleUtilities.h"
#include "session/CalibrationRecord.h"
#include "widgets/FormBuilding.h"

#include <QHeaderView>
#include <QPalette>
#include <QTableWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

void SetCell(QTableWidget* grid, int row, int column, const QString& text) {
    QTableWidgetItem* item = grid->item(row, column);
    // A cell has no item until its first write; the grid then owns it, and later writes reuse it.
    // ItemIsEnabled alone leaves the cell neither selectable nor editable.
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled);
        grid->setItem(row, column, item);
    }
    item->setText(PadForGridColumn(grid, text));
}

} // namespace

QTableWidget* CreateResultsGrid(QWidget* panel, int bottomMargin) {
    auto* grid = new QTableWidget(7, 4, panel);
    grid->setObjectName(u"StringGridCalibrationResults"_s);
    grid->setFont(Tahoma(9, true));
    grid->horizontalHeader()->setVisible(false);
    grid->verticalHeader()->setVisible(false);
    grid->horizontalHeader()->setDefaultSectionSize(ResultsGridCellSize.width());
    grid->verticalHeader()->setDefaultSectionSize(ResultsGridCellSize.height());
    // The headers' own minimum depends on style and font; 1 keeps it from getting in the way of a
    // small ResultsGridCellSize.
    grid->horizontalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setFocusPolicy(Qt::NoFocus);
    grid->setWordWrap(false);
    grid->setTextElideMode(Qt::ElideNone); // the padding centres the text; it must not be cut

    // The step panels disable what they hold once a run is over; the grid then only stops reacting, and
    // its cells keep the colours they are read in.
    QPalette palette = grid->palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = QPalette::ColorRole(role);
        palette.setColor(QPalette::Disabled, r, palette.color(QPalette::Active, r));
    }
    grid->setPalette(palette);

    // The frame fits the cells, centred across the panel above its bottom margin.
    const int frame = grid->frameWidth();
    // With cells of 100 by 20 and a frame of 1, four columns and seven rows give 402 by 142.
    const QSize size(grid->columnCount() * ResultsGridCellSize.width() + 2 * frame,
                     grid->rowCount() * ResultsGridCellSize.height() + 2 * frame);
    // Worked out once from the panel's present size, so the panel must have its final size before
    // this call.
    grid->setGeometry(QRect(
        QPoint((panel->width() - size.width()) / 2, panel->height() - bottomMargin - size.height()), size));
    return grid;
}

void InitialiseResultsGrid(QTableWidget* grid) {
    SetCell(grid, 0, 0, TranslateText(u"Slice Number"_s));
    SetCell(grid, 0, 1, TranslateText(u"Expected Volume (ml)"_s));
    SetCell(grid, 0, 2, TranslateText(u"Measured Volume (ml)"_s));
    SetCell(grid, 0, 3, TranslateText(u"Result"_s));
    for (int slice = 1; slice <= 6; ++slice) {
        SetCell(grid, slice, 0, QString::number(slice));
        // Row 0 holds the headings, so slice 1 reads table entry 0. The cast drops any fraction of
        // the expected volume.
        SetCell(grid, slice, 1, QString::number(int(SliceTable()[size_t(slice - 1)].expectedVolume)));
        SetCell(grid, slice, 2, QString::fromUtf16(InitialMeasuredText));
        SetCell(grid, slice, 3, QString::fromUtf16(InitialVerdictText)); // untranslated until a scan ends
    }
}

// Columns 0 and 1 are left alone, so InitialiseResultsGrid has to have filled them first.
void WriteResultRows(QTableWidget* grid, const CalibrationRecord& record) {
    for (int slice = 1; slice <= 6; ++slice) {
        const SliceRecord& each = record.slices[size_t(slice - 1)];
        SetCell(grid, slice, 2, each.measuredText);
        SetCell(grid, slice, 3, each.verdictText);
    }
}

// Returns the text as SetCell stored it, padding included, so trim it before comparing; a cell
// never written gives an empty string.
QString ResultsGridCell(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}
