/*
 * Judges plots by counting pixels of exact colours in the rendered image. One test renders a
 * single series per data row and looks for the failed, band and line colours; the other decodes
 * the PNG bytes and compares them with the directly rendered image. Both build their series
 * through one helper.
 */
#include "widgets/TrendPlot.h"

#include <QTemporaryDir>
#include <QTest>

class TestTrendPlot : public QObject {
    Q_OBJECT

private slots:
    void failedRunsAreMarkedAndTheBandIsDrawn_data();
    void failedRunsAreMarkedAndTheBandIsDrawn();
    void thePngIsThePlot();
};

namespace {

// The match is exact, so a pixel blended by antialiasing is not counted; the tests ask for
// presence or a minimum area, not a precise number.
int PixelsOf(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour) ++count;
    return count;
}

// Runs fall on consecutive days, so index 2 is 3 January; the default -1 matches no index and
// leaves no run failed.
TrendSeries Slice(const QList<double>& shares, qsizetype failedIndex = -1) {
    TrendSeries series{QStringLiteral("Slice 1 (ml)"), 0.2, 1.8, {}};
    for (qsizetype i = 0; i < shares.size(); ++i)
        series.points.push_back({QDate(2026, 1, 1).addDays(i), shares[i], i == failedIndex});
    return series;
}

} // namespace

void TestTrendPlot::failedRunsAreMarkedAndTheBandIsDrawn_data() {
    QTest::addColumn<QList<double>>("shares");
    QTest::addColumn<int>("failedIndex");
    QTest::addColumn<bool>("marked");
    QTest::addRow("all passed") << QList<double>{1.0, 1.1, 0.9, 1.2} << -1 << false;
    QTest::addRow("one failed inside the band") << QList<double>{1.0, 1.1, 0.9, 1.2} << 2 << true;
    QTest::addRow("one failed far outside") << QList<double>{1.0, 1.1, 4.0, 1.2} << 2 << true;
    QTest::addRow("a single failed run") << QList<double>{0.1} << 0 << true;
    QTest::addRow("no runs") << QList<double>{} << -1 << false;
}

void TestTrendPlot::failedRunsAreMarkedAndTheBandIsDrawn() {
    QFETCH(QList<double>, shares);
    QFETCH(int, failedIndex);
    QFETCH(bool, marked);
    TrendPlot plot;
    plot.setSeries({Slice(shares, failedIndex)});
    const QImage image = plot.toImage(QSize(400, 300));
    QCOMPARE(PixelsOf(image, TrendPlot::FailedColour()) > 0, marked);
    // The band takes a good part of the panel, whatever the points.
    QVERIFY(PixelsOf(image, TrendPlot::BandColour()) > 400 * 300 / 10);
    // A lone failed run must show no line colour. The rows use index 0 for that case alone, so the
    // index identifies it.
    QCOMPARE(PixelsOf(image, TrendPlot::LineColour()) > 0, !shares.isEmpty() && failedIndex != 0);
}

void TestTrendPlot::thePngIsThePlot() {
    TrendPlot plot;
    std::vector<TrendSeries> six(6, Slice({1.0, 1.05, 0.95}, 1));
    plot.setSeries(six);
    const QByteArray png = plot.toPng(QSize(800, 600));
    QVERIFY(png.startsWith("\x89PNG"));
    QImage back;
    QVERIFY(back.loadFromData(png, "PNG"));
    QCOMPARE(back.size(), QSize(800, 600));
    // QImage equality also compares pixel formats, and decoding may yield another one, hence the
    // conversion.
    QCOMPARE(back.convertToFormat(QImage::Format_RGB32), plot.toImage(QSize(800, 600)));
    QVERIFY(PixelsOf(back, TrendPlot::FailedColour()) > 0);
}

QTEST_MAIN(TestTrendPlot)
#include "tst_trend_plot.moc"
