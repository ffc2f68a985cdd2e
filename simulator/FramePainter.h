#pragma once

#include "core/TessaronCore.h"
#include "simulator/Scenario.h"

#include <cstdint>
#include <vector>

namespace Sim {

// An 8-bit grey picture, row 0 at the top.
struct GreyPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width × height, no padding
};

// The B-mode picture of rotation frame `frame` (1 to 24) at the given size: speckle, the phantom of the
// frame's slice at the depth window and, for a slice with air, the bright echo of an air pocket.
GreyPicture PaintFrame(const Scenario& scenario, int frame, int width, int height);

// A device-independent section holding the picture, rows bottom-up as GDI stores them; 8 or 32 bits.
CoreBitmapHandle PictureToBitmap(const GreyPicture& picture, int bitsPerPixel);

// A section of the same kind whose pixel memory is missing; the client must refuse it.
CoreBitmapHandle BitmapWithoutPixels(int width, int height);

// The scan-converted view the probe shows: a 32-bit image of the display size.
CoreBitmapHandle DisplayImage(const GreyPicture& picture);

// Half-width in columns that the trace of the analysis should find for a sphere of this volume.
double HalfWidthForVolume(double volumeMl, int height);

} // namespace Sim
