// Times the slice analysis on realistic phantom slices, and the whole end of a scan without any widget (six
// slices built from 24 stored frames, analysed and judged), and checks that the timed loops allocate nothing.
// Beside them, on the same six slices: the smoothing and threshold alone, the same smoothing as an image
// library does it (when OpenCV was found), and two floors that only a processor's arithmetic sets. The
// subjects run interleaved, repetition by repetition, and the ratios of their medians are printed last.

#include "calibration/PhantomAnalysis.h"
#include "calibration/PhantomAnalysisDetail.h"
#include "calibration/ScanFrames.h"
#include "calibration/ScanOutcome.h"
#include "tests/calibration/SyntheticSlices.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <new>
#include <string>
#include <vector>

#if defined(KPW_WITH_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using PhantomAnalysisDetail::KernelPath;

#if defined(KPW_SMOOTHING_BESIDE)
float SmoothAndThresholdBeside(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols,
                               int32_t rowStart, int32_t rowEnd);
void UseBaselineBeside(bool baseline);
#endif

namespace {

std::atomic<long> allocations{0};

struct Scan {
    std::vector<SyntheticSlice> slices;
    std::vector<std::vector<uint8_t>> pictures;
};

// Six 480 × 600 slices, each showing a phantom of its slice's expected volume.
Scan& OneScan() {
    static Scan scan = [] {
        Scan s;
        for (size_t i = 0; i < SliceTable().size(); ++i) {
            const uint32_t seed = 100 + static_cast<uint32_t>(i);
            s.slices.push_back(MakePhantomSlice(
                480, 600, 600, ShapeForVolume(SliceTable()[i].expectedVolume, 480, 600, seed), seed));
            s.pictures.emplace_back(s.slices.back().pixels.size());
        }
        return s;
    }();
    return scan;
}

double ProcessSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Processor time per iteration of every run of each subject, measured beside the library's own figures so
// that the ratios can be printed after all runs.
struct Sample {
    double seconds;
    benchmark::IterationCount iterations;
};
std::map<std::string, std::vector<Sample>>& Samples() {
    static std::map<std::string, std::vector<Sample>> samples;
    return samples;
}

// Every subject reports the same counters, which the CSV output needs; what differs goes into the label.
class Measured {
public:
    Measured(benchmark::State& state, const char* subject)
        : state_(state)
        , subject_(subject)
        , allocationsBefore_(allocations.load())
        , start_(ProcessSeconds()) {}
    Measured(const Measured&) = delete;
    Measured& operator=(const Measured&) = delete;
    ~Measured() {
        const double seconds = ProcessSeconds() - start_;
        // Read before the bookkeeping below, which allocates.
        const long allocated = allocations.load() - allocationsBefore_;
        if (state_.iterations() > 0) Samples()[subject_].push_back({seconds, state_.iterations()});
        state_.counters["allocations"] = static_cast<double>(allocated);
    }

private:
    benchmark::State& state_;
    std::string subject_;
    long allocationsBefore_;
    double start_;
};

void Analyse(benchmark::State& state, const char* subject, size_t first, size_t count) {
    Scan& scan = OneScan();
    std::vector<SliceResult> results(count);
    {
        const Measured measured(state, subject);
        for ([[maybe_unused]] auto _ : state) {
            for (size_t i = 0; i < count; ++i) {
                const size_t slice = first + i;
                const SliceSpec spec = SliceTable()[slice];
                SliceInput input = scan.slices[slice].input(spec.expectedVolume, spec.scaleFactor);
                results[i].picture = scan.pictures[slice].data();
                AnalyseSlice(input, results[i]);
                benchmark::DoNotOptimize(results[i]);
            }
            benchmark::ClobberMemory();
        }
    }
    state.SetLabel(PhantomAnalysisDetail::WideKernelActive() ? "wide" : "baseline");
}

void BM_OneSlice(benchmark::State& state) {
    Analyse(state, "one slice", 4, 1);
}
void BM_SixSlices(benchmark::State& state) {
    Analyse(state, "six slices", 0, 6);
}

void BM_SixSlicesBaseline(benchmark::State& state) {
    PhantomAnalysisDetail::SetKernelPath(KernelPath::Baseline);
    Analyse(state, "six slices baseline", 0, 6);
    PhantomAnalysisDetail::SetKernelPath(KernelPath::Best);
}

PhantomAnalysisDetail::BinaryPicture binary;

// The smoothing and threshold step of the analysis alone, on each slice's depth window.
void SmoothSixSlices(benchmark::State& state, const char* subject) {
    Scan& scan = OneScan();
    {
        const Measured measured(state, subject);
        for ([[maybe_unused]] auto _ : state) {
            for (const SyntheticSlice& slice : scan.slices) {
                const float threshold = PhantomAnalysisDetail::SmoothAndThreshold(
                    slice.pixels.data(), slice.stride, slice.height, slice.width, 128, 186, binary);
                benchmark::DoNotOptimize(threshold);
            }
            benchmark::ClobberMemory();
        }
    }
    state.SetLabel(PhantomAnalysisDetail::WideKernelActive() ? "wide" : "baseline");
}

void BM_SmoothAndThreshold(benchmark::State& state) {
    SmoothSixSlices(state, "smoothing and threshold");
}

void BM_SmoothAndThresholdBaseline(benchmark::State& state) {
    PhantomAnalysisDetail::SetKernelPath(KernelPath::Baseline);
    SmoothSixSlices(state, "smoothing and threshold baseline");
    PhantomAnalysisDetail::SetKernelPath(KernelPath::Best);
}

// The output vectors of eight lanes the smoothing computes over the six slices: rows 3 to rows − 5, columns 3
// to cols − 5.
int64_t SmoothedVectors() {
    int64_t vectors = 0;
    for (const SyntheticSlice& slice : OneScan().slices)
        vectors += int64_t{slice.height - 7} * ((slice.width - 7 + 7) / 8);
    return vectors;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KPW_FLOOR_SUBJECTS 1
using Vec8 = float __attribute__((vector_size(32)));

// Keeps a value in a register and makes the compiler take it as changed: nothing can be hoisted or shared.
#define KPW_OPAQUE(v) __asm__("" : "+x"(v))
#define KPW_CONSUMED(v) __asm__ volatile("" ::"x"(v))

#pragma GCC push_options
#pragma GCC target("avx2")
// The arithmetic of the smoothing and nothing else, in registers: per output vector of eight lanes, 25
// multiplies of a pixel vector with a kernel value and the 24 adds that sum them in one chain. Four
// outputs at a time, and each output is a new chain, so the processor overlaps them as it can.
void MultiplyAddStream(int64_t vectors, const float* seed) {
    Vec8 k0 = Vec8{} + seed[0], k1 = Vec8{} + seed[1], k2 = Vec8{} + seed[2];
    Vec8 k3 = Vec8{} + seed[3], k4 = Vec8{} + seed[4], k5 = Vec8{} + seed[5];
    Vec8 p0 = Vec8{} + seed[6], p1 = Vec8{} + seed[7], p2 = Vec8{} + seed[8], p3 = Vec8{} + seed[9];
    KPW_OPAQUE(k0);
    KPW_OPAQUE(k1);
    KPW_OPAQUE(k2);
    KPW_OPAQUE(k3);
    KPW_OPAQUE(k4);
    KPW_OPAQUE(k5);
    constexpr int Index[25] = {0, 1, 2, 1, 0, 1, 3, 4, 3, 1, 2, 4, 5, 4, 2, 1, 3, 4, 3, 1, 0, 1, 2, 1, 0};
    const auto weight = [&](int v) {
        switch (v) {
        case 0:
            return k0;
        case 1:
            return k1;
        case 2:
            return k2;
        case 3:
            return k3;
        case 4:
            return k4;
        default:
            return k5;
        }
    };
    const auto output = [&](Vec8& p) {
        KPW_OPAQUE(p);
        Vec8 sum = k0 * p;
#pragma GCC unroll 24
        for (int i = 1; i < 25; ++i) {
            // A new pixel for every product, as the smoothing has: nothing is shared or hoisted.
            KPW_OPAQUE(p);
            sum = sum + weight(Index[i]) * p;
        }
        KPW_CONSUMED(sum);
    };
    for (int64_t n = 0; n < vectors; n += 4) {
        output(p0);
        output(p1);
        output(p2);
        output(p3);
    }
}

// The floor of the smoothing itself: its 24 adds per output vector, which no regrouping may shorten, on
// values already in registers.
void TwentyFourAdds(int64_t vectors, const float* seed) {
    Vec8 x0 = Vec8{} + seed[0], x1 = Vec8{} + seed[1], x2 = Vec8{} + seed[2];
    // Four different chains: the compiler would compute two equal ones once.
    const auto output = [&](const Vec8& first, const Vec8& a, const Vec8& b, const Vec8& c) {
        Vec8 sum = first;
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            sum = sum + a;
            sum = sum + b;
            sum = sum + c;
        }
        KPW_CONSUMED(sum);
    };
    for (int64_t n = 0; n < vectors; n += 4) {
        KPW_OPAQUE(x0);
        KPW_OPAQUE(x1);
        KPW_OPAQUE(x2);
        output(x0, x1, x2, x0);
        output(x1, x2, x0, x1);
        output(x2, x0, x1, x2);
        output(x1, x1, x0, x2);
    }
}
#pragma GCC pop_options

constexpr float FloorSeed[10] = {0.0069f, 0.0208f, 0.0278f, 0.0625f, 0.0833f,
                                 0.1111f, 17.0f,   90.0f,   200.0f,  3.0f};

void BM_FloorMultiplyAddStream(benchmark::State& state) {
    const int64_t vectors = SmoothedVectors();
    {
        const Measured measured(state, "floor: 25 multiplies and 24 adds");
        for ([[maybe_unused]] auto _ : state)
            MultiplyAddStream(vectors, FloorSeed);
    }
    state.SetLabel("registers, AVX2");
}

void BM_FloorTwentyFourAdds(benchmark::State& state) {
    const int64_t vectors = SmoothedVectors();
    {
        const Measured measured(state, "floor: 24 adds");
        for ([[maybe_unused]] auto _ : state)
            TwentyFourAdds(vectors, FloorSeed);
    }
    state.SetLabel("registers, AVX2");
}

#if defined(KPW_SMOOTHING_BESIDE)
// This tree's smoothing and threshold of the six slices, the other tree's and the 24-add floor, one after
// the other in rounds; each round gives its ratios, so that a change of load between rounds cancels out. The
// rounds go through all six orders, so that each subject comes after each other one (and finds the caches as
// that one left them) equally often. Kept over all repetitions and printed at the end. Argument 0: both on
// the best path; 1: both on the baseline path.
struct BesideRatios {
    std::vector<double> thisToBeside, besideToFloor, thisToFloor;
};
std::array<BesideRatios, 2>& Beside() {
    static std::array<BesideRatios, 2> ratios;
    return ratios;
}

void BM_SmoothingBeside(benchmark::State& state) {
    constexpr int Rounds = 300;
    Scan& scan = OneScan();
    const int64_t vectors = SmoothedVectors();
    const bool baseline = state.range(0) == 1;
    PhantomAnalysisDetail::SetKernelPath(baseline ? KernelPath::Baseline : KernelPath::Best);
    UseBaselineBeside(baseline);
    BesideRatios& ratios = Beside()[baseline ? 1 : 0];
    for (std::vector<double>* list : {&ratios.thisToBeside, &ratios.besideToFloor, &ratios.thisToFloor})
        list->reserve(list->size() + Rounds);
    const long allocationsBefore = allocations.load();
    const auto smooth = [&scan](bool beside) {
        for (const SyntheticSlice& slice : scan.slices) {
            const float threshold =
                beside ? SmoothAndThresholdBeside(slice.pixels.data(), slice.stride, slice.height,
                                                  slice.width, 128, 186)
                       : PhantomAnalysisDetail::SmoothAndThreshold(
                             slice.pixels.data(), slice.stride, slice.height, slice.width, 128, 186, binary);
            benchmark::DoNotOptimize(threshold);
        }
        benchmark::ClobberMemory();
    };
    for ([[maybe_unused]] auto _ : state) {
        for (int round = 0; round < Rounds; ++round) {
            constexpr std::array<std::array<int, 3>, 6> Orders = {
                {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {0, 2, 1}, {1, 2, 0}}};
            std::array<double, 3> seconds{};
            for (const int subject : Orders[static_cast<size_t>(round % 6)]) {
                const double start = ProcessSeconds();
                if (subject == 2)
                    TwentyFourAdds(vectors, FloorSeed);
                else
                    smooth(subject == 1);
                seconds[subject] = ProcessSeconds() - start;
            }
            ratios.thisToBeside.push_back(seconds[0] / seconds[1]);
            ratios.besideToFloor.push_back(seconds[1] / seconds[2]);
            ratios.thisToFloor.push_back(seconds[0] / seconds[2]);
        }
    }
    state.counters["allocations"] = static_cast<double>(allocations.load() - allocationsBefore);
    state.SetLabel(PhantomAnalysisDetail::WideKernelActive() ? "wide" : "baseline");
    PhantomAnalysisDetail::SetKernelPath(KernelPath::Best);
    UseBaselineBeside(false);
}

void PrintBesideRatios() {
    const auto at = [](std::vector<double>& list, double share) {
        std::sort(list.begin(), list.end());
        return list[static_cast<size_t>(share * static_cast<double>(list.size() - 1))];
    };
    const auto line = [&at](const char* what, std::vector<double>& list) {
        std::fprintf(stderr, "  %-44s %5.3f  %5.3f\n", what, at(list, 0.5), at(list, 0.1));
    };
    for (size_t path = 0; path < 2; ++path) {
        BesideRatios& ratios = Beside()[path];
        if (ratios.thisToFloor.empty()) continue;
        std::fprintf(stderr,
                     "\nThis tree's smoothing beside that of %s, %s path, %zu rounds (median, tenth "
                     "percentile):\n",
                     KPW_SMOOTHING_BESIDE, path == 0 ? "best" : "baseline", ratios.thisToFloor.size());
        line("this / beside", ratios.thisToBeside);
        line("beside / 24-add floor", ratios.besideToFloor);
        line("this / 24-add floor", ratios.thisToFloor);
    }
}
#endif
#endif

#if defined(KPW_WITH_OPENCV)
// The smoothing step as an image-processing engineer would write it: filter2D of the same 7 × 7 kernel
// (outer ring 0) over the same slices, into pictures made before the timed loop. From bytes to bytes, the
// library's own depth, its vector code runs; into floats, as the analysis compares them, it does not.
void OpenCvFilter2D(benchmark::State& state, const char* subject, int depth) {
    Scan& scan = OneScan();
    const float inner[5][5] = {{0.0069f, 0.0208f, 0.0278f, 0.0208f, 0.0069f},
                               {0.0208f, 0.0625f, 0.0833f, 0.0625f, 0.0208f},
                               {0.0278f, 0.0833f, 0.1111f, 0.0833f, 0.0278f},
                               {0.0208f, 0.0625f, 0.0833f, 0.0625f, 0.0208f},
                               {0.0069f, 0.0208f, 0.0278f, 0.0208f, 0.0069f}};
    cv::Mat kernel = cv::Mat::zeros(7, 7, CV_32F);
    for (int k = 0; k < 5; ++k)
        for (int l = 0; l < 5; ++l)
            kernel.at<float>(k + 1, l + 1) = inner[k][l];
    std::vector<cv::Mat> sources;
    std::vector<cv::Mat> smoothed;
    for (SyntheticSlice& slice : scan.slices) {
        sources.emplace_back(slice.height, slice.width, CV_8U, slice.pixels.data(),
                             static_cast<size_t>(slice.stride));
        smoothed.emplace_back(slice.height, slice.width, depth);
    }
    cv::setNumThreads(1);
    {
        const Measured measured(state, subject);
        for ([[maybe_unused]] auto _ : state) {
            for (size_t i = 0; i < sources.size(); ++i)
                cv::filter2D(sources[i], smoothed[i], depth, kernel, cv::Point(-1, -1), 0,
                             cv::BORDER_REPLICATE);
            benchmark::ClobberMemory();
        }
    }
    state.SetLabel("OpenCV " CV_VERSION);
}

void BM_OpenCvFilter2D(benchmark::State& state) {
    OpenCvFilter2D(state, "OpenCV filter2D", CV_8U);
}
void BM_OpenCvFilter2DToFloats(benchmark::State& state) {
    OpenCvFilter2D(state, "OpenCV filter2D to floats", CV_32F);
}
#endif

// The 24 frames of one scan in the frame store: each slice's four frames show that slice's phantom, stored
// bottom-up as the probe library delivers them.
void StoreOneScan() {
    const Scan& scan = OneScan();
    ScanFrames::ClearSlots();
    std::vector<uint8_t> frame(ScanFrames::SlotBytes);
    for (int f = 1; f <= ScanFrames::FrameCount; ++f) {
        const SyntheticSlice& slice = scan.slices[size_t((f - 1) / 4)];
        for (int32_t r = 0; r < slice.height; ++r)
            std::copy_n(slice.pixels.begin() + std::ptrdiff_t(r) * slice.stride, slice.width,
                        frame.begin() + std::ptrdiff_t(slice.height - 1 - r) * slice.width);
        const CoreDibDescription dib{slice.width, slice.height, slice.width, 8, frame.data()};
        ScanFrames::StoreFrame(f, dib);
    }
}

void BM_EndOfScanPipeline(benchmark::State& state) {
    StoreOneScan();
    ScanOutcome outcome;
    {
        const Measured measured(state, "end of scan");
        for ([[maybe_unused]] auto _ : state) {
            outcome = EvaluateScan(ScanFrames::FrameStore);
            benchmark::DoNotOptimize(outcome);
            benchmark::ClobberMemory();
        }
    }
    int slicesPassed = 0;
    for (const SliceResult& slice : outcome.slices)
        slicesPassed += slice.passed ? 1 : 0;
    state.SetLabel(std::string(outcome.complete ? "complete" : "incomplete") + ", " +
                   std::to_string(slicesPassed) + " slices passed, " +
                   (outcome.passed() ? "passed" : "failed"));
}

double Median(const std::string& subject) {
    const auto found = Samples().find(subject);
    if (found == Samples().end() || found->second.empty()) return 0.0;
    // Only the timed runs: the library's first calls, which find the number of iterations, are shorter.
    benchmark::IterationCount most = 0;
    for (const Sample& sample : found->second)
        most = std::max(most, sample.iterations);
    std::vector<double> perIteration;
    for (const Sample& sample : found->second)
        if (2 * sample.iterations >= most)
            perIteration.push_back(sample.seconds / static_cast<double>(sample.iterations));
    std::sort(perIteration.begin(), perIteration.end());
    return perIteration[perIteration.size() / 2];
}

// On the error stream, so that the CSV and JSON output stay as the library writes them.
void PrintRatios() {
    std::fprintf(stderr, "\nMedians of processor time per round (all six slices):\n");
    for (const auto& [subject, samples] : Samples())
        std::fprintf(stderr, "  %-36s %8.3f ms\n", subject.c_str(), 1e3 * Median(subject));
    const auto ratio = [](const char* what, const std::string& a, const std::string& b, const char* target) {
        const double x = Median(a);
        const double y = Median(b);
        if (x > 0.0 && y > 0.0) std::fprintf(stderr, "  %-62s %5.2f  %s\n", what, x / y, target);
    };
    std::fprintf(stderr, "Ratios:\n");
    ratio("wide smoothing and threshold / 24-add floor", "smoothing and threshold", "floor: 24 adds",
          "(target at most 1.3)");
    ratio("wide six-slice analysis / OpenCV filter2D", "six slices", "OpenCV filter2D",
          "(target at most 0.55)");
    ratio("baseline six-slice analysis / OpenCV filter2D", "six slices baseline", "OpenCV filter2D",
          "(target at most 1.1)");
    ratio("wide smoothing and threshold / OpenCV filter2D", "smoothing and threshold", "OpenCV filter2D", "");
    ratio("wide six-slice analysis / OpenCV filter2D to floats", "six slices", "OpenCV filter2D to floats",
          "");
    ratio("baseline six-slice analysis / OpenCV filter2D to floats", "six slices baseline",
          "OpenCV filter2D to floats", "");
    ratio("baseline smoothing and threshold / OpenCV filter2D", "smoothing and threshold baseline",
          "OpenCV filter2D", "");
    ratio("25-multiply 24-add stream / 24-add floor", "floor: 25 multiplies and 24 adds", "floor: 24 adds",
          "");
    ratio("wide six-slice analysis / wide smoothing and threshold", "six slices", "smoothing and threshold",
          "");
    ratio("baseline / wide six-slice analysis", "six slices baseline", "six slices", "");
}

} // namespace

