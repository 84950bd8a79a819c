/*
 * Exposes one segmentation system to scripts: its settings pass straight to the engine's provider,
 * while mask textures and point tests are worked out here. getMaskTexture copies the provider's
 * mask image into a native texture cached per label and wraps it for the scene. isPointInMask
 * projects a point through the camera that draws the output, found by outputCamera, and asks the
 * provider about the resulting picture position. The scene and the provider are held as raw
 * pointers, so both must outlive the calls made here.
 */
#include "Src/Diorel/Components/Data/SegmentationMask.h"

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <cstring>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/CoreManager/ContextProviders/SegmentationMaskProvider.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/CameraRenderTargets.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Math/MathBinder.h"
#include "Src/Image/BVImageBase.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV::Diorel::Components {

namespace {
// The camera drawing the scene's output target, chosen as the scene's render target strategy says.
const Camera* outputCamera(const Scene& scene) {
    // No output, or an output whose provider is of another type, leaves target null and no camera
    // is found.
    const auto& output = servicesOf(scene).getRenderOutput();
    const auto* target =
        output ? dynamic_cast<const Resources::RenderTargetProvider*>(output->getProvider().get()) : nullptr;
    if (!target)
        return nullptr;
    const auto& config = servicesOf(scene).getSceneConfig();
    // A missing configuration is treated like a strategy other than RenderTargetInCamera: the
    // target itself says which camera draws it.
    if (!config ||
        config->getRenderTargetStrategy() != Infrastructure::SceneConfig::RenderTargetStrategy::RenderTargetInCamera) {
        const auto named = target->getCamera();
        return dynamic_cast<const Camera*>(named.get());
    }
    // Under RenderTargetInCamera the link runs from camera to target, so the drawing camera is
    // found by searching the scene's cameras.
    const Camera* chosen = nullptr;
    for (const Camera* camera : servicesOf(scene).getEntityRegistry()->list<Camera>()) {
        const auto& targets = camera->getColorRenderTargets();
        // Must come before front(), which is undefined on an empty vector.
        if (targets.empty())
            fail("[Camera] Something went wrong. Color render targets vector should not be empty!");
        const auto& texture = targets.front()->getTargetTexture();
        // Providers are compared by identity, and only a camera's first colour target counts.
        if (!texture || texture->getProvider().get() != target)
            continue;
        // The highest render order wins; the strict comparison keeps the earlier camera on a tie,
        // so orders 1, 5, 5 pick the second.
        if (!chosen || camera->getRenderOrder() > chosen->getRenderOrder())
            chosen = camera;
    }
    return chosen;
}
}  // namespace

SegmentationMask::SegmentationMask(Scene* scene, SegmentationMaskProvider* provider)
    : scene_(scene), provider_(provider) {
    textures_.max_load_factor(1.0f);
}

SegmentationMask::~SegmentationMask() = default;

// Brings the label's texture up to date and returns it in a new wrapper. The pixels are uploaded
// on every successful call, whether or not the mask has changed since the last, so repeated calls
// in a frame repeat the work.
std::shared_ptr<Primitives::Texture> SegmentationMask::getMaskTexture(const std::string& label) {
    if (!provider_->isMaskReady(label))
        throw Exception("Mask with name " + label + " is not registered or not ready.");
    const auto image = provider_->getMaskImage(label);
    // Readiness alone isn't enough: the image or its pixels may still be null, and both cases give
    // the same message.
    if (!image || !image->data)
        throw Exception("Mask with name " + label + " is not registered or not ready.");
    // A reference into the cache, so the assignment below fills the entry. Coming after both
    // checks, it adds no entry for a label that isn't ready; if creation fails, the entry stays
    // null and the next call tries again.
    auto& texture = textures_[label];
    const auto width = static_cast<unsigned>(image->width);
    const auto height = static_cast<unsigned>(image->height);
    // The texture is reused while its size matches. A mask going from 256 by 256 to 256 by 144
    // gets a new one.
    if (!texture || texture->getWidth() != width || texture->getHeight() != height) {
        Rendering::TextureCreationDescriptor descriptor;
        descriptor.width = width;
        descriptor.height = height;
        // One byte per pixel, which is why width also serves below as the packed row length in
        // bytes.
        descriptor.format = Graphics::INativeTexture::Format::Luminance8;
        std::shared_ptr<Graphics::INativeTexture> created(
            Infrastructure::SharedResources::currentResolver().createPlatformTexture(descriptor));
        if (!created)
            throw Exception("Couldn't create texture");
        texture = std::move(created);
    }
    if (image->bytesPerRow == width) {
        texture->update(image->data, 0);
    } else {
        // Rows padded by the tracker: the texture takes them packed.
        std::vector<unsigned char> packed(static_cast<std::size_t>(width) * height);
        // Source rows start bytesPerRow apart, packed ones width apart. With width 3 and
        // bytesPerRow 4, row 1 is read from offset 4 and written at offset 3, leaving out the
        // padding byte.
        for (unsigned row = 0; row < height; ++row)
            std::memcpy(&packed[row * width], image->data + row * image->bytesPerRow, width);
        texture->update(packed.data(), 0);
    }
    return std::make_shared<Primitives::Texture>(scene_, texture);
}

