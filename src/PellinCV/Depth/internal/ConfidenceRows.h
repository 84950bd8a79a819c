#pragma once
// One row of each confidence body, as plain loop and in 128-bit lanes of four
// floats (the other side's samples gathered lane by lane); both give the same
// bits for every input. The lanes fall back to the loop on a processor
// without such vectors.

#include <cstdint>

namespace ORV_STEREO::ConfidenceRows {

enum class Member { Full, XGrad, GradientOnly, WithoutGrads };

struct Side {
    const float* own;      // this side's disparities
    const float* other;    // the opposite side's disparities
    const float* ownGrad;  // gradients, null for WithoutGrads
    const float* otherGrad;
    float* confidence;
    int cols;
    bool isLeft;
};

void rowScalar(Member member, const Side& side, float gradientDivisor, float disparityDivisor);
void rowVector(Member member, const Side& side, float gradientDivisor, float disparityDivisor);

// conf = 0 where mask is non-zero, else conf * expFast(-2 |a - b|).
void updateRowScalar(const float* a, const float* b, const std::uint8_t* mask, float* conf, int cols);
void updateRowVector(const float* a, const float* b, const std::uint8_t* mask, float* conf, int cols);

// disparity += expFast(-10 conf) (filler - disparity) over the whole groups of
// four pixels; the last (cols mod 4) keep their value.
void fillRowScalar(const float* conf, float* disparity, const float* filler, int cols);
void fillRowVector(const float* conf, float* disparity, const float* filler, int cols);

}  // namespace ORV_STEREO::ConfidenceRows
