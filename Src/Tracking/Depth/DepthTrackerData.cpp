// The depth part of the tracking data: its stored form (images as PNG and
// JPEG blocks) and its textures.
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Common/Log.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/GLTextures.h"
#include "Src/OpenGL/Textures/TexturePool.h"
#include "Src/Tracking/Depth/DepthImageCodec.h"
#include "Src/Tracking/TrackerImageRecords.h"

#include <epoxy/gl.h>
#include <opencv2/core.hpp>

#include <glm/mat3x3.hpp>

namespace BV::Tracking::Depth {

namespace {
// Stored depth and disparity units: a tenth of a depth unit, 1/255 of a pixel.
constexpr double DEPTH_STORE_FACTOR = 10.0;
// The inverse of the store factor: 2.54 units are stored as 25 and read back as 2.5. A 16-bit
// pixel therefore reaches up to 6553.5 units.
constexpr float DEPTH_READ_FACTOR = 0.1f;
// Shared by confidence and disparity: confidence 1.0 fills the 8-bit range at 255, and 16-bit
// disparity reaches 65535 / 255 = 257 pixels.
constexpr double UNIT_STORE_FACTOR = 255.0;
constexpr float UNIT_READ_FACTOR = 1.0f / 255.0f;

void writeConverted(ISerializationContext* context, const char* key, const cv::Mat& image, int type, double scale) {
    if (image.empty())
        return;
    cv::Mat stored;
    // convertTo rounds and saturates, so values beyond the stored type's range are clamped to its
    // limits and do not wrap around.
    image.convertTo(stored, type, scale);
    writeImage(context, ".png", key, stored);
}

// Keeps `target` when the block is missing or empty.
void readConverted(IDeserializationContext* context, const char* key, cv::Mat& target, double scale) {
    const cv::Mat stored = readImage(context, key);
    if (stored.empty())
        return;
    // Converting into a separate matrix gives the target new pixels; converting straight into it
    // could reuse its buffer and change every other matrix that shares it.
    cv::Mat converted;
    stored.convertTo(converted, CV_32F, scale);
    target = converted;
}

// Texture coordinates (u, v) to (u, 1 - v), column by column.
const glm::mat3 FLIP_Y{1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f, 1.0f};

bool holdsDepthImage(const TrackerData::DepthFrame& frame) {
    return frame.depthImage.data != nullptr && frame.depthImage.total() > 0;
}

// A missing wrapper, or one without a texture, counts as a different size, which makes the caller
// build one.
bool sameSize(const std::shared_ptr<TextureWithTransform>& texture, const cv::Mat& depth) {
    return texture && texture->texture && texture->texture->getWidth() == static_cast<unsigned>(depth.cols) &&
           texture->texture->getHeight() == static_cast<unsigned>(depth.rows);
}
}  // namespace

void TrackerData::DepthFrame::write(ISerializationContext* context) {
    writeConverted(context, "confidenceImage", confidenceImage, CV_8U, UNIT_STORE_FACTOR);
    // The scale goes into the pixels: a pixel of 4 with depthScale 0.5 is stored as 4 × 0.5 × 10 =
    // 20 and read back as 2.0 with scale 1, the same depth.
    writeConverted(context, "depthImage", depthImage, CV_16U,
                   static_cast<double>(depthScale * static_cast<float>(DEPTH_STORE_FACTOR)));
    writeConverted(context, "disparityImage", disparityImage, CV_16U, UNIT_STORE_FACTOR);
    // The colour images are stored as JPEG and lose some detail, unlike the measured maps above,
    // which are stored as PNG.
    writeImage(context, ".jpg", "rgb", rgb);
    writeImage(context, ".jpg", "rgbThumbnail", rgbThumbnail);
    context->begin("cameraInfo");
    cameraInfo.writeTo(*context);
    context->end();
    context->writeFloat("baseline", baseline);
    context->begin("timestamp");
    timestamp.writeTo(*context);
    context->end();
    context->writeFloat("scale", depthScale);
}

void TrackerData::DepthFrame::read(IDeserializationContext* context) {
    readConverted(context, "confidenceImage", confidenceImage, UNIT_READ_FACTOR);
    // The stored depth is physical (the writer folded its scale in), so the read values are in depth
    // units and the stored "scale" is not needed; the frame's scale becomes 1 so that
    // depthImage * depthScale stays the written depth whatever scale the frame had before.
    cv::Mat depth;
    // Read into a local first, so that a record without depth changes neither the image nor the
    // scale that belongs to it.
    readConverted(context, "depthImage", depth, static_cast<double>(DEPTH_READ_FACTOR));
    if (!depth.empty()) {
        depthImage = depth;
        depthScale = 1.0f;
    }
    readConverted(context, "disparityImage", disparityImage, UNIT_READ_FACTOR);
    // Unlike the converted maps, the colour images are replaced even when their key is missing,
    // and are then empty.
    rgb = readImage(context, "rgb");
    rgbThumbnail = readImage(context, "rgbThumbnail");
    baseline = context->readFloat("baseline", 1.0f);
    context->begin("cameraInfo");
    cameraInfo.readFrom(*context);
    context->end();
    context->begin("timestamp");
    timestamp.readFrom(*context);
    context->end();
}

// A slot without depth writes no section at all, so its colour images and camera are not stored
// either.
void TrackerData::write(ISerializationContext* context) {
    if (leftDepth.hasDepth())
        context->writeSerializable("leftDepth", &leftDepth);
    if (rightDepth.hasDepth())
        context->writeSerializable("rightDepth", &rightDepth);
}

void TrackerData::read(IDeserializationContext* context) {
    context->readSerializableOrSkip("leftDepth", &leftDepth);
    context->readSerializableOrSkip("rightDepth", &rightDepth);
    // A record may carry a single depth frame under this key, which goes to the left slot. It is
    // read last, so its images replace those just read from "leftDepth" if both are there.
    context->readSerializableOrSkip("depthFrame", &leftDepth);
}

// Returns null for an index without a slot. A slot without depth pixels returns whatever texture
// it already has, which may be null.
std::shared_ptr<TextureWithTransform> TrackerData::buildDepthTexture(std::size_t index) {
    DepthFrame* slot = frame(index);
    if (!slot)
        return nullptr;
    if (holdsDepthImage(*slot) && !sameSize(slot->depthTexture, slot->depthImage))
        slot->depthTexture = createDepthTexture(slot->depthImage);
    return slot->depthTexture;
}

std::shared_ptr<TextureWithTransform> TrackerData::buildStereoDepthTexture() {
    // Asked on every call, also when the texture is already built.
    mAssert(leftDepth.hasDepth() && rightDepth.hasDepth(), "Must have both depth frames for stereo texture");
    if (stereoDepthTexture)
        return stereoDepthTexture;
    // vconcat needs pixels in both images with equal width and type, and would throw otherwise.
    // The heights may differ.
    const bool both = holdsDepthImage(leftDepth) && holdsDepthImage(rightDepth);
    if (!both || leftDepth.depthImage.cols != rightDepth.depthImage.cols ||
        leftDepth.depthImage.type() != rightDepth.depthImage.type()) {
        // Logged only for a real mismatch; a missing image just gives null.
        if (both)
            BV_LOG_ERROR("[Tracking][Depth] Stereo depth frames differ in width or type\n");
        return nullptr;
    }
    cv::Mat stacked;
    // The left image comes first: two maps of 640 × 480 become one of 640 × 960, with the right
    // eye in the second half of the rows.
    cv::vconcat(leftDepth.depthImage, rightDepth.depthImage, stacked);
    stereoDepthTexture = createDepthTexture(stacked);
    return stereoDepthTexture;
}

std::shared_ptr<TextureWithTransform> createDepthTexture(const cv::Mat& depth) {
    if (depth.empty() || depth.channels() != 1)
        throw Exception("a depth texture needs a one-channel depth map");
    cv::Mat texels;
    // The upload gets a bare data pointer and no row stride, so the rows must follow each other
    // without gaps. A continuous float map is used without copying; anything else, such as a
    // cut-out of a larger image, is converted into a new, gapless one.
    if (depth.type() == CV_32F && depth.isContinuous())
        texels = depth;
    else
        depth.convertTo(texels, CV_32F);
    // The pool's texture stores half floats while the texels stay 32-bit floats; the upload names
    // both types, and OpenGL converts between them.
    SharedTexture texture =
        TexturePool::Instance()->createTexture({texels.cols, texels.rows}, TexturePool::Type::Default,
                                               BV::ColorSpace::Red, OpenGL::TextureDataType::HalfFloat);
    if (!texture)
        throw Exception("the texture pool made no depth texture");
    OpenGL::uploadTexture2DData(texture->getId(), OpenGL::UploadFlags::UPDATE, texels.cols, texels.rows,
                                BV::ColorSpace::Red, OpenGL::TextureDataType::HalfFloat, OpenGL::TextureDataType::Float,
                                texels.data, 0, 0, 0);
    texture->setMinMagFilter(GL_LINEAR, GL_LINEAR);
    // The uploads bind on unit 0 behind the render context's back.
    if (GLRenderContext* context = GLRenderContext::getCurrent())
        context->bindTexture(GL_TEXTURE_2D, 0, 0);
    auto wrapped = std::make_shared<TextureWithTransform>(texture);
    // Multiplied on the right, so the flip reaches a coordinate before the existing transform
    // does: v = 0.25 becomes 0.75 first. It is needed because image rows start at the top and the
    // first uploaded row lies at v = 0.
    wrapped->transform = wrapped->transform * FLIP_Y;
    return wrapped;
}

}  // namespace BV::Tracking::Depth
