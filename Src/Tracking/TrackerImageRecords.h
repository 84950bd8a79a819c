#pragma once
// Tracker results that carry image matrices: depth, matting, reconstruction,
// optical flow and segmentation. Copies share the matrices' pixel buffers.
// Kept apart from TrackingData.h so that only their users see OpenCV.

#include "Src/Common/CameraInfo.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Common/Timestamp.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <opencv2/core/mat.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace BV {

class ImageObjC;
class TextureBase;
class TextureWithTransform;

using Diorel::Serialization::IDeserializationContext;
using Diorel::Serialization::ISerializationContext;

namespace Tracking::Depth {
struct TrackerData : Diorel::Serialization::ISerializable {
    // One camera's depth. Copies share the matrices' pixels and the texture.
    struct DepthFrame : Diorel::Serialization::ISerializable {
        // Images travel as PNG (depth and disparity in 16 bits, confidence in 8) and JPEG (colour);
        // the camera and the time as the nested "cameraInfo" and "timestamp", which must be there.
        void read(IDeserializationContext* context) override;
        void write(ISerializationContext* context) override;
        bool hasDepth() const { return (depthImage.data && depthImage.total() > 0) || depthTexture != nullptr; }

        cv::Mat depthImage;  // depth = depthImage * depthScale
        cv::Mat disparityImage;
        cv::Mat confidenceImage;
        CameraInfo cameraInfo;
        float depthScale = 1.0f;
        float baseline = 0.0f;
        Timestamp timestamp;
        cv::Mat rgb;
        cv::Mat rgbThumbnail;
        std::shared_ptr<TextureWithTransform> depthTexture;  // not stored
    };

    // Inside the caller's group: "leftDepth", "rightDepth" (and "depthFrame" on reading).
    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;
    bool hasDepth() const { return leftDepth.hasDepth() || rightDepth.hasDepth(); }

    // Slot 0 is the single or left camera, slot 1 the right one; null past them.
    DepthFrame* frame(std::size_t index) { return index == 0 ? &leftDepth : index == 1 ? &rightDepth : nullptr; }

    // The slot's depth as a texture, built on first use and again when the depth's size or
    // type changed; the frame's own texture when it holds no depth image. Needs a GL context.
    std::shared_ptr<TextureWithTransform> buildDepthTexture(std::size_t index);
    // Left above right in one texture, built once; null (logged) unless both slots hold depth
    // images of one width and type.
    std::shared_ptr<TextureWithTransform> buildStereoDepthTexture();

    bool isDataAvailable = false;
    DepthFrame leftDepth;
    DepthFrame rightDepth;
    DepthFrame depthFrame;
    std::shared_ptr<TextureWithTransform> stereoDepthTexture;
};

// A one-channel float depth map as a red half-float texture, filtered linearly, whose
// transform flips it vertically (row 0 of the map is the texture's top). Needs a GL context.
std::shared_ptr<TextureWithTransform> createDepthTexture(const cv::Mat& depth);
}  // namespace Tracking::Depth

// The matting tracker's output: the last finished matte and its texture. Like the
// reconstruction record below it is left out of stored frames: read and write touch no
// entry, so a read keeps what the record held.
struct MattingData : Diorel::Serialization::ISerializable {
    void read(IDeserializationContext*) override {}
    void write(ISerializationContext*) override {}

    cv::Mat matte = cv::Mat(0, 0, CV_32FC1);
    std::shared_ptr<TextureWithTransform> texture;
};

// One view of a multi-view reconstruction: its RGBA image, its normalised inverse depth
// (one float per pixel, 0 at the result's minimum depth, 1 at its maximum) and its pose.
// (DepthmapView to the reconstruction component's code.)
struct ReconstructionDepthmap {
    cv::Mat image;
    cv::Mat depth;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // w first: the identity
};

// The reconstruction tracker's result. Focal lengths are fractions of the image size.
struct ReconstructionData : Diorel::Serialization::ISerializable {
    void read(IDeserializationContext*) override {}
    void write(ISerializationContext*) override {}

    bool isReconstructionAvailable = false;
    glm::vec2 depthmapFocalLength{0.0f};
    float depthmapMinDepth = 0.0f;
    float depthmapMaxDepth = 0.0f;
    std::vector<ReconstructionDepthmap> depthmaps;
};

namespace Tracking::OpticalFlowTracker {
struct TrackerData : Diorel::Serialization::ISerializable {
    // The size the tracker reports to lenses (width 90, height 160) whatever the frame.
    static Size<int> getProcessingImageSize() { return {90, 160}; }
    // Inside the caller's group.
    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;

    std::uint8_t flags = 0;
    cv::Mat flowX;
    cv::Mat flowY;
    glm::vec4 roi{0.0f};
};
}  // namespace Tracking::OpticalFlowTracker

namespace Tracking::Segmentation {
struct TrackerData : Diorel::Serialization::ISerializable {
    using PlatformMaskType = TrackerParams::PlatformMaskType;

    // One mask of one frame: a single-channel mask is a Grayscale image.
    struct MaskData : Diorel::Serialization::ISerializable {
        // One "MaskData" group: the image in the engine image's own form ("ImageBase") and
        // "maskPercentage"; the flag is not stored.
        void read(IDeserializationContext* context) override;
        void write(ISerializationContext* context) override;

        bool maskFlag = false;
        std::shared_ptr<ImageObjC> image;
        float maskPercentage = 0.0f;  // share of mask pixels; 0 when not computed
    };
    using MaskMap = std::map<std::string, MaskData>;  // by mask label or platform mask name

    static constexpr Size<int> SegmentedImageSizeUnsupported{-1, -1};
    // The size of segmentation masks; SegmentedImageSizeUnsupported where segmentation cannot run.
    static Size<int> getSegmentedImageSize() { return {96, 96}; }

    // Empties the masks and availability the tracker computes; what the platform
    // delivered stays.
    void clearNonPlatformData();

    // The groups "Segmentation" (an element per system key) and "PlatformSegmentation" in
    // the caller's group. The first of repeated keys or labels wins on reading; the
    // availability and the supported platform masks are not stored.
    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;

    std::map<std::string, MaskMap> segmentedMasks;   // by system key, then label
    std::map<std::string, bool> systemAvailability;  // by system key; false while being created
    MaskMap platformMasks;
    std::unordered_set<PlatformMaskType> supportedPlatformMasks;
};
}  // namespace Tracking::Segmentation

}  // namespace BV
