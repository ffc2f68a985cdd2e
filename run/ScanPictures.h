#pragma once

#include "core/TessaronCore.h"

#include <QImage>

#include <array>

struct ScanOutcome;

// A copy of a device-independent bitmap as a picture; null when the handle describes none.
QImage ImageOf(CoreBitmapHandle bitmap);
// A lent frame lives only as long as its callback: one carried to another thread travels as a copy, which
// that thread deletes. Null when the frame has no pixels to copy.
CoreBitmapHandle CopyOfFrame(CoreBitmapHandle bitmap);
// The six marked slice pictures of a complete scan, with their tilt and off-centre lines; all null for an
// incomplete one.
std::array<QImage, 6> MarkedSlicePictures(const ScanOutcome& outcome);
