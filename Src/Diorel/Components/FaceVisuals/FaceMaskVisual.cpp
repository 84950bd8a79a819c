/*
 * Puts a landmark mesh on one tracked face and, each frame, lets two mouth fixes alter the passes
 * it is drawn with. The mesh and its settings (face index, texture and mask coordinates, active
 * triangles) live in a landmarks provider shared with the render mesh, so most accessors here only
 * forward to it. The provider is made on first need, by reading, awaking, copying or the first
 * access, while the fixes exist from construction on. onStart hands the lips fix the pictures
 * found in the passes, and onUpdate then applies the enabled fixes to the current landmarks.
 * Nothing is applied in a frame without the chosen face.
 */
#include "Src/Diorel/Components/FaceVisuals/FaceMaskVisual.h"

#include <algorithm>
#include <glm/vec4.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/FaceSubFixes.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/LandmarksRenderObjectProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/OpenGL/GLProfilingScope.h"

namespace BV::Diorel::Components {

namespace {
namespace Keys {
// These strings are the field names in saved scenes, used by both read and write; a renamed key
// would no longer find the values stored under the old one.
constexpr Serialization::Key USE_TEXTURE_FACE_POSITION("useTextureFacePosition");
constexpr Serialization::Key FIXES("fixes");
constexpr Serialization::Key LANDMARKS("landmarks");
}  // namespace Keys

// Serves twice: as the answer of getTrackingRequirement and as the bit set in the face parameters'
// requirement mask.
constexpr std::uint32_t FACE_TRACKING = 1;

using Primitives::FaceSubFixes::FaceSubLipsFix;
using Primitives::FaceSubFixes::FaceSubTeethFix;

// Built on the first call and kept for the program's life, so toString does not make a new pooled
// name for each lookup.
const PooledString& baseColor() {
    static const PooledString NAME("baseColor");
    return NAME;
}
}  // namespace

FaceMaskVisual::FaceMaskVisual() : MaterialMeshVisual(Rendering::VisualHandlerType::FaceMaskVisual) { initFixes(); }

FaceMaskVisual::FaceMaskVisual(const BV::uid& id)
    : MaterialMeshVisual(id, Rendering::VisualHandlerType::FaceMaskVisual) {
    initFixes();
}

// Defined here because the header only forward-declares the two fixes, and a unique_ptr needs the
// complete type to delete what it owns.
FaceMaskVisual::~FaceMaskVisual() = default;

// Replaces both fixes with new ones, dropping their former settings and collected masks. The
// constructors call it, so the accessors can use the pointers without a null test.
void FaceMaskVisual::initFixes() {
    teethFix_ = std::make_unique<FaceSubTeethFix>();
    lipsFix_ = std::make_unique<FaceSubLipsFix>();
}

// The mesh and this visual share one provider, which is how a setting changed here reaches the
// drawn geometry. A second call installs a new pair, and settings held by the former provider do
// not carry over.
void FaceMaskVisual::initProvider() {
    provider_ = std::make_shared<Resources::LandmarksRenderObjectProvider>(getScene());
    auto mesh = std::make_shared<Primitives::RenderMesh>(getScene(), provider_);
    // The face mesh is made again on reading ("landmarks"): a saved copy could not be read back.
    mesh->setDoNotSave(true);
    setRenderMesh(mesh);
}

// Creates the provider and its mesh on first use, so setters work before onAwake has run.
Resources::LandmarksRenderObjectProvider& FaceMaskVisual::provider() {
    if (!provider_)
        initProvider();
    return *provider_;
}

// The const getters need the same creation on demand, hence the cast: even a plain getter such as
// getFaceIndex can install a render mesh the first time it is called.
const Resources::LandmarksRenderObjectProvider& FaceMaskVisual::provider() const {
    return const_cast<FaceMaskVisual*>(this)->provider();
}

bool FaceMaskVisual::isOfType(std::string_view name) const {
    return name == typeNameString || MaterialMeshVisual::isOfType(name);
}

void FaceMaskVisual::read(Serialization::IDeserializationContext* context) {
    MaterialMeshVisual::read(context);
    // Needed before the "landmarks" block below, which is read straight into the provider. An
    // existing provider is kept and filled anew.
    if (!provider_)
        initProvider();
    // Starts from new fixes, so data without a "fixes" block gives their default settings instead
    // of leaving the earlier ones in place.
    initFixes();
    useTextureFacePosition_ = context->readBool(Keys::USE_TEXTURE_FACE_POSITION, useTextureFacePosition_);
    if (context->hasValue(Keys::FIXES)) {
        context->begin(Keys::FIXES);
        // Both fixes read from the same "fixes" block, as write puts them there; their own keys
        // must therefore stay distinct.
        lipsFix_->read(context);
        teethFix_->read(context);
        context->end();
    }
    context->begin(Keys::LANDMARKS);
    provider_->read(context);
    context->end();
}

void FaceMaskVisual::write(Serialization::ISerializationContext* context) {
    MaterialMeshVisual::write(context);
    context->writeBool(Keys::USE_TEXTURE_FACE_POSITION, useTextureFacePosition_);
    context->begin(Keys::FIXES);
    lipsFix_->write(context);
    teethFix_->write(context);
    context->end();
    context->begin(Keys::LANDMARKS);
    provider().write(context);
    context->end();
}

Component* FaceMaskVisual::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new FaceMaskVisual(copyUid(context));
    registerCopy(target, copy);
    copy->setInternal(isInternal());
    copy->setInternalEnabled(isInternalEnabled());
    copy->setRenderOrder(getRenderOrder());
    // The copy draws its own face mesh, never the source's.
    copy->initProvider();
    initializeCopy(copy, context);
    const Resources::LandmarksRenderObjectProvider& from = provider();
    Resources::LandmarksRenderObjectProvider& to = *copy->provider_;
    to.drawMouth = from.drawMouth;
    to.faceIndex = from.faceIndex;
    // Takes the coordinates the source has in effect, whichever source it selects them from, and
    // marks them as custom. The copy thus keeps the same mapping without depending on how the
    // original chose it; the file name travels along as a plain value.
    to.customTexCoords = from.selectedTexCoords();
    to.textureCoordsSource = Resources::TextureCoordsSource::Custom;
    to.texCoordsFileName = from.texCoordsFileName;
    to.maskCoords = from.maskCoords;
    to.maskCoordsFileName = from.maskCoordsFileName;
    copy->initFixes();
    copy->teethFix_->setEnabled(teethFix_->isEnabled());
    copy->teethFix_->setAlpha(teethFix_->getAlpha());
    copy->lipsFix_->setEnabled(lipsFix_->isEnabled());
    copy->lipsFix_->setMaskOnMouthClosed(lipsFix_->getMaskOnMouthClosed());
    copy->lipsFix_->setMasksOnMouthOpened(lipsFix_->getMasksOnMouthOpened());
    copy->useTextureFacePosition_ = useTextureFacePosition_;
    return copy;
}

