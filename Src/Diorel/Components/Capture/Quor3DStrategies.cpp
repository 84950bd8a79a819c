/*
 * Captures, builds and stores the photo for the strategies that work from a normalised inverse
 * depth map. A capture checks the frame, normalises the depth, copies the camera picture and then
 * sets the ready flag; the layered variant also splits the scene into a foreground and a filled-in
 * background at that point. Building turns the kept maps into depth textures and meshes,
 * foreground first. Writing stores depth as PNG and textures as references, and since a reference
 * may be resolved after reading has ended, small holder objects guard the members it writes to.
 */
#include "Src/Diorel/Components/Capture/Quor3DStrategies.h"

#include <opencv2/imgproc.hpp>

#include "Src/Common/Depth/DepthPacking.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Capture/LayeredMeshBuilder.h"
#include "Src/Diorel/Components/Capture/Quor3DCapture.h"
#include "Src/Diorel/Primitives/DepthMeshBuilder.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Components {

namespace {
namespace Keys {
// Read and write share these names; changing one makes captures already stored under it
// unreadable.
constexpr Serialization::Key IMAGE("image");
constexpr Serialization::Key DEPTH("depth");
constexpr Serialization::Key IMAGE_BACKGROUND("imageBackground");
constexpr Serialization::Key DEPTH_BACKGROUND("depthBackground");
constexpr Serialization::Key MIN_DEPTH("minDepth");
constexpr Serialization::Key MAX_DEPTH("maxDepth");
constexpr Serialization::Key FOCAL_LENGTH("focalLength");
constexpr Serialization::Key FOCAL_LENGTH_BACKGROUND("focalLengthBackground");
constexpr Serialization::Key IMAGE_CROP("imageCrop");
constexpr Serialization::Key CUT_THRESHOLD("cutThreshold");
}  // namespace Keys

constexpr std::string_view TEXTURE_TYPE = "Asset.Texture";
// The background mesh's far limit lies one percent beyond its texture's.
constexpr float BACKGROUND_FAR_FACTOR = 1.01f;

using Layers = std::vector<std::shared_ptr<Quor3D::Layer>>;

// Returns a reference into the tracking record, valid only while that record lives, so callers
// copy what they keep.
const Tracking::Depth::TrackerData::DepthFrame& populatedFrame(const TrackingData* data) {
    const auto* frame = Quor3DCapture::currentDepthFrame(data);
    const bool populated = frame && frame->hasDepth();
    mAssert(populated, "Depth tracking data should always be populated in process call");
    // Tested again after the assertion, so the frame is refused even where mAssert lets execution
    // continue.
    if (!populated)
        fail("Quor3D: the frame carries no depth");
    // hasDepth can hold for a frame whose depth exists just as a texture, and the normalisation
    // needs a matrix.
    if (frame->depthImage.empty())
        fail("Quor3D: the depth frame holds only a texture, no depth map");
    return *frame;
}

void requireReady(const Quor3D::StrategyImpl& strategy) {
    if (!strategy.ready)
        throw Exception("Not ready to build assets");
}

// The returned pointer shares ownership with the list, so it stays valid when a later append moves
// the list's storage.
std::shared_ptr<Quor3D::Layer> appendLayer(Layers& layers) {
    layers.push_back(std::make_shared<Quor3D::Layer>());
    return layers.back();
}

// The strategies keep inverse depth in 0..1; the layer's texture is converted with the same
// limits, while the mesh builder gets the inverse map itself.
std::shared_ptr<Primitives::Texture> metricDepthTexture(Scene* scene, const cv::Mat_<float>& depth, float minDepth,
                                                        float maxDepth) {
    return Quor3DCapture::createDepthTexture(scene, inverseDepthToDepth(depth, minDepth, maxDepth));
}

// Reference callbacks may run after read returns: they write through the holder only
// while the strategy that asked still exists.
using TextureSlot = std::shared_ptr<std::shared_ptr<Primitives::Texture>*>;

void readTextureReference(Serialization::IDeserializationContext& context, const Serialization::Key& key,
                          const TextureSlot& slot) {
    // The callback holds the slot weakly. Once the strategy is gone, or a later read has replaced
    // its slots, lock fails and the result is dropped instead of being written through a dangling
    // pointer.
    std::weak_ptr<std::shared_ptr<Primitives::Texture>*> weak = slot;
    context.readGenericReference(
        key,
        [weak](std::shared_ptr<Serialization::SerializableWithUID> object) {
            if (auto target = weak.lock())
                **target = std::dynamic_pointer_cast<Primitives::Texture>(object);
        },
        TEXTURE_TYPE);
}

void writeTextureReference(Serialization::ISerializationContext& context, const Serialization::Key& key,
                           const std::shared_ptr<Primitives::Texture>& texture) {
    context.writeReferenceGeneric(key, std::shared_ptr<Serialization::SerializableWithUID>(texture),
                                  std::string(TEXTURE_TYPE));
}

bool isProxy(const std::shared_ptr<Primitives::Texture>& texture) {
    // A null texture counts as no proxy, so callers need no check of their own.
    return texture && std::dynamic_pointer_cast<Resources::ProxyTextureProvider>(texture->getProvider()) != nullptr;
}

void requireCapture(const Quor3D::StrategyImpl& strategy) {
    if (!strategy.ready)
        fail("Quor3D: nothing captured to write");
}
}  // namespace

