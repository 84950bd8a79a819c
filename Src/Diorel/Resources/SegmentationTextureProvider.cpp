/*
 * Turns the mask of one segmentation label into a texture. load() takes a mask provider for the
 * model from the scene's segmentation system, registers the selected mask and pushes the options
 * to it. render() then uploads the newest mask, either straight into the output texture or through
 * a GPU guided filter fed with the camera picture. Options set by script or read from the scene
 * wait in options_ behind a dirty flag until syncProperties() passes them on. Mask queries and
 * mask selection throw until load() has found a provider, so the model has to come first.
 */
#include "Src/Diorel/Resources/SegmentationTextureProvider.h"

#include <cstring>
#include <utility>
#include <variant>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Diorel/Infrastructure/ISegmentationMasks.h"
#include "Src/Diorel/Infrastructure/SegmentationSystem.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/ModelAssets.h"
#include "Src/Diorel/Primitives/Texture.h"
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
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV::Diorel::Resources {

namespace {

using Format = Graphics::INativeTexture::Format;
using Options = SegmentationTextureOptions;
// Handed as the owner name to the upload and creation calls for the mask and output textures.
constexpr std::string_view OWNER = "SegmentationTextureProvider";

namespace Keys {
// These strings are the names in saved scenes: renaming one makes existing scenes lose that value
// on reading.
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key MODEL("model");
constexpr Serialization::Key SELECTED_MASK("selectedMask");
constexpr Serialization::Key USE_PROPS_AUTO_MODE("usePropsAutoMode");
constexpr Serialization::Key USE_GUIDED_FILTER_WHEN_AVAILABLE("useGuidedFilterWhenAvailable");
}  // namespace Keys

namespace Messages {
constexpr const char* NOT_INITIALIZED = "Segmentation model is not initialized";
constexpr const char* MASK_BEFORE_MODEL = "Segmentation model is not initilized, please set model before mask";
constexpr const char* EMPTY_MASK = "mask cannot be empty";
constexpr const char* UNSUPPORTED_MASK_PREFIX = "Unsupported mask ";
}  // namespace Messages

using OptionField = std::variant<std::optional<bool> Options::*, std::optional<std::int32_t> Options::*,
                                 std::optional<float> Options::*, std::optional<double> Options::*>;
// Ties a key to the option it fills. One table drives both reading and writing, so a new row
// covers saving and loading, but the option also needs a line in syncProperties() to take effect
// and a setter in bindScript() to be reachable from script.
struct SavedOption {
    const char* key;
    OptionField field;
};
// The saved options in the order of the file.
const SavedOption SAVED_OPTIONS[] = {
    {"runSystemAsync", &Options::runSystemAsync},
    {"softMaskEnabled", &Options::softMaskEnabled},
    {"guidedFilterEnabled", &Options::guidedFilterEnabled},
    {"guidedFilterEpsilon", &Options::guidedFilterEpsilon},
    {"cropMaskEnabled", &Options::cropMaskEnabled},
    {"improveMaskThresholdLow", &Options::improveMaskThresholdLow},
    {"improveMaskThresholdHigh", &Options::improveMaskThresholdHigh},
    {"pruneSmallComponentEnabled", &Options::pruneSmallComponentEnabled},
    {"smallComponentRatio", &Options::smallComponentRatio},
    {"featheringEnabled", &Options::featheringEnabled},
    {"largestComponentOnlyEnabled", &Options::largestComponentOnlyEnabled},
    {"featherKSize", &Options::featherKSize},
    {"featherSharpness", &Options::featherSharpness},
    {"opticalFlowEnabled", &Options::opticalFlowEnabled},
    {"opticalFlowSkippingEnabled", &Options::opticalFlowSkippingEnabled},
    {"faceLandmarksPortraitInterpolationEnabled", &Options::faceLandmarksPortraitInterpolationEnabled},
    {"clampBackgroundToEdgeValuesRow", &Options::clampBackgroundToEdgeValuesRow},
    {"clampBackgroundToEdgeValuesCol", &Options::clampBackgroundToEdgeValuesCol},
    {"maskThresholdOFEnabled", &Options::maskThresholdOFEnabled},
    {"maskThresholdOF", &Options::maskThresholdOF},
    {"temporalSmoothingOFEnabled", &Options::temporalSmoothingOFEnabled},
    {"temporalSmoothingOF", &Options::temporalSmoothingOF},
    {"postprocessingOFEnabled", &Options::postprocessingOFEnabled},
    {"cutSkyBelowHorizonEnabled", &Options::cutSkyBelowHorizonEnabled},
    {"skyHoleFillingEnabled", &Options::skyHoleFillingEnabled},
    {"maskPercentageEnabled", &Options::maskPercentageEnabled},
    {"binarizeThreshold", &Options::binarizeThreshold},
};

// An unset option is left out of the file instead of being written as a default, so after loading
// it is still unset and the mask provider keeps its own value for it.
void writeOption(Serialization::ISerializationContext* context, const SavedOption& option, const Options& options) {
    const Serialization::Key key(option.key);
    std::visit(
        [&](auto field) {
            const auto& value = options.*field;
            if (!value)
                return;
            using T = typename std::decay_t<decltype(value)>::value_type;
            // The type inside the optional picks the write call at compile time. The final branch
            // takes double, the one type left in OptionField; a type added to the variant needs
            // its own branch, or it would be written as a double.
            if constexpr (std::is_same_v<T, bool>)
                context->writeBool(key, *value);
            else if constexpr (std::is_same_v<T, std::int32_t>)
                context->writeInt32(key, *value);
            else if constexpr (std::is_same_v<T, float>)
                context->writeFloat(key, *value);
            else
                context->writeDouble(key, *value);
        },
        option.field);
}

void readOption(Serialization::IDeserializationContext* context, const SavedOption& option, Options& options) {
    const Serialization::Key key(option.key);
    // A missing key leaves the option as it was. Reading a default here would turn "not set" into
    // an explicit value, which syncProperties() would then force on the mask provider.
    if (!context->hasValue(key))
        return;
    std::visit(
        [&](auto field) {
            auto& value = options.*field;
            using T = typename std::decay_t<decltype(value)>::value_type;
            // Must mirror the branches of writeOption(), so that each value is read back with the
            // type it was written in.
            if constexpr (std::is_same_v<T, bool>)
                value = context->readBool(key);
            else if constexpr (std::is_same_v<T, std::int32_t>)
                value = context->readInt32(key);
            else if constexpr (std::is_same_v<T, float>)
                value = context->readFloat(key);
            else
                value = context->readDouble(key);
        },
        option.field);
}

// Walks the scene's systems and returns the first that is a SegmentationSystem, or null if there
// is no scene or no such system. Callers treat null as "no segmentation here" and do nothing.
Infrastructure::SegmentationSystem* segmentationSystemOf(Scene* scene) {
    if (!scene)
        return nullptr;
    for (const auto& system : servicesOf(scene)->getSystems())
        if (auto* found = dynamic_cast<Infrastructure::SegmentationSystem*>(system.get()))
            return found;
    return nullptr;
}

// Stereo means a stereoMode other than -1, so 0 counts as stereo too. Without a scene, a tracking
// system or a config the answer is false.
bool isStereo(Scene* scene) {
    const Infrastructure::TrackingSystem* tracking =
        scene ? servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    const auto& config = tracking ? tracking->getImageProcessingConfig() : nullptr;
    return config && config->stereoMode != -1;
}

// The mask twice, one copy above the other, at the mask's row stride.
std::shared_ptr<ImageBase> stackedTwice(const ImageBase& mask) {
    // A 4 by 3 mask with 4 bytes per row has a plane of 12 bytes: the buffer gets 24, the second
    // copy starts at byte 12, and the result is 4 by 6 at the same stride.
    const std::size_t bytes = mask.firstPlaneSize();
    unsigned char* pixels = ImageBase::defaultAllocator(2 * bytes);
    std::memcpy(pixels, mask.data, bytes);
    std::memcpy(pixels + bytes, mask.data, bytes);
    // The new image owns the buffer and frees it with the deallocator that matches
    // defaultAllocator. The source mask is only read.
    return std::make_shared<ImageBase>(pixels, mask.width, 2 * mask.height, mask.bytesPerRow, ColorSpace::Grayscale,
                                       ImageBase::Deallocator(&ImageBase::defaultDeallocator));
}

}  // namespace

// Undoes the registerMask() call made in load(). It reaches the provider through the owner, so the
// registration has to go while maskProvider_ is still set; otherwise nothing is unregistered.
SegmentationTextureProvider::MaskRegistration::~MaskRegistration() {
    if (owner_.maskProvider_)
        owner_.maskProvider_->unregisterMask(name_);
}

SegmentationTextureProvider::SegmentationTextureProvider(Scene* scene)
    : TextureProvider(scene),
      guidedFilter_(std::make_unique<Rendering::GuidedFilterGrayGPU>(false)),
      guidedFilterCaches_(std::make_shared<GPUGuidedFilterCaches>()) {
    // A provider without a scene is allowed: it is not registered for rendering, and load() finds
    // no segmentation system for it.
    if (scene) {
        entityRegistration_.registerUseRendering(scene, this);
        entityRegistration_.registerInScene<SegmentationTextureProvider>(scene, this);
    }
    // The size stays 0 by 0 until a mask has been uploaded or updateResolution() finds one ready.
    initInternal(0, 0, Format::Luminance8, 0, 0);
}

SegmentationTextureProvider::~SegmentationTextureProvider() = default;

// Decides between the GPU filter and the plain upload. useGuidedFilterWhenAvailable_ wins
// outright; otherwise guidedFilterEnabled must be true and feathering not. With
// guidedFilterEnabled true and featheringEnabled unset the result is true; with both true it is
// false. syncProperties(), getLoadStatus() and render() all ask here, so that they agree on the
// path.
bool SegmentationTextureProvider::isGuidedFilterAvailable() const {
    return useGuidedFilterWhenAvailable_ ||
           (options_.guidedFilterEnabled.value_or(false) && !options_.featheringEnabled.value_or(false));
}

// Common gate of the mask queries: it throws instead of returning null, so callers can use the
// reference directly.
Infrastructure::ISegmentationMasks& SegmentationTextureProvider::requireMaskProvider() const {
    if (!maskProvider_)
        throw Exception(Messages::NOT_INITIALIZED);
    return *maskProvider_;
}

void SegmentationTextureProvider::setModel(const std::shared_ptr<Primitives::SegmentationModel>& model) {
    // Setting the same model again keeps the provider, the registration and the textures, and
    // saves a reload.
    if (model == model_)
        return;
    // The old mask has to be unregistered from the old provider before the model changes, because
    // load() keeps a provider that is already set and would go on serving the previous model.
    clear();
    model_ = model;
    initInternal(0, 0, Format::Luminance8, 0, 0);
    load(LoadHint::Background);
}

void SegmentationTextureProvider::setSelectedMask(const std::string& name) {
    // The name can only be checked against labels that load() copied from the mask provider, hence
    // the need for a loaded model.
    if (!maskProvider_)
        throw Exception(Messages::MASK_BEFORE_MODEL);
    // Tested before the empty check, so choosing an empty name while none is selected returns
    // quietly instead of throwing.
    if (name == selectedMask_)
        return;
    if (name.empty())
        throw Exception(Messages::EMPTY_MASK);
    for (const std::string& label : supportedMasks_) {
        if (label != name)
            continue;
        selectedMask_ = name;
        // Only drops the registration. The next load() sees it missing, registers the new name and
        // marks the options dirty, because mask parameters are kept per mask name.
        maskRegistration_.reset();
        return;
    }
    // Reached when no label matched; the selection and its registration are then unchanged.
    throw Exception(std::string(Messages::UNSUPPORTED_MASK_PREFIX) + name);
}

std::vector<std::string> SegmentationTextureProvider::getSupportedMasks() const {
    // clear() leaves supportedMasks_ filled, so without this check the labels of a previous model
    // could be returned after the provider is gone.
    requireMaskProvider();
    return supportedMasks_;
}

float SegmentationTextureProvider::getMaskPercentage() const {
    return requireMaskProvider().getMaskPercentage(selectedMask_);
}

bool SegmentationTextureProvider::isPointInMask(const glm::vec3& point) const {
    return requireMaskProvider().isPointInMask(selectedMask_, point);
}

glm::vec2 SegmentationTextureProvider::getCentroid() const { return requireMaskProvider().getCentroid(selectedMask_); }

// Works in steps that each run only if their result is missing, so it can be called repeatedly:
// find the provider, register the mask, push the options. The hint is ignored.
void SegmentationTextureProvider::load(LoadHint) {
    if (!model_)
        return;
    if (!maskProvider_) {
        Infrastructure::SegmentationSystem* system = segmentationSystemOf(getScene());
        maskProvider_ = system ? system->getSegmentationMaskProvider(model_.get()) : nullptr;
        // With no segmentation system, or none that serves this model, nothing is stored and a
        // later load() tries again.
        if (!maskProvider_)
            return;
        // A new provider has not received any of our options yet, even if they were already synced
        // to an earlier one.
        optionsDirty_ = true;
        const std::set<std::string>& labels = maskProvider_->getSupportedMaskLabels();
        // The labels come from a std::set, so the list is sorted and has no duplicates.
        supportedMasks_.assign(labels.begin(), labels.end());
    }
    if (!maskRegistration_) {
        optionsDirty_ = true;
        // Registered first and wrapped second: MaskRegistration's destructor is the matching
        // unregister, run by clear() or by a change of mask.
        maskProvider_->registerMask(selectedMask_);
        maskRegistration_ = std::make_unique<MaskRegistration>(*this, selectedMask_);
    }
    syncProperties();
}

// Copies the options into the provider's global and per-mask parameters. Most options are passed
// on only when set, so an unset one leaves the provider's value alone. The flag is lowered last:
// if no provider exists the call throws and the options remain dirty.
void SegmentationTextureProvider::syncProperties() {
    if (!optionsDirty_)
        return;
    Infrastructure::ISegmentationMasks& masks = requireMaskProvider();
    auto& global = masks.systemParameters().globalParams;
    auto& mask = masks.maskParameters(selectedMask_);
    const Options& o = options_;
    const auto apply = [](auto& target, const auto& value) {
        if (value)
            target = *value;
    };
    // Unlike most options, this one and opticalFlowEnabled fall back to false when unset,
    // overriding whatever the provider had.
    global.runSystemAsync = o.runSystemAsync.value_or(false);
    if (isGuidedFilterAvailable()) {
        // The GPU filter replaces the provider's own filter and feathering, and needs the soft mask.
        mask.guidedFilterEnabled = false;
        mask.featheringEnabled = false;
        mask.softMaskEnabled = true;
    } else {
        // These apply only off the guided path. On it, the user's soft mask, threshold and
        // feathering choices stay in options_ and are not passed on.
        apply(mask.softMaskEnabled, o.softMaskEnabled);
        apply(mask.improveMaskThresholdLow, o.improveMaskThresholdLow);
        apply(mask.improveMaskThresholdHigh, o.improveMaskThresholdHigh);
        apply(mask.featheringEnabled, o.featheringEnabled);
        apply(mask.featherKSize, o.featherKSize);
        apply(mask.featherSharpness, o.featherSharpness);
    }
    // From here on the options apply on both paths.
    apply(mask.cropMaskEnabled, o.cropMaskEnabled);
    apply(mask.pruneSmallComponentEnabled, o.pruneSmallComponentEnabled);
    apply(mask.smallComponentRatio, o.smallComponentRatio);
    apply(mask.largestComponentOnlyEnabled, o.largestComponentOnlyEnabled);
    global.opticalFlowEnabled = o.opticalFlowEnabled.value_or(false);
    apply(global.opticalFlowSkippingEnabled, o.opticalFlowSkippingEnabled);
    apply(global.faceLandmarksPortraitInterpolationEnabled, o.faceLandmarksPortraitInterpolationEnabled);
    // Row and column form a pair: if just one is set, neither is passed on.
    if (o.clampBackgroundToEdgeValuesRow && o.clampBackgroundToEdgeValuesCol) {
        global.clampBackgroundToEdgeRows = *o.clampBackgroundToEdgeValuesRow;
        global.clampBackgroundToEdgeCols = *o.clampBackgroundToEdgeValuesCol;
    }
    apply(global.maskThresholdOFEnabled, o.maskThresholdOFEnabled);
    apply(global.maskThresholdOF, o.maskThresholdOF);
    apply(global.temporalSmoothingOFEnabled, o.temporalSmoothingOFEnabled);
    apply(global.temporalSmoothingOF, o.temporalSmoothingOF);
    apply(global.postprocessingOFEnabled, o.postprocessingOFEnabled);
    apply(mask.cutSkyBelowHorizonEnabled, o.cutSkyBelowHorizonEnabled);
    apply(mask.skyHoleFillingEnabled, o.skyHoleFillingEnabled);
    apply(mask.maskPercentageEnabled, o.maskPercentageEnabled);
    apply(mask.binarizeThreshold, o.binarizeThreshold);
    optionsDirty_ = false;
}

// The order matters: the registration's destructor needs maskProvider_ to unregister the mask. The
// output texture is not dropped, so the last picture remains, but getLoadStatus() reports Idle
// because the provider is gone.
void SegmentationTextureProvider::clear() {
    maskRegistration_.reset();
    maskProvider_.reset();
    maskTexture_.reset();
}

LoadStatus SegmentationTextureProvider::getLoadStatus() const {
    // outputTexture_ is created in render(), so a ready mask alone is not enough: the status stays
    // Idle until a first render has produced an output.
    if (!maskProvider_ || !outputTexture_ || !maskProvider_->isMaskReady(selectedMask_))
        return LoadStatus::Idle;
    // The guided path also reads the camera picture, so it waits for the camera texture as well.
    if (isGuidedFilterAvailable()) {
        Scene* scene = getScene();
        const auto* camera = scene ? servicesOf(scene)->getCameraTextureProvider().get() : nullptr;
        if (!camera || camera->getLoadStatus() == LoadStatus::Idle)
            return LoadStatus::Idle;
    }
    return LoadStatus::Loaded;
}

// Recomputed on each call and stored in a member only so that a reference can be returned; a later
// call overwrites what that reference shows.
const glm::mat3& SegmentationTextureProvider::getTransform() {
    transform_ = backEndTextureTransform();
    return transform_;
}

void SegmentationTextureProvider::markActive() {
    if (Infrastructure::SegmentationSystem* system = segmentationSystemOf(getScene()))
        system->markActive();
}

// Returns null without a provider, without pixel data or for an empty size, so callers need only
// one check. In stereo the result is a new image of twice the height, otherwise the provider's own
// image.
std::shared_ptr<ImageBase> SegmentationTextureProvider::currentMaskImage() const {
    std::shared_ptr<ImageBase> mask = maskProvider_ ? maskProvider_->getMaskImage(selectedMask_) : nullptr;
    if (!mask || !mask->hasData() || mask->width <= 0 || mask->height <= 0)
        return nullptr;
    return isStereo(getScene()) ? stackedTwice(*mask) : mask;
}

// Fills an empty slot only. A Texture that already exists keeps the provider it was made with,
// even if another one is passed.
void SegmentationTextureProvider::touchTextureWithProvider(std::shared_ptr<Primitives::Texture>& texture,
                                                           const std::shared_ptr<TextureProvider>& provider) {
    if (!texture)
        texture = std::make_shared<Primitives::Texture>(getScene(), provider);
}

// Half the camera picture in each direction, rounded down: 720 by 1280 gives 360 by 640, and 721
// gives 360. Without a scene and a cached camera texture it returns 0 by 0, which renderGuided()
// takes as "cannot filter yet".
std::pair<std::uint32_t, std::uint32_t> SegmentationTextureProvider::guidedOutputSize() {
    Scene* scene = getScene();
    if (scene)
        touchTextureWithProvider(guidedFilterCaches_->cameraTextureObject,
                                 servicesOf(scene)->getCameraTextureProvider());
    const auto& camera = guidedFilterCaches_->cameraTextureObject;
    if (!camera)
        return {0, 0};
    return {camera->getWidth() >> 1u, camera->getHeight() >> 1u};
}

void SegmentationTextureProvider::updateResolution() {
    if (getLoadStatus() != LoadStatus::Loaded)
        return;
    // The mask as laid out, on the guided path too (whose output is half the camera's size).
    if (const std::shared_ptr<ImageBase> mask = currentMaskImage())
        initInternal(static_cast<std::uint32_t>(mask->width), static_cast<std::uint32_t>(mask->height),
                     Rendering::toRenderingFormat(mask->colorSpace), 0, 0);
}

void SegmentationTextureProvider::updateTexture(std::shared_ptr<Graphics::INativeTexture>& slot,
                                                const ImageBase& image) {
    // The reported size and format change only when the upload returns true. On the guided path
    // this is called for the mask texture, so the provider reports the mask's size and not that of
    // the filtered output.
    if (uploadImage(slot, image, OWNER))
        initInternal(static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height),
                     Rendering::toRenderingFormat(image.colorSpace), 0, 0);
}

