/*
 * Keeps the retouch settings in fields and mirrors them into the first pass of the first material,
 * which getOrCreatePass finds or builds on demand. Each frame, updateTrackingDataForRender hands
 * the landmarks to the mesh provider and writes the teeth value, weighted by the mouth opening,
 * into the frame's copy of that pass. Auto mode runs beside this: a started component requests a
 * prefab once, the callback parks the asset, and an update instantiates it. While that object
 * lives and auto mode is on, isActiveWith keeps the component's own mesh idle.
 */
#include "Src/Diorel/Components/FaceVisuals/RetouchVisual.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <glm/geometric.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Prefab.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Sampler.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Resources/LandmarksRenderObjectProvider.h"
#include "Src/Diorel/Rendering/ShaderProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptObjectOrNull.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace dukglue::detail {
// Lets the script setters for the two textures take a Texture or null. The specialization has to
// be declared before bindScript uses the argument type, or the general template would be picked.
template <>
struct ArgReader<BV::Diorel::Scripting::ScriptObjectOrNull<BV::Diorel::Primitives::Texture>, void>
    : ScriptObjectOrNullReader<BV::Diorel::Primitives::Texture> {};
}  // namespace dukglue::detail

namespace BV::Diorel::Components {

namespace {
namespace Keys {
constexpr Serialization::Key SHADER_FLAGS("shaderFlags");
constexpr Serialization::Key TEETH("teethWhiteningIntensity");
constexpr Serialization::Key EYE_WHITENING("eyeWhiteningIntensity");
constexpr Serialization::Key SHARPEN_EYE("sharpenEyeIntensity");
constexpr Serialization::Key SOFT_SKIN("softSkinIntensity");
constexpr Serialization::Key SOFT_SKIN_RADIUS("softSkinRadius");
constexpr Serialization::Key AUTO_MODE("autoMode");
constexpr Serialization::Key PREFAB_ASSET_ID("prefabAssetId");
constexpr Serialization::Key PREFAB_ASSET_TYPE("prefabAssetType");
constexpr Serialization::Key MASK_TEXTURE("maskTexture");
constexpr Serialization::Key LOOKUP_TEXTURE("lookupTexture");
constexpr Serialization::Key LANDMARKS("landmarks");
}  // namespace Keys

// The names in lower case are pass parameters, those in capitals are shader defines. Pooling them
// once spares the setters and the frame update a new lookup by text on each call.
struct Names {
    PooledString softSkinIntensity{"softSkinIntensity"};
    PooledString sharpenEyeIntensity{"sharpenEyeIntensity"};
    PooledString teethWhiteningIntensity{"teethWhiteningIntensity"};
    PooledString eyeWhiteningIntensity{"eyeWhiteningIntensity"};
    PooledString softSkinRadius{"softSkinRadius"};
    PooledString maskTexture{"maskTexture"};
    PooledString lookupTexture{"lookupTexture"};
    PooledString softSkin{"SOFT_SKIN"};
    PooledString eyeWhitening{"EYE_WHITENING"};
    PooledString eyeSharpen{"EYE_SHARPEN"};
    PooledString teethWhitening{"TEETH_WHITENING"};
};
// Built on the first call, so the pooled strings don't depend on the order in which static objects
// of different source files are constructed.
const Names& names() {
    static const Names NAMES;
    return NAMES;
}

constexpr std::uint32_t FACE_TRACKING = 1;
// Bounds of the mouth opening, as a share of the face's size: up to the first the teeth get no
// whitening, from the second on the full intensity, and in between a straight ramp.
constexpr float TEETH_CLOSED = 0.12f;
constexpr float TEETH_OPEN = 0.19f;
const char* const RETOUCH_SHADER = "retouch.glsl";
const char* const GENERATED_MATERIAL = "GeneratedRetouchMaterial";

// Used by read to turn a name into a number; the map below does the reverse for write. A new asset
// type has to go into both, with the same number.
const Serialization::EnumNames& assetTypeNames() {
    static const Serialization::EnumNames NAMES{{"Static", 1}, {"DeviceDependent", 3}};
    return NAMES;
}
const Serialization::EnumValueNames& assetTypeValueNames() {
    static const Serialization::EnumValueNames NAMES{{1, "Static"}, {3, "DeviceDependent"}};
    return NAMES;
}

// Tells a pass running a shader from the engine's own resources from one with a custom shader. A
// provider that is not a file provider, or a null one, gives false.
bool isEngineFileShader(const Primitives::Pass& pass) {
    const auto* file = dynamic_cast<const Resources::FileShaderProvider*>(pass.getRefProvider().get());
    return file && file->getFileInfo().location == Serialization::FileLocation::ENGINE_RESOURCES;
}

using WeakSelf = std::weak_ptr<Serialization::SerializableWithUID>;
// Gives null once the component is gone. The callbacks hold only this weak pointer, so a pending
// download or reference does not keep the component alive.
std::shared_ptr<RetouchVisual> lockSelf(const WeakSelf& self) {
    return std::dynamic_pointer_cast<RetouchVisual>(self.lock());
}
}  // namespace

RetouchVisual::RetouchVisual() : MaterialMeshVisual(Rendering::VisualHandlerType::RetouchVisual) {}
RetouchVisual::RetouchVisual(const BV::uid& id) : MaterialMeshVisual(id, Rendering::VisualHandlerType::RetouchVisual) {}
RetouchVisual::~RetouchVisual() = default;

bool RetouchVisual::isOfType(std::string_view name) const {
    return name == typeNameString || MaterialMeshVisual::isOfType(name);
}

// Without a scene or version checks the result is 0, which counts as an old core: no deprecation
// warning is logged, and both textures are required for drawing.
std::int32_t RetouchVisual::coreVersion() const {
    Scene* scene = getScene();
    Infrastructure::CoreVersionChecks* checks = scene ? servicesOf(scene)->getCoreVersionChecks() : nullptr;
    return checks ? checks->coreVersion : 0;
}

// Does nothing when a provider exists, so setFaceIndex, read, write and onAwake can call it in any
// order without losing the face index or coordinates already set. The render mesh and this
// component share the one provider, so a change made through provider_ reaches the mesh.
void RetouchVisual::initProvider() {
    if (provider_)
        return;
    provider_ = std::make_shared<Resources::LandmarksRenderObjectProvider>(getScene());
    setRenderMesh(std::make_shared<Primitives::RenderMesh>(nullptr, provider_));
}

void RetouchVisual::setFaceIndex(std::int32_t index) {
    initProvider();
    provider_->setFaceIndex(index);
}

// Being const, it creates no provider; until there is one the answer is the first face.
std::int32_t RetouchVisual::getFaceIndex() const { return provider_ ? provider_->faceIndex : 0; }

// An existing pass is returned untouched; only a pass created here gets the blend mode and the
// stored parameters. Callers that need the fields in a loaded pass must write them themselves, as
// onStart does.
Primitives::Pass* RetouchVisual::getOrCreatePass() {
    if (getMaterials().empty() || !getMaterials().front()) {
        material_ = std::make_shared<Primitives::Material>(nullptr);
        material_->setName(GENERATED_MATERIAL);
        replaceMaterialsWith(material_);
    } else {
        // Taken anew on every call, so material_ follows a material that was replaced from
        // outside. The frame update relies on this pointer.
        material_ = getMaterials().front();
    }
    if (!material_->getPasses().empty() && material_->getPasses().front())
        return material_->getPasses().front().get();
    material_->createPass(RETOUCH_SHADER, true);
    if (material_->getPasses().empty() || !material_->getPasses().front())
        throw Exception("N\\A");
    Primitives::Pass* pass = material_->getPasses().front().get();
    pass->setBlendMode(Primitives::BlendMode::Software);
    setParameters(pass);
    return pass;
}

// Writes the four intensities whatever the flags say, unlike the single setters, which skip an
// effect that is off. It thereby brings in values that were stored while their effect was off.
void RetouchVisual::setParameters(Primitives::Pass* pass) {
    const Names& n = names();
    pass->setDepthWrite(false);
    pass->setDepthTest(false);
    pass->setParameter(n.eyeWhiteningIntensity, eyeWhiteningIntensity_);
    pass->setParameter(n.sharpenEyeIntensity, sharpenEyeIntensity_);
    pass->setParameter(n.teethWhiteningIntensity, teethWhiteningIntensity_);
    pass->setParameter(n.softSkinIntensity, softSkinIntensity_);
    bindTextures(pass);
    updateShaderDefines(pass);
}

void RetouchVisual::bindTextures(Primitives::Pass* pass) const {
    pass->setTexture(names().maskTexture, maskTexture_, Primitives::Sampler::BilinearClamp(),
                     Primitives::DataType::Texture2D);
    pass->setTexture(names().lookupTexture, lookupTexture_, Primitives::Sampler::BilinearClamp(),
                     Primitives::DataType::Texture2D);
}

// Builds the set from nothing each time, so a cleared flag leaves no define in it. Flags of 18,
// for example, are 2 + 16 and give SOFT_SKIN and TEETH_WHITENING; the value 1 matches none of the
// four tests.
void RetouchVisual::updateShaderDefines(Primitives::Pass* pass) const {
    const Names& n = names();
    Primitives::Pass::DefineSet defines;
    if (shaderFlags_ & SoftSkin)
        defines.insert(n.softSkin);
    if (shaderFlags_ & EyeWhitening)
        defines.insert(n.eyeWhitening);
    if (shaderFlags_ & EyeSharpen)
        defines.insert(n.eyeSharpen);
    if (shaderFlags_ & TeethWhitening)
        defines.insert(n.teethWhitening);
    // The radius is part of the define's text and is added even without soft skin, so a different
    // radius can mean a different define.
    defines.insert(PooledString("SOFTSKIN_RADIUS " + NumberText::fixed(softSkinRadius_, 4)));
    pass->setDefines(defines);
}

// With the effect off the pass is not touched, and no material is generated just to hold an unused
// value. The caller has already stored the value in its field, where setParameters finds it later.
void RetouchVisual::writeIntensity(std::int32_t flag, const PooledString& name, float value) {
    if (shaderFlags_ & flag)
        getOrCreatePass()->setParameter(name, value);
}

void RetouchVisual::setSoftSkinIntensity(float value) {
    softSkinIntensity_ = value;
    writeIntensity(SoftSkin, names().softSkinIntensity, value);
}
void RetouchVisual::setTeethWhiteningIntensity(float value) {
    teethWhiteningIntensity_ = value;
    writeIntensity(TeethWhitening, names().teethWhiteningIntensity, value);
}
void RetouchVisual::setEyeWhiteningIntensity(float value) {
    eyeWhiteningIntensity_ = value;
    writeIntensity(EyeWhitening, names().eyeWhiteningIntensity, value);
}
void RetouchVisual::setSharpenEyeIntensity(float value) {
    sharpenEyeIntensity_ = value;
    writeIntensity(EyeSharpen, names().sharpenEyeIntensity, value);
}

float RetouchVisual::getSoftSkinRadius() const {
    if (coreVersion() >= RetouchConstants::RADIUS_DEPRECATED_FROM)
        BV_LOG_WARNING("getSoftSkinRadius is deprecated!\n");
    return softSkinRadius_;
}

// From core version 82 on this warns but still works. The value is stored before the flag test, so
// it is kept while soft skin is off.
void RetouchVisual::setSoftSkinRadius(float value) {
    if (coreVersion() >= RetouchConstants::RADIUS_DEPRECATED_FROM)
        BV_LOG_WARNING("setSoftSkinRadius is deprecated!\n");
    softSkinRadius_ = value;
    if (!(shaderFlags_ & SoftSkin))
        return;
    Primitives::Pass* pass = getOrCreatePass();
    // A pass that exposes the radius as a property takes it as a parameter and keeps its defines.
    // For other passes the number travels inside a define, so the set is rebuilt.
    if (pass->hasProperty(names().softSkinRadius))
        pass->setParameter(names().softSkinRadius, value);
    else
        updateShaderDefines(pass);
}

// Goes to the pass at once, so unlike the intensity setters it generates a material when the
// visual has none, whatever the flags are.
void RetouchVisual::setShaderFlags(RetouchFlags flags) {
    shaderFlags_ = flags;
    updateShaderDefines(getOrCreatePass());
}

// A null texture is stored and bound too. On core versions up to 74 that stops the visual from
// drawing, since isActiveWith then wants both textures.
void RetouchVisual::setMaskTexture(const std::shared_ptr<Primitives::Texture>& texture) {
    maskTexture_ = texture;
    getOrCreatePass()->setTexture(names().maskTexture, maskTexture_, Primitives::Sampler::BilinearClamp(),
                                  Primitives::DataType::Texture2D);
}

void RetouchVisual::setLookupTexture(const std::shared_ptr<Primitives::Texture>& texture) {
    lookupTexture_ = texture;
    getOrCreatePass()->setTexture(names().lookupTexture, lookupTexture_, Primitives::Sampler::BilinearClamp(),
                                  Primitives::DataType::Texture2D);
}

// Before onStart the request is put off and only the flag is kept. Turning the mode off hides the
// prefab's object without destroying it, so turning it on again shows the same object and needs no
// second download.
void RetouchVisual::setAutoModeEnabled(bool value) {
    autoMode_ = value;
    downloadAutoModeAssetsIfNeeded();
    updateAutoRetouchVisibility();
}

// Asks the tracking system for its current faces; without a scene, a tracking system or a frame
// the visual is inactive.
bool RetouchVisual::isActive() const {
    Scene* scene = getScene();
    Infrastructure::TrackingSystem* tracking =
        scene ? servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    const Infrastructure::ITrackingFrame* frame = tracking ? tracking->getTrackingData() : nullptr;
    return frame && isActiveWith(frame->getFaceLandmarkCount());
}

bool RetouchVisual::isActiveWith(std::size_t faceCount) const {
    if (autoMode_ && hasAutoRetouchInstantiated())
        return false;
    // The cast turns a negative index into a huge number, so it counts as an absent face. Index 1
    // needs at least two faces.
    if (static_cast<std::uint32_t>(getFaceIndex()) >= faceCount)
        return false;
    if (coreVersion() > RetouchConstants::TEXTURES_REQUIRED_UP_TO)
        return true;
    return maskTexture_ && lookupTexture_;
}

// Makes sure that material_ and its pass exist before the frame update, which reads material_ but
// does not create it. Only teeth whitening changes the pass per frame, so other effects don't need
// this step.
void RetouchVisual::onUpdateBeforeFrameRender() {
    if (!isEffectivelyEnabled() || !isActive())
        return;
    if (shaderFlags_ & TeethWhitening)
        getOrCreatePass();
}

// The mesh is updated first and for every active visual; the rest concerns teeth alone. When one
// of the later checks returns early, the mesh is still up to date and the frame's pass keeps the
// teeth value it took from the material.
void RetouchVisual::updateTrackingDataForRender(Rendering::FlatContent& content) {
    const auto& faces = content.getSrc().trackingData.faces;
    if (!isActiveWith(faces.size()))
        return;
    initProvider();
    provider_->update(faces, 1.0f);
    if (!(shaderFlags_ & TeethWhitening))
        return;
    const auto index = static_cast<std::size_t>(getFaceIndex());
    if (index >= faces.size() || !material_)
        return;
    const Rendering::FlatLandmarks& face = faces[index];
    const auto& p = face.points;
    const glm::vec2 size(face.width, face.height);
    // At least 72 points are needed, which covers the two mouth points read below. Writing the
    // size tests as a negated "greater than" also turns away NaN, and so keeps the divisions
    // valid.
    if (p.size() <= 71 || !(size.x > 0.0f) || !(size.y > 0.0f))
        return;
    // Scaling by the frame's size puts the face's extent in the same units as the landmarks, so
    // the opening below comes out as a share of the face and does not depend on how near the face
    // is.
    const glm::vec2 extent = Landmarks::calculateFaceSize(p, size) * size;
    if (!(extent.x > 0.0f) || !(extent.y > 0.0f))
        return;
    const glm::vec2 d = (p[63] - p[67]) / extent;
    const float m = std::sqrt(d.x * d.x + d.y * d.y);
    // With a face extent of 200 by 300 and mouth points 46.5 apart vertically, m is 46.5 / 300 =
    // 0.155. The weight is then 0.035 / 0.07 = 0.5, and an intensity of 0.9 is drawn as 0.45.
    const float weight =
        m < TEETH_CLOSED ? 0.0f : (m > TEETH_OPEN ? 1.0f : (m - TEETH_CLOSED) / (TEETH_OPEN - TEETH_CLOSED));
    const Rendering::FlatPassId pass = content.findOrAddMaterialPasses(*material_);
    if (!pass.valid())
        return;
    Rendering::FlatPass& frameCopy = content.getWritablePass(pass);
    // A new frame's copy still points into the material's pass: give it its own parameters.
    // The copies of the frame before are overwritten in place where no one else holds them,
    // so a steady frame makes none.
    if (frameCopy.parameters != &frameParameters_) {
        // A copy without parameters starts from an empty map, so that nothing from an earlier
        // frame is left in it.
        if (!frameCopy.parameters) {
            frameParameters_.clear();
        } else {
            const auto& source = *frameCopy.parameters;
            // Drops what the pass no longer has before copying, or a parameter removed from the
            // material would live on in the frames. The source is a different map here, because
            // the outer test has ruled out frameParameters_ itself.
            std::erase_if(frameParameters_, [&](const auto& entry) { return !source.contains(entry.first); });
            for (const auto& [name, parameter] : source) {
                // An entry that is already there stays in place, which lets its Parameter object
                // be written over instead of allocated again.
                auto [it, added] = frameParameters_.try_emplace(name);
                std::shared_ptr<Primitives::Parameter>& copy = it->second;
                // A use count of 1 means that only this map holds the object. With another holder,
                // writing in place would change a value that holder may still read, so a new
                // object is made.
                if (!parameter)
                    copy.reset();
                else if (!added && copy && copy.use_count() == 1)
                    *copy = *parameter;
                else
                    copy = std::make_shared<Primitives::Parameter>(*parameter);
            }
        }
        // The frame's pass now points at a member of this component, so the component has to
        // outlive the use of that pass. A second call for the same frame finds the pointer equal
        // and skips the copying.
        frameCopy.parameters = &frameParameters_;
    }
    // The product starts from the stored field and not from the parameter's present value, so
    // repeated calls don't multiply the weight in twice.
    frameCopy.setParameter(names().teethWhiteningIntensity, teethWhiteningIntensity_ * weight);
}

// Fixes the space to the screen before the base class awakes, whatever was read from the scene
// file.
void RetouchVisual::onAwake() {
    setStoredRenderingSpace(Primitives::RenderingSpace::ScreenSpace);
    BaseMeshVisual::onAwake();
    mAssert(!isRegisteredForLoading(), "RetouchVisual is registered for loading twice");
    mAssert(getScene() != nullptr, "RetouchVisual has no scene");
    if (Scene* scene = getScene()) {
        if (!isRegisteredForLoading())
            registerForLoading(scene);
        init(scene);
    }
    // A component that was read from a file already has its provider and keeps it; this call
    // serves one created in code.
    initProvider();
    renewManifestEntryDeclarator();
}

// started_ must be set before the download call below, which returns at once while it is false.
void RetouchVisual::onStart() {
    started_ = true;
    Primitives::Pass* pass = getOrCreatePass();
    // Needed although getOrCreatePass may have done it: a pass that came with an existing material
    // is returned as it is and would otherwise keep its own values instead of the component's.
    setParameters(pass);
    downloadAutoModeAssetsIfNeeded();
    updateAutoRetouchVisibility();
}

// The download callback only parks the asset; the object is created here, in the component's own
// update. With nothing parked the call returns at once.
void RetouchVisual::onUpdate() { instantiateDownloadedAsset(); }
// The prefab's object has its own enabled state, so it has to follow each change of the
// component's.
void RetouchVisual::onEnabled() { updateAutoRetouchVisibility(); }
void RetouchVisual::onDisabled() { updateAutoRetouchVisibility(); }

uint32_t RetouchVisual::getTrackingRequirement() const { return FACE_TRACKING; }

void RetouchVisual::updateTrackingParameters(TrackingParameters& parameters) const {
    auto& face = parameters.faceParameters;
    face.requirementMask |= FACE_TRACKING;
    // Turns an index into a count: index 2 asks for three faces. The sum is made in 64 bits so
    // that adding 1 cannot wrap to 0, and the maximum below keeps a larger demand from another
    // component.
    const std::uint64_t wanted = std::uint64_t(static_cast<std::uint32_t>(getFaceIndex())) + 1;
    face.numberOfFaces = std::max(face.numberOfFaces, wanted);
}

// Requests the prefab at most once per component. The state never goes back to None, so a failed
// download is not repeated, and neither is one whose object has since been destroyed.
void RetouchVisual::downloadAutoModeAssetsIfNeeded() {
    if (!autoMode_ || downloadState_ != DownloadState::None || hasAutoRetouchInstantiated() || !started_)
        return;
    mAssert(!downloadedAsset_, "");
    Scene* scene = getScene();
    Infrastructure::AssetSystem* assets = scene ? servicesOf(scene)->getSystem<Infrastructure::AssetSystem>() : nullptr;
    // Nowhere to ask: nothing is requested, and a later start may ask again.
    if (!assets)
        return;
    // Set before the request goes out: if a callback runs inside downloadAsset, its Finished must
    // not be overwritten by Requested afterwards.
    downloadState_ = DownloadState::Requested;
    WeakSelf self = weak_from_this();
    assets->downloadAsset(
        prefabAssetId_, prefabAssetType_,
        [self](const std::string&, const std::string&, const std::shared_ptr<Primitives::Asset>& asset) {
            auto visual = lockSelf(self);
            // An asset that arrives after the component was destroyed is dropped, even if
            // something still holds the component's memory.
            if (!visual || visual->isDestroyed())
                return;
            visual->downloadState_ = DownloadState::Finished;
            visual->downloadedAsset_ = asset;
        },
        [self](const std::string&) {
            auto visual = lockSelf(self);
            if (!visual)
                return;
            visual->downloadState_ = DownloadState::Finished;
            BV_LOG_ERROR("RetouchVisual: Failed to get asset\n");
        },
        std::string());
    // Covers an asset delivered during the call itself, so it need not wait for the next update.
    instantiateDownloadedAsset();
}

// The field is emptied before the checks, so an asset that fails one of them is not tried again on
// every update.
void RetouchVisual::instantiateDownloadedAsset() {
    if (!downloadedAsset_)
        return;
    std::shared_ptr<Primitives::Asset> asset = std::move(downloadedAsset_);
    downloadedAsset_.reset();
    if (asset->getTypeName() != Primitives::Prefab::typeNameString)
        fail("Asset should be of Prefab type.");
    auto prefab = std::dynamic_pointer_cast<Primitives::Prefab>(asset);
    if (!prefab)
        fail("prefabAsset cannot be null");
    instantiatePrefab(prefab);
}

void RetouchVisual::instantiatePrefab(const std::shared_ptr<Primitives::Prefab>& prefab) {
    if (hasAutoRetouchInstantiated())
        fail("autoretouch is already instantiated");
    auto root = prefab->instantiate();
    SceneObject* owner = getOwner();
    if (!owner)
        fail("getSceneObject() cannot return nullptr at this moment");
    auto object = std::dynamic_pointer_cast<SceneObject>(root);
    if (!object)
        fail("prefabObject cannot be nullptr at this moment");
    if (object->isDestroyed()) {
        mAssert(false, "Instantiated retouch prefab is already dead, how could this happen?");
        return;
    }
    object->setParent(owner, false);
    // Held weakly, so this component does not keep the object alive. Once it is freed,
    // hasAutoRetouchInstantiated turns false and the component's own mesh can draw again.
    autoRetouchObject_ = object;
    // Auto mode or the enabled state may have changed while the download was running, so the new
    // object takes the present state.
    updateAutoRetouchVisibility();
}

// Shows the prefab's object only while auto mode is on and the component is effectively enabled.
// Without an object there is nothing to do, so callers need not check first.
void RetouchVisual::updateAutoRetouchVisibility() {
    if (auto object = autoRetouchObject_.lock())
        object->setUserEnabled(autoMode_ && isEffectivelyEnabled());
}

// The provider must exist before the landmarks block at the end, which is read straight into it.
void RetouchVisual::read(Serialization::IDeserializationContext* context) {
    initProvider();
    MaterialMeshVisual::read(context);
    shaderFlags_ = static_cast<RetouchFlags>(context->readInt32(Keys::SHADER_FLAGS));
    teethWhiteningIntensity_ = context->readFloat(Keys::TEETH);
    eyeWhiteningIntensity_ = context->readFloat(Keys::EYE_WHITENING);
    sharpenEyeIntensity_ = context->readFloat(Keys::SHARPEN_EYE);
    softSkinIntensity_ = context->readFloat(Keys::SOFT_SKIN);
    softSkinRadius_ = context->readFloat(Keys::SOFT_SKIN_RADIUS, 0.1f);
    autoMode_ = context->readBool(Keys::AUTO_MODE, false);
    prefabAssetId_ = context->readString(Keys::PREFAB_ASSET_ID, std::string(RetouchConstants::DEFAULT_PREFAB_ASSET_ID));
    // A file without the type means Static (1), though a component made in code starts as
    // DeviceDependent. write stores the type every time, so this default matters only where the
    // key is absent.
    prefabAssetType_ =
        static_cast<RemoteAssetsDelegate::AssetType>(context->readEnum(Keys::PREFAB_ASSET_TYPE, 1, assetTypeNames()));
    // Comes after both reads because it replaces both values: the old id goes together with the
    // device-dependent type, whatever type the file names. The next write then stores the new id.
    if (prefabAssetId_ == RetouchConstants::DEFAULT_LEGACY_PREFAB_ASSET_ID) {
        prefabAssetId_ = RetouchConstants::DEFAULT_PREFAB_ASSET_ID;
        prefabAssetType_ = RemoteAssetsDelegate::AssetType::DeviceDependent;
    }
    // A reference may be resolved after read has returned, so the callbacks reach the component
    // through a weak pointer. They use the setters, which also bind the texture to the pass; an
    // object that is not a texture arrives as null.
    WeakSelf self = weak_from_this();
    if (context->hasValue(Keys::MASK_TEXTURE))
        context->readGenericReference(Keys::MASK_TEXTURE,
                                      [self](std::shared_ptr<Serialization::SerializableWithUID> o) {
                                          if (auto visual = lockSelf(self))
                                              visual->setMaskTexture(std::dynamic_pointer_cast<Primitives::Texture>(o));
                                      });
    if (context->hasValue(Keys::LOOKUP_TEXTURE))
        context->readGenericReference(
            Keys::LOOKUP_TEXTURE, [self](std::shared_ptr<Serialization::SerializableWithUID> o) {
                if (auto visual = lockSelf(self))
                    visual->setLookupTexture(std::dynamic_pointer_cast<Primitives::Texture>(o));
            });
    context->begin(Keys::LANDMARKS);
    provider_->read(context);
    context->end();
}

void RetouchVisual::write(Serialization::ISerializationContext* context) {
    // Leaves a material with the engine's shader out of the file, since getOrCreatePass can build
    // it again from the saved fields. The material tests come first so that saving a visual
    // without a material doesn't generate one.
    const bool generated = !getMaterials().empty() && getMaterials().front() && isEngineFileShader(*getOrCreatePass());
    if (generated)
        BaseMeshVisual::write(context);
    else
        MaterialMeshVisual::write(context);
    context->writeInt32(Keys::SHADER_FLAGS, shaderFlags_);
    context->writeFloat(Keys::TEETH, teethWhiteningIntensity_);
    context->writeFloat(Keys::EYE_WHITENING, eyeWhiteningIntensity_);
    context->writeFloat(Keys::SHARPEN_EYE, sharpenEyeIntensity_);
    context->writeFloat(Keys::SOFT_SKIN, softSkinIntensity_);
    context->writeFloat(Keys::SOFT_SKIN_RADIUS, softSkinRadius_);
    context->writeBool(Keys::AUTO_MODE, autoMode_);
    context->writeString(Keys::PREFAB_ASSET_ID, prefabAssetId_);
    context->writeEnum(Keys::PREFAB_ASSET_TYPE, static_cast<std::int32_t>(prefabAssetType_), assetTypeValueNames());
    context->writeReferenceGeneric(Keys::MASK_TEXTURE,
                                   std::static_pointer_cast<Serialization::SerializableWithUID>(maskTexture_),
                                   "Asset.Texture");
    context->writeReferenceGeneric(Keys::LOOKUP_TEXTURE,
                                   std::static_pointer_cast<Serialization::SerializableWithUID>(lookupTexture_),
                                   "Asset.Texture");
    // A component that has not yet awoken may have no provider, and the landmarks block below
    // needs one.
    initProvider();
    context->begin(Keys::LANDMARKS);
    provider_->write(context);
    context->end();
}

Component* RetouchVisual::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new RetouchVisual(copyUid(context));
    registerCopy(target, copy);
    copy->setRenderOrder(getRenderOrder());
    initializeCopy(copy, context);
    // Forces a new provider and render mesh for the copy. With a shared one, a change of face
    // index on either component would move both.
    copy->provider_.reset();
    copy->initProvider();
    // The flags go first because the intensity setters test them; the other way round, values
    // would be tested against the default flags of the new component.
    copy->setShaderFlags(shaderFlags_);
    copy->setSoftSkinIntensity(softSkinIntensity_);
    copy->setTeethWhiteningIntensity(teethWhiteningIntensity_);
    copy->setEyeWhiteningIntensity(eyeWhiteningIntensity_);
    copy->setSharpenEyeIntensity(sharpenEyeIntensity_);
    copy->setSoftSkinRadius(getSoftSkinRadius());
    copy->setLookupTexture(lookupTexture_);
    copy->setMaskTexture(maskTexture_);
    // The copy takes the coordinates the source has selected at this moment and marks them as
    // custom, so it draws the same mapping without having to repeat the selection.
    if (provider_) {
        Resources::LandmarksRenderObjectProvider& to = *copy->provider_;
        to.drawMouth = provider_->drawMouth;
        to.faceIndex = provider_->faceIndex;
        to.customTexCoords = provider_->selectedTexCoords();
        to.textureCoordsSource = Resources::TextureCoordsSource::Custom;
        to.texCoordsFileName = provider_->texCoordsFileName;
        to.maskCoords = provider_->maskCoords;
        to.maskCoordsFileName = provider_->maskCoordsFileName;
    }
    // The id and type are in place before auto mode is set and the download is asked for. The
    // request still waits until the copy has started.
    copy->prefabAssetId_ = prefabAssetId_;
    copy->prefabAssetType_ = prefabAssetType_;
    copy->autoMode_ = autoMode_;
    copy->downloadAutoModeAssetsIfNeeded();
    copy->updateAutoRetouchVisibility();
    return copy;
}

