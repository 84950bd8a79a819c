/*
 * Copies a live scene into flat records for one frame's rendering, so that drawing can work from
 * plain tables linked by index. FlatCapture frames the work: it lets visuals update, runs
 * FlatSceneSrc::assign and picks the output targets, and endRender drops the per-frame arguments.
 * The order inside assign matters: lights come before the cameras that refer to them, cameras
 * before render targets and visible layers, and those before the visuals they filter. Tables are
 * reused between frames, so fields must be reset or rewritten. Many records hold bare pointers
 * into the scene and must not outlive the objects behind them.
 */
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/SceneRendering/internal/WarmUpFace.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Diorel/Components/Animation/AnimationLinks.h"
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/ClearScreen.h"
#include "Src/Diorel/Components/Visuals/LightSource.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Components/Visuals/Visual.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Infrastructure/DebugRenderSystem.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/IRenderChainEntity.h"
#include "Src/Diorel/Graphics/IUseRendering.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Transform.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace BV::Diorel::Rendering {

namespace {
using Components::BaseMeshVisual;
using Components::Camera;
using Components::LightSource;
using Components::Visual;
using Resources::RenderTargetProvider;
using Resources::TextureProvider;

// Gives null for a missing texture, a texture without a provider and a provider of another kind.
// The pointer owns nothing; the texture keeps the provider.
TextureProvider* providerOf(const std::shared_ptr<Primitives::Texture>& texture) {
    return texture ? dynamic_cast<TextureProvider*>(texture->getProvider().get()) : nullptr;
}

bool enabledInHierarchy(const Component& component) { return component.isEffectivelyEnabled() && component.isAwake(); }

// The limits are strict, so near = 0.01 fails, as does far equal to near. A NaN in a tested field
// fails too, because comparisons with NaN are false. Size and field of view are both required,
// whatever the projection.
bool canProject(const Components::CameraConfig& config) {
    return config.aspect > 0.001f && config.near > 0.01f && config.far > config.near && config.size > 0.01f &&
           config.fov > 0.0f;
}

// One world matrix per bone info; a bone the skin does not know, or whose object is gone,
// gets the identity.
void gatherSkinBoneMatrices(const Components::Skin& skin, const std::vector<Primitives::BoneInfo>& bones,
                            std::vector<glm::mat4>& out) {
    // Slot i belongs to bones[i], whatever the order inside the skin, so the palette lines up with
    // the mesh's bone numbering.
    out.resize(bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
        // Written before the lookups, so each way of failing below leaves the identity and not a
        // matrix from the previous frame.
        out[i] = glm::mat4(1.0f);
        const auto found = skin.bones.find(bones[i].name);
        if (found == skin.bones.end())
            continue;
        if (const auto object = found->second.lock())
            if (const auto& transform = object->getTransform())
                out[i] = transform->getMatrix();
    }
}

// A shadow camera looks along its light: its -z axis turns to the light's direction, its
// place stays that of its object.
void aimAlongLight(FlatCameraSrc& camera, const glm::vec3& direction) {
    const float length = glm::length(direction);
    // Written as a negation so that NaN is caught along with zero. Such a direction can't be
    // normalised, and the camera keeps its own rotation.
    if (!(length > 0.0f) || !std::isfinite(length))
        return;
    const glm::vec3 back = -direction / length;
    // The helper axis must not be parallel to the view axis, or the cross product below would
    // vanish. Example: direction (0, -2, 0) gives back (0, 1, 0), so z serves as helper; right
    // becomes (-1, 0, 0) and the new up (0, 0, 1).
    const glm::vec3 up = std::fabs(back.y) > 0.999f ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    const glm::vec3 right = glm::normalize(glm::cross(up, back));
    // Needs no normalising: back and right are already unit vectors at a right angle.
    const glm::vec3 newUp = glm::cross(back, right);
    glm::mat4& world = camera.worldMatrix;
    // Replacing the three axis columns also removes any scale of the object; the position in the
    // fourth column stays.
    world[0] = glm::vec4(right, 0.0f);
    world[1] = glm::vec4(newUp, 0.0f);
    world[2] = glm::vec4(back, 0.0f);
    world[3].w = 1.0f;
}

// A component without an owner has no layer bits, so assign's visible-layer test leaves such a
// visual out.
std::uint32_t layerOf(const Component& component) {
    return component.getOwner() ? component.getOwner()->getLayer() : 0;
}

// Adds the light to its kind's table; the id of a directional light, else none.
FlatDirLightId assignLight(FlatSceneSrc& copy, const LightSource& light) {
    using Components::LightType;
    // A light that is off still gets a record, with this bit clear. The value sits in bit 0 and is
    // combined with the other flags.
    const std::uint8_t enabled = enabledInHierarchy(light) ? 1 : 0;
    const std::uint32_t layers = light.getRenderLayer().bits();
    switch (light.lightType) {
        case LightType::Directional: {
            // Ids must stay below the value that means none. Directional lights beyond that are
            // left out without an error, and a shadow camera tied to one gets no light id.
            if (copy.dirLights.size() >= FlatDirLightId::NONE)
                return {};
            FlatDirLight& record = copy.dirLights.emplace_back();
            record.flags = static_cast<std::uint8_t>(
                enabled | (light.getCastsShadows() ? FlatDirLight::CastsShadows : 0) |
                (light.getAutoLightSourcePosition() ? FlatDirLight::AutoLightSourcePosition : 0) |
                (light.getAutoShadowFrustumSize() ? FlatDirLight::AutoShadowFrustumSize : 0));
            // Limited before narrowing to eight bits: 300 becomes 255, where a bare cast would
            // wrap to 44.
            record.version = static_cast<std::uint8_t>(std::min<std::uint32_t>(light.getVersion(), 255));
            // Clamped at both ends: -4 becomes 0 and 300 becomes 255.
            record.gaussianBlurKernelSize =
                static_cast<std::uint8_t>(std::clamp(light.getGaussianBlurKernelSize(), 0, 255));
            record.renderLayer = layers;
            record.shadowDensity = light.getShadowDensity();
            record.autoShadowFrustumSizeExtend = light.getAutoShadowFrustumSizeExtend();
            record.shadowBlurRadius = light.getShadowBlurRadius();
            record.gaussianBlurSigma = light.getGaussianBlurSigma();
            record.gaussianBlurStep = light.getGaussianBlurStep();
            record.direction = light.getDirection();
            record.color = light.getColor();
            record.intensity = light.getIntensity();
            record.shadowColor = light.getShadowColor();
            // The id is the index of the record just added. It stays good for the rest of the
            // capture because the table only grows until the next one clears it.
            return FlatDirLightId(copy.dirLights.size() - 1);
        }
        case LightType::Point: {
            FlatPointLight& record = copy.pointLights.emplace_back();
            record.flags = enabled;
            record.renderLayer = layers;
            // A light without a transform is placed at the origin.
            record.position = light.getTransform() ? light.getTransform()->getWorldPosition() : glm::vec3(0.0f);
            record.color = light.getColor();
            record.intensity = light.getIntensity();
            return {};
        }
        // These kinds share one table, and lightType keeps them apart for the reader.
        case LightType::AmbientDeprecated:
        case LightType::Ambient:
        case LightType::Envmap: {
            FlatAmbientLight& record = copy.ambientLights.emplace_back();
            record.flags = enabled;
            record.renderLayer = layers;
            record.lightType = static_cast<std::uint8_t>(light.lightType);
            record.ambientLightMode = static_cast<std::uint8_t>(light.getAmbientLightMode());
            // Only an environment-map light samples its textures.
            const bool envmap = light.getAmbientLightMode() == Components::AmbientLightMode::EnvironmentMap;
            record.diffuseEnvProvider = envmap ? providerOf(light.getDiffuseEnvTexture()) : nullptr;
            record.specularEnvProvider = envmap ? providerOf(light.getSpecularEnvTexture()) : nullptr;
            record.useEstimation = light.getUseEstimation();
            record.color = light.getColor();
            record.intensity = light.getIntensity();
            record.envmapExposure = light.getEnvmapExposure();
            record.envmapRotation = light.getEnvmapRotation();
            const auto& harmonics = light.getSphericalHarmonics();
            // The coefficients are copied, so the record doesn't follow later changes of the
            // light.
            record.sphericalHarmonics.assign(harmonics.begin(), harmonics.end());
            return {};
        }
    }
    return {};
}

void assignCamera(FlatCameraSrc& record, const Camera& camera) {
    // The record may still hold last frame's id, and the caller sets a new one only when it finds
    // the camera's shadow light among the directional ones.
    record.shadowLightId = {};
    record.uid = camera.getUid();
    // Points at the camera's own string to spare a copy each frame; the object name below does the
    // same and is null without an owner.
    record.name = &camera.getName();
    record.objectName = camera.getOwner() ? &camera.getOwner()->getName() : nullptr;
    // EnabledInHierarchy also requires the component to be awake and effectively enabled, while
    // Enabled reflects only its own switch and that it isn't destroyed.
    record.flags =
        static_cast<std::uint8_t>((enabledInHierarchy(camera) ? FlatCameraSrc::EnabledInHierarchy : 0) |
                                  (!camera.isDestroyed() && camera.isEnabled() ? FlatCameraSrc::Enabled : 0) |
                                  (camera.getIsShadowCamera() ? FlatCameraSrc::ShadowCamera : 0) |
                                  (camera.getEnableClearDepth() ? FlatCameraSrc::EnableClearDepth : 0));
    record.clearColorOption = static_cast<std::uint8_t>(camera.getClearColorOption());
    record.depthBufferMode = static_cast<std::uint8_t>(camera.getDepthBufferMode());
    record.renderLayer = camera.getRenderLayer().bits();
    record.renderOrder = camera.getRenderOrder();
    const auto& targets = camera.getColorRenderTargets();
    // The first target must exist because the mipmap level is read from it just below. Holes at
    // later positions are tolerated.
    if (targets.empty() || !targets.front())
        fail("[Camera] Something went wrong. Color render targets vector should not be empty!");
    record.mipmapLevel = static_cast<std::uint8_t>(targets.front()->getMipmapLevel());
    record.config = camera.getConfig();
    record.worldMatrix = camera.getTransform() ? camera.getTransform()->getMatrix() : glm::mat4(1.0f);
    record.projectionMatrix = camera.getProjectionMatrix();
    // The planes are written for stereo cameras only; for others the record may hold old values,
    // so check config.isStereo before reading them.
    if (record.config.isStereo) {
        record.stereoClipPlanes[0] = camera.getStereoClipPlane(Components::StereoscopicEye::First);
        record.stereoClipPlanes[1] = camera.getStereoClipPlane(Components::StereoscopicEye::Second);
    }
    record.shadowTextureProvider = providerOf(camera.getShadowTexture());
    record.colorTargets.resize(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        auto& out = record.colorTargets[i];
        const auto& target = targets[i];
        // Cleared before the null check, so a missing target leaves an empty entry at its own
        // index and later targets keep their positions.
        out = {};
        if (!target)
            continue;
        out.target = providerOf(target->getTargetTexture());
        out.input = providerOf(target->getInputTexture());
        out.mask = providerOf(target->getMaskTexture());
        out.maskChannel = static_cast<std::uint8_t>(target->getMaskChannel());
        out.clearColor = target->getClearColor();
    }
    const auto& depth = camera.getDepthStencilRenderTarget();
    record.depthStencilTarget.target = depth ? providerOf(depth->getTargetTexture()) : nullptr;
    record.depthStencilTarget.input = depth ? providerOf(depth->getInputTexture()) : nullptr;
    // Without a depth target the clear depth is 1, the far end of the default depth range.
    record.depthStencilTarget.clearDepth = depth ? depth->getClearDepth() : 1.0f;
    if (depth)
        record.depthStencilTarget.clearStencil = depth->getClearStencil();
    record.debugRender = camera.getDebugRender().get();
}

// Packs the passes of the scene's materials into one array. A material's passes lie side by side,
// so the id of the first one is enough to reach them all.
struct PassBuilder {
    std::vector<FlatPass> storage;
    // Entries used in this frame. The storage may be longer, since it starts with the array of the
    // previous frame.
    std::size_t count = 0;
    // Belongs to the scene record and must be set before the first flatten call, which reads it
    // unchecked for a material with passes.
    FlatKeyMap<const Primitives::Material*, FlatPassId>* flattened = nullptr;

