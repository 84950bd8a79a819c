/*
 * Draws a region of one tracked face as a mesh that a provider rebuilds from tracking data. The
 * region is a list of vertex indices, taken from a fixed table or given by the caller, or a list
 * of barycentric points from a script. Shape settings live in the provider, while the face index
 * and the region's name live in the component. Each update looks for the face in the current
 * tracking frame, records whether it was found and feeds the provider. The internal transform then
 * relies on that record before it fits the mesh to a screen transform.
 */
#include "Src/Diorel/Components/FaceVisuals/FaceInsetVisual.h"

#include <algorithm>
#include <cmath>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/EnumSerialization.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/FaceInsetRenderObjectProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV::Diorel::Components {

namespace {
namespace Keys {
constexpr Serialization::Key FACE_INSET("faceinset");
constexpr Serialization::Key FACE_INDEX("faceIndex");
constexpr Serialization::Key FACE_REGION("faceRegion");
}  // namespace Keys

constexpr std::uint32_t FACE_TRACKING = 1;
constexpr std::int32_t MAX_FACE_INDEX = 127;
// Serves as the smallest usable texture aspect and as the smallest usable texture coordinate
// extent; at or below it, 1 is used instead.
constexpr float MIN_ASPECT = 0.000001f;

void checkFaceIndex(std::int64_t index) {
    if (index < 0 || index > MAX_FACE_INDEX)
        throw Exception("Face index is out of range");
}

// Both 10 and 100 are accepted. The upper limit also lets the count fit the 8 bits it is cast to
// in setSubdivisionsCount.
void checkSubdivisions(std::uint32_t count) {
    if (count < 10 || count > 100)
        throw Exception("Subdivisions count must be in range [10, 100]");
}

// The ends 0 and 1 are accepted, and each side has its own message.
void checkContraction(float value) {
    if (value < 0.0f)
        throw Exception("Contraction invalid value. Contraction value must be greater than 0");
    if (value > 1.0f)
        throw Exception("Contraction invalid value. Contraction value must be less than 1");
}

// Zero is accepted and there is no upper limit.
void checkExpansion(float value) {
    if (value < 0.0f)
        throw Exception("Expansion invalid value. Expansion value must be greater than 0");
}

// Reads a property of a script object as a list of floats. The value is pushed first, so that the
// reader finds it at the top of the script stack, index -1.
std::vector<float> readNumbers(const JsRef& entry, const char* property) {
    const JsRef value = entry.getProperty(property);
    value.push();
    return dukglue::detail::ArgReader<std::vector<float>>::read(value.context(), -1, 1);
}
}  // namespace

namespace FaceInsetTables {
// One table serves the script property, reading and writing, so a changed name affects scripts and
// stored data alike. The keys are views and must point at text that outlives the table, as the
// literals do.
const std::map<std::string_view, FaceRegion>& faceRegionNames() {
    static const std::map<std::string_view, FaceRegion> names = {
        {"leftEye", FaceRegion::LeftEye}, {"rightEye", FaceRegion::RightEye}, {"mouth", FaceRegion::Mouth},
        {"nose", FaceRegion::Nose},       {"custom", FaceRegion::Custom},     {"face", FaceRegion::Face},
    };
    return names;
}

// Custom has no entry, as its outline comes from the caller. Any other region without an entry is
// refused by setFaceRegion.
const std::map<FaceRegion, std::vector<std::uint8_t>>& regionVertexIndices() {
    static const std::map<FaceRegion, std::vector<std::uint8_t>> table = {
        {FaceRegion::LeftEye, {52, 96, 53, 102, 57, 110, 56, 104}},
        {FaceRegion::RightEye, {19, 103, 23, 109, 24, 101, 20, 95}},
        {FaceRegion::Mouth, {66, 80, 89, 86, 8, 85, 88, 79, 33}},
        {FaceRegion::Nose, {6, 111, 26, 25, 92, 77, 78, 93, 58, 59, 112}},
        {FaceRegion::Face, {0, 11, 12, 14, 29, 28, 30, 32, 10, 65, 63, 61, 62, 47, 45, 44}},
    };
    return table;
}
}  // namespace FaceInsetTables

FaceInsetVisual::FaceInsetVisual() : MaterialMeshVisual(Rendering::VisualHandlerType::FaceInsetVisual) {
    setStretchMode(StretchMode::Fit);
}

