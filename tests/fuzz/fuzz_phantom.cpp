// The slice analysis on arbitrary pictures and geometry. Inside the limits the pixel and picture buffers are
// exactly as large as the geometry needs, so any access past them is caught; outside the limits the analysis
// must refuse without touching the pixels.

#include "calibration/PhantomAnalysis.h"
#include "calibration/PhantomAnalysisDetail.h"
#include "tests/fuzz/FuzzInput.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace PhantomAnalysisDetail;

namespace {

constexpr uint8_t Untouched = 0xA5;
// Pictures up to this size are exact heap blocks; larger ones are reserved address space.
constexpr int64_t MaxHeapBytes = int64_t{8} << 20;
// Of the padding of a reserved picture's rows only this much is watched, so that few pages are touched.
constexpr int32_t WatchedPadding = 64;
// Larger geometries are only described, never given memory; each one lies outside the limits, or, in a 32-bit
// program, could never be handed over by any caller.
constexpr int64_t MaxReservedBytes = sizeof(void*) == 4 ? int64_t{1} << 29 : int64_t{1} << 41;
// A refused picture is cleared row by row: beyond this many bytes in its rows it is not worth the time.
constexpr int64_t MaxTouchedBytes = int64_t{32} << 20;

bool WithinLimits(int32_t height, int32_t width, int32_t stride) {
    return height > 104 && height <= MaxRows && width > 324 && width <= MaxCols && stride >= width;
}

// Address space without access, of which parts are then opened for reading and writing.
size_t PageSize() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}
uint8_t* ReserveNoAccess(size_t bytes) {
#if defined(_WIN32)
    return static_cast<uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS));
#else
    void* base = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return base == MAP_FAILED ? nullptr : static_cast<uint8_t*>(base);