    FlatPassId flatten(const Primitives::Material* material) {
        // An invalid id stands for a null material or one without passes.
        if (!material || material->getPassCount() == 0)
            return {};
        // A material shared by many visuals is flattened once, and they all receive the same id.
        if (const FlatPassId* found = flattened->find(material))
            return *found;
        const auto& passes = material->getPasses();
        // Pass ids are 16 bits with bit 15 marking frame passes: a scene cannot flatten more.
        if (count + passes.size() >= FLAT_TMP_PASS_BIT)
            throw Exception("Too many material passes in one scene");
        // Example: with 5 entries used, a material of 3 passes gets id 5, fills entries 5 to 7 and
        // raises the count to 8.
        const FlatPassId id(count);
        flattened->emplace(material, id);
        count += passes.size();
        // Grows but never shrinks here, which lets old entries be overwritten in place; assign
        // cuts the tail at the end.
        if (storage.size() < count)
            storage.resize(count);
        for (std::size_t i = 0; i < passes.size(); ++i) {
            FlatPass& pass = storage[id.index() + i];
            // A null pass resets its entry, since it may hold a pass from the previous frame.
            if (passes[i])
                pass.assign(*passes[i]);
            else
                pass = FlatPass{};
        }
        // Only the first entry of a run carries its length. It is written after the loop because
        // filling the entry would otherwise overwrite it.
        storage[id.index()].passCount = static_cast<std::uint8_t>(passes.size());
        return id;
    }
};

// The faces of the frame's tracking data, as the face visuals' handlers read them.
void captureTrackedFaces(const Scene& scene, FlatTrackingData& out) {
    const Infrastructure::TrackingSystem* tracking = servicesOf(scene).getSystem<Infrastructure::TrackingSystem>();
    const Infrastructure::ITrackingFrame* frame = tracking ? tracking->getTrackingData() : nullptr;
    if (!frame) {
        // Without tracking data, faces of an earlier frame must not linger and be drawn.
        out.clear();
        return;
    }
    const std::size_t count = frame->getFaceLandmarkCount();
    out.faces.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        FlatLandmarks& face = out.faces[i];
        // A new record's values in the last frame's lists, which keep their storage.
        std::vector<glm::vec2> points = std::move(face.points);
        std::vector<float> weights = std::move(face.expressionWeights);
        face = FlatLandmarks{};
        points.clear();
        weights.clear();
        face.points = std::move(points);
        face.expressionWeights = std::move(weights);
        const Landmarks* landmarks = frame->getFaceLandmarks(i);
        // A face without landmarks keeps its empty record, so face i of the record stays face i of
        // the tracking frame.
        if (!landmarks)
            continue;
        // The value arrives in 64 bits so that limiting happens before narrowing: -1 becomes 0 and
        // 70000 becomes 65535.
        const auto clamp16 = [](std::int64_t v) {
            return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 0xFFFF));
        };
        face.width = clamp16(landmarks->size.width);
        face.height = clamp16(landmarks->size.height);
        for (std::size_t eye = 0; eye < 2; ++eye) {
            face.irisStart[eye] = clamp16(landmarks->irisLandmarksStart[eye]);
            // Subtracted in 64 bits. A start of 10 and an end of 15 give 5 points; an end before
            // the start gives a negative difference, which is clamped to 0.
            face.irisCount[eye] =
                clamp16(std::int64_t{landmarks->irisLandmarksEnd[eye]} - landmarks->irisLandmarksStart[eye]);
        }
        face.eulerAngles = rotationToEulerAngles(landmarks->rigidBodyTransform);
        face.points = landmarks->points;
        // Weights follow the order of the expression list, so a reader finds a weight by position.
        for (const BV::Expression& expression : landmarks->expressions.expressions)
            face.expressionWeights.push_back(expression.intensity);
    }
}

