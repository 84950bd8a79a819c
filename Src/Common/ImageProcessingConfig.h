#pragma once
// How one camera frame is to be processed: which camera (or which eye of a
// stereo device) produced it, the device generation that picks the texture
// processor, input and output sizes, stereo layout, lookup tables and the
// alignment and stabilisation transforms. Hosts build one per frame and share
// it, read-only, with the engine.

#include "Src/Common/CameraInfo.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Common/Serialization/SceneSerializers.h"

#include <glm/mat3x3.hpp>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace BV {

class ImageProcessingConfig : public Diorel::Serialization::ISerializable {
public:
    // -1 mono; 0 and 1 the two stereo layouts of the device.
    using StereoRenderMode = std::int32_t;

    // Device generations (`specsVer`).
    enum SpecsVersion : std::int32_t { NONE = -1, PEMBRIN = 0, CORVESSA = 1, TARNWICK = 2, SOLVANE = 3 };

    // One empty camera slot; both sizes -1 x -1.
    ImageProcessingConfig();
    // The camera list holds a copy of the camera.
    explicit ImageProcessingConfig(const CameraInfo& camera);
    // Member-wise; the copy shares the cameras of the source.
    ImageProcessingConfig(const ImageProcessingConfig&) = default;
    ImageProcessingConfig& operator=(const ImageProcessingConfig&) = default;

    // The camera of the list at `index`. Fails ("Camera at index: N not supported"
    // or "... not found") when the slot is missing or empty.
    static const CameraInfo& getCameraAt(const ImageProcessingConfig& config, std::size_t index);
    // The slot of the camera the frame path uses: 1 when `frameIndex` is set, else 0.
    static std::size_t trackingCameraSlot(const ImageProcessingConfig& config) {
        return config.frameIndex != 0 ? 1 : 0;
    }
    static const CameraInfo& getSelectedCamera(const ImageProcessingConfig& config);
    // Replaces the camera in slot `index`; fails when there is no such slot.
    void setCameraAt(std::size_t index, std::shared_ptr<CameraInfo> camera);

    // Shares the other configuration's tracking cameras: its first camera
    // becomes ours, and our second (if any) its second, or its first when it
    // has only one. The number of our cameras never changes.
    void getTrackingCamerasFrom(const ImageProcessingConfig& other);

    // The scene-format group "ImageProcessingConfig": cameras, sizes, device
    // generation and stereo mode. Only these fields are stored; the reader
    // keeps the others. read and write go through the forms the scene core
    // installs (installSceneSerializer), which are writeTo and readFrom over its
    // contexts; `Context` is a scene (de)serialization context.
    void read(Diorel::Serialization::IDeserializationContext* context) override;
    void write(Diorel::Serialization::ISerializationContext* context) override;
    template <class Context>
    void writeTo(Context& context) const;
    template <class Context>
    void readFrom(Context& context);
    static void installSceneSerializer(Serialization::SceneSerializer<ImageProcessingConfig> serializer);

    std::uint8_t drawFlag = 0;     // host flag: the orientation pass draws without alpha
    std::int32_t specsVer = NONE;  // serialized as "LunettixVer"
    Size<int> inputSize{-1, -1};
    std::uint8_t forceTrackerOption = 0;  // these two take part in the processor key
    std::uint8_t singleFrameMode = 0;
    std::uint8_t deviceFlag = 0;
    Size<int> outputSize{-1, -1};
    std::uint64_t frameIndex = 0;  // the eye of this frame: 0 left, 1 right
    std::uint32_t leftLutTextureId = 0;
    std::uint32_t rightLutTextureId = 0;
    glm::mat3 leftAlignmentComp{1.0f};
    glm::mat3 rightAlignmentComp{1.0f};
    std::string deviceTexts[3];  // handed to tracking for device frames
    std::uint8_t hostFlag = 0;   // copied only
    std::vector<std::shared_ptr<CameraInfo>> imageCameras;
    StereoRenderMode stereoMode = -1;
    std::uint8_t alternateDistortion = 0;  // the second Tarnwick variant
    glm::mat3 stabilizationTransform{1.0f};
    bool carriesDeviceTrackingData = false;  // set for Tarnwick devices
};

using ImageProcessingConfigPtr = std::shared_ptr<const ImageProcessingConfig>;

namespace ImageProcessingConfigDetail {

// Width then height, little-endian 32-bit each, from a stored byte block of a
// whole number of 8-byte sizes.
template <class Bytes>
Size<int> sizeFromBytes(std::string_view key, const Bytes& bytes) {
    const std::string name(key);
    if (!bytes)
        throw Exception("Header '" + name + "' not found during deserialization");
    if (bytes->length == 0)
        throw Exception("Header '" + name + "' found but has 0 bytes serialized.");
    if (bytes->length % 8 != 0)
        throw Exception("Header '" + name + "' has invalid size");
    auto word = [&](int at) {
        const std::uint8_t* p = bytes->data + at;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                         static_cast<std::uint32_t>(p[2]) << 16 |
                                         static_cast<std::uint32_t>(p[3]) << 24);
    };
    return {word(0), word(4)};
}

inline void sizeToBytes(const Size<int>& size, std::uint8_t (&out)[8]) {
    const std::uint32_t values[2] = {static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)};
    for (int i = 0; i < 2; ++i)
        for (int b = 0; b < 4; ++b)
            out[i * 4 + b] = static_cast<std::uint8_t>(values[i] >> (8 * b));
}

}  // namespace ImageProcessingConfigDetail

template <class Context>
void ImageProcessingConfig::writeTo(Context& context) const {
    context.begin("ImageProcessingConfig");
    context.begin("ImageCameras");
    for (const std::shared_ptr<CameraInfo>& camera : imageCameras) {
        context.begin();
        if (camera)
            camera->writeTo(context);
        context.end();
    }
    context.end();
    std::uint8_t bytes[8];
    ImageProcessingConfigDetail::sizeToBytes(inputSize, bytes);
    context.writeBytes("InputSize", bytes, 8);
    ImageProcessingConfigDetail::sizeToBytes(outputSize, bytes);
    context.writeBytes("OutputSize", bytes, 8);
    context.writeInt32("LunettixVer", specsVer);
    context.writeInt32("StereoMode", stereoMode);
    context.end();
}

template <class Context>
void ImageProcessingConfig::readFrom(Context& context) {
    if (!context.hasValue("ImageProcessingConfig"))
        return;
    context.begin("ImageProcessingConfig");
    if (!context.hasValue("ImageCameras")) {
        context.end();
        return;
    }
    context.begin("ImageCameras");
    const std::int32_t count = context.getCount();
    imageCameras.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (std::int32_t i = 0; i < count; ++i) {
        context.begin(i);
        std::shared_ptr<CameraInfo>& slot = imageCameras[static_cast<std::size_t>(i)];
        if (!slot)
            slot = std::make_shared<CameraInfo>();
        slot->readFrom(context);
        context.end();
    }
    context.end();
    if (context.hasValue("InputSize"))
        inputSize = ImageProcessingConfigDetail::sizeFromBytes("InputSize", context.readBytes("InputSize"));
    if (context.hasValue("OutputSize"))
        outputSize = ImageProcessingConfigDetail::sizeFromBytes("OutputSize", context.readBytes("OutputSize"));
    specsVer = context.readInt32("LunettixVer", -1);
    stereoMode = context.readInt32("StereoMode", -1);
    context.end();
}

}  // namespace BV
