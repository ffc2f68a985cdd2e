/*
 * Measures a bright shape in one slice with plain loops over float matrices that all have room for
 * 512 × 768 elements. Analyse smooths the pixels, takes a threshold from the centre column, makes
 * a 0/1 picture, traces the shape's upper boundary left and then right of the centre, and turns
 * the two half-widths into a volume, which it judges and reports. The matrices are shared at file
 * scope, so each Analyse overwrites the last one's, two calls must not overlap, and Smoothed and
 * BinaryBeforeTrace read what the latest call left.
 */
#include "tests/calibration/PhantomReference.h"

#include <cmath>
#include <cstdlib>

namespace reference {

namespace {

// Rows are 768 elements apart whatever cols is, so a narrow picture has spare elements to the
// right of each row.
struct FloatMatrix {
    int32_t rows;
    int32_t cols;
    float data[512 * 768];
};

FloatMatrix smoothed, binary, smoothScratch, traceScratch, airScratch, binaryBeforeTrace;

// Clears the whole store, not just rows × cols: a trace can read past the last column and must not
// find a wider earlier picture there.
void Create(FloatMatrix& m, int32_t rows, int32_t cols) {
    for (float& value : m.data)
        value = 0.0f;
    m.rows = rows;
    m.cols = cols;
}

float& At(FloatMatrix& m, int32_t r, int32_t c) {
    return m.data[r * 768 + c];
}

void Copy(FloatMatrix& to, const FloatMatrix& from) {
    to = from;
}

// The outer ring is zero, so only the inner 5 × 5 weights count. They add up to 0.9995, so a flat
// area of 255 smooths to about 254.87.
const float K1[7][7] = {
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.0f, 0.0069f, 0.0208f, 0.0278f, 0.0208f, 0.0069f, 0.0f},
    {0.0f, 0.0208f, 0.0625f, 0.0833f, 0.0625f, 0.0208f, 0.0f},
    {0.0f, 0.0278f, 0.0833f, 0.1111f, 0.0833f, 0.0278f, 0.0f},
    {0.0f, 0.0208f, 0.0625f, 0.0833f, 0.0625f, 0.0208f, 0.0f},
    {0.0f, 0.0069f, 0.0208f, 0.0278f, 0.0208f, 0.0069f, 0.0f},
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
};

// Weights fall from 4 at the centre to 1 at the rim and add up to 84, the response of a 7 × 7 area
// filled with ones.
const float K2[7][7] = {
    {1, 1, 1, 1, 1, 1, 1}, {1, 2, 2, 2, 2, 2, 1}, {1, 2, 3, 3, 3, 2, 1}, {1, 2, 3, 4, 3, 2, 1},
    {1, 2, 3, 3, 3, 2, 1}, {1, 2, 2, 2, 2, 2, 1}, {1, 1, 1, 1, 1, 1, 1},
};

int32_t Truncate(float x) {
    return static_cast<int32_t>(x);
}
// Half up, as the analysis rounds; the values it rounds are never negative.
int32_t Round(float x) {
    return static_cast<int32_t>(x + 0.5f); // NOLINT(bugprone-incorrect-roundings)
}

struct Trace {
    int32_t halfWidth;
    int32_t lastRow;
};

// Walks from the centre column to one side and takes in each column the row with the strongest K2
// response. It returns the distance and row of the last column that had a point, and marks the
// points in b with 2.
Trace TraceEdge(int32_t direction, FloatMatrix& b, int32_t rowStart, int32_t rowEnd, int32_t span) {
    const int32_t centre = b.cols / 2;
    const int32_t target = direction == -1 ? centre - span : centre + span;
    int32_t halfWidth = 0;
    int32_t misses = 0;
    int32_t previousRow = 0;
    // The middle row stands when no column has a point, for example (128 + 186) / 2 = 157.
    int32_t lastRow = (rowStart + rowEnd) / 2;
    // Responses are read from this copy, so the markers written to b do not strengthen the columns
    // that follow.
    Copy(traceScratch, b);
    FloatMatrix& u = traceScratch;
    // Keeps the 7-row kernel inside the window: rows 128 to 186 are searched from 131 to 183.
    const int32_t r0 = rowStart + 3;
    const int32_t r1 = rowEnd - 3;

    // Returns false when the trace stops at this column.
    const auto column = [&](int32_t col) {
        float best = 0.0f;
        int32_t bestRow = r0;
        int32_t bestCol = -1;
        for (int32_t r = r0; r <= r1; ++r) {
            float response = 0.0f;
            for (int32_t dr = -3; dr <= 3; ++dr)
                for (int32_t dc = -3; dc <= 3; ++dc)
                    // The analyzer loses the copied matrix's contents and takes it for uninitialised.
                    // NOLINTNEXTLINE(clang-analyzer-core.NullDereference)
                    response = response + u.data[(r + dr) * 768 + (col + dc)] * K2[dr + 3][dc + 3];
            // The strict comparison keeps the upper row when two respond equally. Half-width and
            // row are recorded here, so a column that then ends the trace as a jump still counts
            // in the result.
            if (response >= 24.0f && response > best) {
                best = response;
                bestRow = r;
                lastRow = r;
                halfWidth = std::abs(col - centre);
                bestCol = col;
            }
        }
        // Zero means no column came before. A column without a point stands at r0, so with r0 =
        // 131 a miss after a point on row 153 is a jump of 22 and stops the trace.
        if (previousRow != 0 && std::abs(previousRow - bestRow) > 5) return false;
        previousRow = bestRow;
        // A point in column 0 or left of it gets no marker and counts as a miss, though its
        // half-width is kept.
        if (bestCol > 0) {
            At(b, bestRow - 1, bestCol) = 2.0f;
            At(b, bestRow, bestCol) = 2.0f;
            At(b, bestRow + 1, bestCol) = 2.0f;
        } else {
            // Misses add up over the whole trace and are not reset by a point; the 21st one ends
            // it.
            misses = misses + 1;
            if (misses > 20) return false;
        }
        return true;
    };

    if (centre < target) {
        for (int32_t col = centre; col <= target + 3; ++col)
            if (!column(col)) break;
    } else {
        for (int32_t col = centre; col >= target - 3; --col)
            if (!column(col)) break;
    }
    return {halfWidth, lastRow};
}

} // namespace