// Fills one record from a visual. The common fields and resets come first because the method
// returns early for clear screens and for visuals that aren't meshes, and the record may hold
// another visual of the last frame.
void assignVisual(FlatVisualSrc& record, const Visual& visual, std::uint16_t handlerIndex) {
    record.name = visual.getOwner() ? &visual.getOwner()->getName() : nullptr;
    record.uid = visual.getUid();
    record.handlerType = visual.getVisualHandlerType();
    record.renderingSpace = static_cast<std::uint8_t>(visual.getRenderingSpace());
    // The visual's position among those of its handler type, counted by the caller.
    record.handlerIndex = handlerIndex;
    record.flags = static_cast<std::uint16_t>((visual.getFlatFlag0() ? FlatVisualSrc::NeedsAntialiasing : 0) |
                                              (visual.getFlatFlag1() ? FlatVisualSrc::SortAsTransparent : 0) |
                                              (visual.getFlatFlag2() ? FlatVisualSrc::RedrawsWholeTarget : 0));
    // 0xFFFF means no screen transform; assign replaces it for mesh visuals whose owner has one.
    record.screenTransformId = 0xFFFF;
    record.renderLayer = layerOf(visual);
    record.renderOrder = visual.getRenderOrder();
    record.internalRenderOrder = visual.getInternalRenderOrder();
    record.worldCenter = visual.getWorldCenter();
    record.worldMatrix = visual.getTransform() ? visual.getTransform()->getMatrix() : glm::mat4(1.0f);
    record.visual = &visual;
    // The capture reads the scene it is allowed to change: a visual whose draw fails is turned off.
    record.component = const_cast<Visual*>(&visual);
    record.debugRender = visual.findDebugRender();
    record.internalTransform = glm::mat4(1.0f);
    // Clearing the lists drops last frame's contents while vectors keep their storage for
    // refilling.
    record.passIds.clear();
    record.blendShapes.clear();
    record.boneMatrices.clear();
    record.renderObjectProvider = nullptr;
    record.mesh = nullptr;
    record.vertexCache = nullptr;
    record.extentsTarget = nullptr;
    record.shadowMode = 0;
    record.colorMask = 0;
    record.frustumCullPad = 0.0f;
    // A clear screen has no mesh, so it borrows two shadow fields: shadowColor carries the clear
    // colour and shadowDensity the clear depth. Readers must look at the handler type before using
    // them.
    if (const auto* clear = dynamic_cast<const Components::ClearScreen*>(&visual)) {
        const glm::bvec4& mask = clear->getColorMask();
        // One bit per channel, from red as 1 to alpha as 8: a mask of red and blue gives 1 + 4 =
        // 5.
        record.colorMask =
            static_cast<std::uint8_t>((mask.r ? 1 : 0) | (mask.g ? 2 : 0) | (mask.b ? 4 : 0) | (mask.a ? 8 : 0));
        if (clear->getDepthMask())
            record.flags |= FlatVisualSrc::DepthMask;
        record.shadowColor = clear->getClearColor();
        record.shadowDensity = clear->getClearDepth();
        return;
    }
    // Other visuals end here with the empty values set above.
    const auto* mesh = dynamic_cast<const BaseMeshVisual*>(&visual);
    if (!mesh)
        return;
    if (const auto& renderMesh = mesh->getRenderMesh())
        record.renderObjectProvider = renderMesh->getProvider().get();
    // May load the mesh, and must precede the skin step, which reads the mesh's bones.
    if (record.renderObjectProvider)
        record.mesh = record.renderObjectProvider->getOrLoadMesh().get();
    if (mesh->isBlendShapesEnabled()) {
        record.flags |= FlatVisualSrc::BlendShapesEnabled;
        const auto& state = mesh->getBlendShapesState();
        if (state.isNormalBlended())
            record.flags |= FlatVisualSrc::NormalBlended;
        for (const auto& [name, entry] : state.getWeights())
            record.blendShapes[name] = FlatBlendShapeState{entry.weight, entry.elapsed};
    }
    // A mesh without bones has nothing to skin with (its draw would have no bone palette).
    if (auto skin = mesh->getSkin();
        skin && !skin->isDestroyed() && skin->isEnabled() && record.mesh && !record.mesh->bones.empty()) {
        // Flag and matrices are set together, so a record marked Skinned has one matrix for each
        // bone of its mesh.
        record.flags |= FlatVisualSrc::Skinned;
        gatherSkinBoneMatrices(*skin, record.mesh->bones, record.boneMatrices);
    }
    if (auto cache = mesh->getVertexCache(); cache && enabledInHierarchy(*cache)) {
        record.flags |= FlatVisualSrc::VertexCacheActive;
        record.vertexCache = cache.get();
    }
    record.shadowMode = static_cast<std::uint8_t>(mesh->getMeshShadowMode());
    // A caster needs something to draw as well as shadow mode 1; without a render object provider
    // the flag stays off.
    if (record.renderObjectProvider && record.shadowMode == 1)
        record.flags |= FlatVisualSrc::CastsShadows;
    const auto [frustumCull, pad] = mesh->getFrustumCullInfo();
    if (frustumCull)
        record.flags |= FlatVisualSrc::FrustumCull;
    record.frustumCullPad = pad;
    record.stretchMode = static_cast<std::uint8_t>(mesh->getStretchMode());
    record.horizontalAlignment = static_cast<std::uint8_t>(mesh->getHorizontalAlignment());
    record.verticalAlignment = static_cast<std::uint8_t>(mesh->getVerticalAlignment());
    if (const Transform* internal = mesh->getInternalTransform())
        record.internalTransform = internal->getMatrix();
    record.shadowColor = mesh->getShadowColor();
    record.shadowDensity = mesh->getShadowDensity();
    record.extentsTarget = mesh->getExtentsTarget().get();
}
}  // namespace

