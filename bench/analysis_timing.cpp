// The six-slice analysis on each code path, timed without Google Benchmark, so that the 32-bit Windows
// edition (under Wine on a Linux host) can be set beside the Linux one on the same machine. The two paths and
// the smoothing alone run interleaved, round after round; the medians are printed.
// Run: build/bench/analysis_timing   or, for the Windows edition: wine build-win32/bench/analysis_timing.exe

#include "calibration/PhantomAnalysis.h"
#include "calibration/PhantomAnalysisDetail.h"
#include "tests/calibration/SyntheticSlices.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace PhantomAnalysisDetail;

namespace {

constexpr int Rounds = 41;
constexpr int RepeatsPerRound = 20;

BinaryPicture binary;

struct Scan {
    std::vector<SyntheticSlice> slices;
    std::vector<std::vector<uint8_t>> pictures;
};

Scan MakeScan() {
    Scan s;
    for (size_t i = 0; i < SliceTable().size(); ++i) {
        const uint32_t seed = 100 + static_cast<uint32_t>(i);
        s.slices.push_back(MakePhantomSlice(
            480, 600, 600, ShapeForVolume(SliceTable()[i].expectedVolume, 480, 600, seed), seed));
        s.pictures.emplace_back(s.slices.back().pixels.size());
    }
    return s;
}

int analysedChecksum = 0;

void AnalyseSix(Scan& scan) {
    for (size_t i = 0; i < scan.slices.size(); ++i) {
        const SliceSpec spec = SliceTable()[i];
        const SliceInput input = scan.slices[i].input(spec.expectedVolume, spec.scaleFactor);
        SliceResult result{};
        result.picture = scan.pictures[i].data();
        AnalyseSlice(input, result);
        analysedChecksum += result.reportedVolume;
    }
}

void SmoothSix(Scan& scan) {
    for (const SyntheticSlice& slice : scan.slices) {
        const float threshold = SmoothAndThreshold(slice.pixels.data(), slice.stride, slice.height,
                                                   slice.width, 128, 186, binary);
        analysedChecksum += threshold > 0.0f ? 1 : 0;
    }
}

// Milliseconds for one call of `work`, averaged over a round.
template <class Work> double TimeRound(Work work) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < RepeatsPerRound; ++i)
        work();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / RepeatsPerRound;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main() {
    Scan scan = MakeScan();
    SetKernelPath(KernelPath::Best);
    const bool wide = WideKernelActive();
    std::vector<double> wideAnalysis, baselineAnalysis, wideSmoothing, baselineSmoothing;
    for (int round = 0; round < Rounds; ++round) {
        SetKernelPath(KernelPath::Best);
        wideAnalysis.push_back(TimeRound([&] { AnalyseSix(scan); }));
        wideSmoothing.push_back(TimeRound([&] { SmoothSix(scan); }));
        SetKernelPath(KernelPath::Baseline);
        baselineAnalysis.push_back(TimeRound([&] { AnalyseSix(scan); }));
        baselineSmoothing.push_back(TimeRound([&] { SmoothSix(scan); }));
    }
    SetKernelPath(KernelPath::Best);
    std::printf("%s edition, %s code chosen; medians of %d rounds (six 480 x 600 slices):\n",
                sizeof(void*) == 8 ? "64-bit" : "32-bit", wide ? "AVX2" : "baseline", Rounds);
    std::printf("  six-slice analysis, best path      %8.3f ms\n", Median(wideAnalysis));
    std::printf("  six-slice analysis, baseline path  %8.3f ms\n", Median(baselineAnalysis));
    std::printf("  smoothing and threshold, best      %8.3f ms\n", Median(wideSmoothing));
    std::printf("  smoothing and threshold, baseline  %8.3f ms\n", Median(baselineSmoothing));
    // Keeps the work from being optimised away.
    return analysedChecksum == 0 ? 1 : 0;
}
