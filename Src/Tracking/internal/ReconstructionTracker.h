#pragma once
// The reconstruction tracker: its frame step produces nothing in this system,
// so the reconstruction result keeps its defaults.

#include <memory>

#include "Src/Tracking/BaseTracker.h"

namespace BV::Tracking {

class ReconstructionTracker final : public BaseTracker {
public:
    // The parameters are not read.
    explicit ReconstructionTracker(const TrackingParameters&) {}

    using BaseTracker::track;
    void track(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData*, const TrackingParameters&) override {}

private:
    // The private part the tracker keeps room for; never made, as there is no work.
    struct Impl {};
    std::unique_ptr<Impl> impl_;
};

}  // namespace BV::Tracking
