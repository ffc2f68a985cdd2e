// Times the slice analysis on realistic phantom slices and checks that the timed loop allocates nothing.

#include "calibration/PhantomAnalysis.h"
#include "calibration/PhantomAnalysisDetail.h"
#include "tests/calibration/SyntheticSlices.h"

#include <atomic>
#include <benchmark/benchmark.h>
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
const Scan& OneScan() {
    static const Scan scan = [] {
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
    const Scan& scan = OneScan();
    std::vector<SliceResult> results(count);
    long before = allocations.load();
    for (auto _ : state) {
        for (size_t i = 0; i < count; ++i) {
            const size_t slice = first + i;
            const SliceSpec spec = SliceTable()[slice];
            SliceInput input = scan.slices[slice].Input(spec.expectedVolume, spec.scaleFactor);
            results[i].picture = const_cast<uint8_t*>(scan.pictures[slice].data());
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

} // namespace

// Out of line, so that the compiler does not pair the malloc and free seen through them with new and delete.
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

BENCHMARK(BM_OneSlice)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_SixSlices)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_SixSlicesBaseline)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