// Keeps plain pointers to both arguments, so the scene and the resources must outlive the capture.
FlatCapture::FlatCapture(Mode captureMode, Scene& capturedScene, FlatSceneRes& sceneResources)
    : mode(captureMode), scene(&capturedScene), resources(&sceneResources) {}

FlatCapture::~FlatCapture() = default;

// Returns the texture's render target only while an enabled camera draws into it, otherwise null.
// How that camera is found depends on the scene's render target strategy.
TextureProvider* FlatCapture::outputProvider(const std::shared_ptr<Primitives::Texture>& texture) const {
    auto* provider = dynamic_cast<RenderTargetProvider*>(providerOf(texture));
    if (!provider)
        return nullptr;
    const auto& config = servicesOf(scene)->getSceneConfig();
    if (config &&
        config->getRenderTargetStrategy() == Infrastructure::SceneConfig::RenderTargetStrategy::RenderTargetInCamera) {
        // Under this strategy the cameras name their targets, so they are searched. A target in
        // any colour slot counts, not just the first.
        for (auto* camera : servicesOf(scene)->getEntityRegistry()->list<Camera>()) {
            if (!enabledInHierarchy(*camera))
                continue;
            for (const auto& target : camera->getColorRenderTargets())
                if (target && providerOf(target->getTargetTexture()) == provider)
                    return provider;
        }
        return nullptr;
    }
    // Otherwise the render target itself knows its camera, and no search is needed.
    auto camera = provider->getCamera();
    return camera && enabledInHierarchy(*camera) ? provider : nullptr;
}