FaceInsetVisual::FaceInsetVisual(const BV::uid& id)
    : MaterialMeshVisual(id, Rendering::VisualHandlerType::FaceInsetVisual) {
    setStretchMode(StretchMode::Fit);
}

FaceInsetVisual::~FaceInsetVisual() = default;

// Does nothing when a provider exists, so it can be called repeatedly without losing settings. The
// render mesh shares the provider, which is how later setter calls reach what is drawn.
void FaceInsetVisual::initProvider() {
    if (provider_)
        return;
    provider_ = std::make_shared<Resources::FaceInsetRenderObjectProvider>(getScene());
    setRenderMesh(std::make_shared<Primitives::RenderMesh>(nullptr, provider_));
}

Resources::FaceInsetRenderObjectProvider& FaceInsetVisual::provider() {
    initProvider();
    return *provider_;
}

// Creates the provider if needed even through a const component, so getters work before read or
// onAwake and return the provider's initial values.
const Resources::FaceInsetRenderObjectProvider& FaceInsetVisual::provider() const {
    return const_cast<FaceInsetVisual*>(this)->provider();
}

bool FaceInsetVisual::isOfType(std::string_view name) const {
    return name == typeNameString || MaterialMeshVisual::isOfType(name);
}

// Kept in the component rather than the provider, which is told the index with each update.
void FaceInsetVisual::setFaceIndex(std::int32_t index) {
    checkFaceIndex(index);
    faceIndex_ = index;
}

// Keeps the region name and the provider's indices in step. A named region loads its indices from
// the table; Custom changes the name alone and leaves the current indices in place.
void FaceInsetVisual::setFaceRegion(FaceRegion region) {
    if (region == FaceRegion::Custom) {
        faceRegion_ = region;
        return;
    }
    const auto& table = FaceInsetTables::regionVertexIndices();
    const auto found = table.find(region);
    // The lookup comes before any change, so a refused region leaves both the old name and the old
    // indices.
    if (found == table.end())
        throw Exception("N\\A");
    provider().setIndices(found->second);
    faceRegion_ = region;
}

// A name that is not in the table leaves the region as it was and throws nothing.
void FaceInsetVisual::setFaceRegionStr(const std::string& name) {
    const auto& names = FaceInsetTables::faceRegionNames();
    const auto found = names.find(name);
    if (found != names.end())
        setFaceRegion(found->second);
}

// Searches the name table by value, since it is keyed by name. Gives an empty string if no name
// matches.
std::string FaceInsetVisual::getFaceRegionStr() const {
    for (const auto& [name, region] : FaceInsetTables::faceRegionNames())
        if (region == faceRegion_)
            return std::string(name);
    return "";
}

// Takes a caller's own outline of at least three vertices. The region becomes Custom even when the
// indices equal those of a named region.
void FaceInsetVisual::setFaceRegionIndices(const std::vector<std::uint8_t>& indices) {
    if (indices.size() < 3)
        throw Exception("Could not set face region from two or less indices");
    provider().setIndices(indices);
    faceRegion_ = FaceRegion::Custom;
}

std::vector<std::uint8_t> FaceInsetVisual::getFaceRegionIndices() const { return provider().getIndices(); }

void FaceInsetVisual::setSubdivisionsCount(std::uint32_t count) {
    checkSubdivisions(count);
    provider().numSubdivided = static_cast<std::uint8_t>(count);
}

std::uint32_t FaceInsetVisual::getSubdivisionsCount() const { return provider().numSubdivided; }

void FaceInsetVisual::setContraction(float value) {
    checkContraction(value);
    provider().contraction = value;
}

float FaceInsetVisual::getContraction() const { return provider().contraction; }

void FaceInsetVisual::setExpansion(float value) {
    checkExpansion(value);
    provider().expansion = value;
}

float FaceInsetVisual::getExpansion() const { return provider().expansion; }
void FaceInsetVisual::setPivot(glm::vec2 pivot) { provider().pivot = pivot; }
glm::vec2 FaceInsetVisual::getPivot() const { return provider().pivot; }
void FaceInsetVisual::setUVScale(const glm::vec2& scale) { provider().uvScale = scale; }
const glm::vec2& FaceInsetVisual::getUVScale() const { return provider().uvScale; }

// Changes one bit through a reference to the provider's flags, leaving the other bits, such as the
// other flip, untouched.
void FaceInsetVisual::setFlipX(bool value) {
    auto& flags = provider().flags;
    flags = static_cast<std::uint8_t>(value ? flags | Resources::FaceInsetConstants::FLIP_X
                                            : flags & ~Resources::FaceInsetConstants::FLIP_X);
}