// Out of line, so that the compiler does not pair the malloc and free seen through them with new and delete.
// The counting operator new cannot allocate with new itself.
// NOLINTBEGIN(cppcoreguidelines-no-malloc)
[[gnu::noinline]] void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
// NOLINTEND(cppcoreguidelines-no-malloc)

BENCHMARK(BM_OneSlice)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(BM_SixSlices)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(BM_SixSlicesBaseline)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(BM_SmoothAndThreshold)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(BM_SmoothAndThresholdBaseline)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
#if defined(KPW_FLOOR_SUBJECTS)
BENCHMARK(BM_FloorMultiplyAddStream)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(BM_FloorTwentyFourAdds)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
#if defined(KPW_SMOOTHING_BESIDE)
BENCHMARK(BM_SmoothingBeside)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);
#endif
#endif
#if defined(KPW_WITH_OPENCV)
BENCHMARK(BM_OpenCvFilter2D)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenCvFilter2DToFloats)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
#endif
BENCHMARK(BM_EndOfScanPipeline)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);

// Interleaved by default: every repetition runs each subject once, in a new random order, so that a change
// of load on a shared machine falls on all of them alike. Flags given on the command line come later and win.
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string repetitions = "--benchmark_repetitions=9";
    std::string minTime = "--benchmark_min_time=0.2";
    args.insert(args.begin() + 1, {interleave.data(), repetitions.data(), minTime.data()});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
#if defined(KPW_SMOOTHING_BESIDE) && defined(KPW_FLOOR_SUBJECTS)
    PrintBesideRatios();
#endif
    return 0;
}