// Reports the alpha of "baseColor" from the first pass of the first material only. A missing
// material or parameter is put into the text, but a first material without a usable first pass
// raises an exception.
std::string FaceMaskVisual::toString() const {
    std::string text = Component::toString() + ", faceIndex: " + std::to_string(getFaceIndex()) + ", faceSubAlpha: ";
    const auto& materials = getMaterials();
    if (materials.empty() || !materials.front())
        return text + "baseColor is invalid";
    const auto& passes = materials.front()->getPasses();
    if (passes.empty() || !passes.front())
        throw Exception("N\\A");
    const auto& parameters = passes.front()->getParameters();
    const auto found = parameters.find(baseColor());
    if (found == parameters.end())
        return text + "baseColor is invalid";
    return text + NumberText::fixed(found->second->getValue<glm::vec4>().w);
}

void FaceMaskVisual::onAwake() {
    setStoredRenderingSpace(Primitives::RenderingSpace::ScreenSpace);
    BaseMeshVisual::onAwake();
    // A provider already made by reading, copying or a setter is kept, since a new one would lose
    // the settings it holds.
    if (!provider_)
        initProvider();
    if (Scene* scene = getScene())
        init(scene);
}

// Walks the passes in material order and adds one entry for each pass that has a texture slot of
// the lips fix's name. An empty slot adds null, while a pass without the slot adds nothing: with
// picture A in the first pass, no slot in the second and an empty one in the third, the list is A,
// null. The list is a snapshot, so a texture put into a pass later is not picked up here.
void FaceMaskVisual::onStart() {
    std::vector<std::shared_ptr<Primitives::Texture>> masks;
    const PooledString& name = lipsFix_->getMaskTextureName();
    for (const auto& material : getMaterials()) {
        if (!material)
            continue;
        for (const auto& pass : material->getPasses()) {
            if (!pass)
                continue;
            const auto& textures = pass->getTextures();
            const auto found = textures.find(name);
            if (found != textures.end())
                masks.push_back(found->second ? found->second->texture : nullptr);
        }
    }
    lipsFix_->setMasksOnMouthOpened(std::move(masks));
}