#endif
}
bool OpenForReadWrite(uint8_t* at, size_t bytes) {
#if defined(_WIN32)
    return VirtualAlloc(at, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
#else
    return mprotect(at, bytes, PROT_READ | PROT_WRITE) == 0;
#endif
}
void Release(uint8_t* base, size_t bytes) {
#if defined(_WIN32)
    (void)bytes;
    VirtualFree(base, 0, MEM_RELEASE);
#else
    munmap(base, bytes);
#endif
}

// Bytes from the first pixel to one past the last one in use; 0 when the geometry describes none.
int64_t Footprint(int32_t height, int32_t width, int32_t stride) {
    if (height <= 0 || width <= 0 || stride <= 0) return 0;
    return (int64_t{height} - 1) * stride + width;
}

// Memory for one picture, exactly its footprint: a heap block, whose first byte on either side the
// sanitizer watches, or for a long stride reserved address space with an inaccessible page on either side,
// of which only the pages of the rows are ever touched. A geometry without rows or columns gets a few bytes;
// one beyond both gets none.
class PictureMemory {
public:
    PictureMemory(int32_t height, int32_t width, int32_t stride)
        : height_(height)
        , width_(width)
        , stride_(stride) {
        const int64_t footprint = Footprint(height, width, stride);
        if (footprint == 0) {
            heap_.reset(new uint8_t[16]);
            data_ = heap_.get();
        } else if (footprint <= MaxHeapBytes) {
            heap_.reset(new uint8_t[static_cast<size_t>(footprint)]);
            data_ = heap_.get();
            watched_ = stride;
        } else if (footprint <= MaxReservedBytes &&
                   (int64_t{height} - 1) * (std::min(width, stride) + WatchedPadding) + width <=
                       MaxTouchedBytes) {
            const size_t page = PageSize();
            const size_t inner = (static_cast<size_t>(footprint) + page - 1) / page * page;
            reservedBytes_ = inner + 2 * page;
            reserved_ = ReserveNoAccess(reservedBytes_);
            FUZZ_CHECK(reserved_ != nullptr);
            FUZZ_CHECK(OpenForReadWrite(reserved_ + page, inner));
            data_ = reserved_ + page + (inner - static_cast<size_t>(footprint));
            watched_ = std::min<int64_t>(stride, int64_t{width} + WatchedPadding);
        }
    }
    ~PictureMemory() {
        if (reserved_) Release(reserved_, reservedBytes_);
    }
    PictureMemory(const PictureMemory&) = delete;
    PictureMemory& operator=(const PictureMemory&) = delete;

    // Null when the geometry is too large to be given memory.
    uint8_t* data() const { return data_; }
    bool hasRows() const { return data_ != nullptr && watched_ > 0; }
    uint8_t* row(int32_t r) const { return data_ + static_cast<ptrdiff_t>(r) * stride_; }
    // The bytes of row r that are filled and watched: the used ones and the padding up to the next row.
    int64_t rowBytes(int32_t r) const { return r + 1 < height_ ? watched_ : width_; }

    void fill(uint8_t value) const {
        if (data_ == nullptr) return;
        if (!hasRows()) {
            std::memset(data_, value, 16);
            return;
        }
        for (int32_t r = 0; r < height_; ++r)
            std::memset(row(r), value, static_cast<size_t>(rowBytes(r)));
    }

    // The bytes repeated over the rows.
    void fillRepeating(const uint8_t* bytes, size_t count) const {
        if (!hasRows()) {
            fill(count > 0 ? bytes[0] : 0);
            return;
        }
        for (int32_t r = 0; r < height_; ++r)
            ::FillRepeating(row(r), static_cast<size_t>(rowBytes(r)), bytes, count);
    }

private:
    int32_t height_;
    int32_t width_;
    int32_t stride_;
    std::unique_ptr<uint8_t[]> heap_;
    uint8_t* reserved_ = nullptr;
    size_t reservedBytes_ = 0;
    uint8_t* data_ = nullptr;
    int64_t watched_ = 0;
};

// A bright ellipse on a darker background, as the probe sees the phantom, with some of the input as noise.
void PaintPhantom(FuzzInput& in, const PictureMemory& memory, int32_t height, int32_t width) {
    const float pixelCm = 16.43f / static_cast<float>(height);
    const int32_t middle = width / 2;
    const float centreCol = static_cast<float>(middle + in.intIn(-40, 40));
    const float centreRow = 5.4f / pixelCm + static_cast<float>(in.intIn(-40, 40));
    const float halfWidth = static_cast<float>(in.intIn(1, width / 2 + 40));
    const float halfHeight = static_cast<float>(in.intIn(1, height / 3));
    const float shear = static_cast<float>(in.intIn(-100, 100)) / 1000.0f;
    const uint8_t inside = in.byte();
    const uint8_t outside = in.byte();
    const uint8_t noiseMask = in.byte();
    size_t noiseCount = 0;
    const uint8_t* noise = in.takeBytes(in.remaining(), noiseCount);
    size_t k = 0;
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* row = memory.row(r);
        for (int32_t c = 0; c < width; ++c) {
            const float dx = (static_cast<float>(c) - centreCol) / halfWidth;
            const float dy =
                (static_cast<float>(r) - centreRow + shear * (static_cast<float>(c) - centreCol)) /
                halfHeight;
            uint8_t value = dx * dx + dy * dy <= 1.0f ? inside : outside;
            if (noiseCount > 0) value ^= noise[k++ % noiseCount] & noiseMask;
            row[c] = value;
        }
    }
}