std::string RetouchVisual::toString() const {
    return Component::toString() + ", softSkinIntensity: " + NumberText::fixed(softSkinIntensity_) +
           ", sharpenEyeIntensity: " + NumberText::fixed(sharpenEyeIntensity_) +
           ", eyeWhiteningIntensity: " + NumberText::fixed(eyeWhiteningIntensity_) +
           ", teethWhiteningIntensity: " + NumberText::fixed(teethWhiteningIntensity_) +
           ", softSkinRadius: " + NumberText::fixed(softSkinRadius_) +
           ", isAutoModeEnabled: " + (autoMode_ ? "true" : "false");
}

// Scripts go through the same setters as C++ code, so a change reaches the pass at once. The flags
// and auto mode are bound at narrower visibility levels than the other properties.
void RetouchVisual::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using V = RetouchVisual;
    using TextureArg = Scripting::ScriptObjectOrNull<Primitives::Texture>;
    binder.beginClass<RetouchVisual, MaterialMeshVisual>("RetouchVisual", PUBLIC);
    binder.addProperty("faceIndex", &V::getFaceIndex, &V::setFaceIndex, PUBLIC);
    binder.addProperty("shaderFlags", &V::getShaderFlags, &V::setShaderFlags, RESTRICTED);
    binder.addProperty("softSkinIntensity", &V::getSoftSkinIntensity, &V::setSoftSkinIntensity, PUBLIC);
    binder.addProperty("sharpenEyeIntensity", &V::getSharpenEyeIntensity, &V::setSharpenEyeIntensity, PUBLIC);
    binder.addProperty("eyeWhiteningIntensity", &V::getEyeWhiteningIntensity, &V::setEyeWhiteningIntensity, PUBLIC);
    binder.addProperty("teethWhiteningIntensity", &V::getTeethWhiteningIntensity, &V::setTeethWhiteningIntensity,
                       PUBLIC);
    binder.addProperty("softSkinRadius", &V::getSoftSkinRadius, &V::setSoftSkinRadius, PUBLIC);
    // The lambdas unwrap the script argument, so null from a script arrives as a null pointer and
    // clears the texture.
    binder.addProperty(
        "maskTexture", [](V& self) { return self.getMaskTexture(); },
        [](V& self, TextureArg texture) { self.setMaskTexture(texture.object); }, PUBLIC);
    binder.addProperty(
        "lookupTexture", [](V& self) { return self.getLookupTexture(); },
        [](V& self, TextureArg texture) { self.setLookupTexture(texture.object); }, PUBLIC);
    binder.addProperty("autoMode", &V::getAutoModeEnabled, &V::setAutoModeEnabled, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