bool FaceInsetVisual::getFlipX() const { return (provider().flags & Resources::FaceInsetConstants::FLIP_X) != 0; }

void FaceInsetVisual::setFlipY(bool value) {
    auto& flags = provider().flags;
    flags = static_cast<std::uint8_t>(value ? flags | Resources::FaceInsetConstants::FLIP_Y
                                            : flags & ~Resources::FaceInsetConstants::FLIP_Y);
}

bool FaceInsetVisual::getFlipY() const { return (provider().flags & Resources::FaceInsetConstants::FLIP_Y) != 0; }

void FaceInsetVisual::setBarycentricCoordinates(const std::vector<BarycentricVertex>& coordinates) {
    provider().setCandideBarycentricVertices(coordinates);
}

std::vector<FaceInsetVisual::BarycentricVertex> FaceInsetVisual::getBarycentricCoordinates() const {
    return provider().getCandideBarycentricVertices();
}

// Converts script objects, each with an "indices" and a "weights" array of three numbers, into
// vertex and weight triples. For example, indices [4, 7, 9] with weights [0.5, 0.25, 0.25] become
// one entry of two vec3 values. At least three entries are required, which also refuses an empty
// list.
void FaceInsetVisual::setBarycentricCoordinatesJS(const std::vector<std::shared_ptr<JsRef>>& entries) {
    if (entries.size() < 3)
        throw Exception("FaceInsetVisual: invalid region is setted");
    std::vector<BarycentricVertex> list;
    for (const auto& entry : entries) {
        if (!entry || !entry->isLive())
            throw Exception("FaceInsetVisual: wrong barycentric coordinates format");
        // A live reference may still hold null or undefined, and reading properties needs an
        // object. The value is popped before the throw, so the script stack stays balanced on both
        // paths.
        entry->push();
        const bool isNull = duk_is_null_or_undefined(entry->context(), -1);
        duk_pop(entry->context());
        if (isNull)
            throw Exception("FaceInsetVisual: wrong barycentric coordinates format");
        const std::vector<float> indices = readNumbers(*entry, "indices");
        const std::vector<float> weights = readNumbers(*entry, "weights");
        if (indices.size() != 3)
            throw Exception("FaceInsetVisual: indices count should be 3");
        if (weights.size() != 3)
            throw Exception("FaceInsetVisual: weights count should be 3");
        list.emplace_back(glm::vec3(indices[0], indices[1], indices[2]), glm::vec3(weights[0], weights[1], weights[2]));
    }
    // Reached after every entry has passed, so a bad entry leaves the earlier region and points
    // unchanged.
    faceRegion_ = FaceRegion::Custom;
    provider().setCandideBarycentricVertices(list);
}

// Width over height of the main texture: 512 by 256 gives 2. A missing texture, a zero height or a
// zero width gives 1, so the product in processInternalTransform is never scaled by zero.
float FaceInsetVisual::getMainTextureAspect() const {
    const auto& texture = getRefMainTexture();
    if (!texture || texture->getHeight() == 0)
        return 1.0f;
    const float aspect = static_cast<float>(texture->getWidth()) / static_cast<float>(texture->getHeight());
    return aspect > MIN_ASPECT ? aspect : 1.0f;
}

void FaceInsetVisual::read(Serialization::IDeserializationContext* context) {
    MaterialMeshVisual::read(context);
    context->begin(Keys::FACE_INSET);
    initProvider();
    provider_->read(context);
    context->end();
    const std::int32_t index = context->readInt32(Keys::FACE_INDEX, 0);
    // Bounded like the setter: it becomes the tracker's face count.
    checkFaceIndex(index);
    faceIndex_ = index;
    // Comes after the provider has read its section, because a named region overwrites the
    // provider's indices with the table's. Custom keeps what the provider holds. Mouth is the
    // default.
    setFaceRegion(
        Primitives::readTypedEnum(context, Keys::FACE_REGION, FaceRegion::Mouth, FaceInsetTables::faceRegionNames()));
}

void FaceInsetVisual::write(Serialization::ISerializationContext* context) {
    MaterialMeshVisual::write(context);
    context->begin(Keys::FACE_INSET);
    provider().write(context);
    context->end();
    // The index and the region are written after the section is closed, at the component's own
    // level, which is where read looks for them.
    context->writeInt32(Keys::FACE_INDEX, faceIndex_);
    context->writeTypedEnum(Keys::FACE_REGION, faceRegion_, FaceInsetTables::faceRegionNames());
}

