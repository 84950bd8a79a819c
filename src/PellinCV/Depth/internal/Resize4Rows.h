#pragma once
// The row steps of the quarter-size reduction, as plain loops and in 128-bit
// lanes; both give the same bytes for every input. Rows are interleaved
// 3-channel bytes of `columns` pixels.

#include <cstdint>

namespace ORV_STEREO::Resize4Rows {

enum class Lanes { Scalar, Vector };

// out[b] = (6 r0 + 12 r1 + 20 r2 + 26 r3 + 26 r4 + 20 r5 + 12 r6 + 6 r7)[b] / 128, truncated.
void verticalTaps(const std::uint8_t* const rows[8], std::uint8_t* out, int bytes, Lanes lanes);
// out = in with pixels 2 .. last smoothed by (7, 31, 52, 31, 7) / 128 (see
// smoothedLast); narrow rows read their last pixel for those beyond it.
void smooth(const std::uint8_t* in, std::uint8_t* out, int columns, Lanes lanes);
// Pixel i of out = mean of in's pixels 4i .. 4i + 3: truncated for the first
// 16 x (columns / 64), nearest (ties to even) for the rest.
void reduce4(const std::uint8_t* in, std::uint8_t* out, int columns, Lanes lanes);

// The last smoothed pixel: 16 M + 17 (M = 0 below 36 columns, else the least
// M >= 1 with 16 M + 2 >= columns - 33), at most columns - 1.
int smoothedLast(int columns);

}  // namespace ORV_STEREO::Resize4Rows