// ---- Basic ----

void BasicStrategyImpl::process(Scene* scene, const TrackingData* data) {
    const auto& frame = populatedFrame(data);
    // Depth is normalised before the camera is copied, so an unusable map is refused without any
    // graphics work. Members are assigned after both succeed, which keeps an earlier capture whole
    // on failure.
    Quor3DCapture::NormalizedDepth normalized = Quor3DCapture::normalizeDepth(frame.depthImage);
    auto camera = Quor3DCapture::copyCameraFrame(scene);
    focalLength = {frame.cameraInfo.normalizedFx(), frame.cameraInfo.normalizedFy()};
    image = std::move(camera);
    // Shares the matrix data; the pixels are not copied.
    depth = normalized.depth;
    minDepth = normalized.minDepth;
    maxDepth = normalized.maxDepth;
    pivotDistance = normalized.pivotDistance;
    ready = true;
}

// One layer: the camera copy, its depth texture and a grid mesh. The layer is appended before its
// mesh is built.
void BasicStrategyImpl::buildAssets(Scene* scene, Layers& layers) {
    requireReady(*this);
    auto layer = appendLayer(layers);
    layer->image = image;
    layer->depthmap = metricDepthTexture(scene, depth, minDepth, maxDepth);
    Primitives::DepthMeshBuilder builder;
    builder.setMeshType(Primitives::DepthMeshBuilder::MeshType::Grid);
    layer->mesh = builder.build(depth, minDepth, maxDepth, focalLength);
}

void BasicStrategyImpl::read(Serialization::IDeserializationContext* context) {
    // The slot points at the member itself, so it must not outlive this object; referenceSlots_
    // ties it to the strategy's lifetime.
    auto slot = std::make_shared<std::shared_ptr<Primitives::Texture>*>(&image);
    readTextureReference(*context, Keys::IMAGE, slot);
    depth = Quor3DCapture::readDepthPng(*context, Keys::DEPTH);
    minDepth = context->readFloat(Keys::MIN_DEPTH);
    maxDepth = context->readFloat(Keys::MAX_DEPTH);
    focalLength = context->readVec2f(Keys::FOCAL_LENGTH);
    // Until here the local variable alone keeps the slot alive. If the depth read throws, the slot
    // goes with it and a late callback does nothing.
    referenceSlots_ = {slot};
    // Ready means the depth data is in place; the image may still be waiting for its reference to
    // be resolved.
    ready = true;
}

