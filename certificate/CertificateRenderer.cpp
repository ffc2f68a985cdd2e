// The painting of the certificate pages, shared by the PDF file, the printer and the preview.
#include "certificate/CertificateReport.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;
using namespace CertificateLayout;

namespace {

// Converts the layout's millimetres into the device's units.
struct Scale {
    // Device units in one millimetre. paintPage derives it from the horizontal resolution and uses
    // it for both axes: at 300 dpi it is 300 / 25.4, about 11.8, so a 50 mm box is about 591 units
    // wide.
    double perMm;
    QRectF operator()(const QRectF& mm) const {
        return {mm.x() * perMm, mm.y() * perMm, mm.width() * perMm, mm.height() * perMm};
    }
};

QFont FontFor(const ReportFont& spec) {
    QFont font(spec.family);
    font.setPointSizeF(spec.pointSize);
    font.setBold(spec.bold);
    // Unhinted outlines keep the text metrics the same on screen, printer and PDF.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferOutline);
    return font;
}

// With each CR LF reduced to a single LF, DrawText can split at the LF and measure lines that
// carry no stray CR.
QString DisplayText(const QString& text) {
    QString lines = text;
    lines.replace(u"\r\n"_s, u"\n"_s);
    return lines;
}

// Anchored boxes are placed against the printable area; an auto-width box follows its longest line.
QRectF ResolvedBox(const ReportAnchoring& anchoring, QRectF box, double textWidthMm = -1) {
    // A negative width means that nothing was measured, as for pictures, and the designed width
    // stays. The width is set before the box is moved because moveRight keeps the width: a longer
    // text then grows to the left while the right edge stays in place.
    if (anchoring.autoWidth && textWidthMm >= 0) box.setWidth(textWidthMm + 2 * TextGapXMm);
    if (anchoring.rightAnchored) box.moveRight(PrintableWidthMm);
    if (anchoring.bottomAnchored) box.moveBottom(PrintableHeightMm);
    return box;
}

void DrawFrame(QPainter& painter, const QRectF& deviceBox, const Scale& scale) {
    painter.save();
    // The stroke lies half inside and half outside the box edge, so neighbouring cells that share
    // an edge draw their lines on top of each other and show one line. Without a brush the frame
    // leaves the content under it visible.
    QPen pen(Qt::black, FrameWidthMm * scale.perMm);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(deviceBox);
    painter.restore();
}

// The centre of a block of the given size placed inside box by the alignment.
QPointF AlignedCentre(const QRectF& box, const QSizeF& block, Qt::Alignment alignment) {
    // Each axis starts centred and an edge flag overrides it. A block 20 wide in a box from 0 to
    // 100 gets x = 50 by default, 10 with AlignLeft and 90 with AlignRight.
    double x = box.center().x();
    if (alignment & Qt::AlignLeft) x = box.left() + block.width() / 2;
    if (alignment & Qt::AlignRight) x = box.right() - block.width() / 2;
    double y = box.center().y();
    if (alignment & Qt::AlignTop) y = box.top() + block.height() / 2;
    if (alignment & Qt::AlignBottom) y = box.bottom() - block.height() / 2;
    return {x, y};
}

// A framed cell whose text would run up to the frame is wrapped inside a clear margin, where the cell is tall
// enough for the lines that makes and no word is wider than the margin leaves; otherwise it is drawn as
// designed. The blanks around a line (a grid's padding) are no text to keep clear of the frame.
struct CellText {
    QRectF rect;
    QString lines;
};
CellText ClearOfFrame(QPainter& painter, const ReportText& object, const QRectF& inner, int flags,
                      const QString& lines, const Scale& scale) {
    if (!object.framed || !(flags & Qt::TextWordWrap)) return {inner, lines};
    const double margin = (CellTextMarginMm - TextGapXMm) * scale.perMm;
    const QRectF clear = inner.adjusted(margin, 0, -margin, 0);
    const QFontMetricsF metrics(painter.font(), painter.device());
    QStringList trimmed;
    bool crowded = false;
    for (const QString& line : lines.split(u'\n')) {
        trimmed << line.trimmed();
        crowded = crowded || metrics.horizontalAdvance(trimmed.last()) > clear.width();
    }
    if (!crowded) return {inner, lines};
    const QString wrapped = trimmed.join(u'\n');
    const QRectF needed = painter.boundingRect(clear, flags, wrapped);
    if (needed.height() > inner.height() || needed.width() > clear.width()) return {inner, lines};
    return {clear, wrapped};
}

void DrawText(QPainter& painter, const ReportText& object, const QString& text, const Scale& scale) {
    const QFont font = FontFor(object.font);
    const QString lines = DisplayText(text);

    double textWidthMm = -1;
    if (object.anchoring.autoWidth) {
        const QFontMetricsF metrics(font, painter.device());
        double widest = 0;
        for (const QString& line : lines.split(u'\n'))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        textWidthMm = widest / scale.perMm;
    }
    const QRectF box = scale(ResolvedBox(object.anchoring, object.box, textWidthMm));

    if (!lines.isEmpty()) {
        painter.save();
        painter.setFont(font);
        painter.setPen(object.colour.isValid() ? object.colour : QColor(Qt::black));
        if (object.rotationDegrees != 0) {
            // The layout's angles turn counter-clockwise, the painter's clockwise. The object's alignment
            // places the turned line's bounding box inside the object's box.
            const QFontMetricsF metrics(font, painter.device());
            const QSizeF line(metrics.horizontalAdvance(lines), metrics.height());
            const double radians = object.rotationDegrees * M_PI / 180.0;
            const double c = std::abs(std::cos(radians)), s = std::abs(std::sin(radians));
            const QSizeF turned(line.width() * c + line.height() * s, line.width() * s + line.height() * c);
            const QRectF inner = box.adjusted(TextGapXMm * scale.perMm, TextGapYMm * scale.perMm,
                                              -TextGapXMm * scale.perMm, -TextGapYMm * scale.perMm);
            painter.translate(AlignedCentre(inner, turned, object.alignment));
            painter.rotate(-object.rotationDegrees);
            painter.drawText(QRectF(QPointF(-line.width() / 2, -line.height() / 2), line),
                             Qt::AlignCenter | Qt::TextSingleLine, lines);
        } else {
            painter.setClipRect(box, Qt::IntersectClip);
            const QRectF inner = box.adjusted(TextGapXMm * scale.perMm, TextGapYMm * scale.perMm,
                                              -TextGapXMm * scale.perMm, -TextGapYMm * scale.perMm);
            int flags = int(object.alignment);
            // An auto-width box is exactly as wide as its text, so wrapping could only break it needlessly.
            if (object.wordWrap && !object.anchoring.autoWidth) flags |= Qt::TextWordWrap;
            const CellText cell = ClearOfFrame(painter, object, inner, flags, lines, scale);
            painter.drawText(cell.rect, flags, cell.lines);
        }
        painter.restore();
    }
    if (object.framed) DrawFrame(painter, box, scale);
}

QRectF FittedRect(const QRectF& box, QSizeF source, const ReportPicture& picture) {
    // An empty source has no proportions to keep, so the box is used as it is. Otherwise a 200 by
    // 100 picture in an 80 by 60 box becomes 80 by 40, at the top left or, when centred, 10 below
    // the top.
    if (!picture.keepsAspectRatio || source.isEmpty()) return box;
    const QSizeF size = source.scaled(box.size(), Qt::KeepAspectRatio);
    QRectF target(box.topLeft(), size);
    if (picture.centred) target.moveCenter(box.center());
    return target;
}

void DrawPicture(QPainter& painter, const ReportPicture& picture, const Scale& scale) {
    const QRectF box = scale(ResolvedBox(picture.anchoring, picture.box));
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, picture.smoothScaling);
    // A raster image takes precedence over the SVG resource. With neither, or with an SVG that
    // can't be loaded, only the frame is painted.
    if (!picture.image.isNull()) {
        painter.drawImage(FittedRect(box, picture.image.size(), picture), picture.image);
    } else if (!picture.svgResource.isEmpty()) {
        QSvgRenderer svg(picture.svgResource);
        if (svg.isValid()) {
            // FittedRect has already settled the proportions, so the renderer has to fill the
            // target exactly; a picture that doesn't keep its aspect ratio is stretched over its
            // box.
            svg.setAspectRatioMode(Qt::IgnoreAspectRatio);
            svg.render(&painter, FittedRect(box, svg.defaultSize(), picture));
        }
    }
    painter.restore();
    if (picture.framed) DrawFrame(painter, box, scale);
}

