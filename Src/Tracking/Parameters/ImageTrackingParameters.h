#pragma once
// What the trackers need of the camera frame: the image area and colour spaces (folded
// over every running tracker), three switches lens parts set (the stereo image,
// single-frame mode and the camera texture) and, for frames of a tracking device, the
// device they come from.

#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "Src/Common/Base/BlockRecycler.h"
#include "Src/Image/Formats/ColorSpaceTypes.h"

namespace BV::Tracking {

// The device a frame of a tracking device comes from, copied from the frame's settings;
// what the texts and values mean is the device trackers' business.
struct DeviceDescription {
    std::array<std::string, 3> texts;
    bool flag = false;
    std::uint64_t cameraSelector = 0;
    std::uint64_t version = 0;
    friend bool operator==(const DeviceDescription&, const DeviceDescription&) = default;
};

namespace ImageKind {
constexpr std::int32_t CAMERA = 0;
constexpr std::int32_t DEVICE = 2;  // frames of a tracking device
}  // namespace ImageKind

class ImageTrackingParameters {
public:
    // Nodes and bucket arrays from the block recyclers: a set is made with every frame's
    // parameters and the trackers' sets are copied and cut back every frame, and a
    // recycled block costs no allocation.
    using ColorSpaces = std::unordered_set<BV::ColorSpace, std::hash<BV::ColorSpace>, std::equal_to<BV::ColorSpace>,
                                           ListArrayAllocator<BV::ColorSpace>>;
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
    std::int32_t getKind() const { return kind_; }
    void setKind(std::int32_t kind) { kind_ = kind; }
    const std::optional<DeviceDescription>& getDeviceDescription() const { return deviceDescription_; }
    void setDeviceDescription(DeviceDescription description) { deviceDescription_ = std::move(description); }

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
    std::int32_t kind_ = ImageKind::CAMERA;
    std::optional<DeviceDescription> deviceDescription_;
};

}  // namespace BV::Tracking