void SegmentationTextureProvider::render(Rendering::IRenderer& renderer) {
    Infrastructure::SegmentationSystem* system = segmentationSystemOf(getScene());
    const std::int32_t update = system ? system->getUpdateCount() : 0;
    // The system's update count tells whether there is a new mask. Further renders at the same
    // count return here and keep the output, which saves an upload and a filter run.
    if (update == lastSegmentationUpdate_)
        return;
    // Stored before the mask is fetched, so an update that has no usable mask is not tried again
    // until the count changes.
    lastSegmentationUpdate_ = update;
    if (!maskProvider_)
        return;
    const std::shared_ptr<ImageBase> mask = currentMaskImage();
    if (!mask)
        return;
    if (!isGuidedFilterAvailable()) {
        // On this path the mask itself is the output; maskTexture_ and the filter caches are not
        // touched.
        updateTexture(outputTexture_, *mask);
        return;
    }
    renderGuided(renderer, *mask);
}

// Uploads the mask to its own texture, then filters it together with the camera picture into
// outputTexture_. The Texture objects and the proxy are kept in the caches between frames.
void SegmentationTextureProvider::renderGuided(Rendering::IRenderer& renderer, const ImageBase& mask) {
    Scene* scene = getScene();
    GPUGuidedFilterCaches& caches = *guidedFilterCaches_;
    updateTexture(maskTexture_, mask);
    // The cached Texture object below is built once around the first proxy. The proxy is therefore
    // updated in place; a new one would never reach that object.
    if (caches.maskProxy)
        caches.maskProxy->update(maskTexture_);
    else
        caches.maskProxy = std::make_shared<ProxyTextureProvider>(scene, maskTexture_);
    touchTextureWithProvider(caches.maskTextureObject, caches.maskProxy);
    const auto [width, height] = guidedOutputSize();
    // No camera size yet: the mask is uploaded, but the previous output, if there is one, stays.
    if (width == 0 || height == 0)
        return;
    // The filter draws into it: other back ends make a plain texture shader-read only.
    if (!hasShape(outputTexture_, width, height, Format::RGBA8))
        outputTexture_ = createNativeTexture(width, height, Format::RGBA8, nullptr,
                                             Rendering::TextureCreationHints::RenderTarget, OWNER);

    // Finds the filter's mixer pass, or adds it, so that its shader define can be set before
    // process() runs.
    Rendering::FlatContent& content = renderer.getFlatContent();
    Rendering::FlatPass& pass =
        content.getWritablePass(content.findOrAddMaterialPasses(*guidedFilter_->getMixerMaterial()));
    // Chosen on each run, because the selected mask can change between two. Hair multiplies, all
    // other masks use the smooth step.
    if (selectedMask_ == SegmentationTextureConstants::HAIR_MASK)
        Rendering::GuidedFilterGrayGPU::setMultiplicationDefine(pass);
    else
        Rendering::GuidedFilterGrayGPU::setSmoothStepDefine(pass);
    guidedFilter_->setEpsilonSq(SegmentationTextureConstants::GUIDED_FILTER_EPSILON_SQ);
    guidedFilter_->process(scene, &renderer, caches.cameraTextureObject, caches.maskTextureObject, outputTexture_,
                           glm::mat3(1.0f), false, SegmentationTextureConstants::GUIDED_FILTER_MIN_WIDTH,
                           SegmentationTextureConstants::GUIDED_FILTER_MIN_HEIGHT, 1.0f);
}