// Adds 0.5 and takes the floor, so radius 2 gives 33.51 + 0.5 and then 34. The constants are
// multiplied as floats and the sum is narrowed to float before the floor; either step can decide a
// value close to a half.
int32_t SphereVolume(float r) {
    const long double sum = static_cast<long double>(std::pow(static_cast<double>(r), 3.0)) *
                                static_cast<long double>(1.3333334f * 3.1415927f) +
                            0.5L;
    const float stored = static_cast<float>(sum);
    return static_cast<int32_t>(std::floor(stored));
}

float Smoothed(int32_t r, int32_t c) {
    return At(smoothed, r, c);
}

float BinaryBeforeTrace(int32_t r, int32_t c) {
    return At(binaryBeforeTrace, r, c);
}

Outcome Analyse(const SliceInput& input, uint8_t* picture) {
    Outcome out{};
    // Centimetres per pixel. At 480 rows it is about 0.0342, which gives span 216 and rows 128,
    // 157 and 186.
    const float P = 16.43f / static_cast<float>(input.height);
    const int32_t span = Round(7.4f / P);
    const int32_t rowStart = Truncate(4.4f / P);
    const int32_t rowEnd = Truncate(6.4f / P);
    const int32_t rowMid = Truncate(5.4f / P);

    FloatMatrix& S = smoothed;
    Create(S, input.height, input.width);
    for (int32_t r = 0; r < S.rows; ++r)
        for (int32_t c = 0; c < S.cols; ++c)
            At(S, r, c) = static_cast<float>(input.pixels[r * input.stride + c]);

    // The sums must read unsmoothed neighbours, so they come from a copy while S is overwritten.
    Copy(smoothScratch, S);
    FloatMatrix& T = smoothScratch;
    // Writes rows 3 to rows − 5, and columns likewise. The border of 3 at the top and left and 4
    // at the bottom and right keeps its pixel values.
    for (int32_t i = 0; i < S.rows - 7; ++i) {
        for (int32_t j = 0; j < S.cols - 7; ++j) {
            float sum = 0.0f;
            for (int32_t k = 0; k <= 6; ++k)
                for (int32_t l = 0; l <= 6; ++l)
                    sum = sum + K1[k][l] * At(T, i + k, j + l);
            At(S, i + 3, j + 3) = sum;
        }
    }

    float sum = 0.0f;
    for (int32_t r = rowStart; r <= rowEnd - 1; ++r)
        sum = sum + At(S, r, S.cols / 2);
    const float theta = sum / static_cast<float>(rowEnd - rowStart + 1);
    out.threshold = theta;

    FloatMatrix& B = binary;
    Create(B, S.rows, S.cols);
    // A pixel equal to the threshold becomes 1, so an all-zero slice, with threshold 0, turns into
    // all ones.
    for (int32_t r = 0; r < B.rows; ++r)
        for (int32_t c = 0; c < B.cols; ++c)
            At(B, r, c) = At(S, r, c) >= theta ? 1.0f : 0.0f;
    Copy(binaryBeforeTrace, B);

    // The right trace copies B with the left trace's markers in it, and the 2s raise its responses
    // in the first columns from the centre. The order of the calls is part of the result.
    const Trace left = TraceEdge(-1, B, rowStart, rowEnd, span);
    const Trace right = TraceEdge(+1, B, rowStart, rowEnd, span);
    const int32_t C = left.halfWidth;
    const int32_t D = right.halfWidth;
    out.leftHalfWidth = C;
    out.rightHalfWidth = D;
    out.leftRow = left.lastRow;
    out.rightRow = right.lastRow;

    // Integer division drops a half pixel: 103 and 0 give 51.
    const int32_t half = (C + D) / 2;
    const float radius = static_cast<float>(half) * P;

    float tilt = 0.0f;
    // With nothing traced on either side the tilt stays 0 instead of dividing by zero.
    if (C + D != 0) {
        const float q =
            static_cast<float>(std::abs(left.lastRow - right.lastRow)) / static_cast<float>(C + D);
        tilt = static_cast<float>(std::atan(static_cast<double>(q)) * 57.295784f);
    }

    // The scale factor applies to volumes, so its cube root scales lengths.
    const float c3 = std::pow(input.scaleFactor, 0.33333334f);
    const float offCentre =
        std::fabs(static_cast<float>(C * 10) * P * c3 - static_cast<float>(D * 10) * P * c3);

    const int32_t measured = SphereVolume(radius);
    out.measured = measured;

    const float E = input.expectedVolume;
    const float F = input.scaleFactor;
    const float X = E / F;
    int32_t lower = 0;
    int32_t upper = 0;
    // The margin is 20 up to X = 200 and 10 % above: 200 gives 180 and 220, while 220 gives 198
    // and 242.
    if (0.1f * X > 20.0f) {
        lower = Round(0.9f * X);
        upper = Round(1.1f * X);
    } else {
        lower = Round(X - 20.0f);
        upper = Round(X + 20.0f);
    }
    // Multiplying back need not return E: 119.5 with F = 1.32 comes to 119.49999 and rounds to
    // 119. The limits are rounded before and after scaling, so 500 with 1.38 has 398.55, 399 and
    // then 551 as its upper limit.
    const int32_t expectedInt = Round(F * X);
    const int32_t lowerLimit = Round(static_cast<float>(lower) * F);
    const int32_t upperLimit = Round(static_cast<float>(upper) * F);
    out.limits = {expectedInt, lowerLimit, upperLimit};

    // The judging as mended: the measurement is what is judged and reported.
    int32_t bandLow = 0, bandHigh = -1;
    // From 1200 upwards no branch applies and the band stays 0 to −1, which holds no value, so the
    // limits alone decide.
    if (expectedInt < 45) {
        bandLow = 24, bandHigh = 200;
    } else if (expectedInt <= 69) {
        bandLow = 50, bandHigh = 330;
    } else if (expectedInt <= 119) {
        bandLow = 100, bandHigh = 500;
    } else if (expectedInt <= 269) {
        bandLow = 230, bandHigh = 900;
    } else if (expectedInt <= 519) {
        bandLow = 500, bandHigh = 1650;
    } else if (expectedInt <= 1199) {
        bandLow = 24, bandHigh = 2200;
    }
    const bool inLimits = lowerLimit <= measured && measured <= upperLimit;
    const bool inBand = bandLow <= measured && measured <= bandHigh;
    const int32_t judged = (inLimits || inBand) ? measured : 9000;

    // Counted after the traces, so a marker inside a window adds 2. The fixed windows need at
    // least 105 rows and 325 columns.
    Copy(airScratch, B);
    float air = 0.0f;
    for (int32_t c = 190; c <= 199; ++c)
        for (int32_t r = 100; r <= 104; ++r)
            air = air + At(airScratch, r, c);
    for (int32_t c = 315; c <= 324; ++c)
        for (int32_t r = 100; r <= 104; ++r)
            air = air + At(airScratch, r, c);
    out.air = air;

    // The band only decides which volume is reported; passing needs the limits. Any air replaces
    // the volume with 9999.
    out.result.passed = inLimits && air < 1.0f;
    out.result.picture = picture;
    out.result.reportedVolume = air == 0.0f ? judged : 9999;
    out.result.offCentreMm = offCentre;
    out.result.tiltDegrees = tilt;

    // Drawn last, because the lines and windows would otherwise change the air sum. All input has
    // been read by now, so picture may be the input buffer.
    if (picture != nullptr) {
        for (int32_t c = 0; c < B.cols; ++c) {
            At(B, rowEnd, c) = 128.0f;
            At(B, rowMid, c) = 128.0f;
            At(B, rowStart, c) = 128.0f;
        }
        for (int32_t r = 100; r <= 104; ++r) {
            for (int32_t c = 190; c <= 199; ++c)
                At(B, r, c) = 2.0f;
            for (int32_t c = 315; c <= 324; ++c)
                At(B, r, c) = 2.0f;
        }
        for (int32_t r = 0; r < B.rows; ++r)
            for (int32_t c = 0; c < B.cols; ++c)
                picture[r * input.stride + c] = static_cast<uint8_t>(Truncate(At(B, r, c)));
    }
    return out;
}

} // namespace reference