// False without a scene, a tracking system or a current frame, or when the index is not below the
// number of faces. With two faces, indices 0 and 1 pass; the unsigned cast turns a negative index
// into a huge one, which fails the same comparison.
bool FaceMaskVisual::hasFace() const {
    Scene* scene = getScene();
    Infrastructure::TrackingSystem* tracking =
        scene ? servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    const Infrastructure::ITrackingFrame* frame = tracking ? tracking->getTrackingData() : nullptr;
    return frame && static_cast<std::uint32_t>(getFaceIndex()) < frame->getFaceLandmarkCount();
}

void FaceMaskVisual::onUpdate() {
    if (!hasFace())
        return;
    BV_GL_PROFILE_SCOPE();
    // Rebuilt each frame, so changed materials are followed; clear() keeps the vector's storage
    // for reuse. With both fixes off the list stays empty.
    passes_.clear();
    if (lipsFix_->isEnabled() || teethFix_->isEnabled())
        for (const auto& material : getMaterials())
            if (material)
                for (const auto& pass : material->getPasses())
                    passes_.push_back(pass);
    // This chain needs no null tests because hasFace() has just checked the scene, the system and
    // the frame. The landmarks themselves can still be null, which is tested next.
    const Landmarks* face = servicesOf(getScene())
                                ->getSystem<Infrastructure::TrackingSystem>()
                                ->getTrackingData()
                                ->getFaceLandmarks(static_cast<std::size_t>(getFaceIndex()));
    if (!face)
        return;
    if (lipsFix_->isEnabled())
        lipsFix_->apply(*face, passes_);
    if (teethFix_->isEnabled())
        teethFix_->apply(*face, passes_);
}

uint32_t FaceMaskVisual::getTrackingRequirement() const { return FACE_TRACKING; }

void FaceMaskVisual::updateTrackingParameters(TrackingParameters& parameters) const {
    auto& face = parameters.faceParameters;
    face.requirementMask |= FACE_TRACKING;
    // The larger of the two indices decides how many faces are needed: indices 2 and 0 give 3. The
    // sum is made in 64 bits, so adding one cannot wrap to zero.
    const std::uint64_t wanted = std::uint64_t(std::max(static_cast<std::uint32_t>(getFaceIndex()),
                                                        static_cast<std::uint32_t>(getOriginalFaceIndex()))) +
                                 1;
    // Only ever raises the count, because other components write their needs into the same
    // parameters.
    face.numberOfFaces = std::max(face.numberOfFaces, wanted);
}

