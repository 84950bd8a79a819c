#pragma once
// The application hands the engine its camera frames as captured: never mirrored,
// although they are marked as the front camera's (the face lenses expect that). This
// consumer tells the code scanner, which scans front-camera frames mirrored, that the
// frames are not mirrored, so it reads codes the right way round.

#include "Src/CoreManager/CoreManager.h"

namespace VCam {

class UnmirroredFrames final : public BV::TrackingDataConsumer {
public:
    void updateTrackingParameters(BV::TrackingParameters& parameters) override;
    void onTrackingData(BV::TrackingData*) override {}
};

}  // namespace VCam
