/*
 * Turns one tracked object's mask into a texture and keeps a crop window on the object's box. Each
 * tracking round, updateTrackingParameters refreshes the model's file names and filter settings
 * and hands them to the tracker; onTrackingDataUpdated then looks the object up by those names,
 * stores its mask and moves the crop. render refines that mask with the guided filter when the
 * settings enable it, using a camera crop that shares this provider's Rect. acquireInternal picks
 * the refined or the raw mask. The model key and the crop Rect are the state that ties these steps
 * together.
 */
#include "Src/Diorel/Features/NN/Providers/ObjectTrackingTextureProvider.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Features/NN/Providers/RectCropTextureProvider.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/ObjectTrackingAsset.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Rendering/Effects/GuidedFilterGPU.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Resources/NativeTextureUpload.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Resources/CameraTextureProvider.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Image/BVImageBase.h"

namespace BV::Diorel::Features::NN::Providers {

namespace {
namespace Keys {
// Shared by read and write, so both sides must keep using the same names.
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key MODEL("model");
constexpr Serialization::Key OBJECT_INDEX("objectIndex");
constexpr Serialization::Key OBJECT_LABEL("objectLabel");
}  // namespace Keys

using Format = Graphics::INativeTexture::Format;

constexpr std::string_view OWNER = "ObjectTrackingTextureProvider";

}  // namespace

ObjectTrackingTextureProvider::ObjectTrackingTextureProvider(Scene* scene)
    : CropTextureProvider(scene), guidedFilter_(std::make_unique<Rendering::GuidedFilterGrayGPU>(false)) {
    // The crop Rect must exist from the start: updateCropRect and the lost-object branch write
    // into it through the pointer without a null check. The initial window covers the whole -1..1
    // range.
    getCropInfo().cropRect = std::make_shared<Rect>(-1.0f, -1.0f, 1.0f, 1.0f);
    // Without a scene there is no render registration and no init, and getLoadStatus stays Idle.
    if (scene) {
        renderingRegistration_.registerUseRendering(scene, this);
        init(scene);
    }
}

// Defaulted here and not in the header, because the unique_ptr member needs the complete
// GuidedFilterGrayGPU type to destroy it and the header only forward-declares it.
ObjectTrackingTextureProvider::~ObjectTrackingTextureProvider() = default;

void ObjectTrackingTextureProvider::setModel(const std::shared_ptr<Diorel::Primitives::ObjectTrackingAsset>& model) {
    model_ = model;
    // Syncing at once makes the new model's key available to the next lookup without waiting for
    // the next tracking hand-over.
    syncTrackerParameters();
}

void ObjectTrackingTextureProvider::setObjectIndex(std::int32_t index) {
    if (index >= 0 && index <= ObjectTrackingTextureConstants::MAX_OBJECT_INDEX)
        objectIndex_ = index;
    // Objects are picked by position, so index 5 needs six of them. If 200 is then passed, the
    // index stays 5 and the count stays 6.
    trackerParams_.requestedObjectCount = objectIndex_ + 1;
}

void ObjectTrackingTextureProvider::syncTrackerParameters() const {
    // Both a missing model and a model whose file cannot be acquired end up as a null file, so
    // past the check below model_ is known to be set.
    const std::shared_ptr<Diorel::Primitives::BinFile> file = model_ ? model_->acquire() : nullptr;
    if (!file) {
        // An empty path is the signal that makes updateTrackingParameters request no object
        // tracker.
        trackerParams_.modelPath.clear();
        trackerParams_.modelKey.clear();
        return;
    }
    trackerParams_.modelPath = file->getFileName();
    // The relative name doubles as the key by which onTrackingDataUpdated finds this model's
    // objects in a frame.
    trackerParams_.modelKey = file->getRelativeFileName();
    // This runs every frame: a broken configuration is reported once and leaves the mask
    // unfiltered rather than failing each frame's tracking set-up.
    try {
        // If this throws, the assignment does not happen and the earlier settings remain; they are
        // null when none was ever read, and then render does nothing.
        guidedFilterParams_ = model_->getGuidedFilterParams();
        // A success rearms the log, so a configuration that breaks again later is reported again.
        reportedConfigFailure_ = false;
    } catch (const std::exception& error) {
        if (!reportedConfigFailure_)
            BV_LOG_ERROR("[ObjectTrackingTextureProvider] %s\n", error.what());
        reportedConfigFailure_ = true;
    }
}

void ObjectTrackingTextureProvider::updateCropRect(float left, float bottom, float right, float top) {
    // The tracker's rectangle runs down from the top: its bottom side is the crop's top.
    Rect& rect = *getCropInfo().cropRect;
    // Maps 0..1 to -1..1: left 0.25 becomes -0.5 and right 0.75 becomes 0.5.
    rect.setLeft(2.0f * left - 1.0f);
    rect.setRight(2.0f * right - 1.0f);
    // The y axis is flipped as well as scaled. With bottom 0.2 and top 0.8, measured downwards,
    // the crop's top becomes 0.6 and its bottom -0.6.
    rect.setTop(1.0f - 2.0f * bottom);
    rect.setBottom(1.0f - 2.0f * top);
    getCropInfo().rotation = 0.0f;
}

void ObjectTrackingTextureProvider::updateCropRect(const Rect& normalised) {
    updateCropRect(normalised.getLeft(), normalised.getBottom(), normalised.getRight(), normalised.getTop());
}

void ObjectTrackingTextureProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    // Must come before the path test, since it may fill or clear the path.
    syncTrackerParameters();
    if (!trackerParams_.modelPath.empty())
        parameters.upsertObjectTrackerParams(trackerParams_);
}

