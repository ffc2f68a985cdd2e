#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include <variant>
#include <vector>

// The certificate layout in millimetres, relative to the top-left corner of the printable area.
namespace CertificateLayout {
inline constexpr double PaperWidthMm = 210.0;
inline constexpr double PaperHeightMm = 297.0;
inline constexpr double MarginLeftMm = 20.0;
inline constexpr double MarginRightMm = 19.9;
inline constexpr double MarginTopMm = 20.0;
inline constexpr double MarginBottomMm = 20.0;
inline constexpr double PrintableWidthMm = PaperWidthMm - MarginLeftMm - MarginRightMm;   // 170.1
inline constexpr double PrintableHeightMm = PaperHeightMm - MarginTopMm - MarginBottomMm; // 257
// One design unit is 1/96 inch; frames are one unit wide and texts keep a small gap to their box.
inline constexpr double DesignUnitMm = 25.4 / 96.0;
inline constexpr double FrameWidthMm = DesignUnitMm;
inline constexpr double TextGapXMm = 2 * DesignUnitMm;
inline constexpr double TextGapYMm = DesignUnitMm;
// The clear margin a framed cell's text keeps from the frame where the cell has the height to wrap it.
inline constexpr double CellTextMarginMm = 1.0;
} // namespace CertificateLayout

struct ReportFont {
    QString family = QStringLiteral("Arial");
    double pointSize = 10.0;
    bool bold = false;
};

// Where an object's box sits when the layout is evaluated.
struct ReportAnchoring {
    bool rightAnchored = false;  // right edge on the right edge of the printable area
    bool autoWidth = false;      // width follows the text, growing to the left from the anchored right edge
    bool bottomAnchored = false; // bottom edge on the bottom edge of the printable area
};

struct ReportText {
    QString name;
    QRectF box; // mm; for anchored objects the design place, the anchoring decides
    ReportAnchoring anchoring;
    bool framed = false;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    ReportFont font;
    QColor colour = Qt::black;
    bool wordWrap = true;
    double rotationDegrees = 0; // positive turns counter-clockwise
    bool expandsPlaceholders = true;
    bool allowsHtml = false;
    QString text; // lines separated by CR LF
};

struct ReportPicture {
    QString name;
    QRectF box;
    ReportAnchoring anchoring;
    bool framed = false;
    bool keepsAspectRatio = true;
    bool centred = false;
    bool smoothScaling = false;
    QString svgResource; // a vector picture of the design; drawn when no image was assigned
    QImage image;
};

using ReportObject = std::variant<ReportText, ReportPicture>;

struct ReportPage {
    QString name;
    bool visible = true;
    std::vector<ReportObject> objects; // in drawing order: later objects print over earlier ones
};
