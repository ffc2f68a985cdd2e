#pragma once

#include <QDate>
#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

// One run's point: the measured volume as a share of the expected one.
struct TrendPoint {
    QDate date;
    double share = 1.0;
    bool failed = false;
};

// One slice over the runs, oldest first, with its limit band as shares of the expected volume.
struct TrendSeries {
    QString title;
    double lowerShare = 1.0;
    double upperShare = 1.0;
    std::vector<TrendPoint> points;
};

// Small multiples, one panel per series: the band of the limits, the expected volume as a dashed line, the
// runs in order with failed ones marked by a red cross. Drawn with QPainter alone.
class TrendPlot : public QWidget {
    Q_OBJECT
public:
    explicit TrendPlot(QWidget* parent = nullptr);

    void setSeries(std::vector<TrendSeries> series);
    const std::vector<TrendSeries>& series() const { return series_; }

    // The plot as a picture of the given size, as the PNG export writes it.
    QImage toImage(const QSize& size) const;
    // PNG bytes of toImage(size).
    QByteArray toPng(const QSize& size) const;

    static QColor BandColour();
    static QColor FailedColour();
    static QColor LineColour();

    QSize sizeHint() const override { return {720, 480}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void draw(QPainter& painter, const QRect& area) const;

    std::vector<TrendSeries> series_;
};
