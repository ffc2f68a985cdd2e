// Boundary trace. The boundary kernel's weights (4 in the centre, then rings of 3, 2 and 1) and the binary
// values are small integers, so its response is an exact integer whatever the order of summation; it is
// computed as the sum of the 7 × 7, 5 × 5, 3 × 3 and 1 × 1 box sums around the point.

#include "PhantomAnalysisDetail.h"

#include <cstdlib>

namespace PhantomAnalysisDetail {

namespace {

constexpr int32_t kTraceThreshold = 24;
constexpr int32_t kLargestRowJump = 5;
constexpr int32_t kMissesAllowed = 20;
constexpr uint8_t kBoundaryMarker = 2;

struct Marker {
    int32_t row;
    int32_t col;
};

// Each traced column adds at most one marker; a trace never visits more columns than these.
constexpr int32_t kMaxTraceColumns = BinaryPicture::kPitch;
Marker markers[kMaxTraceColumns];

// Horizontal box sums of one column's neighbourhood, per row.
struct RowSums {
    int32_t w7[kMaxRows];
    int32_t w5[kMaxRows];
    int32_t w3[kMaxRows];
    int32_t w1[kMaxRows];
};
RowSums rowSums;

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
    if (leftmost < -BinaryPicture::kMargin || rightmost >= BinaryPicture::kPitch - BinaryPicture::kMargin ||
        rowStart < 0 || rowEnd >= binary.rows || rowEnd >= kMaxRows ||
        rightmost - leftmost > kMaxTraceColumns)
        return {halfWidth, lastRow};

    int32_t markerCount = 0;
    for (int32_t col = centre; rightwards ? col <= lastCol : col >= lastCol; col += step) {
        for (int32_t r = rowStart; r <= rowEnd; ++r) {
            const uint8_t* p = binary.row(r) + col;
            const int32_t w1 = p[0];
            const int32_t w3 = w1 + p[-1] + p[1];
            const int32_t w5 = w3 + p[-2] + p[2];
            rowSums.w1[r] = w1;
            rowSums.w3[r] = w3;
            rowSums.w5[r] = w5;
            rowSums.w7[r] = w5 + p[-3] + p[3];
        }
        int32_t best = 0;
        int32_t bestRow = r0;
        int32_t bestCol = -1;
        for (int32_t r = r0; r <= r1; ++r) {
            int32_t response = rowSums.w1[r];
            for (int32_t d = -1; d <= 1; ++d)
                response += rowSums.w3[r + d];
            for (int32_t d = -2; d <= 2; ++d)
                response += rowSums.w5[r + d];
            for (int32_t d = -3; d <= 3; ++d)
                response += rowSums.w7[r + d];
            // Strictly greater: of equal responses the upper point is kept.
            if (response >= kTraceThreshold && response > best) {
                best = response;
                bestRow = r;
                lastRow = r;
                halfWidth = std::abs(col - centre);
                bestCol = col;
            }
        }
        // A jump ends the trace; the column's point still counts for the width but is not marked.
        if (previousRow != 0 && std::abs(previousRow - bestRow) > kLargestRowJump) break;
        previousRow = bestRow;
        if (bestCol > 0) {
            markers[markerCount++] = {bestRow, bestCol};
        } else if (++misses > kMissesAllowed) {
            break;
        }
    }

    for (int32_t i = 0; i < markerCount; ++i) {
        for (int32_t dr = -1; dr <= 1; ++dr)
            binary.at(markers[i].row + dr, markers[i].col) = kBoundaryMarker;
    }
    return {halfWidth, lastRow};
}

} // namespace PhantomAnalysisDetail
