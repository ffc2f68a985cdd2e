// Boundary trace. The boundary kernel's weights (4 in the centre, then rings of 3, 2 and 1) and the binary
// values are small integers, so its response is an exact integer whatever the order of summation; it is
// computed as the sum of the 7 × 7, 5 × 5, 3 × 3 and 1 × 1 box sums around the point. With binary values of
// at most 2 a response is at most 168, so all the rows of a column are summed at once in byte lanes.

#include "calibration/PhantomAnalysisDetail.h"

#include <cstdlib>
#include <cstring>

namespace PhantomAnalysisDetail {

namespace {

constexpr int32_t TraceThreshold = 24;
constexpr int32_t LargestRowJump = 5;
constexpr int32_t MissesAllowed = 20;
constexpr uint8_t BoundaryMarker = 2;

struct Marker {
    int32_t row;
    int32_t col;
};

// Each traced column adds at most one marker; a trace never visits more columns than these.
constexpr int32_t MaxTraceColumns = BinaryPicture::Pitch;
Marker markers[MaxTraceColumns];

// The depth window (at most 64 rows for pictures of up to 512 rows) of one column in byte lanes, lane i for
// row rowStart + i; the lanes past the window are never read as responses.
constexpr int32_t BandRows = 64;
using Lanes = uint8_t __attribute__((vector_size(BandRows)));

// The window's columns, gathered as the trace reaches them; index col + Margin.
alignas(64) uint8_t band[BinaryPicture::Pitch][BandRows];

// Box sums of one column over 3, 5 and 7 columns (index 1 to 3), with room to be read shifted by 3 rows.
constexpr int32_t Shift = 8;
alignas(64) uint8_t boxSums[4][Shift + BandRows + Shift];

void Gather(const BinaryPicture& binary, int32_t rowStart, int32_t rows, int32_t col) {
    uint8_t* target = band[col + BinaryPicture::Margin];
    // Beyond the used columns lie another slice's pixels or the caller's bytes: they read as 0.
    if (col < 0 || col >= binary.cols) {
        std::memset(target, 0, static_cast<size_t>(rows));
        return;
    }
    for (int32_t i = 0; i < rows; ++i)
        target[i] = binary.at(rowStart + i, col);
}

// Vectors go through memory, never through a function's return value, whose layout depends on the target.
void Load(Lanes& v, const uint8_t* p) {
    std::memcpy(&v, p, sizeof v);
}

// responses[i] = the boundary response at row rowStart + i of column col.
void Responses(int32_t col, uint8_t* responses) {
    const auto column = [](int32_t c) { return band[c + BinaryPicture::Margin]; };
    Lanes w1, w3, w5, w7, left, right;
    Load(w1, column(col));
    Load(left, column(col - 1));
    Load(right, column(col + 1));
    w3 = w1 + left + right;
    Load(left, column(col - 2));
    Load(right, column(col + 2));
    w5 = w3 + left + right;
    Load(left, column(col - 3));
    Load(right, column(col + 3));
    w7 = w5 + left + right;
    std::memcpy(boxSums[1] + Shift, &w3, sizeof w3);
    std::memcpy(boxSums[2] + Shift, &w5, sizeof w5);
    std::memcpy(boxSums[3] + Shift, &w7, sizeof w7);
    Lanes sum = w1;
    Lanes shifted;
    for (int32_t d = -1; d <= 1; ++d) {
        Load(shifted, boxSums[1] + Shift + d);
        sum += shifted;
    }
    for (int32_t d = -2; d <= 2; ++d) {
        Load(shifted, boxSums[2] + Shift + d);
        sum += shifted;
    }
    for (int32_t d = -3; d <= 3; ++d) {
        Load(shifted, boxSums[3] + Shift + d);
        sum += shifted;
    }
    std::memcpy(responses, &sum, sizeof sum);
}

} // namespace

TraceResult TraceEdge(int32_t direction, BinaryPicture& binary, int32_t rowStart, int32_t rowEnd,
                      int32_t span) {
    const int32_t centre = binary.cols / 2;
    const int32_t target = direction < 0 ? centre - span : centre + span;
    int32_t halfWidth = 0;
    int32_t misses = 0;
    int32_t previousRow = 0;
    int32_t lastRow = (rowStart + rowEnd) / 2;

    const bool rightwards = centre < target;
    const int32_t step = rightwards ? 1 : -1;
    const int32_t lastCol = rightwards ? target + 3 : target - 3;
    const int32_t r0 = rowStart + 3;
    const int32_t r1 = rowEnd - 3;

    // The analysis only asks for traces that stay inside the picture's margins; anything else finds nothing.
    const int32_t leftmost = (rightwards ? centre : lastCol) - 3;
    const int32_t rightmost = (rightwards ? lastCol : centre) + 3;
    if (leftmost < -BinaryPicture::Margin || rightmost >= BinaryPicture::Pitch - BinaryPicture::Margin ||
        rowStart < 0 || rowEnd >= binary.rows || rowEnd >= MaxRows ||
        rightmost - leftmost > MaxTraceColumns || rowEnd - rowStart + 1 > BandRows)
        return {halfWidth, lastRow};

    const int32_t bandRows = rowEnd - rowStart + 1;
    for (int32_t c = centre - 3; c <= centre + 3; ++c)
        Gather(binary, rowStart, bandRows, c);
    int32_t markerCount = 0;
    alignas(64) uint8_t responses[BandRows];
    for (int32_t col = centre; rightwards ? col <= lastCol : col >= lastCol; col += step) {
        if (col != centre) Gather(binary, rowStart, bandRows, col + 3 * step);
        Responses(col, responses);
        int32_t best = 0;
        int32_t bestRow = r0;
        int32_t bestCol = -1;
        for (int32_t r = r0; r <= r1; ++r) {
            const int32_t response = responses[r - rowStart];
            // Strictly greater: of equal responses the upper point is kept.
            if (response >= TraceThreshold && response > best) {
                best = response;
                bestRow = r;
                lastRow = r;
                halfWidth = std::abs(col - centre);
                bestCol = col;
            }
        }
        // A jump ends the trace; the column's point still counts for the width but is not marked.
        if (previousRow != 0 && std::abs(previousRow - bestRow) > LargestRowJump) break;
        previousRow = bestRow;
        if (bestCol > 0) {
            markers[markerCount++] = {bestRow, bestCol};
        } else if (++misses > MissesAllowed) {
            break;
        }
    }

    for (int32_t i = 0; i < markerCount; ++i) {
        // A point past the last column counts for the width but has no pixel to mark.
        if (markers[i].col >= binary.cols) continue;
        for (int32_t dr = -1; dr <= 1; ++dr)
            binary.at(markers[i].row + dr, markers[i].col) = BoundaryMarker;
    }
    return {halfWidth, lastRow};
}

} // namespace PhantomAnalysisDetail