// Works on its own copy, so the design text keeps its placeholders and each painting fills them in
// anew.
QString ExpandPlaceholders(QString text, const QDate& date, int pageNumber, int totalPages) {
    text.replace(u"[Date]"_s, date.toString(u"yyyy-MM-dd"_s));
    text.replace(u"[Page#]"_s, QString::number(pageNumber));
    text.replace(u"[TotalPages#]"_s, QString::number(totalPages));
    return text;
}

} // namespace

void CertificateReport::applyPageLayout(QPagedPaintDevice& device) {
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(MarginLeftMm, MarginTopMm, MarginRightMm, MarginBottomMm),
                                     QPageLayout::Millimeter));
}

void CertificateReport::paintPage(QPainter& painter, const ReportPage& page, int pageNumber,
                                  int totalPages) const {
    const Scale scale{painter.device()->logicalDpiX() / 25.4};
    const QDate date = reportDate_.isValid() ? reportDate_ : QDate::currentDate();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const ReportObject& object : page.objects) {
        if (const auto* text = std::get_if<ReportText>(&object)) {
            const QString shown = text->expandsPlaceholders
                                      ? ExpandPlaceholders(text->text, date, pageNumber, totalPages)
                                      : text->text;
            DrawText(painter, *text, shown, scale);
        } else if (const auto* picture = std::get_if<ReportPicture>(&object)) {
            DrawPicture(painter, *picture, scale);
        }
    }
    painter.restore();
}

void CertificateReport::renderPage(QPainter& painter, int printedPageIndex) const {
    const int total = printedPageCount();
    int index = 0;
    for (const ReportPage& page : pages_) {
        // Hidden pages use up no index: with the first page hidden, index 0 is the second page and
        // it is numbered 1. An index past the last visible page paints nothing.
        if (!page.visible) continue;
        if (index == printedPageIndex) {
            paintPage(painter, page, index + 1, total);
            return;
        }
        ++index;
    }
}

bool CertificateReport::render(QPagedPaintDevice& device) const {
    QPainter painter;
    if (!painter.begin(&device)) return false;
    const int total = printedPageCount();
    bool ok = true;
    for (int index = 0; index < total && ok; ++index) {
        // begin has already opened the first device page, so a new one is requested only from the
        // second on. A failed newPage ends the loop.
        if (index > 0) ok = device.newPage();
        if (ok) renderPage(painter, index);
    }
    // end stands first so that it runs even when a page has failed.
    return painter.end() && ok;
}