// Asks for the image alone; getMaskTexture further requires readiness and non-null pixel data, so
// true here doesn't rule out its exception.
bool SegmentationMask::hasMaskTexture(const std::string& label) const {
    return provider_->getMaskImage(label) != nullptr;
}

// Takes the point in the space that the camera's view-projection matrix starts from. Without an
// output camera the answer is false, so false alone doesn't prove that the point lies outside the
// mask.
bool SegmentationMask::isPointInMask(const std::string& label, const glm::vec3& point) const {
    const Camera* camera = scene_ ? outputCamera(*scene_) : nullptr;
    if (!camera)
        return false;
    const glm::vec4 clip = camera->getViewProjection().viewProjectionMatrix * glm::vec4(point, 1.0f);
    // Dividing by w gives -1 to 1 across the view, which is then rescaled to 0 to 1. Clip
    // coordinates (1, 1, 0, 2) yield u 0.75, v 0.25 and depth 0.5.
    const float u = (clip.x / clip.w + 1.0f) * 0.5f;
    // Flipped because clip y grows upwards while v counts down from the top: y / w of 1 gives v 0.
    const float v = 1.0f - (clip.y / clip.w + 1.0f) * 0.5f;
    const float depth = (clip.z / clip.w + 1.0f) * 0.5f;
    return provider_->isPointInMask(label, glm::vec3(u, v, depth));
}

