#pragma once
// Everything a depth-system run starts from.

#include <cstdint>
#include <string>
#include <vector>

#include "src/PellinCV/Core/Types/CoreTypes.h"

namespace PellinCV::Depth {

struct SessionConfig {
    Core::InputDevice device = Core::InputDevice::Tarnwick;
    Core::InputType inputType = Core::InputType::Video;
    ExtractionType extractionType = ExtractionType::DepthMaps;
    bool frameInput = false;  // frames pushed through processFrame; else the SDK reads contentPath
    bool enable30Fps = false;
    std::int32_t videoFrameCount = 0;
    std::int32_t startFrame = 0;
    std::int32_t frameCount = 0;  // 0: until the content ends
    float fps = 0.0f;
    std::string calibrationPath;
    std::vector<std::uint8_t> calibrationBuffer;
    std::string skyDnnPath;
    std::string adjustmentPath;
    std::string contentPath;
    std::vector<ImuFrame> imuFrames;
};

}  // namespace PellinCV::Depth
