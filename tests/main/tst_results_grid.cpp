// The results grid as the operator sees it: its frame around the cells, and the same colours whether the
// calibrate panel around it is enabled or not.
#include "common/LanguageTable.h"
#include "main/ConsoleUtilities.h"
#include "main/ResultsGrid.h"
#include "widgets/FormBuilding.h"
#include "widgets/ProgramLooks.h"

#include <QHeaderView>
#include <QPainter>
#include <QTableWidget>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The darkest pixel of a rectangle: the colour the cell's text is painted in.
QRgb Darkest(const QImage& image, const QRect& area) {
    QRgb result = qRgb(255, 255, 255);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < qGray(result)) result = image.pixel(x, y);
    return result;
}

// How much ink a rectangle holds: the sum of its pixels' darkness.
qint64 Ink(const QImage& image, const QRect& area) {
    qint64 ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ink += 255 - qGray(image.pixel(x, y));
    return ink;
}

} // namespace

class TestResultsGrid : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void frameFitsTheCells();
    void disabledGridKeepsItsColours();
    void cellTextIsDrawnBold();

private:
    QWidget* window_ = nullptr;
    QFrame* panel_ = nullptr;
    QTableWidget* grid_ = nullptr;
};

void TestResultsGrid::initTestCase() {
    InstallProgramLooks();
    CurrentLanguage = u"English"_s;
}

void TestResultsGrid::init() {
    // The calibrate panel of the console: 664 x 419, white, the grid 80 pixels above its bottom.
    window_ = new QWidget;
    window_->resize(684, 649);
    panel_ = MakePanel(window_, u"PanelCalibrate"_s, QRect(10, 220, 664, 419), true);
    grid_ = CreateResultsGrid(panel_, 80);
    InitialiseResultsGrid(grid_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
}

void TestResultsGrid::cleanup() {
    delete window_;
    window_ = nullptr;
}

void TestResultsGrid::frameFitsTheCells() {
    // Four columns of 145 and seven rows of 30 pixels fill the inside of the frame exactly.
    QCOMPARE(grid_->viewport()->size(), QSize(4 * 145, 7 * 30));
    QCOMPARE(grid_->horizontalHeader()->length(), grid_->viewport()->width());
    QCOMPARE(grid_->verticalHeader()->length(), grid_->viewport()->height());
    QCOMPARE(grid_->geometry().bottom() + 1, panel_->height() - 80);
    QVERIFY(std::abs(grid_->geometry().center().x() - panel_->width() / 2) <= 1);
    // The last column and row end at the frame: the pixels just inside it belong to cells, not to an empty
    // grey area beside or below them.
    const QImage shot = grid_->grab().toImage();
    const QColor cornerCell =
        shot.pixelColor(shot.width() - grid_->frameWidth() - 3, shot.height() - grid_->frameWidth() - 3);
    QCOMPARE(cornerCell, grid_->palette().color(QPalette::Base));
}

void TestResultsGrid::disabledGridKeepsItsColours() {
    const QImage enabled = grid_->grab().toImage();
    // After a run the console disables the whole calibrate panel, the grid with it.
    SetPanelControlsEnabled(window_, panel_, false);
    QVERIFY(!grid_->isEnabled());
    const QImage disabled = grid_->grab().toImage();
    for (int row = 0; row < grid_->rowCount(); ++row)
        for (int column = 0; column < grid_->columnCount(); ++column) {
            const QRect cell = grid_->visualRect(grid_->model()->index(row, column))
                                   .translated(grid_->viewport()->pos())
                                   .adjusted(2, 2, -2, -2);
            const QRgb text = Darkest(enabled, cell);
            QVERIFY2(qGray(text) < 80, "the cell has dark text");
            QCOMPARE(QColor(Darkest(disabled, cell)), QColor(text));
        }
    QCOMPARE(disabled, enabled);
}

// The grid's font is bold, and so must be what is drawn: the same words in the regular face hold clearly less
// ink. (Asking for the weight is not enough: a font engine may hand out the regular face.)
void TestResultsGrid::cellTextIsDrawnBold() {
    const QImage shot = grid_->grab().toImage();
    const QRect cell = grid_->visualRect(grid_->model()->index(0, 0)).translated(grid_->viewport()->pos());
    QFont regular = grid_->font();
    regular.setBold(false);
    QImage reference(cell.size(), shot.format());
    reference.fill(grid_->palette().color(QPalette::Base));
    QPainter painter(&reference);
    painter.setFont(regular);
    painter.setPen(Qt::black);
    painter.drawText(reference.rect(), Qt::AlignCenter, grid_->item(0, 0)->text().trimmed());
    painter.end();
    const qint64 drawn = Ink(shot, cell.adjusted(2, 2, -2, -2));
    const qint64 inRegular = Ink(reference, reference.rect().adjusted(2, 2, -2, -2));
    QVERIFY2(inRegular > 0, "the regular face drew nothing");
    QVERIFY2(double(drawn) > 1.3 * double(inRegular),
             qPrintable(u"the cell's ink is %1, the regular face's %2"_s.arg(drawn).arg(inRegular)));
}

QTEST_MAIN(TestResultsGrid)
#include "tst_results_grid.moc"