// Builds a component with its own provider. The values that have range checks go through the
// setters, the rest are assigned directly.
Component* FaceInsetVisual::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new FaceInsetVisual(copyUid(context));
    registerCopy(target, copy);
    copy->setRenderOrder(getRenderOrder());
    initializeCopy(copy, context);
    copy->setFaceIndex(faceIndex_);
    copy->setFaceRegion(faceRegion_);
    // Setting a named region has already made the provider, but Custom returns early without
    // touching it. This call ensures that copy->provider_ can be dereferenced below.
    copy->initProvider();
    const Resources::FaceInsetRenderObjectProvider& from = provider();
    Resources::FaceInsetRenderObjectProvider& to = *copy->provider_;
    // Follows setFaceRegion on purpose: the source's actual indices replace the table's, which is
    // what carries a custom outline over.
    to.setIndices(from.getIndices());
    copy->setSubdivisionsCount(from.numSubdivided);
    copy->setExpansion(from.expansion);
    copy->setContraction(from.contraction);
    to.uvScale = from.uvScale;
    to.uvOffset = from.uvOffset;
    return copy;
}

// Uses the script property names, so contraction appears as innerBorderRadius, expansion as
// outerBorderRadius and the texture coordinate scale as sourceScale.
std::string FaceInsetVisual::toString() const {
    const glm::vec2& scale = getUVScale();
    return Component::toString() + ", faceIndex: " + std::to_string(faceIndex_) + ", sourceScale: vec2(" +
           NumberText::fixed(scale.x) + ", " + NumberText::fixed(scale.y) + ")" +
           ", innerBorderRadius: " + NumberText::fixed(getContraction()) +
           ", outerBorderRadius: " + NumberText::fixed(getExpansion()) +
           ", subdivisionsCount: " + std::to_string(getSubdivisionsCount()) +
           ", isFlipX: " + (getFlipX() ? "true" : "false") + ", isFlipY: " + (getFlipY() ? "true" : "false");
}

void FaceInsetVisual::onAwake() {
    BaseMeshVisual::onAwake();
    if (Scene* scene = getScene())
        init(scene);
    // Applies the stored region again so that a component that was never read still gets its table
    // indices into the provider. For Custom this changes nothing.
    setFaceRegion(faceRegion_);
}

// Finds the tracking frame and updates the provider when the chosen face is in it. A missing
// scene, tracking system or frame counts as no face.
void FaceInsetVisual::onUpdate() {
    Scene* scene = getScene();
    Infrastructure::TrackingSystem* tracking =
        scene ? servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    const Infrastructure::ITrackingFrame* frame = tracking ? tracking->getTrackingData() : nullptr;
    // The provider reads the face's landmark set: a frame whose lists differ in length (an
    // extraction that failed part way) may have the face without it.
    faceTracked_ = frame && faceIndex_ >= 0 && static_cast<std::size_t>(faceIndex_) < frame->getFaceDataCount() &&
                   frame->getFaceLandmarks(static_cast<std::size_t>(faceIndex_)) != nullptr;
    // Without the face the provider is not updated, and processInternalTransform returns early
    // until a later update finds it again.
    if (faceTracked_)
        provider().update(*frame, static_cast<std::size_t>(faceIndex_));
}

// Hands the mesh's size and aspect to the owner's screen transform, if it has one. It depends on
// onUpdate having set faceTracked_, and leaves everything alone when there is no face, mesh or
// owner.
void FaceInsetVisual::processInternalTransform() {
    if (!faceTracked_ || !getRenderMesh() || !provider_ || !provider_->hasMesh())
        return;
    // hasMesh was tested above, so the mesh is requested just when the provider reports one.
    const std::shared_ptr<Primitives::Mesh>& mesh = provider_->getOrLoadMesh();
    if (!mesh || mesh->getTotalVertexCount() == 0 || !getOwner())
        return;
    auto screen = std::dynamic_pointer_cast<ScreenTransform>(getOwner()->getComponent("Component.ScreenTransform"));
    if (!screen)
        return;
    const glm::vec3 size = mesh->aabbMax - mesh->aabbMin;
    const glm::vec2 uv = mesh->textureMax - mesh->textureMin;
    // A region that is flat in either direction of texture space has no usable ratio, and dividing
    // by a zero height must be avoided, so it counts as square.
    const float regionAspect = std::abs(uv.x) <= MIN_ASPECT || std::abs(uv.y) <= MIN_ASPECT ? 1.0f : uv.x / uv.y;
    // Texture coordinates are relative to the texture's sides, so their ratio needs the texture's
    // aspect to become a ratio in pixels. A region 0.25 wide and 0.5 high on a 1024 by 512 texture
    // gives 0.5 * 2 = 1, matching its 256 by 256 pixels.
    screen->processMesh(screen->getTransformInfo(), *this, size, regionAspect * getMainTextureAspect(), true);
}

