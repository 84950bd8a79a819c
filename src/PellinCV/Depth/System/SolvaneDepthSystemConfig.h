#pragma once
// The Solvane glasses: live video too; no depth or lenticular output for photos.

#include "src/PellinCV/Depth/System/DepthSystemConfig.h"

namespace PellinCV::Depth {

class SolvaneDepthSystemConfig final : public DepthSystemConfig {
public:
    explicit SolvaneDepthSystemConfig(const SessionConfig& config) : DepthSystemConfig(config) {}

    void setStereoParams(const std::unique_ptr<ORV_STEREO::IORVStereo>& stereo) const override;
    bool configGlobalAlignmentExtraction() override;
    bool configDepthMapsExtraction() override;
    bool configLutExtraction() override;
    bool configLenticularExtraction() override;
};

}  // namespace PellinCV::Depth
