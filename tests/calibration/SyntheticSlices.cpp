/*
 * Builds repeatable test slices as byte buffers of height × stride. ShapeForVolume turns a volume
 * and a seed into an ellipse, MakePhantomSlice draws it in speckle, and PaintBox changes a
 * finished slice in place. The generators start from the caller's seed, so the same arguments give
 * the same picture with the same standard library.
 */
#include "tests/calibration/SyntheticSlices.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>

namespace {

SyntheticSlice Blank(int32_t height, int32_t width, int32_t stride) {
    SyntheticSlice slice;
    slice.height = height;
    slice.width = width;
    slice.stride = stride;
    slice.pixels.assign(static_cast<size_t>(height) * static_cast<size_t>(stride), 0);
    return slice;
}

} // namespace

// The draws come from one generator in a fixed order, so adding or moving one changes the shapes
// that existing seeds give.
PhantomShape ShapeForVolume(double volumeMl, int32_t height, int32_t width, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double pixelCm = 16.43 / height;
    // The sphere's volume solved for its radius: 100 ml gives about 2.88 cm, or 84 pixels at 480
    // rows. The width then varies by up to 7 % either way.
    const double radiusCm = std::cbrt(3.0 * volumeMl / (4.0 * std::numbers::pi));
    // The phantom shows as a flat bright ellipse across the depth window, as wide as the sphere.
    PhantomShape shape{};
    shape.halfWidth = radiusCm / pixelCm * (0.93 + 0.14 * unit(random));
    shape.halfHeight = (0.45 + 0.4 * unit(random)) / pixelCm;
    const int32_t middleColumn = width / 2;
    shape.centreCol = middleColumn + (unit(random) - 0.5) * 0.1 * shape.halfWidth;
    // Puts the centre within 0.15 cm of 5.4 cm depth, the middle line of the analysis, whatever
    // the half-height is.
    shape.topRow = (5.4 + 0.3 * (unit(random) - 0.5)) / pixelCm - shape.halfHeight;
    shape.tiltDegrees = (unit(random) - 0.5) * 4.0;
    shape.inside = 150 + 60 * unit(random);
    shape.outside = 20 + 20 * unit(random);
    return shape;
}

SyntheticSlice MakePhantomSlice(int32_t height, int32_t width, int32_t stride, const PhantomShape& shape,
                                uint32_t seed) {
    SyntheticSlice slice = Blank(height, width, stride);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> speckle(0.55, 1.45);
    std::normal_distribution<double> grain(0.0, 8.0);
    const double tilt = shape.tiltDegrees * std::numbers::pi / 180.0;
    const double centreRow = shape.topRow + shape.halfHeight;
    for (int32_t r = 0; r < height; ++r) {
        // Runs to stride, not width, so the padding holds picture-like bytes too. The random
        // sequence therefore depends on the stride: another stride gives other grain for the same
        // seed.
        for (int32_t c = 0; c < stride; ++c) {
            const double dx = c - shape.centreCol;
            const double dy = r - centreRow;
            // Turns the offset into the ellipse's own axes, so that e is at most 1 exactly inside
            // it.
            const double x = dx * std::cos(tilt) + dy * std::sin(tilt);
            const double y = -dx * std::sin(tilt) + dy * std::cos(tilt);
            const double e = (x / shape.halfWidth) * (x / shape.halfWidth) +
                             (y / shape.halfHeight) * (y / shape.halfHeight);
            const double mean = e <= 1.0 ? shape.inside : shape.outside;
            const double value = mean * speckle(random) + grain(random);
            // Bright speckle can pass 255, as 210 × 1.45 = 304.5 does, and dark grain can fall
            // below 0; without the clamp both would wrap around.
            slice.pixels[static_cast<size_t>(r) * stride + c] =
                static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
        }
    }
    return slice;
}

SyntheticSlice MakeNoiseSlice(int32_t height, int32_t width, int32_t stride, uint32_t seed) {
    SyntheticSlice slice = Blank(height, width, stride);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    for (uint8_t& p : slice.pixels)
        p = static_cast<uint8_t>(byte(random));
    return slice;
}

SyntheticSlice MakeUniformSlice(int32_t height, int32_t width, int32_t stride, uint8_t value) {
    SyntheticSlice slice = Blank(height, width, stride);
    std::fill(slice.pixels.begin(), slice.pixels.end(), value);
    return slice;
}

// Nothing is clipped: the box must lie inside the buffer, and a right edge beyond the stride would
// run into the next row. Columns 200 to 400 fill 201 bytes per row.
void PaintBox(SyntheticSlice& slice, int32_t top, int32_t bottom, int32_t left, int32_t right,
              uint8_t value) {
    for (int32_t r = top; r <= bottom; ++r)
        std::fill_n(slice.pixels.begin() + static_cast<ptrdiff_t>(r) * slice.stride + left, right - left + 1,
                    value);
}
