#pragma once
// What a lens asks of the depth tracker: the source of depth and how it runs,
// and the choices the depth consumers read back.

#include "Src/Common/Base/BlockRecycler.h"

#include <cstdint>
#include <optional>
#include <string>

namespace BV::Tracking::Depth {

namespace Stereo {
// The stereo source's files and camera choice.
struct Params {
    std::string calibrationPath;      // the stereo camera's factory calibration
    std::string stereoDataPath;       // handed to the stereo engine's initialisation
    std::string skyModelPath;         // the sky-detection network folder
    bool realTimeInput = false;       // live input (1) rather than recorded video (2)
    std::uint64_t primaryCamera = 0;  // non-zero: extract for the second camera
    std::uint64_t reserved = 0;       // copied along, not read
    friend bool operator==(const Params&, const Params&) = default;
};

// The record the depth parameters start with, before any stereo configuration.
inline Params unconfiguredParams() {
    Params params;
    params.reserved = 1;
    return params;
}
}  // namespace Stereo

struct TrackerParams {
    enum class Source : std::uint8_t { Platform = 0, Model = 1, Stereo = 2 };
    enum class HoleFillingStrategy : std::uint8_t { None = 0, MinimumInWindow = 1, FixedValue = 2 };

    Source source = Source::Platform;   // other values make the tracker do nothing
    bool asyncProcessing = true;        // compute on a worker and publish the newest finished result
    bool depthTextureRequired = false;  // the model source also uploads its map as a texture
    HoleFillingStrategy holeFillingStrategy = HoleFillingStrategy::MinimumInWindow;
    float holeReplacementValue = 1000.0f;
    bool alignFrontFacingDepthToImage = false;
    bool cropDepthToImage = false;
    bool scaleDepthValues = false;  // stereo: values times 0.1 instead of a depth scale of 0.1
    bool dilatedDepthEnabled = false;
    std::string modelPath;  // the depth network of the model source
    // Replaced by the engine for a stereo configuration.
    std::optional<Stereo::Params> stereo = Stereo::unconfiguredParams();
    BV_RECYCLED_STORAGE(TrackerParams)
};

}  // namespace BV::Tracking::Depth
