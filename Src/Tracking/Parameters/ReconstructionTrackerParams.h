#pragma once
// What a lens asks of the reconstruction tracker. Unset parameters leave the
// tracker's own defaults in force; the two requests travel in one frame only.

#include "Src/Common/Base/BlockRecycler.h"

#include <cstdint>
#include <optional>

namespace BV::Tracking::Reconstruction {

struct TrackerParams {
    std::optional<bool> multiDepthmap;
    std::optional<std::int32_t> viewLevel;
    std::optional<std::int32_t> depthmapLevel;
    std::optional<double> dataTermStrength;
    std::optional<double> minDepth;
    std::optional<double> maxDepth;
    std::optional<double> imagePriorSigma;
    std::optional<double> imagePriorConstant;
    std::optional<bool> doFinalBundle;
    bool startRequested = false;
    bool endRequested = false;
    BV_RECYCLED_STORAGE(TrackerParams)
    friend bool operator==(const TrackerParams&, const TrackerParams&) = default;
};

}  // namespace BV::Tracking::Reconstruction
