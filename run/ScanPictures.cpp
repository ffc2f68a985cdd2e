/*
 * Converts between the probe library's bitmaps, scan results and Qt pictures. ImageOf and
 * CopyOfFrame both have the library describe a bitmap first and give a null result when it has no
 * pixels. MarkedSlicePictures draws the slices of a complete scan one after another through a
 * single pixel buffer. Everything returned has its own pixels, independent of the source.
 */
#include "run/ScanPictures.h"

#include "calibration/ScanFrames.h"
#include "calibration/ScanOutcome.h"
#include "core/ProbeCore.h"

#include <QPainter>

#include <cstring>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

QImage RenderOverlay(const ScanOutcome& outcome, const SliceResult& result, std::vector<uint32_t>& pixels) {
    const int32_t height = outcome.height;
    const int32_t width = outcome.width;
    if (height <= 0 || width <= 0 || !result.picture) return {};
    pixels.resize(ScanFrames::SlotBytes);
    ScanFrames::GreyToBitmap(127, result.picture, height, width, ScanFrames::SliceStride, pixels.data());
    // The inner QImage only borrows the buffer, which the next slice overwrites and which is freed
    // after the last one; copy() gives the picture its own pixels.
    QImage picture = QImage(reinterpret_cast<const uchar*>(pixels.data()), width, height,
                            qsizetype(width) * 4, QImage::Format_RGB32)
                         .copy();
    QPainter painter(&picture);
    QFont font = painter.font();
    font.setPointSize(12);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.setBackgroundMode(Qt::TransparentMode);
    const QString tilt = QString::asprintf("  %.1f", double(result.tiltDegrees)) + u"\u00B0  "_s;
    const QString offCentre = QString::asprintf("  %.1fmm  ", double(result.offCentreMm));
    // Measured after the font is set, so the second line sits right below the first: with a height
    // of 20 they start at y 5 and y 25.
    const int lineHeight = painter.fontMetrics().height();
    painter.drawText(QRect(5, 5, width, lineHeight), Qt::AlignLeft | Qt::AlignTop, tilt);
    painter.drawText(QRect(5, 5 + lineHeight, width, lineHeight), Qt::AlignLeft | Qt::AlignTop, offCentre);
    return picture;
}

} // namespace

QImage ImageOf(CoreBitmapHandle bitmap) {
    CoreDibDescription dib{};
    if (!CoreDescribeBitmap(bitmap, &dib) || !dib.pixels || dib.width <= 0 || dib.height <= 0) return {};
    QImage::Format format = QImage::Format_Invalid;
    if (dib.bitsPerPixel == 8)
        format = QImage::Format_Grayscale8;
    else if (dib.bitsPerPixel == 32)
        format = QImage::Format_RGB32;
    else
        return {};
    // A row shorter than its width and depth require would make QImage read past the row's end, so
    // such a bitmap gives a null picture.
    if (dib.bytesPerRow < CoreDibStride(dib.width, dib.bitsPerPixel)) return {};
    // The view borrows the library's pixels; mirrored() returns a new image, so the result stays
    // valid after the bitmap is deleted.
    const QImage view(static_cast<const uchar*>(dib.pixels), dib.width, dib.height, dib.bytesPerRow, format);
    return view.mirrored(false, true); // bottom-up rows
}

// The caller owns the returned bitmap and has to delete it.
CoreBitmapHandle CopyOfFrame(CoreBitmapHandle bitmap) {
    CoreDibDescription dib{};
    if (!CoreDescribeBitmap(bitmap, &dib) || !dib.pixels) return nullptr;
    CoreBitmapHandle copy = CoreCreateDib(dib.width, dib.height, dib.bitsPerPixel);
    CoreDibDescription into{};
    if (!copy || !CoreDescribeBitmap(copy, &into) || !into.pixels) {
        CoreDeleteBitmap(copy);
        return nullptr;
    }
    // The two bitmaps may pad their rows differently, so each row is copied on its own, up to the
    // shorter length, with each side advancing by its own stride.
    const qsizetype row = qMin(dib.bytesPerRow, into.bytesPerRow);
    for (int32_t y = 0; y < dib.height; ++y)
        memcpy(static_cast<char*>(into.pixels) + qsizetype(y) * into.bytesPerRow,
               static_cast<const char*>(dib.pixels) + qsizetype(y) * dib.bytesPerRow, size_t(row));
    return copy;
}

std::array<QImage, 6> MarkedSlicePictures(const ScanOutcome& outcome) {
    std::array<QImage, 6> pictures;
    if (!outcome.complete) return pictures;
    // The drawing buffer lives only while the pictures are drawn: nothing of a run stays behind but its
    // record.
    std::vector<uint32_t> pixels;
    // A slice without a picture leaves a null image at its index, so the positions still match the
    // slices.
    for (size_t i = 0; i < outcome.slices.size(); ++i)
        pictures[i] = RenderOverlay(outcome, outcome.slices[i], pixels);
    return pictures;
}