// A leading Label picks one mask of the system; methods without it carry a setting or query for
// the system as a whole.
void SegmentationMask::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = SegmentationMask;
    using Label = std::string;
    binder.beginClass<Self, ScriptObject>("SegmentationMask", INTERNAL);
    binder.addExternalMethod(
        "getResourceName", [](Self& s, Label l) { return s.provider().getResourceName(l); }, INTERNAL);
    binder.addExternalMethod(
        "registerMask", [](Self& s, Label l) { s.provider().registerMask(l); }, INTERNAL);
    binder.addExternalMethod(
        "unregisterMask", [](Self& s, Label l) { s.provider().unregisterMask(l); }, INTERNAL);
    binder.addExternalMethod(
        "isSystemAvailable", [](Self& s) { return s.provider().isSystemAvailable(); }, INTERNAL);
    binder.addExternalMethod(
        "setSoftMaskEnabled", [](Self& s, Label l, bool v) { s.provider().setSoftMaskEnabled(l, v); }, INTERNAL);
    binder.addExternalMethod(
        "setRunSystemAsync", [](Self& s, bool v) { s.provider().setRunSystemAsync(v); }, INTERNAL);
    binder.addExternalMethod(
        "setEnableCatalystSgemmTuning", [](Self& s, bool v) { s.provider().setEnableCatalystSgemmTuning(v); },
        INTERNAL);
    binder.addExternalMethod(
        "setGuidedFilterEnabled", [](Self& s, Label l, bool v) { s.provider().setGuidedFilterEnabled(l, v); },
        INTERNAL);
    binder.addExternalMethod(
        "setGuidedFilterRadius", [](Self& s, Label l, int32_t v) { s.provider().setGuidedFilterRadius(l, v); },
        INTERNAL);
    binder.addExternalMethod(
        "setGuidedFilterScaleRatio", [](Self& s, Label l, int32_t v) { s.provider().setGuidedFilterScaleRatio(l, v); },
        INTERNAL);
    binder.addExternalMethod(
        "setGuidedFilterPreThresholdEnabled",
        [](Self& s, Label l, bool v) { s.provider().setGuidedFilterPreThresholdEnabled(l, v); }, INTERNAL);
    binder.addExternalMethod(
        "setGuidedFilterPreThreshold",
        [](Self& s, Label l, int32_t v) { s.provider().setGuidedFilterPreThreshold(l, v); }, INTERNAL);
    binder.addExternalMethod(
        "setCropMaskEnabled", [](Self& s, Label l, bool v) { s.provider().setCropMaskEnabled(l, v); }, INTERNAL);
    // The low and high thresholds are set by separate calls and not compared here, so their order
    // is up to the script.
    binder.addExternalMethod(
        "setImproveMaskThresholdLow",
        [](Self& s, Label l, int32_t v) { s.provider().setImproveMaskThresholdLow(l, v); }, INTERNAL);
    binder.addExternalMethod(
        "setImproveMaskThresholdHigh",
        [](Self& s, Label l, int32_t v) { s.provider().setImproveMaskThresholdHigh(l, v); }, INTERNAL);
    binder.addExternalMethod(
        "setPruneSmallComponentEnabled",
        [](Self& s, Label l, bool v) { s.provider().setPruneSmallComponentEnabled(l, v); }, INTERNAL);
    binder.addExternalMethod(
        "setSmallComponentRatio", [](Self& s, Label l, float v) { s.provider().setSmallComponentRatio(l, v); },
        INTERNAL);
    binder.addExternalMethod(
        "setFeatheringEnabled", [](Self& s, Label l, bool v) { s.provider().setFeatheringEnabled(l, v); }, INTERNAL);
    binder.addExternalMethod(
        "setLargestComponentOnlyEnabled",
        [](Self& s, Label l, bool v) { s.provider().setLargestComponentOnlyEnabled(l, v); }, INTERNAL);
    binder.addExternalMethod(
        "setFeatherKSize", [](Self& s, Label l, int32_t v) { s.provider().setFeatherKSize(l, v); }, INTERNAL);
    binder.addExternalMethod(
        "setFeatherSharpness", [](Self& s, Label l, float v) { s.provider().setFeatherSharpness(l, v); }, INTERNAL);
    binder.addExternalMethod(
        "setOpticalFlowEnabled", [](Self& s, bool v) { s.provider().setOpticalFlowEnabled(v); }, INTERNAL);
    binder.addExternalMethod(
        "setOpticalFlowSkippingEnabled", [](Self& s, bool v) { s.provider().setOpticalFlowSkippingEnabled(v); },
        INTERNAL);
    // The script name drops the Enabled that the provider's method carries.
    binder.addExternalMethod(
        "setFaceLandmarksPortraitInterpolation",
        [](Self& s, bool v) { s.provider().setFaceLandmarksPortraitInterpolationEnabled(v); }, INTERNAL);
    binder.addExternalMethod(
        "setClampBackgroundToEdgeValues",
        [](Self& s, float first, float second) { s.provider().setClampBackgroundToEdgeValues(first, second); },
        INTERNAL);
    binder.addExternalMethod(
        "setMaskThresholdOFEnabled", [](Self& s, bool v) { s.provider().setMaskThresholdOFEnabled(v); }, INTERNAL);
    binder.addExternalMethod(
        "setMaskThresholdOF", [](Self& s, int32_t v) { s.provider().setMaskThresholdOF(v); }, INTERNAL);
    binder.addExternalMethod(
        "setTemporalSmoothingOFEnabled", [](Self& s, bool v) { s.provider().setTemporalSmoothingOFEnabled(v); },
        INTERNAL);
    binder.addExternalMethod(
        "setTemporalSmoothingOF", [](Self& s, float v) { s.provider().setTemporalSmoothingOF(v); }, INTERNAL);
    binder.addExternalMethod(
        "setPostprocessingOFEnabled", [](Self& s, bool v) { s.provider().setPostprocessingOFEnabled(v); }, INTERNAL);
    binder.addExternalMethod(
        "setCutSkyBelowHorizonEnabled",
        [](Self& s, Label l, bool v) { s.provider().setCutSkyBelowHorizonEnabled(l, v); }, INTERNAL);
    binder.addExternalMethod(
        "setSkyHoleFillingEnabled", [](Self& s, Label l, bool v) { s.provider().setSkyHoleFillingEnabled(l, v); },
        INTERNAL);
    // Scripts can test this before getMaskTexture, which throws for a mask that isn't ready.
    binder.addExternalMethod(
        "isMaskReady", [](Self& s, Label l) { return s.provider().isMaskReady(l); }, INTERNAL);
    binder.addExternalMethod(
        "setMaskPercentageEnabled", [](Self& s, Label l, bool v) { s.provider().setMaskPercentageEnabled(l, v); },
        INTERNAL);
    binder.addExternalMethod(
        "setBinarizeThreshold", [](Self& s, Label l, double v) { s.provider().setBinarizeThreshold(l, v); }, INTERNAL);
    binder.addExternalMethod(
        "getMaskPercentage", [](Self& s, Label l) { return s.provider().getMaskPercentage(l); }, INTERNAL);
    // Goes through this class rather than straight to the provider, which takes picture
    // coordinates and depth, not a scene point.
    binder.addExternalMethod(
        "isPointInMask", [](Self& s, Label l, glm::vec3 p) { return s.isPointInMask(l, p); }, INTERNAL);
    binder.addExternalMethod(
        "getCentroid", [](Self& s, Label l) { return s.provider().getCentroid(l); }, INTERNAL);
    binder.addExternalMethod(
        "getMaskTexture", [](Self& s, Label l) { return s.getMaskTexture(l); }, INTERNAL);
    binder.addExternalMethod(
        "hasMaskTexture", [](Self& s, Label l) { return s.hasMaskTexture(l); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
