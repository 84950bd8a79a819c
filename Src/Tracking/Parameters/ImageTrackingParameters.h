#pragma once
// What the trackers need of the camera frame: the image area and colour spaces (folded
// over every running tracker) and three switches lens parts set: the stereo image,
// single-frame mode and the camera texture.

#include <cstdint>
#include <functional>
#include <iterator>
#include <unordered_set>

#include "Src/Common/Base/BlockRecycler.h"
#include "Src/Image/Formats/ColorSpaceTypes.h"

namespace BV::Tracking {

class ImageTrackingParameters {
public:
    // Nodes from the block recycler: the trackers' sets are copied and cut back every
    // frame, and a recycled node costs no allocation.
    using ColorSpaces = std::unordered_set<BV::ColorSpace, std::hash<BV::ColorSpace>, std::equal_to<BV::ColorSpace>,
                                           RecyclingAllocator<BV::ColorSpace>>;
    static constexpr std::uint32_t DEFAULT_RESOLUTION_AREA = 230400;

    ImageTrackingParameters() { targetColorSpaces_.max_load_factor(1.0f); }

    std::uint32_t getTargetResolutionArea() const { return targetResolutionArea_; }
    // The area becomes the larger of the two.
    void updateTargetResolutionArea(std::uint32_t area) {
        if (area > targetResolutionArea_)
            targetResolutionArea_ = area;
    }
    const ColorSpaces& getTargetColorSpaces() const { return targetColorSpaces_; }
    // Keeps only the colour spaces `supported` also has.
    void updateTargetColorSpaces(const ColorSpaces& supported) {
        std::erase_if(targetColorSpaces_, [&](BV::ColorSpace c) { return !supported.contains(c); });
    }

    bool isStereoImageRequired() const { return stereoImageRequired_; }
    void setStereoImageRequired(bool required) { stereoImageRequired_ = required; }
    bool isSingleFrameMode() const { return singleFrameMode_; }
    void setIsSingleFrameMode(bool single) { singleFrameMode_ = single; }
    bool isCameraTextureRequired() const { return cameraTextureRequired_; }
    void setCameraTextureRequired(bool required) { cameraTextureRequired_ = required; }

private:
    std::uint32_t targetResolutionArea_ = DEFAULT_RESOLUTION_AREA;
    static constexpr BV::ColorSpace DEFAULT_COLOR_SPACES[] = {BV::ColorSpace::Grayscale, BV::ColorSpace::RGBY,
                                                              BV::ColorSpace::RGBA};
    // From a static array rather than a braced list: GCC 12 takes the list's backing
    // array for dangling once the constructor is inlined.
    ColorSpaces targetColorSpaces_{std::begin(DEFAULT_COLOR_SPACES), std::end(DEFAULT_COLOR_SPACES)};
    bool stereoImageRequired_ = false;
    bool singleFrameMode_ = false;
    bool cameraTextureRequired_ = false;
};

}  // namespace BV::Tracking
