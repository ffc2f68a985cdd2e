/*
 * Draws each series as a small chart in a grid of panels. The widget's paint event and the picture
 * export share one draw routine, which divides the area into cells and gives each series to
 * DrawPanel. That scales the values to the panel and layers band, expected line, frame, run line
 * and markers in this order, later ones covering earlier ones.
 */
#include "widgets/TrendPlot.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// The vertical range of a panel: the band and every point, with some room around.
std::pair<double, double> ValueRange(const TrendSeries& series) {
    // Starting from 1.0 as well as the limits keeps the dashed line of the expected volume inside
    // the panel.
    double low = std::min(series.lowerShare, 1.0);
    double high = std::max(series.upperShare, 1.0);
    for (const TrendPoint& point : series.points) {
        low = std::min(low, point.share);
        high = std::max(high, point.share);
    }
    // The minimum keeps the range from being empty, which would make the scaling divide by zero.
    // Limits of 0.9 and 1.1 with all points between them give 0.05 of room, so 0.85 to 1.15.
    const double room = std::max(0.05, (high - low) * 0.1);
    return {low - room, high + room};
}

void DrawPanel(QPainter& painter, const QRect& panel, const TrendSeries& series) {
    const QFontMetrics metrics = painter.fontMetrics();
    painter.setPen(Qt::black);
    painter.drawText(panel.adjusted(0, 0, 0, -panel.height() + metrics.height()), Qt::AlignHCenter,
                     series.title);
    // Leaves room for the limit labels at the left, the title above and the dates below.
    const QRect plot = panel.adjusted(metrics.horizontalAdvance(QStringLiteral("0.00")) + 8,
                                      metrics.height() + 4, -8, -metrics.height() - 6);
    // Too small for a chart: the panel then shows its title alone.
    if (plot.width() < 10 || plot.height() < 10) return;
    const std::pair<double, double> range = ValueRange(series);
    const double low = range.first;
    const double high = range.second;
    // Screen y grows downwards, so the share is subtracted from the bottom: in a range of 0.85 to
    // 1.15, a share of 1.0 lies halfway up.
    const auto y = [&](double share) { return plot.bottom() - (share - low) / (high - low) * plot.height(); };
    const qsizetype count = qsizetype(series.points.size());
    // Runs are spaced evenly by their order, not by date: five runs over 200 pixels stand 50
    // apart. A single run is centred, which also avoids dividing by zero.
    const auto x = [&](qsizetype index) {
        return count <= 1 ? plot.center().x()
                          : plot.left() + double(index) * plot.width() / double(count - 1);
    };

    painter.fillRect(
        QRectF(QPointF(plot.left(), y(series.upperShare)), QPointF(plot.right(), y(series.lowerShare))),
        TrendPlot::BandColour());
    painter.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    painter.drawLine(QPointF(plot.left(), y(1.0)), QPointF(plot.right(), y(1.0)));
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(plot);
    painter.drawText(QRect(panel.left(), int(y(series.upperShare)) - metrics.height() / 2,
                           plot.left() - panel.left() - 4, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, QString::number(series.upperShare, 'f', 2));
    painter.drawText(QRect(panel.left(), int(y(series.lowerShare)) - metrics.height() / 2,
                           plot.left() - panel.left() - 4, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, QString::number(series.lowerShare, 'f', 2));
    // Without runs the band, the frame and the limit labels remain; front() and back() below need
    // at least one point.
    if (count == 0) return;
    const QRect dates(plot.left(), plot.bottom() + 2, plot.width(), metrics.height());
    painter.drawText(dates, Qt::AlignLeft, series.points.front().date.toString(Qt::ISODate));
    if (count > 1) painter.drawText(dates, Qt::AlignRight, series.points.back().date.toString(Qt::ISODate));

    QPainterPath line;
    for (qsizetype i = 0; i < count; ++i) {
        const QPointF at(x(i), y(series.points[size_t(i)].share));
        if (i == 0)
            line.moveTo(at);
        else
            line.lineTo(at);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(TrendPlot::LineColour(), 1.5));
    painter.drawPath(line);
    // A second pass, so that the markers lie on top of the whole line.
    for (qsizetype i = 0; i < count; ++i) {
        const QPointF at(x(i), y(series.points[size_t(i)].share));
        if (series.points[size_t(i)].failed) {
            painter.setPen(QPen(TrendPlot::FailedColour(), 2.5));
            painter.drawLine(at + QPointF(-5, -5), at + QPointF(5, 5));
            painter.drawLine(at + QPointF(-5, 5), at + QPointF(5, -5));
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(TrendPlot::LineColour());
            painter.drawEllipse(at, 3, 3);
        }
    }
    // The painter goes on to the next panel, where a brush left set would fill the frame's
    // rectangle and hide the band.
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, false);
}

} // namespace

TrendPlot::TrendPlot(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("TrendPlot"));
    setMinimumSize(360, 240);
}

QColor TrendPlot::BandColour() {
    return {200, 235, 200};
}
QColor TrendPlot::FailedColour() {
    return {220, 0, 0};
}
QColor TrendPlot::LineColour() {
    return {20, 60, 160};
}

void TrendPlot::setSeries(std::vector<TrendSeries> series) {
    series_ = std::move(series);
    update();
}

void TrendPlot::draw(QPainter& painter, const QRect& area) const {
    painter.fillRect(area, Qt::white);
    if (series_.empty()) return;
    const int columns = series_.size() > 1 ? 2 : 1;
    // Rounds up: five series in two columns give three rows, the last cell staying empty. The
    // early return above keeps the row count from being zero.
    const int rows = int((series_.size() + size_t(columns) - 1) / size_t(columns));
    const int width = area.width() / columns;
    const int height = area.height() / rows;
    for (size_t i = 0; i < series_.size(); ++i) {
        const int column = int(i) % columns;
        const int row = int(i) / columns;
        DrawPanel(painter,
                  QRect(area.left() + column * width, area.top() + row * height, width, height)
                      .adjusted(4, 4, -4, -4),
                  series_[i]);
    }
}

void TrendPlot::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    draw(painter, rect());
}

QImage TrendPlot::toImage(const QSize& size) const {
    // The image starts with undefined pixels; draw() fills the whole area white first.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    // A painter on an image does not take over the widget's font, and the panel margins are
    // measured from it.
    painter.setFont(font());
    draw(painter, image.rect());
    painter.end();
    return image;
}

QByteArray TrendPlot::toPng(const QSize& size) const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    toImage(size).save(&buffer, "PNG");
    return bytes;
}