void ObjectTrackingTextureProvider::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    // A null frame leaves the mask, the window and the validity as they were.
    if (!frame)
        return;
    // The key comes from the last sync, so the lookup matches the model that was handed to the
    // tracker. Label and index then select one object among that model's results.
    const std::optional<Infrastructure::TrackedObjectState> object =
        frame->getFilteredObject(trackerParams_.modelKey, objectLabel_, objectIndex_);
    if (!object) {
        // A zero-sized window: no model may run on it, so the crop is not valid either.
        segmentation_.image.reset();
        getCropInfo().rotation = 0.0f;
        Rect& rect = *getCropInfo().cropRect;
        rect.setLeft(0.0f);
        rect.setRight(0.0f);
        rect.setTop(0.0f);
        rect.setBottom(0.0f);
        getCropInfo().isValid = false;
        return;
    }
    segmentation_.image = object->mask;
    segmentation_.position = {object->maskLeft, object->maskBottom, object->maskRight, object->maskTop};
    const auto& position = segmentation_.position;
    updateCropRect(position.left, position.bottom, position.right, position.top);
    getCropInfo().isValid = true;
    // The crop has already moved by now: an object without mask data still gives a valid window,
    // while the texture keeps its earlier contents.
    if (segmentation_.image && segmentation_.image->hasData())
        updateTexture(maskTexture_, *segmentation_.image);
}

void ObjectTrackingTextureProvider::updateTexture(std::shared_ptr<Graphics::INativeTexture>& slot,
                                                  const ImageBase& image) {
    // An empty image must not replace a usable texture.
    if (image.width <= 0 || image.height <= 0)
        return;
    // Size and format are taken from the slot after the upload, because the upload may have put a
    // different texture there.
    if (Resources::uploadImage(slot, image, OWNER))
        initInternal(slot->getWidth(), slot->getHeight(), slot->getFormat(), 0, 0);
}

void ObjectTrackingTextureProvider::touchTextureOfSize(std::shared_ptr<Graphics::INativeTexture>& slot,
                                                       std::uint32_t width, std::uint32_t height, Format format) {
    // A texture of the right shape is reused, so calling this on every render does not allocate
    // each time.
    if (Resources::hasShape(slot, width, height, format))
        return;
    // Created without pixels and as a render target, since the guided filter draws into it.
    slot = Resources::createNativeTexture(width, height, format, nullptr, Rendering::TextureCreationHints::RenderTarget,
                                          OWNER);
}

void ObjectTrackingTextureProvider::render(Rendering::IRenderer& renderer) {
    // All four are needed: settings, the filter switched on, an object in the current frame and an
    // uploaded mask.
    if (!guidedFilterParams_ || !guidedFilterParams_->isEnabled() || !segmentation_.image || !maskTexture_)
        return;
    const Rendering::GuidedFilterParams& params = *guidedFilterParams_;

    Rendering::FlatContent& content = renderer.getFlatContent();
    // The defines chosen below go onto the pass of the filter's own mixer material, so they have
    // to be set before process runs.
    Rendering::FlatPass& pass =
        content.getWritablePass(content.findOrAddMaterialPasses(*guidedFilter_->getMixerMaterial()));
    switch (params.maskProcessingType) {
        case 1: Rendering::GuidedFilterGrayGPU::setSmoothStepDefine(pass); break;
        case 2: Rendering::GuidedFilterGrayGPU::setMultiplicationDefine(pass); break;
        case 3: Rendering::GuidedFilterGrayGPU::setScaleDefine(pass); break;
        // Any other value sets no define here.
        default: break;
    }
    guidedFilter_->setEpsilon(params.epsilonSq);

    Scene* scene = getScene();
    // Built on first use only, so a provider that never filters has no camera crop. The guide
    // texture wraps the crop provider, which lets later window changes reach it without
    // rebuilding.
    if (!cameraCropProvider_) {
        cameraCropProvider_ = std::make_shared<RectCropTextureProvider>(scene);
        if (scene)
            cameraCropProvider_->setInputTexture(
                std::make_shared<Diorel::Primitives::Texture>(scene, servicesOf(scene)->getCameraTextureProvider()));
        guideTexture_ = std::make_shared<Diorel::Primitives::Texture>(scene, cameraCropProvider_);
    }
    cameraCropProvider_->setRotation(getCropInfo().rotation);
    // Hands over the same Rect, not a copy, so the guide shows the box that the mask covers.
    cameraCropProvider_->setCropRect(getCropInfo().cropRect);

    if (!maskTextureAsset_)
        maskTextureAsset_ = std::make_shared<Diorel::Primitives::Texture>(
            nullptr, std::make_shared<Resources::ProxyTextureProvider>(nullptr, maskTexture_));

    touchTextureOfSize(filteredMaskTexture_, static_cast<std::uint32_t>(params.outputTextureWidth),
                       static_cast<std::uint32_t>(params.outputTextureHeight), Format::RGBA8);
    guidedFilter_->process(scene, &renderer, guideTexture_, maskTextureAsset_, filteredMaskTexture_, glm::mat3(1.0f),
                           true, static_cast<std::uint32_t>(params.minProcessingWidth),
                           static_cast<std::uint32_t>(params.minProcessingHeight), params.maskProcessingMultiplier);
}

