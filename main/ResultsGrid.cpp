#include "main/ResultsGrid.h"

#include "calibration/PhantomAnalysis.h"
#include "common/LanguageTable.h"
#include "main/ConsoleUtilities.h"

#include <QHeaderView>
#include <QTableWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

QString T(const QString& english) {
    return MainLanguageTable().translate(english);
}

void setCell(QTableWidget* grid, int row, int column, const QString& text) {
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled);
        grid->setItem(row, column, item);
    }
    item->setText(PadForGridColumn(grid, text));
}

} // namespace

QTableWidget* CreateResultsGrid(QWidget* parent, const QRect& geometry) {
    auto* grid = new QTableWidget(7, 4, parent);
    grid->setObjectName(u"StringGridCalibrationResults"_s);
    grid->setGeometry(geometry);
    QFont font(u"Tahoma"_s, 9);
    font.setBold(true);
    grid->setFont(font);
    grid->horizontalHeader()->setVisible(false);
    grid->verticalHeader()->setVisible(false);
    grid->horizontalHeader()->setDefaultSectionSize(145);
    grid->verticalHeader()->setDefaultSectionSize(30);
    grid->horizontalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setFocusPolicy(Qt::NoFocus);
    grid->setWordWrap(false);
    grid->setTextElideMode(Qt::ElideNone); // the padding centres the text; it must not be cut
    return grid;
}

void InitialiseResultsGrid(QTableWidget* grid) {
    setCell(grid, 0, 0, T(u"Slice Number"_s));
    setCell(grid, 0, 1, T(u"Expected Volume (ml)"_s));
    setCell(grid, 0, 2, T(u"Measured Volume (ml)"_s));
    setCell(grid, 0, 3, T(u"Result"_s));
    for (int slice = 1; slice <= 6; ++slice) {
        setCell(grid, slice, 0, QString::number(slice));
        setCell(grid, slice, 1, QString::number(int(SliceTable()[size_t(slice - 1)].expectedVolume)));
        setCell(grid, slice, 2, u"0"_s);
        setCell(grid, slice, 3, u"Passed"_s); // untranslated until the first scan has ended
    }
}

void WriteResultRows(QTableWidget* grid, const CrossSliceOutcome& outcome) {
    for (int slice = 1; slice <= 6; ++slice) {
        const size_t i = size_t(slice - 1);
        switch (outcome.cells[i]) {
        case SliceCell::Passed:
            setCell(grid, slice, 2, QString::number(outcome.reportedVolumes[i]));
            setCell(grid, slice, 3, T(u"Passed"_s));
            break;
        case SliceCell::AirDetected:
            setCell(grid, slice, 2, T(u"Air detected"_s));
            setCell(grid, slice, 3, T(u"Failed"_s));
            break;
        case SliceCell::OutOfRange:
            setCell(grid, slice, 2, T(u"Out of range"_s));
            setCell(grid, slice, 3, T(u"Failed"_s));
            break;
        }
    }
}

QString ResultsGridCell(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}
