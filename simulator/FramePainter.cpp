#include "simulator/FramePainter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <tuple>

namespace Sim {

namespace {

// The picture covers this depth over all its rows; columns have the same pixel size.
constexpr double PictureDepthCm = 16.43;
constexpr double WindowCentreCm = 5.4;
// The phantom's shell as the probe sees it: its height is kept inside the depth window so that the centre
// column crosses both walls there.
constexpr double ShellHalfHeightCm = 0.75;
// The near wall faces the beam and echoes thick and bright; the far wall is thin, so that the trace, which
// prefers a full 7 x 7 neighbourhood, follows the near wall all the way to the ends.
constexpr double NearWallCm = 0.41;
constexpr double FarWallCm = 0.14;
constexpr double SideWallCm = 0.27;
// The trace runs a little past the outer wall before its misses stop it.
constexpr double TraceOvershootColumns = 1.0;
constexpr int DisplayWidth = 460;
constexpr int DisplayHeight = 320;

// Small and fast, and the same sequence on every platform, so a scenario always gives the same frames.
class Noise {
public:
    explicit Noise(std::uint64_t seed)
        : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    double uniform() // (0, 1)
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        const std::uint64_t value = state_ * 0x2545F4914F6CDD1Dull;
        return (double(value >> 11) + 0.5) / 9007199254740992.0;
    }
    // Speckle amplitude: Rayleigh distributed with mean 1.
    double speckle() { return std::sqrt(-std::log(uniform())) * (2.0 / std::sqrt(std::numbers::pi)); }

private:
    std::uint64_t state_;
};

std::uint8_t ClampByte(double value) {
    return std::uint8_t(std::clamp(std::lround(value), 0l, 255l));
}

GreyPicture Paint(const SlicePhantom& phantom, std::uint32_t seed, int frame, int width, int height);

// Everything a frame's picture depends on.
using PictureKey = std::tuple<double, double, double, bool, std::uint32_t, int, int, int>;

// Painting the speckle is the costly part of a scan, and the same scenarios are scanned again and again:
// the pictures painted last are kept, a scenario always giving the same frames.
class PictureCache {
public:
    GreyPicture picture(const SlicePhantom& phantom, std::uint32_t seed, int frame, int width, int height) {
        const PictureKey key{
            phantom.volumeMl, phantom.shiftMm, phantom.tiltDegrees, phantom.air, seed, frame, width, height};
        {
            const std::lock_guard<std::mutex> locked(lock_);
            if (const auto found = pictures_.find(key); found != pictures_.end()) return found->second;
        }
        GreyPicture painted = Paint(phantom, seed, frame, width, height);
        const std::lock_guard<std::mutex> locked(lock_);
        if (pictures_.size() >= MaxPictures) pictures_.clear();
        pictures_.emplace(key, painted);
        return painted;
    }

private:
    static constexpr size_t MaxPictures = 96; // four scenarios' scans
    std::mutex lock_;
    std::map<PictureKey, GreyPicture> pictures_;
};

} // namespace

double HalfWidthForVolume(double volumeMl, int height) {
    const double radiusCm = std::cbrt(3.0 * volumeMl / (4.0 * std::numbers::pi));
    return radiusCm / (PictureDepthCm / height);
}

GreyPicture PaintFrame(const Scenario& scenario, int frame, int width, int height) {
    static PictureCache cache;
    return cache.picture(scenario.slices[size_t(std::clamp((frame - 1) / 4, 0, 5))], scenario.seed, frame,
                         width, height);
}