void FlatCapture::beginRender(bool) { begin(false); }

void FlatCapture::beginWarmUpRender() { begin(true); }

// Runs the steps up to a finished capture. The state is 1 while the scene is still updating and
// being copied, 2 once the records are complete, and 0 again after endRender.
void FlatCapture::begin(bool warmUp) {
    state = 1;
    // One provider serves every frame's background, like the camera texture's, and lets
    // go of the texture when the frame ends.
    Resources::ProxyTextureProvider* background = nullptr;
    if (const auto& source = servicesOf(scene)->getBackgroundTexture(); source && source->texture) {
        if (!backgroundProvider)
            backgroundProvider = std::make_shared<Resources::ProxyTextureProvider>();
        backgroundProvider->update(source->texture, source->transform);
        background = backgroundProvider.get();
    }
    // These are bare pointers, among them one to the scene record that assign fills further down,
    // so they are meant for the time until endRender.
    renderArgs = {&resources->src, nullptr, resources, servicesOf(scene)->getCameraTexture().get(), background};
    // Must come before assign, which copies the time and the render frame number. A warm-up isn't
    // a frame of the scene and leaves the clock alone.
    if (!warmUp)
        servicesOf(scene)->getTime()->nextRenderFrame();
    // By index over the live list: a visual may add or remove visuals while it updates.
    const auto& visuals = servicesOf(scene)->getEntityRegistry()->list<Visual>();
    // Runs before the copy, so that changes made by these updates appear in the same frame. The
    // size is read anew on each turn for the same reason the index is used.
    for (std::size_t i = 0; i < visuals.size(); ++i)
        visuals[i]->onUpdateBeforeFrameRender();
    // Set ahead of assign, which reads it to decide whether switched-off visuals are captured as
    // well.
    resources->src.warmUp = warmUp;
    resources->src.assign(*scene, nullptr);
    // With no tracked face in a warm-up, a made-up one is added so the face list isn't empty. It
    // takes the camera picture's size, or 1 by 1 without a picture. This has to follow assign,
    // which rewrites the face list.
    if (warmUp && resources->src.trackingData.faces.empty()) {
        const auto& camera = servicesOf(scene)->getCameraTexture();
        const auto* picture = camera && camera->texture ? camera->texture.get() : nullptr;
        resources->src.trackingData.faces.emplace_back();
        SceneRendering::makeWarmUpFace(resources->src.trackingData.faces.back(), picture ? picture->getWidth() : 1,
                                       picture ? picture->getHeight() : 1);
    }
    state = 2;
    // Chosen after the visuals' updates, which could have switched a camera on or off.
    renderOutput = outputProvider(servicesOf(scene)->getRenderOutput());
    previewOutput = outputProvider(servicesOf(scene)->getPreviewOutput());
    overlayOutput = outputProvider(servicesOf(scene)->getOverlayOutput());
}