void BasicStrategyImpl::write(Serialization::ISerializationContext* context) {
    requireCapture(*this);
    // A proxy-backed picture is replaced by its file copy before the reference is written, so the
    // reference names the copy. The member changes too, while layers built earlier keep the old
    // texture.
    if (isProxy(image))
        image = image->copyFrameToFile();
    writeTextureReference(*context, Keys::IMAGE, image);
    Quor3DCapture::writeDepthPng(*context, Keys::DEPTH, depth);
    context->writeFloat(Keys::MIN_DEPTH, minDepth);
    context->writeFloat(Keys::MAX_DEPTH, maxDepth);
    context->writeVec2f(Keys::FOCAL_LENGTH, focalLength);
}

// ---- Roam ----

void RoamStrategyImpl::buildAssets(Scene* scene, Layers& layers) {
    // Differs from the basic build in the mesh alone: the Roam type is given an error threshold
    // and a subdivision limit, both set before build.
    requireReady(*this);
    auto layer = appendLayer(layers);
    layer->image = image;
    layer->depthmap = metricDepthTexture(scene, depth, minDepth, maxDepth);
    Primitives::DepthMeshBuilder builder;
    builder.setMeshType(Primitives::DepthMeshBuilder::MeshType::Roam);
    builder.setRoamErrorThreshold(ERROR_THRESHOLD);
    builder.setRoamSubdivisionMaxDepth(SUBDIVISION_MAX_DEPTH);
    layer->mesh = builder.build(depth, minDepth, maxDepth, focalLength);
}

// ---- Layered ----

LayeredMeshBuilder::Params LayeredStrategyImpl::builderParams() {
    // Kept in one place because process uses these values beyond the builder: the discontinuity
    // threshold becomes the cut threshold, and the border fraction sets the background's focal
    // length.
    LayeredMeshBuilder::Params params;
    params.discontinuityThreshold = 0.01f;
    params.downscaleLevels = 3;
    params.filterSize = 9;
    params.growIterations = 50;
    params.borderFraction = 0.3f;
    return params;
}

void LayeredStrategyImpl::process(Scene* scene, const TrackingData* data) {
    const auto& frame = populatedFrame(data);
    const Quor3DCapture::NormalizedDepth normalized = Quor3DCapture::normalizeDepth(frame.depthImage);
    auto camera = Quor3DCapture::copyCameraFrame(scene);
    // The layer builder works on matrices, so the camera copy is read back at the size it was
    // copied with.
    const cv::Mat_<cv::Vec3b> rgb = Quor3DCapture::readBackRgb(scene, camera);

    const LayeredMeshBuilder::Params params = builderParams();
    LayeredMeshBuilder builder(rgb, normalized.depth, params);
    // Must run before the getters used below. It and the upload of the background come ahead of
    // the member assignments, so a failure in either leaves the previous capture untouched.
    builder.build();
    auto background = Quor3DCapture::createColorTexture(scene, builder.getImageBackground());

    focalLength = {frame.cameraInfo.normalizedFx(), frame.cameraInfo.normalizedFy()};
    image = std::move(camera);
    minDepth = normalized.minDepth;
    maxDepth = normalized.maxDepth;
    pivotDistance = normalized.pivotDistance;
    // Stored with the capture so that the foreground mesh is cut at the threshold the layers were
    // separated with, even if builderParams changes later.
    cutThreshold = params.discontinuityThreshold;
    imageCrop = builder.getImageCrop();
    depth = builder.getDepthForeground();
    depthBackground = builder.getDepthBackground();
    imageBackground = std::move(background);
    // A border of 0.3 on both sides makes the background 1.6 times as wide, so a focal length
    // relative to the width shrinks by 1 / 1.6 = 0.625: 0.8 becomes 0.5.
    focalLengthBackground = focalLength * (1.0f / (2.0f * params.borderFraction + 1.0f));
    ready = true;
}

