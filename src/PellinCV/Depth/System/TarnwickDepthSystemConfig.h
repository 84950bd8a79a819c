#pragma once
// The Tarnwick glasses: recordings and photos only.

#include "src/PellinCV/Depth/System/DepthSystemConfig.h"

namespace PellinCV::Depth {

class TarnwickDepthSystemConfig final : public DepthSystemConfig {
public:
    // Throws std::runtime_error for real-time input.
    explicit TarnwickDepthSystemConfig(const SessionConfig& config);

    void setStereoParams(const std::unique_ptr<ORV_STEREO::IORVStereo>& stereo) const override;
    bool configGlobalAlignmentExtraction() override;
    bool configDepthMapsExtraction() override;
    bool configLutExtraction() override;
    bool configLenticularExtraction() override;
};

}  // namespace PellinCV::Depth
