// The smoothing and threshold of another tree, for bench_analysis to time beside this tree's in one process
// (configured with -DKPW_SMOOTHING_BESIDE=<that tree>, as scripts/smoothing-beside.sh does). That tree comes
// first on the quoted include path of this file only, and its code goes into a namespace of its own.

#define PhantomAnalysisDetail SmoothingBeside
#include "calibration/PhantomSmoothing.cpp" // NOLINT(bugprone-suspicious-include)
#undef PhantomAnalysisDetail

float SmoothAndThresholdBeside(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols,
                               int32_t rowStart, int32_t rowEnd) {
    static SmoothingBeside::BinaryPicture binary;
    return SmoothingBeside::SmoothAndThreshold(pixels, stride, rows, cols, rowStart, rowEnd, binary);
}

void UseBaselineBeside(bool baseline) {
    SmoothingBeside::SetKernelPath(baseline ? SmoothingBeside::KernelPath::Baseline
                                            : SmoothingBeside::KernelPath::Best);
}