void FaceMaskVisual::setEnabledTeethFix(bool value) { teethFix_->setEnabled(value); }
bool FaceMaskVisual::isEnabledTeethFix() const { return teethFix_->isEnabled(); }
void FaceMaskVisual::setEnabledLipsFix(bool value) { lipsFix_->setEnabled(value); }
bool FaceMaskVisual::isEnabledLipsFix() const { return lipsFix_->isEnabled(); }
void FaceMaskVisual::setMaskOnMouthClosed(Primitives::Texture* texture) {
    lipsFix_->setMaskOnMouthClosed(texture ? std::static_pointer_cast<Primitives::Texture>(texture->shared_from_this())
                                           : nullptr);
}
std::shared_ptr<Primitives::Texture> FaceMaskVisual::getMaskOnMouthClosed() const {
    return lipsFix_->getMaskOnMouthClosed();
}
// Goes through the provider's setter, where the range is checked, while the getter reads the field
// directly.
void FaceMaskVisual::setFaceIndex(std::int32_t index) { provider().setFaceIndex(index); }
std::int32_t FaceMaskVisual::getFaceIndex() const { return provider().faceIndex; }
void FaceMaskVisual::setOriginalFaceIndex(std::int32_t index) { provider().setOriginalFaceIndex(index); }
std::int32_t FaceMaskVisual::getOriginalFaceIndex() const { return provider().originalFaceIndex; }
void FaceMaskVisual::setTeethFixAlpha(float alpha) { teethFix_->setAlpha(alpha); }
float FaceMaskVisual::getTeethFixAlpha() const { return teethFix_->getAlpha(); }
// Storing the list is not enough: the source must also be switched to custom for getTextureCoords,
// which returns the selected coordinates, to give this list back.
void FaceMaskVisual::setTextureCoords(const std::vector<float>& coords) {
    provider().customTexCoords = coords;
    provider().textureCoordsSource = Resources::TextureCoordsSource::Custom;
}
std::vector<float> FaceMaskVisual::getTextureCoords() const { return provider().selectedTexCoords(); }
void FaceMaskVisual::setMaskCoords(const std::vector<float>& coords) { provider().maskCoords = coords; }
std::vector<float> FaceMaskVisual::getMaskCoords() const { return provider().maskCoords; }
void FaceMaskVisual::setActiveTriangleIndices(const std::vector<std::uint16_t>& indices) {
    provider().setActiveTriangleIndices(indices);
}
std::vector<std::uint16_t> FaceMaskVisual::getActiveTriangleIndices() const { return provider().activeTriangleIndices; }

// The script names describe the effect: "hidesMaskOnMouthClosed" switches the teeth fix and
// "swapsMaskOnMouthClosed" the lips fix. Coordinates and triangle indices are bound at internal
// visibility, the rest as public.
void FaceMaskVisual::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using V = FaceMaskVisual;
    using TextureArg = std::shared_ptr<Primitives::Texture>;
    binder.beginClass<FaceMaskVisual, MaterialMeshVisual>("FaceMaskVisual", PUBLIC);
    binder.addProperty("hidesMaskOnMouthClosed", &V::isEnabledTeethFix, &V::setEnabledTeethFix, PUBLIC);
    binder.addProperty("swapsMaskOnMouthClosed", &V::isEnabledLipsFix, &V::setEnabledLipsFix, PUBLIC);
    // The script side holds a shared pointer, so the raw pointer passed on has an owner the setter
    // can share again; a null one clears the picture.
    binder.addProperty(
        "customMaskOnMouthClosed", [](V& self) { return self.getMaskOnMouthClosed(); },
        [](V& self, TextureArg texture) { self.setMaskOnMouthClosed(texture.get()); }, PUBLIC);
    binder.addProperty("faceIndex", &V::getFaceIndex, &V::setFaceIndex, PUBLIC);
    binder.addProperty("originalFaceIndex", &V::getOriginalFaceIndex, &V::setOriginalFaceIndex, PUBLIC);
    binder.addProperty("teethAlpha", &V::getTeethFixAlpha, &V::setTeethFixAlpha, PUBLIC);
    binder.addProperty(
        "textureCoords", [](V& self) { return self.getTextureCoords(); },
        [](V& self, std::vector<float> coords) { self.setTextureCoords(coords); }, INTERNAL);
    binder.addProperty("useTextureFacePosition", &V::isUseTextureFacePosition, &V::setUseTextureFacePosition, INTERNAL);
    binder.addProperty(
        "maskCoords", [](V& self) { return self.getMaskCoords(); },
        [](V& self, std::vector<float> coords) { self.setMaskCoords(coords); }, INTERNAL);
    binder.addProperty(
        "activeTriangleIndices", [](V& self) { return self.getActiveTriangleIndices(); },
        [](V& self, std::vector<std::uint16_t> indices) { self.setActiveTriangleIndices(indices); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