void FlatCapture::endRender() {
    state = 0;
    renderArgs = {};
    // A null texture releases the background, while the provider object is kept for the next
    // frame.
    if (backgroundProvider)
        backgroundProvider->update(std::shared_ptr<Graphics::INativeTexture>());
}

// Rebuilds the whole record from the scene. It can throw halfway when a table outgrows its ids, so
// the record is complete only after a normal return.
void FlatSceneSrc::assign(Scene& scene, FlatSceneRecordContext*) {
    FlatSceneSrc& copy = *this;
    const bool switchedOff = warmUp;
    auto& registry = *servicesOf(scene).getEntityRegistry();
    // Constants and time.
    copy.constants = SceneConsts{};
    // The constants were just reset, so whatever the scene has no source for keeps its default and
    // not the value of an earlier frame.
    copy.constants.exporterCoreVersion = servicesOf(scene).getExporterCoreVersion();
    if (const auto* checks = servicesOf(scene).getCoreVersionChecks())
        copy.constants.coreVersionOverrides = checks->secondary;
    if (const auto& config = servicesOf(scene).getSceneConfig()) {
        copy.constants.equalCameraOrderStrategy = static_cast<std::uint8_t>(config->getEqualCameraOrderStrategy());
        copy.constants.faceStretchBatchingStrategy =
            static_cast<std::uint8_t>(config->getFaceStretchBatchingStrategy());
        copy.constants.mipmapGenStrategy = static_cast<std::uint8_t>(config->getMipmapGenStrategy());
        copy.constants.renderTargetStrategy = static_cast<std::uint8_t>(config->getRenderTargetStrategy());
    }
    if (Time* time = servicesOf(scene).getTime()) {
        copy.time = time->now();
        copy.deltaTime = time->delta();
        copy.renderFrame = static_cast<std::uint32_t>(time->renderFrame());
    }
    // Lights, by kind; light types the renderer has no kind for are not drawn.
    copy.dirLights.clear();
    copy.pointLights.clear();
    copy.ambientLights.clear();
    // Links each directional light to its id for the camera step. The list is kept per thread to
    // reuse its storage, and cleared first because it may hold pointers from another capture.
    static thread_local std::vector<std::pair<const LightSource*, FlatDirLightId>> dirLightIds;
    dirLightIds.clear();
    // Only directional lights return a valid id, so the other kinds are recorded but never enter
    // this list.
    for (LightSource* light : registry.list<LightSource>())
        if (auto id = assignLight(copy, *light); id.valid())
            dirLightIds.emplace_back(light, id);

    const auto& useRenderings = registry.list<IUseRendering>();
    copy.useRenderings.resize(useRenderings.size());
    for (std::size_t i = 0; i < useRenderings.size(); ++i)
        copy.useRenderings[i].useRendering = useRenderings[i];

    // Chain entities and cameras, in chain-list order.
    const auto& entities = registry.list<IRenderChainEntity>();
    // Checked before anything is numbered, as the top id value is reserved for none.
    if (entities.size() >= FlatChainEntityId::NONE)
        throw Exception("Too many render chain entities in one scene");
    copy.chainEntities.resize(entities.size());
    // Sized for the case that each entity is a camera and trimmed after the loop. With 5 entities
    // of which 2 are cameras, slots 0 and 1 are filled and the other 3 are cut.
    copy.cameras.resize(entities.size());
    std::size_t cameraCount = 0;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        IRenderChainEntity* entity = entities[i];
        FlatCameraId cameraId;
        if (auto* camera = dynamic_cast<Camera*>(entity)) {
            assignCamera(copy.cameras[cameraCount], *camera);
            if (auto light = camera->getShadowLight())
                for (const auto& [source, id] : dirLightIds)
                    if (source == light.get()) {
                        copy.cameras[cameraCount].shadowLightId = id;
                        // Uses the direction already copied into the light's record, which is why
                        // lights are captured first.
                        aimAlongLight(copy.cameras[cameraCount], copy.dirLights.at(id.index()).direction);
                    }
            cameraId = FlatCameraId(cameraCount++);
        }
        FlatChainEntity& record = copy.chainEntities[i];
        const auto* component = dynamic_cast<const Component*>(entity);
        record.flags = component && enabledInHierarchy(*component) ? 1 : 0;
        // Stays invalid for an entity that isn't a camera.
        record.cameraId = cameraId;
        record.renderOrder = entity->getRenderOrder();
        record.entity = entity;
    }
    copy.cameras.resize(cameraCount);

    // Render targets with their cameras' chain entities.
    const auto& providers = registry.list<RenderTargetProvider>();
    copy.renderTargets.resize(providers.size());
    for (std::size_t i = 0; i < providers.size(); ++i) {
        FlatRenderTarget& record = copy.renderTargets[i];
        record.provider = providers[i];
        record.chainEntityId = {};
        // Scenes hold a few cameras: a walk over the chain entities costs less than a map.
        if (auto camera = std::dynamic_pointer_cast<Camera>(providers[i]->getCamera())) {
            // Converted to the interface type first, so that the same kind of pointer is compared
            // as the one stored in the chain records.
            const IRenderChainEntity* entity = camera.get();
            for (std::size_t e = 0; e < copy.chainEntities.size(); ++e)
                if (copy.chainEntities[e].entity == entity) {
                    record.chainEntityId = FlatChainEntityId(e);
                    break;
                }
        }
    }

    PassBuilder builder;
    // Takes over last frame's array to reuse its memory. Until the builder gives it back at the
    // end, copy.passes must not be read.
    builder.storage = std::move(copy.passes);
    builder.flattened = &copy.materialPasses;
    // Old ids would point at entries that are being rewritten, so materials are numbered afresh
    // for each capture.
    copy.materialPasses.clear();

    // The layers some camera that can draw reaches.
    std::uint32_t visibleLayers = 0;
    if (copy.constants.renderTargetStrategy == RenderTargetStrategy::RENDER_TARGET_IN_CAMERA) {
        // A camera adds its layers only if it is on, has a usable projection and its first colour
        // target has a provider.
        for (const FlatCameraSrc& camera : copy.cameras)
            if ((camera.flags & FlatCameraSrc::EnabledInHierarchy) && canProject(camera.config) &&
                !camera.colorTargets.empty() && camera.colorTargets[0].target)
                visibleLayers |= camera.renderLayer;
    } else {
        for (const FlatRenderTarget& target : copy.renderTargets) {
            const auto size = target.provider->getResolution();
            // A target of zero width or height can't be drawn to, unless its size comes from the
            // camera, in which case the stored size says nothing.
            if (target.provider->getOutputResolution() != RenderTargetProvider::OutputResolution::Camera &&
                (size.width == 0 || size.height == 0))
                continue;
            auto camera = target.provider->getCamera();
            if (!camera)
                continue;
            // The target names the live camera, so the uid finds its record, where the captured
            // flags and layers are.
            for (const FlatCameraSrc& record : copy.cameras)
                if (record.uid == camera->getUid()) {
                    if ((record.flags & FlatCameraSrc::EnabledInHierarchy) && canProject(record.config))
                        visibleLayers |= record.renderLayer;
                    break;
                }
        }
    }

    // Visuals.
    static thread_local std::array<std::vector<const Visual*>, VISUAL_HANDLER_TYPE_COUNT> byType;
    // These lists outlive the call and hold pointers from the last capture, perhaps of visuals
    // that are gone.
    for (auto& list : byType)
        list.clear();
    const auto& visuals = registry.list<Visual>();
    copy.visuals.resize(visuals.size());
    copy.screenTransforms.clear();
    std::size_t captured = 0;
    for (Visual* visual : visuals) {
        // A warm-up takes any visual that isn't destroyed, but the layer test still applies. With
        // visible layers 5 (bits 1 and 4), a visual on layer 2 is skipped and one on layer 4 is
        // kept.
        if (!(switchedOff ? !visual->isDestroyed() : enabledInHierarchy(*visual)) ||
            !(layerOf(*visual) & visibleLayers))
            continue;
        if (captured >= FlatVisualId::NONE)
            throw Exception("Too many visuals in one scene");
        const auto type = static_cast<std::size_t>(visual->getVisualHandlerType());
        // Read before the push, so it is the visual's own place in its type's list: the third
        // visual of a type gets 2.
        const auto handlerIndex = static_cast<std::uint16_t>(byType[type].size());
        byType[type].push_back(visual);
        FlatVisualSrc& record = copy.visuals[captured];
        assignVisual(record, *visual, handlerIndex);
        // Marks what only the warm-up let in, so that a reader can tell it from a visual that is
        // really on.
        if (switchedOff && !enabledInHierarchy(*visual))
            record.flags |= FlatVisualSrc::SwitchedOff;
        // Clear screens have no passes or layout to record.
        if (visual->getVisualHandlerType() != VisualHandlerType::ClearScreen)
            if (const auto* mesh = dynamic_cast<const BaseMeshVisual*>(visual)) {
                const auto& materials = mesh->getMaterials();
                // One id per material slot; a null material leaves an invalid id in its place, so
                // slots keep their numbers.
                record.passIds.resize(materials.size());
                for (std::size_t j = 0; j < materials.size(); ++j)
                    record.passIds[j] = builder.flatten(materials[j].get());
                if (SceneObject* owner = visual->getOwner())
                    if (auto* layout = dynamic_cast<Components::ScreenTransform*>(owner->getScreenTransform())) {
                        // Index 0xFFFF means none in the visual's record, so it must not be handed
                        // out.
                        if (copy.screenTransforms.size() >= 0xFFFF)
                            throw Exception("Too many screen transforms in one scene");
                        const auto& info = layout->getTransformInfo();
                        record.screenTransformId = static_cast<std::uint16_t>(copy.screenTransforms.size());
                        copy.screenTransforms.push_back(
                            {info.rect.left, info.rect.bottom, info.rect.right, info.rect.top, info.pivot});
                    }
            }
        // Counted only after the record is filled; skipped visuals leave no gap, and the unused
        // tail is cut after the loop.
        ++captured;
    }
    copy.visuals.resize(captured);
    copy.visualTables.assign(byType);

    // Its two materials go through the same builder, so this must stay ahead of the step that
    // returns the passes.
    const auto& config = servicesOf(scene).getSceneConfig();
    if (const Rendering::VisualizationMode* mode = config ? config->visualizationMode.get() : nullptr)
        copy.visualizationMode.assign(*mode, builder.flatten(mode->materialA.get()),
                                      builder.flatten(mode->materialB.get()), &mode->complexityMap);
    else
        copy.visualizationMode.clear();
    // Every face record is rewritten (or dropped) here; their lists are reused.
    captureTrackedFaces(scene, copy.trackingData);
    const auto* debugSystem = servicesOf(scene).getSystem<Infrastructure::DebugRenderSystem>();
    copy.debugRender = debugSystem ? debugSystem->getDebugRender().get() : nullptr;

    // Turns an output texture into an index of the render target table. A missing texture, or one
    // without a listed render target, gives an invalid id; a null provider ends the loop before
    // its first turn.
    const auto outputId = [&](const std::shared_ptr<Primitives::Texture>& texture) {
        auto* provider = dynamic_cast<RenderTargetProvider*>(providerOf(texture));
        for (std::size_t i = 0; provider && i < copy.renderTargets.size(); ++i)
            if (copy.renderTargets[i].provider == provider)
                return FlatRenderTargetId(i);
        return FlatRenderTargetId{};
    };
    copy.renderOutputTarget = outputId(servicesOf(scene).getRenderOutput());
    copy.previewOutputTarget = outputId(servicesOf(scene).getPreviewOutput());
    copy.overlayOutputTarget = outputId(servicesOf(scene).getOverlayOutput());

    // Cuts entries left over from a frame with more passes, then hands the array back to the scene
    // record. No material may be flattened after this.
    builder.storage.resize(builder.count);
    copy.passes = std::move(builder.storage);
}

}  // namespace BV::Diorel::Rendering
