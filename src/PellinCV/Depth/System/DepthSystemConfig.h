#pragma once
// A run's device configuration: turns device, input and extraction into the
// engine's mode, output flags, key-frame spacing and the parameters pushed
// once the engine is initialised. Unsupported combinations throw
// std::runtime_error, or warn and return false from update.

#include <cstdint>
#include <memory>

#include "src/PellinCV/Core/Types/SessionConfig.h"
#include "src/PellinCV/Depth/System/IORVStereo.h"

namespace PellinCV::Depth {

class DepthSystemConfig {
public:
    explicit DepthSystemConfig(const SessionConfig& config) : runConfig(config) {}
    virtual ~DepthSystemConfig() = default;
    DepthSystemConfig(const DepthSystemConfig&) = delete;
    DepthSystemConfig& operator=(const DepthSystemConfig&) = delete;

    // Pushes the parameter list; call after the engine accepted Initialize.
    virtual void setStereoParams(const std::unique_ptr<ORV_STEREO::IORVStereo>& stereo) const;
    virtual bool configGlobalAlignmentExtraction() = 0;
    virtual bool configDepthMapsExtraction() = 0;
    virtual bool configLutExtraction() = 0;
    virtual bool configLenticularExtraction() = 0;

    // The configuration of the run's extraction type.
    bool update();
    void setGlobalAlignmentParams();

    SessionConfig runConfig;
    std::uint16_t stereoMode = ORV_STEREO::StereoModes::NOT_CHOSEN;
    std::uint8_t skyDnnType = 1;
    std::int32_t keyFrameStart = 0;
    std::int32_t keyFrameSkip = 0;
    bool preferSpeed = false;
    bool rgbNonFilteredOutput = false;  // colour frames 1055/1155 in place of 1050/1150
    bool upscaledDepthOutput = false;

protected:
    void setBaseStereoParams(ORV_STEREO::IORVStereo& stereo) const;
    bool frameInput() const { return runConfig.frameInput; }
    Core::InputType inputType() const { return runConfig.inputType; }
};

}  // namespace PellinCV::Depth
