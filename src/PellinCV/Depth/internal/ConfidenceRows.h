#pragma once
// One side of one row of a confidence map, as plain loop and in 128-bit
// lanes (the other side's samples gathered lane by lane); both give the same
// bits for every input.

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

}  // namespace ORV_STEREO::ConfidenceRows
