/*
 * Turns a frame's depth and camera picture into the forms a 3D photo keeps, and moves them between
 * matrices, textures and PNG bytes. Metric depth is scaled by a low percentile and stored as
 * inverse depth from 0 (far) to 1 (near), and that 0..1 range is what the 16-bit PNG pair relies
 * on. Pictures go to the graphics side through one upload helper that attaches a vertical flip,
 * and come back as 8-bit RGB. The functions keep no state between calls, and unusable input ends
 * in an exception, except that the depth frame lookup answers null.
 */
#include "Src/Diorel/Components/Capture/Quor3DCapture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <glm/mat3x3.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/GraphicsTextureOps.h"
#include "Src/Diorel/Resources/CameraTextureProvider.h"
#include "Src/Diorel/Resources/NativeTextureUpload.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Image/OpenCV/OpenCVFiles.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/TrackingData.h"

namespace BV::Diorel::Components::Quor3DCapture {

namespace {
// Maps (u, v) to (u, 1 - v): matrix rows are uploaded top first.
const glm::mat3 VERTICAL_FLIP{1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
// The largest 16-bit sample. Writing multiplies by it and reading divides by it, so both must use
// the same value or stored depths change scale.
constexpr float PNG_SCALE = 65535.0f;

// The negated comparison also catches NaN, for which value > 0 is false; the second test is there
// for positive infinity.
bool isHole(float value) { return !(value > 0.0f) || !std::isfinite(value); }

// The 5th percentile of `values` (not empty, no NaN), which it reorders.
float percentileOf(std::vector<float>& values) {
    // The index is truncated: 100 values give k = 5, the sixth smallest, and fewer than 20 give k
    // = 0, the minimum. It stays below the size for a non-empty list; an empty one would be read
    // out of bounds, so callers check first.
    const auto k = static_cast<std::size_t>(static_cast<float>(values.size()) * Limits::PERCENTILE);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

// Takes the size from the matrix but passes just the data pointer, without a row stride, so the
// rows must follow each other without gaps.
std::shared_ptr<Primitives::Texture> textureOf(Scene* scene, const cv::Mat& packed,
                                               Graphics::INativeTexture::Format format, const char* owner) {
    auto native =
        Resources::createNativeTexture(static_cast<std::uint32_t>(packed.cols), static_cast<std::uint32_t>(packed.rows),
                                       format, packed.data, 0, owner);
    auto texture = std::make_shared<Primitives::Texture>(scene, std::move(native));
    texture->getProvider()->setTransform(VERTICAL_FLIP);
    return texture;
}
}  // namespace

const Tracking::Depth::TrackerData::DepthFrame* currentDepthFrame(const TrackingData* data) {
    if (!data || !data->depthTrackerData)
        return nullptr;
    // Without a processing config the first slot is used.
    const std::size_t slot =
        data->imageProcessingConfig ? ImageProcessingConfig::trackingCameraSlot(*data->imageProcessingConfig) : 0;
    return data->depthTrackerData->frame(slot);
}

NormalizedDepth normalizeDepth(const cv::Mat& metricDepth) {
    if (metricDepth.empty() || metricDepth.channels() != 1)
        fail("Quor3D: the depth map is empty or has more than one channel");
    cv::Mat_<float> depth;
    metricDepth.convertTo(depth, CV_32F);

    std::vector<float> values;
    values.reserve(depth.total());
    bool hasNaN = false;
    for (int y = 0; y < depth.rows; ++y) {
        const float* row = depth[y];
        for (int x = 0; x < depth.cols; ++x) {
            // Looked for while collecting, because the values may not be handed to nth_element
            // once a NaN is among them.
            hasNaN = hasNaN || std::isnan(row[x]);
            values.push_back(row[x]);
        }
    }
    // Every pixel counts, holes too. A NaN would break the ordering nth_element
    // needs, and a percentile that is not a positive depth (holes in 5 % of the
    // map or more) would make the scale infinite or negative: only then do the
    // measured pixels alone give the percentile.
    float percentile = hasNaN ? 0.0f : percentileOf(values);
    // With 100 pixels of which 10 are zero, index 5 falls on a zero. The zeros are then dropped
    // and the 90 values left give index 4, a positive depth.
    if (!(percentile > 0.0f) || !std::isfinite(percentile)) {
        std::erase_if(values, isHole);
        if (values.empty())
            fail("Quor3D: the depth map has no positive depth");
        percentile = percentileOf(values);
    }
    // A percentile of 0.5 gives a scale of 200, so a sample of 0.5 lands at 100 and one of 2 at
    // 400.
    const float scale = 100.0f / percentile;

    NormalizedDepth result;
    result.depth.create(depth.rows, depth.cols);
    // Chosen so that (scaled * SLOPE + OFFSET) / scaled is 1 at depth 10 and 0 at depth 1000. They
    // are worked out from MIN_DEPTH and MAX_DEPTH by hand and must change with them.
    constexpr float SLOPE = -1.0f / 99.0f;
    constexpr float OFFSET = 1000.0f / 99.0f;
    for (int y = 0; y < depth.rows; ++y) {
        const float* in = depth[y];
        float* out = result.depth[y];
        for (int x = 0; x < depth.cols; ++x) {
            if (isHole(in[x])) {
                // 0 is the far limit, so a hole becomes background and cannot cause a division by
                // zero below.
                out[x] = 0.0f;
                continue;
            }
            const float scaled = std::min(std::max(in[x] * scale, Limits::MIN_DEPTH), Limits::MAX_DEPTH);
            // A scaled depth of 100 gives 900 / 9900, about 0.091, and 400 gives 600 / 39600,
            // about 0.015. The clamp removes rounding errors just outside 0..1 at the two limits.
            out[x] = std::clamp((scaled * SLOPE + OFFSET) / scaled, 0.0f, 1.0f);
        }
    }
    return result;
}

std::shared_ptr<Primitives::Texture> copyCameraFrame(Scene* scene) {
    if (!scene || !servicesOf(scene)->getCameraTextureProvider())
        fail("Quor3D: the scene has no camera texture");
    auto camera = std::make_shared<Primitives::Texture>(scene, servicesOf(scene)->getCameraTextureProvider());
    const std::uint32_t width = camera->getWidth();
    const std::uint32_t height = camera->getHeight();
    const std::uint32_t longer = std::max(width, height);
    // A smaller picture is copied at its own size and needs no graphics object. Exactly 2048 takes
    // the path below with a scale of 1.
    if (longer < Limits::MAX_CAMERA_SIDE)
        return camera->copyFrame();
    Rendering::IGraphics* graphics = servicesOf(scene)->getGraphics();
    if (!graphics)
        fail("Quor3D: no graphics to copy the camera picture");
    // One factor for both sides keeps the proportions: 4096 x 3072 gives 0.5 and a copy of 2048 x
    // 1536. Fractions of a pixel are cut off.
    const float scale = static_cast<float>(Limits::MAX_CAMERA_SIDE) / static_cast<float>(longer);
    auto native = Resources::createNativeTexture(static_cast<std::uint32_t>(static_cast<float>(width) * scale),
                                                 static_cast<std::uint32_t>(static_cast<float>(height) * scale),
                                                 camera->getColorspace(), nullptr, 0, "Quor3D camera copy");
    auto copy = std::make_shared<Primitives::Texture>(scene, std::move(native));
    graphics->copyTexture(camera, copy);
    return copy;
}

std::shared_ptr<Primitives::Texture> createDepthTexture(Scene* scene, const cv::Mat_<float>& depth) {
    if (depth.empty())
        fail("Quor3D: no depth map to make a texture of");
    // A matrix cut out of a larger one has gaps between its rows; clone packs them for textureOf.
    const cv::Mat packed = depth.isContinuous() ? cv::Mat(depth) : cv::Mat(depth.clone());
    return textureOf(scene, packed, Graphics::INativeTexture::Format::R32F, "Quor3D depth texture");
}

std::shared_ptr<Primitives::Texture> createColorTexture(Scene* scene, const cv::Mat_<cv::Vec3b>& rgb) {
    if (rgb.empty())
        fail("Quor3D: no picture to make a texture of");
    cv::Mat rgba;
    // BGR to BGRA keeps the channel order: red, green and blue stay first.
    cv::cvtColor(rgb, rgba, cv::COLOR_BGR2BGRA);
    return textureOf(scene, rgba, Graphics::INativeTexture::Format::RGBA8, "Quor3D colour texture");
}

cv::Mat_<cv::Vec3b> readBackRgb(Scene* scene, const std::shared_ptr<Primitives::Texture>& texture) {
    Rendering::IGraphics* graphics = scene ? servicesOf(scene)->getGraphics() : nullptr;
    if (!graphics || !texture)
        fail("Quor3D: no graphics or picture to read back");
    const std::shared_ptr<ImageObjC> image = graphics->read(texture, false);
    if (!image)
        fail("Quor3D: the picture could not be read back");
    const cv::Mat pixels = OpenCVUtils::OpenCVMatFromImage(image.get(), false);
    const int width = static_cast<int>(texture->getWidth());
    const int height = static_cast<int>(texture->getHeight());
    // A read-back that does not hold the texture fails in OpenCV's own region and colour checks.
    cv::Mat rgb;
    // The region starts at the top left and has the texture's size, so read-back pixels beyond it
    // are dropped. Both conversions end in red, green, blue order and discard alpha.
    cv::cvtColor(pixels(cv::Rect(0, 0, width, height)), rgb,
                 image->colorSpace == ColorSpace::BGRA ? cv::COLOR_BGRA2RGB : cv::COLOR_RGBA2RGB);
    cv::Mat_<cv::Vec3b> result;
    rgb.convertTo(result, CV_8UC3);
    return result;
}

cv::Mat_<float> readDepthPng(Serialization::IDeserializationContext& context,
                             const BV::Serialization::SerializationKey& key) {
    const std::optional<Serialization::ByteView> bytes = context.readBytes(key);
    const std::string name(key.name());
    // The byte read's own refusals: thrown, not logged.
    if (!bytes)
        throw BV::Exception("Header '" + name + "' not found during deserialization");
    if (bytes->length == 0 || bytes->data == nullptr)
        throw BV::Exception("Header '" + name + "' has invalid size");
    // The decoder takes a vector, so the bytes are copied out of the context's view first.
    const std::vector<std::uint8_t> buffer(bytes->data, bytes->data + bytes->length);
    // IMREAD_ANYDEPTH keeps 16-bit samples; without it OpenCV would reduce them to 8 bits.
    const cv::Mat decoded = openCVFiles().decode(buffer, cv::IMREAD_ANYDEPTH);
    if (decoded.empty() || decoded.channels() != 1)
        fail("Quor3D: '" + name + "' is not a one-channel PNG depth map");
    cv::Mat_<float> depth;
    decoded.convertTo(depth, CV_32F, 1.0 / PNG_SCALE);
    return depth;
}

void writeDepthPng(Serialization::ISerializationContext& context, const BV::Serialization::SerializationKey& key,
                   const cv::Mat_<float>& depth) {
    if (depth.empty())
        fail("Quor3D: no depth map to write");
    cv::Mat samples;
    // The conversion rounds and saturates: 0.0909 becomes 5957, and values outside 0..1 end at 0
    // or 65535. Reading back therefore differs by about half a step of 1/65535 at most.
    depth.convertTo(samples, CV_16U, PNG_SCALE);
    std::vector<std::uint8_t> png;
    if (!openCVFiles().encode(".png", samples, png, {}))
        fail("Quor3D: the depth map could not be encoded");
    context.writeBytes(key, png.data(), static_cast<std::uint32_t>(png.size()));
}

}  // namespace BV::Diorel::Components::Quor3DCapture
