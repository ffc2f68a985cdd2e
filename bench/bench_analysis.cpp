// Times the slice analysis on realistic phantom slices, and the whole end of a scan without any widget (six
// slices built from 24 stored frames, analysed and judged), and checks that the timed loops allocate nothing.

#include "calibration/PhantomAnalysis.h"
#include "calibration/PhantomAnalysisDetail.h"
#include "calibration/ScanFrames.h"
#include "calibration/ScanOutcome.h"
#include "tests/calibration/SyntheticSlices.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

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

void Analyse(benchmark::State& state, size_t first, size_t count) {
    Scan& scan = OneScan();
    std::vector<SliceResult> results(count);
    long before = allocations.load();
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
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
    state.counters["wide"] = PhantomAnalysisDetail::WideKernelActive() ? 1 : 0;
}

void BM_OneSlice(benchmark::State& state) {
    Analyse(state, 4, 1);
}
void BM_SixSlices(benchmark::State& state) {
    Analyse(state, 0, 6);
}

void BM_SixSlicesBaseline(benchmark::State& state) {
    PhantomAnalysisDetail::SetKernelPath(PhantomAnalysisDetail::KernelPath::Baseline);
    Analyse(state, 0, 6);
    PhantomAnalysisDetail::SetKernelPath(PhantomAnalysisDetail::KernelPath::Best);
}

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
    long before = allocations.load();
    for ([[maybe_unused]] auto _ : state) {
        outcome = EvaluateScan(ScanFrames::FrameStore);
        benchmark::DoNotOptimize(outcome);
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
    int slicesPassed = 0;
    for (const SliceResult& slice : outcome.slices)
        slicesPassed += slice.passed ? 1 : 0;
    state.counters["complete"] = outcome.complete ? 1 : 0;
    state.counters["slices_passed"] = slicesPassed;
    state.counters["passed"] = outcome.passed() ? 1 : 0;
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

BENCHMARK(BM_OneSlice)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_SixSlices)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_SixSlicesBaseline)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_EndOfScanPipeline)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
