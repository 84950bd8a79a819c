#pragma once
// The sum of absolute differences of 16 consecutive bytes of two 8-bit
// three-channel rows, the window of the quarter-pixel searches. A window that
// runs past the end of a row counts the row's last pixel again (same channel)
// for the bytes beyond it, so no read leaves the row.

#include <cstdint>

namespace ORV_STEREO {

namespace WindowSAD {
constexpr int BYTES = 16;
constexpr int CHANNELS = 3;
}  // namespace WindowSAD

// `a` + `aStart` and `b` + `bStart` begin the windows (starts >= 0); each row
// has `rowBytes` bytes, a multiple of 3.
int windowSAD(const std::uint8_t* a, int aStart, const std::uint8_t* b, int bStart, int rowBytes);
// The same by plain loop, for checking the lane path.
int windowSADScalar(const std::uint8_t* a, int aStart, const std::uint8_t* b, int bStart, int rowBytes);

}  // namespace ORV_STEREO