Graphics::INativeTexture* ObjectTrackingTextureProvider::acquireInternal() {
    // The filtered texture outlives a switch to settings without the filter, hence the check of
    // the settings and not just of the pointer.
    if (guidedFilterParams_ && guidedFilterParams_->isEnabled() && filteredMaskTexture_)
        return filteredMaskTexture_.get();
    return maskTexture_.get();
}

Resources::LoadStatus ObjectTrackingTextureProvider::getLoadStatus() const {
    Scene* scene = getScene();
    // Loading is not reported: the result is either Idle or Loaded.
    if (!scene || !maskTexture_)
        return Resources::LoadStatus::Idle;
    const auto& camera = servicesOf(scene)->getCameraTextureProvider();
    return camera && camera->getLoadStatus() != Resources::LoadStatus::Idle ? Resources::LoadStatus::Loaded
                                                                            : Resources::LoadStatus::Idle;
}

const glm::mat3& ObjectTrackingTextureProvider::getTransform() {
    // Takes nothing from the crop window, which describes where the mask lies in the picture and
    // not a part of the mask texture.
    transform_ = Resources::backEndTextureTransform();
    return transform_;
}

void ObjectTrackingTextureProvider::read(Serialization::IDeserializationContext* context) {
    // The crop's own input is not part of this provider's file.
    Resources::IResourceProvider::read(context);
    // The callback holds a weak pointer, so a pending model reference does not keep this provider
    // alive; if the provider is gone, the callback does nothing. shared_from_this requires that a
    // shared_ptr already owns the provider.
    std::weak_ptr<Serialization::SerializableWithUID> self =
        std::static_pointer_cast<Serialization::SerializableWithUID>(shared_from_this());
    context->readGenericReference(
        Keys::MODEL,
        [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
            if (auto provider = std::dynamic_pointer_cast<ObjectTrackingTextureProvider>(self.lock()))
                provider->setModel(std::dynamic_pointer_cast<Diorel::Primitives::ObjectTrackingAsset>(object));
        },
        Diorel::Primitives::ObjectTrackingAsset::typeNameString);
    // Goes through the setter, so an out-of-range value in the file keeps the current index and
    // the requested object count stays in step.
    setObjectIndex(context->readInt32(Keys::OBJECT_INDEX));
    objectLabel_ = context->readString(Keys::OBJECT_LABEL);
}

void ObjectTrackingTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, typeNameString);
    // Without a model a null reference is written under the key.
    context->writeReferenceGeneric(
        Keys::MODEL, std::shared_ptr<Serialization::SerializableWithUID>(model_ ? model_->shared_from_this() : nullptr),
        std::string(Diorel::Primitives::ObjectTrackingAsset::typeNameString));
    context->writeInt32(Keys::OBJECT_INDEX, objectIndex_);
    context->writeString(Keys::OBJECT_LABEL, objectLabel_);
}

void ObjectTrackingTextureProvider::visit(Resources::IResourceProviderVisitor* visitor) { visitor->visit(this); }

void ObjectTrackingTextureProvider::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = ObjectTrackingTextureProvider;
    // The script base is TextureProvider, although the C++ class derives from CropTextureProvider.
    binder.beginClass<Self, Resources::TextureProvider>("ObjectTrackingTextureProvider", PUBLIC);
    binder.addProperty(
        "model", [](Self& self) { return self.getModel(); },
        [](Self& self, std::shared_ptr<Diorel::Primitives::ObjectTrackingAsset> model) { self.setModel(model); },
        INTERNAL);
    // A script that assigns an index outside 0..127 gets no error; reading the property back shows
    // the old value.
    binder.addProperty(
        "objectIndex", [](Self& self) { return self.getObjectIndex(); },
        [](Self& self, std::int32_t index) { self.setObjectIndex(index); }, PUBLIC);
    binder.addProperty(
        "objectLabel", [](Self& self) { return self.getObjectLabel(); },
        [](Self& self, const std::string& label) { self.setObjectLabel(label); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Features::NN::Providers
