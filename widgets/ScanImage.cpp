/*
 * Holds one picture and paints it scaled into the control; each change of the picture asks for a
 * repaint.
 */
#include "widgets/ScanImage.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

ScanImage::ScanImage(QWidget* parent, const QString& objectName, const QRect& geometry)
    : QWidget(parent) {
    setObjectName(objectName);
    setGeometry(geometry);
    resetToBlack();
}

void ScanImage::setPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
}

void ScanImage::resetToBlack() {
    QImage black(size(), QImage::Format_Grayscale8);
    black.fill(0);
    setPicture(std::move(black));
}

void ScanImage::fillBlack() {
    if (picture_.isNull()) {
        resetToBlack();
        return;
    }
    // Black is all-zero bytes in every format the pictures come in (grey, RGB32).
    const int rows = std::min(height(), picture_.height());
    // Only the part of the picture's top left corner that fits the control's size is cleared: 100
    // pixels of 32 bits make 400 bytes a row. The minimum keeps the writes inside a smaller
    // picture.
    const qsizetype bytes = qsizetype(std::min(width(), picture_.width())) * picture_.depth() / 8;
    for (int y = 0; y < rows; ++y)
        std::memset(picture_.scanLine(y), 0, size_t(bytes));
    update();
}

void ScanImage::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    const QSize scaled = picture_.size().scaled(size(), Qt::KeepAspectRatio);
    // A square picture in a 200 by 100 control is scaled to 100 by 100 and starts at x 50.
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture_);
}