uint32_t FaceInsetVisual::getTrackingRequirement() const { return FACE_TRACKING; }

// Adds its needs to parameters that may already hold other requests: the mask gains a bit and the
// face count can only grow. Index 0 asks for 1 face. The count is raised once a provider exists,
// the mask bit regardless.
void FaceInsetVisual::updateTrackingParameters(TrackingParameters& parameters) const {
    auto& face = parameters.faceParameters;
    face.requirementMask |= Tracking::Face::Parameters::Requirement::CANDIDE;
    if (provider_)
        face.numberOfFaces = std::max<std::uint64_t>(face.numberOfFaces, std::uint64_t(faceIndex_) + 1);
}

// Several script names differ from the C++ ones: sourceScale is the texture coordinate scale,
// innerBorderRadius the contraction and outerBorderRadius the expansion. Range checks happen in
// the setters, so scripts get the same exceptions as C++ callers.
void FaceInsetVisual::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using V = FaceInsetVisual;
    binder.beginClass<FaceInsetVisual, MaterialMeshVisual>("FaceInsetVisual", PUBLIC);
    binder.addProperty("faceIndex", &V::getFaceIndex, &V::setFaceIndex, PUBLIC);
    binder.addProperty("faceRegion", &V::getFaceRegionStr, &V::setFaceRegionStr, PUBLIC);
    binder.addProperty(
        "faceRegionIndices", [](V& self) { return self.getFaceRegionIndices(); },
        [](V& self, std::vector<std::uint32_t> indices) {
            // Scripts give plain numbers; only their low 8 bits name a vertex.
            std::vector<std::uint8_t> bytes(indices.size());
            // For example, 261 becomes 5. The list's length is unchanged, and setFaceRegionIndices
            // refuses fewer than three.
            std::transform(indices.begin(), indices.end(), bytes.begin(),
                           [](std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFFu); });
            self.setFaceRegionIndices(bytes);
        },
        RESTRICTED);
    // The getter lambda returns the scale by value, so a script receives a copy and has to assign
    // the property to change the provider.
    binder.addProperty(
        "sourceScale", [](V& self) { return self.getUVScale(); },
        [](V& self, glm::vec2 scale) { self.setUVScale(scale); }, PUBLIC);
    binder.addProperty("pivot", &V::getPivot, &V::setPivot, INTERNAL);
    binder.addProperty("innerBorderRadius", &V::getContraction, &V::setContraction, PUBLIC);
    binder.addProperty("outerBorderRadius", &V::getExpansion, &V::setExpansion, PUBLIC);
    binder.addProperty("subdivisionsCount", &V::getSubdivisionsCount, &V::setSubdivisionsCount, PUBLIC);
    binder.addProperty("flipX", &V::getFlipX, &V::setFlipX, PUBLIC);
    binder.addProperty("flipY", &V::getFlipY, &V::setFlipY, PUBLIC);
    binder.addExternalMethod(
        "setBarycentricCoordinates",
        [](V& self, std::vector<std::shared_ptr<JsRef>> entries) { self.setBarycentricCoordinatesJS(entries); },
        RESTRICTED);
    binder.addMethod("setFaceRegion", &V::setFaceRegionStr, RESTRICTED);
    binder.addMethod("getFaceRegion", &V::getFaceRegionStr, RESTRICTED);
    binder.endClass();
    // These strings must match the keys of faceRegionNames, because setFaceRegionStr ignores a
    // name it does not find. Custom has no constant here; supplying indices or barycentric
    // coordinates selects it.
    binder.beginScope("FaceInsetRegion", PUBLIC);
    binder.addStringConstant("LeftEye", "leftEye", PUBLIC);
    binder.addStringConstant("RightEye", "rightEye", PUBLIC);
    binder.addStringConstant("Mouth", "mouth", PUBLIC);
    binder.addStringConstant("Nose", "nose", PUBLIC);
    binder.addStringConstant("Face", "face", PUBLIC);
    binder.endScope();
}

}  // namespace BV::Diorel::Components