void CheckRefused(const SliceResult& result) {
    FUZZ_CHECK(!result.passed);
    FUZZ_CHECK(result.reportedVolume == VolumeOutOfRange);
    FUZZ_CHECK(result.offCentreMm == 0.0f);
    FUZZ_CHECK(result.tiltDegrees == 0.0f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();

    int32_t height = 0;
    int32_t width = 0;
    int32_t stride = 0;
    if (mode & 0x01) {
        // Any geometry at all: negative, tiny, huge, stride shorter than a row.
        height = in.take<int32_t>();
        width = in.take<int32_t>();
        stride = in.take<int32_t>();
    } else if (mode & 0x02) {
        // Near the limits, on both sides of them.
        height = in.intIn(95, 530);
        width = in.intIn(315, 790);
        stride = width + in.intIn(-8, 64);
    } else {
        height = in.intIn(105, MaxRows);
        width = in.intIn(325, MaxCols);
        stride = width + in.intIn(0, 64);
    }

    float expectedVolume = 0.0f;
    float scaleFactor = 0.0f;
    if (mode & 0x04) {
        // NaN, infinities, negatives, denormals.
        expectedVolume = in.take<float>();
        scaleFactor = in.take<float>();
    } else {
        const SliceSpec& spec = SliceTable()[in.byte() % SliceTable().size()];
        expectedVolume = spec.expectedVolume;
        scaleFactor = spec.scaleFactor;
    }
    const bool withPicture = (mode & 0x08) == 0;
    const bool nullPixels = (mode & 0xF0) == 0xF0;

    const int64_t footprint = Footprint(height, width, stride);
    // No caller of a 32-bit program can hold a picture larger than its address space.
    if (sizeof(void*) == 4 && WithinLimits(height, width, stride) && footprint > MaxReservedBytes) return 0;
    const bool analysable = WithinLimits(height, width, stride) && !nullPixels;

    PictureMemory pixels(height, width, stride);
    // Inside the limits every geometry can be given its memory; only beyond them can a caller not have it.
    if (WithinLimits(height, width, stride)) FUZZ_CHECK(pixels.hasRows());
    if (pixels.hasRows() && (mode & 0x30) == 0x10 && WithinLimits(height, width, stride)) {
        PaintPhantom(in, pixels, height, width);
    } else {
        size_t count = 0;
        const uint8_t* bytes = in.takeBytes(in.remaining(), count);
        pixels.fillRepeating(bytes, count);
    }
    // A picture as large as the geometry claims can only be handed over when it could be given memory.
    std::unique_ptr<PictureMemory> picture;
    if (withPicture) {
        picture = std::make_unique<PictureMemory>(height, width, stride);
        if (picture->data() == nullptr) picture.reset();
    }
    if (picture) picture->fill(Untouched);
    // For a geometry too large for any memory, a few bytes that must never be read.
    std::unique_ptr<uint8_t[]> tooSmall(new uint8_t[16]());
    const uint8_t* pixelData = pixels.data() ? pixels.data() : tooSmall.get();

    const SliceInput input{
        nullPixels ? nullptr : pixelData, stride, width, height, expectedVolume, scaleFactor};
    SliceResult result{};
    result.passed = true;
    result.reportedVolume = -1;
    result.picture = picture ? picture->data() : nullptr;
    SetKernelPath(KernelPath::Best);
    AnalyseSlice(input, result);

    if (!analysable) {
        CheckRefused(result);
        // A refused slice leaves a blank picture, and nothing past the width of each row.
        if (picture && footprint > 0) {
            for (int32_t r = 0; r < height; ++r) {
                const uint8_t* row = picture->row(r);
                for (int32_t c = 0; c < std::min(width, stride); ++c)
                    FUZZ_CHECK(row[c] == 0);
                for (int64_t c = std::min(width, stride); c < picture->rowBytes(r); ++c)
                    FUZZ_CHECK(row[c] == Untouched);
            }
        }
        return 0;
    }

    FUZZ_CHECK(result.reportedVolume != -1);
    FUZZ_CHECK(!result.passed ||
               (result.reportedVolume != VolumeOutOfRange && result.reportedVolume != VolumeAirDetected));
    FUZZ_CHECK(std::isnan(result.offCentreMm) || result.offCentreMm >= 0.0f);
    FUZZ_CHECK(std::isnan(result.tiltDegrees) || (result.tiltDegrees >= 0.0f && result.tiltDegrees <= 90.0f));
    if (picture) {
        for (int32_t r = 0; r < height; ++r) {
            const uint8_t* row = picture->row(r);
            for (int32_t c = 0; c < width; ++c)
                FUZZ_CHECK(row[c] == 0 || row[c] == 1 || row[c] == 2 || row[c] == 128);
            // The padding of a row belongs to the caller.
            for (int64_t c = width; c < picture->rowBytes(r); ++c)
                FUZZ_CHECK(row[c] == Untouched);
        }
    }

    // Where the wider vector code runs, the baseline must give the same bits.
    if (WideKernelActive()) {
        std::unique_ptr<PictureMemory> baselinePicture;
        SliceResult baseline{};
        if (picture) {
            baselinePicture = std::make_unique<PictureMemory>(height, width, stride);
            baselinePicture->fill(Untouched);
            baseline.picture = baselinePicture->data();
        }
        SetKernelPath(KernelPath::Baseline);
        AnalyseSlice(input, baseline);
        SetKernelPath(KernelPath::Best);
        FUZZ_CHECK(baseline.passed == result.passed);
        FUZZ_CHECK(baseline.reportedVolume == result.reportedVolume);
        FUZZ_CHECK(std::bit_cast<uint32_t>(baseline.offCentreMm) ==
                   std::bit_cast<uint32_t>(result.offCentreMm));
        FUZZ_CHECK(std::bit_cast<uint32_t>(baseline.tiltDegrees) ==
                   std::bit_cast<uint32_t>(result.tiltDegrees));
        if (picture) {
            for (int32_t r = 0; r < height; ++r)
                FUZZ_CHECK(std::memcmp(baselinePicture->row(r), picture->row(r),
                                       static_cast<size_t>(picture->rowBytes(r))) == 0);
        }
    }
    return 0;
}