namespace {

GreyPicture Paint(const SlicePhantom& phantom, std::uint32_t seed, int frame, int width, int height) {
    GreyPicture picture{width, height, std::vector<std::uint8_t>(size_t(width) * size_t(height))};
    const double cmPerPixel = PictureDepthCm / height;

    const int middleColumn = width / 2; // a whole column, where the analysis starts its trace
    const double centreX = middleColumn + phantom.shiftMm / (10.0 * cmPerPixel);
    const double centreY = WindowCentreCm / cmPerPixel;
    const double outerA = std::max(HalfWidthForVolume(phantom.volumeMl, height) - TraceOvershootColumns, 4.0);
    const double outerB = ShellHalfHeightCm / cmPerPixel;
    const double nearWall = NearWallCm / cmPerPixel, farWall = FarWallCm / cmPerPixel;
    const double innerA = std::max(outerA - SideWallCm / cmPerPixel, 1.0);
    const double innerB = std::max(outerB - (nearWall + farWall) / 2, 1.0);
    const double innerShift = (nearWall - farWall) / 2; // the fluid sits low inside the shell
    const double angle = phantom.tiltDegrees * std::numbers::pi / 180.0;
    const double cosA = std::cos(angle), sinA = std::sin(angle);
    // The air pocket's echo, between 3.2 and 3.65 cm deep, wide enough to cover both air windows.
    const double airTop = 3.2 / cmPerPixel, airBottom = 3.65 / cmPerPixel;
    const double airHalfWidth = std::min(width / 2.0 - 1, 4.6 / cmPerPixel);

    Noise noise(std::uint64_t(seed) * 1000003u + std::uint64_t(frame));
    std::vector<double> row(size_t(width) + 1);
    for (int y = 0; y < height; ++y) {
        const double depthCm = y * cmPerPixel;
        // Ring-down of the transducer face, then gel whose echo weakens slowly with depth.
        const double tissue = depthCm < 0.4 ? 140.0 - 250.0 * depthCm : 24.0 - 0.5 * depthCm;
        for (double& value : row)
            value = noise.speckle();
        for (int x = 0; x < width; ++x) {
            // Speckle cells are wider than high.
            const double grain = 0.5 * (row[size_t(x)] + row[size_t(x) + 1]);
            const double dx = x - centreX, dy = y - centreY;
            const double u = dx * cosA + dy * sinA;
            const double v = -dx * sinA + dy * cosA;
            const double outer = (u * u) / (outerA * outerA) + (v * v) / (outerB * outerB);
            const double vi = v - innerShift;
            const double inner = (u * u) / (innerA * innerA) + (vi * vi) / (innerB * innerB);
            double mean = tissue;
            if (inner <= 1.0)
                mean = 6.0; // fluid inside the phantom
            else if (outer <= 1.0)
                mean = 150.0 +
                       60.0 * std::min(std::fabs(v) / outerB, 1.0); // walls face the beam at top and bottom
            else if (v > 0 && std::fabs(u) < innerA)
                mean = tissue * 1.4; // enhancement behind the fluid
            if (phantom.air && y >= airTop && y <= airBottom && std::fabs(x - width / 2.0) <= airHalfWidth)
                mean = 230.0;
            picture.pixels[size_t(y) * size_t(width) + size_t(x)] = ClampByte(mean * grain);
        }
    }
    return picture;
}

} // namespace

CoreBitmapHandle PictureToBitmap(const GreyPicture& picture, int bitsPerPixel) {
    CoreBitmapHandle handle = CoreCreateDib(picture.width, picture.height, bitsPerPixel);
    CoreDibDescription dib;
    if (!handle || !CoreDescribeBitmap(handle, &dib) || !dib.pixels) return handle;
    auto* bytes = static_cast<std::uint8_t*>(dib.pixels);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* source = picture.pixels.data() + size_t(y) * size_t(picture.width);
        std::uint8_t* target = bytes + size_t(picture.height - 1 - y) * size_t(dib.bytesPerRow);
        if (bitsPerPixel == 8) {
            std::copy_n(source, picture.width, target);
        } else {
            for (int x = 0; x < picture.width; ++x) {
                std::uint8_t* pixel = target + size_t(x) * 4;
                pixel[0] = pixel[1] = pixel[2] = source[x];
                pixel[3] = 0;
            }
        }
    }
    return handle;
}

CoreBitmapHandle BitmapWithoutPixels(int width, int height) {
#if defined(_WIN32)
    // A device-dependent bitmap: it has no section, so its description cannot be obtained.
    return CreateBitmap(width, height, 1, 8, nullptr);
#else
    CoreBitmapHandle handle = CoreCreateDib(width, height, 8);
    if (handle) {
        free(handle->dib.pixels); // NOLINT(cppcoreguidelines-no-malloc): the bitmap layer's own calloc
        handle->dib.pixels = nullptr;
    }
    return handle;
#endif
}

CoreBitmapHandle DisplayImage(const GreyPicture& picture) {
    GreyPicture view{DisplayWidth, DisplayHeight,
                     std::vector<std::uint8_t>(size_t(DisplayWidth) * DisplayHeight)};
    for (int y = 0; y < DisplayHeight; ++y)
        for (int x = 0; x < DisplayWidth; ++x)
            view.pixels[size_t(y) * DisplayWidth + size_t(x)] =
                picture.pixels[size_t(y * picture.height / DisplayHeight) * size_t(picture.width) +
                               size_t(x * picture.width / DisplayWidth)];
    return PictureToBitmap(view, 32);
}

} // namespace Sim