void SegmentationTextureProvider::read(Serialization::IDeserializationContext* context) {
    IResourceProvider::read(context);
    // shared_from_this() requires that a shared_ptr already owns the provider when it is read. The
    // callback holds only a weak pointer, so it does not keep the provider alive and does nothing
    // once it is gone.
    std::weak_ptr<Serialization::SerializableWithUID> self =
        std::static_pointer_cast<Serialization::SerializableWithUID>(shared_from_this());
    context->readGenericReference(
        Keys::MODEL,
        [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
            auto provider = std::dynamic_pointer_cast<SegmentationTextureProvider>(self.lock());
            if (!provider)
                return;
            provider->clear();
            // An object of another type casts to null, and load() then returns at once with no
            // provider set.
            provider->model_ = std::dynamic_pointer_cast<Primitives::SegmentationModel>(object);
            provider->load(LoadHint::Background);
        },
        Primitives::SegmentationModel::typeNameString);
    // Taken without the check setSelectedMask() makes, since the supported labels are known only
    // after the model has loaded.
    selectedMask_ = context->readString(Keys::SELECTED_MASK);
    for (const SavedOption& option : SAVED_OPTIONS)
        readOption(context, option, options_);
    usePropsAutoMode_ = context->readBool(Keys::USE_PROPS_AUTO_MODE, false);
    useGuidedFilterWhenAvailable_ = context->readBool(Keys::USE_GUIDED_FILTER_WHEN_AVAILABLE, false);
    // The options were changed directly, so they are marked for the next syncProperties().
    optionsDirty_ = true;
}

void SegmentationTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, typeNameString);
    // Without a model a null reference is written under the same key.
    context->writeReferenceGeneric(
        Keys::MODEL, std::shared_ptr<Serialization::SerializableWithUID>(model_ ? model_->shared_from_this() : nullptr),
        std::string(Primitives::SegmentationModel::typeNameString));
    context->writeString(Keys::SELECTED_MASK, selectedMask_);
    // The same table as in read(), so both sides agree on keys and types; unset options are
    // skipped.
    for (const SavedOption& option : SAVED_OPTIONS)
        writeOption(context, option, options_);
    context->writeBool(Keys::USE_PROPS_AUTO_MODE, usePropsAutoMode_);
    context->writeBool(Keys::USE_GUIDED_FILTER_WHEN_AVAILABLE, useGuidedFilterWhenAvailable_);
}

// The visitor must not be null.
void SegmentationTextureProvider::visit(IResourceProviderVisitor* visitor) { visitor->visit(this); }

namespace {
// Makes a script setter for one option. The argument type is deduced from the optional's value
// type, so an option declared as float takes a float. The change goes through updateOptions(). A
// setter always stores a value, so script can change an option but cannot make it unset again.
template <auto Field>
void bindOptionSetter(Scripting::Binder& binder, const char* name) {
    using T = typename std::decay_t<decltype(std::declval<Options&>().*Field)>::value_type;
    binder.addExternalMethod(
        name,
        [](SegmentationTextureProvider& self, T value) { self.updateOptions([&](Options& o) { o.*Field = value; }); },
        Infrastructure::VisibilityLevel::INTERNAL);
}
}  // namespace

