#pragma once
// Tracks a 3D intensity model (its patch hierarchy) by direct alignment: the
// previous frame's image patches predict the motion in 2D, the 3D patches
// are aligned to the frame, and the mean alignment cost grades the frame as
// good (Tracking), poor (Coasting, at most maxLostFrames in a row) or lost.
// Settings and the hierarchy file come from the model folder's "info.json".

#include "src/OE/Common/Pose.h"
#include "src/OE/Direct/Tracker2D.h"
#include "src/OE/Direct/Tracker3DModel.h"

namespace OE {
class FileFactory;
class FrameData;
}  // namespace OE

namespace OE::NFT {

namespace LK3DDefaults {
constexpr const char* MODEL_FILE = "patch_hierarchy.bin";
}

class LK3DTracker {
public:
    // Throws the JSON library's errors for a missing, empty or malformed
    // description. A hierarchy whose transform scale is 0 or not finite is
    // refused (logged; every start then fails).
    explicit LK3DTracker(FileFactory& files);

    // Kept only when the first alignment is good; otherwise pose, count and
    // state are restored and the 2D tracker cleared.
    void Initialise(const FrameData& frame, const Pose& start);
    void Update(const FrameData& frame);
    // pose * modelPose, its translation times modelScale.
    Pose GetPose() const;

    double goodTrackingCostThresh = 0.5;
    double poorTrackingCostThresh = 0.75;
    double f2fTrackingCostThresh = 0.5;
    std::int32_t minNumTrackedPatches = 50;
    std::int32_t maxLostFrames = 50;
    std::int32_t state = 0;
    Pose pose;
    Pose modelPose;
    double modelScale = 1.0;
    std::int32_t lostFrameCount = 0;
    Direct::Tracker3DModel tracker3D;
    Direct::Tracker2D tracker2D;
};

}  // namespace OE::NFT