void LayeredStrategyImpl::buildAssets(Scene* scene, Layers& layers) {
    requireReady(*this);
    // Appended before the background because the component treats the first layer as the
    // foreground.
    auto foreground = appendLayer(layers);
    foreground->image = image;
    foreground->depthmap = metricDepthTexture(scene, depth, minDepth, maxDepth);
    Primitives::DepthMeshBuilder foregroundBuilder;
    foregroundBuilder.setMeshType(Primitives::DepthMeshBuilder::MeshType::Grid);
    // Only the foreground is cut at depth jumps; the background mesh is given no threshold. The
    // crop scales the foreground's texture coordinates to match the picture.
    foregroundBuilder.setCutThreshold(cutThreshold);
    foregroundBuilder.setTexCoordScale(imageCrop);
    foreground->mesh = foregroundBuilder.build(depth, minDepth, maxDepth, focalLength);

    auto background = appendLayer(layers);
    background->image = imageBackground;
    background->depthmap = metricDepthTexture(scene, depthBackground, minDepth, maxDepth);
    Primitives::DepthMeshBuilder backgroundBuilder;
    backgroundBuilder.setMeshType(Primitives::DepthMeshBuilder::MeshType::Grid);
    // With a far limit of 1000 the mesh is built to 1010, while the depth texture above keeps
    // 1000. The focal length is the one for the widened picture.
    background->mesh =
        backgroundBuilder.build(depthBackground, minDepth, maxDepth * BACKGROUND_FAR_FACTOR, focalLengthBackground);
}

void LayeredStrategyImpl::read(Serialization::IDeserializationContext* context) {
    // Two slots, since the two textures are resolved independently and in no promised order.
    auto imageSlot = std::make_shared<std::shared_ptr<Primitives::Texture>*>(&image);
    auto backgroundSlot = std::make_shared<std::shared_ptr<Primitives::Texture>*>(&imageBackground);
    readTextureReference(*context, Keys::IMAGE, imageSlot);
    depth = Quor3DCapture::readDepthPng(*context, Keys::DEPTH);
    readTextureReference(*context, Keys::IMAGE_BACKGROUND, backgroundSlot);
    depthBackground = Quor3DCapture::readDepthPng(*context, Keys::DEPTH_BACKGROUND);
    minDepth = context->readFloat(Keys::MIN_DEPTH);
    maxDepth = context->readFloat(Keys::MAX_DEPTH);
    focalLength = context->readVec2f(Keys::FOCAL_LENGTH);
    focalLengthBackground = context->readVec2f(Keys::FOCAL_LENGTH_BACKGROUND);
    imageCrop = context->readVec2f(Keys::IMAGE_CROP);
    cutThreshold = context->readFloat(Keys::CUT_THRESHOLD);
    // Both must be kept: a slot left out would die at the end of this call, and its texture would
    // never arrive if resolved later.
    referenceSlots_ = {imageSlot, backgroundSlot};
    ready = true;
}

void LayeredStrategyImpl::write(Serialization::ISerializationContext* context) {
    requireCapture(*this);
    // The test on the foreground decides for both textures. The background is checked for null
    // because its reference may not have been resolved.
    if (isProxy(image)) {
        image = image->copyFrameToFile();
        if (imageBackground)
            imageBackground = imageBackground->copyFrameToFile();
    }
    writeTextureReference(*context, Keys::IMAGE, image);
    Quor3DCapture::writeDepthPng(*context, Keys::DEPTH, depth);
    writeTextureReference(*context, Keys::IMAGE_BACKGROUND, imageBackground);
    // The background map has its own PNG; the depth limits written below apply to both maps.
    Quor3DCapture::writeDepthPng(*context, Keys::DEPTH_BACKGROUND, depthBackground);
    context->writeFloat(Keys::MIN_DEPTH, minDepth);
    context->writeFloat(Keys::MAX_DEPTH, maxDepth);
    context->writeVec2f(Keys::FOCAL_LENGTH, focalLength);
    context->writeVec2f(Keys::FOCAL_LENGTH_BACKGROUND, focalLengthBackground);
    context->writeVec2f(Keys::IMAGE_CROP, imageCrop);
    context->writeFloat(Keys::CUT_THRESHOLD, cutThreshold);
}

}  // namespace BV::Diorel::Components