void SegmentationTextureProvider::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = SegmentationTextureProvider;
    binder.beginClass<Self, TextureProvider>("SegmentationTextureProvider", PUBLIC);
    binder.addExternalMethod(
        "getSupportedMasks", [](Self& self) { return self.getSupportedMasks(); }, INTERNAL);
    // Assigning a different model runs setModel(), which drops the old mask and starts loading at
    // once.
    binder.addProperty(
        "model", [](Self& self) { return self.getModel(); },
        [](Self& self, std::shared_ptr<Primitives::SegmentationModel> model) { self.setModel(model); }, INTERNAL);
    // The setter throws for an empty or unsupported name, and while no mask provider is loaded, so
    // scripts have to assign the model first.
    binder.addProperty(
        "selectedMask", [](Self& self) { return self.getSelectedMask(); },
        [](Self& self, const std::string& name) { self.setSelectedMask(name); }, INTERNAL);
    bindOptionSetter<&Options::runSystemAsync>(binder, "setRunSystemAsync");
    bindOptionSetter<&Options::softMaskEnabled>(binder, "setSoftMaskEnabled");
    bindOptionSetter<&Options::guidedFilterEnabled>(binder, "setGuidedFilterEnabled");
    // Kept and saved; the guided path's squared epsilon stays fixed.
    bindOptionSetter<&Options::guidedFilterEpsilon>(binder, "setGuidedFilterEpsilon");
    // Accepted for lenses written against the mask provider's own filter; they change
    // nothing (the pre-threshold switch comes as a number).
    binder.addExternalMethod("setGuidedFilterRadius", &noopIntFunction, INTERNAL);
    binder.addExternalMethod("setGuidedFilterScaleRatio", &noopIntFunction, INTERNAL);
    binder.addExternalMethod("setGuidedFilterPreThresholdEnabled", &noopBoolFunction, INTERNAL);
    binder.addExternalMethod("setGuidedFilterPreThreshold", &noopIntFunction, INTERNAL);
    bindOptionSetter<&Options::cropMaskEnabled>(binder, "setCropMaskEnabled");
    bindOptionSetter<&Options::improveMaskThresholdLow>(binder, "setImproveMaskThresholdLow");
    bindOptionSetter<&Options::improveMaskThresholdHigh>(binder, "setImproveMaskThresholdHigh");
    bindOptionSetter<&Options::pruneSmallComponentEnabled>(binder, "setPruneSmallComponentEnabled");
    bindOptionSetter<&Options::smallComponentRatio>(binder, "setSmallComponentRatio");
    bindOptionSetter<&Options::featheringEnabled>(binder, "setFeatheringEnabled");
    bindOptionSetter<&Options::largestComponentOnlyEnabled>(binder, "setLargestComponentOnlyEnabled");
    bindOptionSetter<&Options::featherKSize>(binder, "setFeatherKSize");
    bindOptionSetter<&Options::featherSharpness>(binder, "setFeatherSharpness");
    bindOptionSetter<&Options::opticalFlowEnabled>(binder, "setOpticalFlowEnabled");
    bindOptionSetter<&Options::opticalFlowSkippingEnabled>(binder, "setOpticalFlowSkippingEnabled");
    bindOptionSetter<&Options::faceLandmarksPortraitInterpolationEnabled>(
        binder, "setFaceLandmarksPortraitInterpolationEnabled");
    // Sets both values in one update, because syncProperties() ignores one without the other.
    binder.addExternalMethod(
        "setClampBackgroundToEdgeValues",
        [](Self& self, float row, float col) {
            self.updateOptions([&](Options& o) {
                o.clampBackgroundToEdgeValuesRow = row;
                o.clampBackgroundToEdgeValuesCol = col;
            });
        },
        INTERNAL);
    bindOptionSetter<&Options::maskThresholdOFEnabled>(binder, "setMaskThresholdOFEnabled");
    bindOptionSetter<&Options::maskThresholdOF>(binder, "setMaskThresholdOF");
    bindOptionSetter<&Options::temporalSmoothingOFEnabled>(binder, "setTemporalSmoothingOFEnabled");
    bindOptionSetter<&Options::temporalSmoothingOF>(binder, "setTemporalSmoothingOF");
    bindOptionSetter<&Options::postprocessingOFEnabled>(binder, "setPostprocessingOFEnabled");
    bindOptionSetter<&Options::cutSkyBelowHorizonEnabled>(binder, "setCutSkyBelowHorizonEnabled");
    bindOptionSetter<&Options::skyHoleFillingEnabled>(binder, "setSkyHoleFillingEnabled");
    bindOptionSetter<&Options::maskPercentageEnabled>(binder, "setMaskPercentageEnabled");
    bindOptionSetter<&Options::binarizeThreshold>(binder, "setBinarizeThreshold");
    // This query and the two after it throw to the script while no mask provider is loaded.
    binder.addExternalMethod(
        "getMaskPercentage", [](Self& self) { return self.getMaskPercentage(); }, INTERNAL);
    binder.addExternalMethod(
        "isPointInMask", [](Self& self, glm::vec3 point) { return self.isPointInMask(point); }, INTERNAL);
    binder.addExternalMethod(
        "getCentroid", [](Self& self) { return self.getCentroid(); }, INTERNAL);
    // Turning this on selects the guided path even when feathering is enabled.
    binder.addProperty(
        "useGuidedFilterWhenAvailable", [](Self& self) { return self.getUseGuidedFilterWhenAvailable(); },
        [](Self& self, bool on) { self.setUseGuidedFilterWhenAvailable(on); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
