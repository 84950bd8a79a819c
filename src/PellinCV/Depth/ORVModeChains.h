#pragma once
// The chain builder of each mode: which setup a mode calls, with which flags,
// and whether one pass consumes the chain.

#include "src/PellinCV/Depth/ORVStereoTypes.h"

#include <cstdint>
#include <string>

namespace ORV_STEREO {

class ORVStereoEngine;

struct ORVChainRequest {
    StereoMode mode = VideoDepth;
    bool manualInput = false;
    bool visualize = false;
    bool hasOutput = false;
    std::string serialOrInputPath;
    std::string videoName;
    std::string calibrationPath;
    std::string skyModelPath;
    std::string metadataPath;
    std::string adjPath;
    const std::uint8_t* calibrationBytes = nullptr;
    std::int32_t calibrationByteCount = 0;
    const ORVIMUFrame* imuFrames = nullptr;
    std::int32_t imuFrameCount = 0;
    std::int32_t frameArgument = -1;
};

struct ORVModeChain {
    bool (*setup)(ORVStereoEngine& engine, const ORVChainRequest& request) = nullptr;
    bool singleShot = false;
};

// The mode's chain; null for a mode this build does not know.
const ORVModeChain* findModeChain(int mode);
// Replaces the setup of a known mode (the pipelines' library installs the
// chains of modules above this library); false for an unknown mode.
bool installModeChainSetup(int mode, bool (*setup)(ORVStereoEngine& engine, const ORVChainRequest& request));
// Appends the mesh producer (nothing until one is installed).
bool setupMeshProducer(ORVStereoEngine& engine, const ORVChainRequest& request);
void installMeshProducerSetup(bool (*setup)(ORVStereoEngine& engine, const ORVChainRequest& request));
// "Unknown/unsupported mode <mode> for ORVStereo with current compilation flags".
[[noreturn]] void throwUnsupportedMode(int mode);

}  // namespace ORV_STEREO
