#pragma once
// The guided filter's four-pixel steps: its per-pixel bodies take four
// pixels a step and finish a row one by one, both parts evaluating the same
// expressions in the same order.

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/matx.hpp>

namespace ORV_STEREO::internal {

using Lanes = cv::v_float32x4;
constexpr int LANES = Lanes::nlanes;

inline Lanes load3(const cv::Vec3f* row, int x, Lanes& c1, Lanes& c2) {
    Lanes c0;
    cv::v_load_deinterleave(reinterpret_cast<const float*>(row + x), c0, c1, c2);
    return c0;
}

inline void store3(cv::Vec3f* row, int x, const Lanes& c0, const Lanes& c1, const Lanes& c2) {
    cv::v_store_interleave(reinterpret_cast<float*>(row + x), c0, c1, c2);
}

// Vec3f::dot: a running sum that starts at 0.
inline Lanes dot3(const Lanes& a0, const Lanes& a1, const Lanes& a2, const Lanes& b0, const Lanes& b1,
                  const Lanes& b2) {
    return cv::v_setzero_f32() + a0 * b0 + a1 * b1 + a2 * b2;
}

}  // namespace ORV_STEREO::internal
