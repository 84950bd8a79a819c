#pragma once
// The semi-global matcher's parameters and the quantities derived from them
// for one image width.

#include <cstdint>

namespace ORV_STEREO {

struct ORV_StereoSGBMParams {
    std::int32_t minDisparity = 0;
    std::int32_t numDisparities = 64;  // a multiple of 16
    std::int32_t blockWidth = 3;
    std::int32_t blockHeight = 3;
    std::int32_t uniquenessRatio = 10;  // percent; negative: 10; 0: off; 100 or more refused
    std::int32_t P1 = 0;                // <= 0: 2
    std::int32_t P2 = 0;                // <= 0: 5; then at least P1 + 1
    std::int32_t disp12MaxDiff = 0;     // carried, not read
    std::int32_t mode = 2;              // carried, not read
    std::int32_t temporalPriorWeight = 0;
    bool overcomeRectificationErr = false;
    bool useMonochrome = false;  // carried, not read
    bool skipLines = false;
    std::int32_t numStrips = 1;  // at most 4 are used, below 1 counts as 1
};

namespace SGBM {
constexpr int MAX_STRIPS = 4;
constexpr int ALIGN = 16;

// The derived quantities of one width.
struct Geometry {
    Geometry(const ORV_StereoSGBMParams& params, int width);

    int D, minD, maxD, minX1, maxX1, width1;
    int SW2, SH2;
    int P1, P2, uniqueness;
    int hsumRows;
};

int stripCount(const ORV_StereoSGBMParams& params);

// Whether the cost lines, path steps and sums take their 128-bit lane paths
// (on by default); off, everything runs the plain loops, which give the same
// results. For checking one against the other.
void setLanePaths(bool enabled);
bool lanePaths();
// Whether the processor runs AVX2, which the widest lane paths need.
bool hasAvx2();
}  // namespace SGBM

}  // namespace ORV_STEREO
