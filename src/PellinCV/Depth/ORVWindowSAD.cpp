/*
 * Sums a window with one pair of vector loads when both windows lie inside their rows, and
 * otherwise byte by byte with clamped reads.
 */
#include "src/PellinCV/Depth/ORVWindowSAD.h"

#include <opencv2/core/hal/intrin.hpp>

#include <cstdlib>

namespace ORV_STEREO {

namespace {

int byteAt(const std::uint8_t* row, int index, int rowBytes) {
    if (index < rowBytes)
        return row[index];
    // With rowBytes 30, index 31 reads byte 30 - 3 + 1 = 28, which is channel 1 like byte 31,
    // because rowBytes is a multiple of 3.
    return row[rowBytes - WindowSAD::CHANNELS + (index - rowBytes) % WindowSAD::CHANNELS];
}

}  // namespace

int windowSADScalar(const std::uint8_t* a, int aStart, const std::uint8_t* b, int bStart, int rowBytes) {
    int sum = 0;
    for (int i = 0; i < WindowSAD::BYTES; ++i)
        sum += std::abs(byteAt(a, aStart + i, rowBytes) - byteAt(b, bStart + i, rowBytes));
    return sum;
}

int windowSAD(const std::uint8_t* a, int aStart, const std::uint8_t* b, int bStart, int rowBytes) {
#if CV_SIMD128
    if (aStart + WindowSAD::BYTES <= rowBytes && bStart + WindowSAD::BYTES <= rowBytes)
        return static_cast<int>(cv::v_reduce_sad(cv::v_load(a + aStart), cv::v_load(b + bStart)));
#endif
    return windowSADScalar(a, aStart, b, bStart, rowBytes);
}

}  // namespace ORV_STEREO
