#pragma once
// The reconstruction tracker: its frame step produces nothing in this system,
// so the reconstruction result keeps its defaults.

#include "Src/Tracking/BaseTracker.h"

namespace BV::Tracking {

class ReconstructionTracker final : public BaseTracker {
public:
    using BaseTracker::track;
    void track(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData*, const TrackingParameters&) override {}
};

}  // namespace BV::Tracking
