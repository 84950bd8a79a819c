/*
 * Holds what mesh visuals share: materials, stretch and alignment settings, shadow settings and
 * links to a mesh, a skin, blend shapes and a vertex cache. Layout runs from
 * processInternalTransform through the owner's ScreenTransform, then updates the anchors of an
 * optional extents target; modelMatrix later decides whether the internal transform counts. Links
 * to deformers are weak, so each use locks them first, and onStart looks up the blend shapes and
 * vertex cache again among the owner's components. Material entries may be null, and code that
 * walks them has to allow for that.
 */
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Components/Animation/AnimationLinks.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Primitives/EnumSerialization.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {

namespace {
constexpr Serialization::Key STRETCH_MODE("stretchMode");
constexpr Serialization::Key VERTICAL_ALIGNMENT("verticalAlignment");
constexpr Serialization::Key HORIZONTAL_ALIGNMENT("horizontalAlignment");
constexpr Serialization::Key EXTENTS_TARGET("extentsTarget");
constexpr Serialization::Key MESH_SHADOW_MODE("meshShadowMode");
constexpr Serialization::Key SHADOW_COLOR("shadowColor");
constexpr Serialization::Key SHADOW_DENSITY("shadowDensity");
constexpr Serialization::Key BLEND_SHAPES_STATE("blendShapesState");

constexpr const char* OVERRIDE_WARNING = "Existing BlendShapes component will override BlendShapesState in RenderMesh.";

const std::map<std::string_view, int32_t>& shadowModeNames() {
    static const std::map<std::string_view, int32_t> NAMES{{"none", 0}, {"caster", 1}, {"receiver", 2}};
    return NAMES;
}

// The result's views point at the same characters as the source names, so those must outlive it,
// as string literals do. If two names shared a value, the first in alphabetical order would win.
template <typename Map>
std::map<int32_t, std::string_view> inverted(const Map& names) {
    std::map<int32_t, std::string_view> out;
    for (const auto& [name, value] : names)
        out.emplace(value, name);
    return out;
}

std::unique_ptr<Infrastructure::LogOnce> makeOverrideWarning() {
    return std::make_unique<Infrastructure::LogOnce>(OVERRIDE_WARNING, static_cast<uint32_t>(LogType::WARNING));
}

bool isLive(const Component* component) { return component && !component->isDestroyed(); }
}  // namespace

// Getters that return a const reference need a lasting object to refer to when there is nothing to
// return; these two serve that purpose.
const MaterialRef kNullMaterialRef;
const PassRef kNullPassRef;

// The values run from 0 to 5 without gaps, and the bound of 6 in setStretchMode and read relies on
// that; a new mode means changing all three.
const std::map<std::string_view, int32_t>& kNameToStretchMode() {
    static const std::map<std::string_view, int32_t> NAMES{{"Fit", 0},        {"Fill", 1},      {"Stretch", 2},
                                                           {"Fit Height", 3}, {"Fit Width", 4}, {"Fill and Cut", 5}};
    return NAMES;
}

const std::map<int32_t, std::string_view>& kStretchModeToName() {
    static const std::map<int32_t, std::string_view> NAMES = inverted(kNameToStretchMode());
    return NAMES;
}

namespace {
// Both tables are built while the program starts, before any scene is read; reached through
// their functions, they are also whole for start-up code of other files that runs first.
[[maybe_unused]] const bool STRETCH_MODE_NAMES_BUILT = (kNameToStretchMode(), kStretchModeToName(), true);
}  // namespace

BaseMeshVisual::BaseMeshVisual(Rendering::VisualHandlerType kind)
    : Visual(kind), blendShapesOverrideWarning_(makeOverrideWarning()) {}

BaseMeshVisual::BaseMeshVisual(const BV::uid& id, Rendering::VisualHandlerType kind)
    : Visual(id, kind), blendShapesOverrideWarning_(makeOverrideWarning()) {}

BaseMeshVisual::~BaseMeshVisual() = default;

bool BaseMeshVisual::isOfType(std::string_view name) const { return name == typeNameString || Visual::isOfType(name); }

std::string BaseMeshVisual::toString() const {
    return Component::toString() + ", materialsCount: " + std::to_string(materials_.size());
}

void BaseMeshVisual::setStretchMode(StretchMode mode) {
    // The unsigned cast makes one comparison enough: -1 becomes 255 and is refused as well.
    if (static_cast<uint8_t>(mode) >= 6)
        throw Exception("Invalid StretchMode set");
    stretchMode_ = mode;
    // Runs after the member is stored, so the handler sees the new mode.
    onStretchModeChanged();
}

void BaseMeshVisual::setHorizontalAlignment(Alignment::Horizontal alignment) {
    if (static_cast<uint8_t>(alignment) > 2)
        throw Exception("BaseMeshVisual::Alignment::Horizontal: invalid value");
    horizontalAlignment_ = alignment;
}

void BaseMeshVisual::setVerticalAlignment(Alignment::Vertical alignment) {
    if (static_cast<uint8_t>(alignment) > 2)
        throw Exception("BaseMeshVisual::Alignment::Vertical: invalid value");
    verticalAlignment_ = alignment;
}

// Switching on twice keeps the existing transform and its matrix; switching off destroys it, after
// which modelMatrix returns the plain world matrix and updateExtentsTarget does nothing.
void BaseMeshVisual::setUseInternaltransform(bool on) {
    if (!on)
        internalTransform_.reset();
    else if (!internalTransform_)
        internalTransform_ = std::make_unique<Transform>(nullptr);
}

Primitives::RenderingSpace BaseMeshVisual::getRenderingSpace() const {
    auto skin = skin_.lock();
    // A skin that is destroyed but still referenced somewhere counts as absent, so the locked
    // pointer alone is not enough.
    return isLive(skin.get()) ? Primitives::RenderingSpace::WorldSpace : Visual::getRenderingSpace();
}

// Null is ignored here, yet the list can still hold null entries, because cloneMaterials keeps
// them to preserve positions.
void BaseMeshVisual::addMaterial(const MaterialRef& material) {
    if (material)
        materials_.push_back(material);
}

void BaseMeshVisual::clearMaterials() {
    while (!materials_.empty())
        materials_.pop_back();
}

// Passing null leaves the list empty.
void BaseMeshVisual::replaceMaterialsWith(const MaterialRef& material) {
    clearMaterials();
    if (material)
        materials_.push_back(material);
}

void BaseMeshVisual::setMainMaterial(const MaterialRef& material) {
    if (!material)
        throw Exception("setMainMaterial: Can't set null material");
    // Only slot 0 changes; further materials keep their places.
    if (materials_.empty())
        materials_.push_back(material);
    else
        materials_.front() = material;
}

const MaterialRef& BaseMeshVisual::getMaterialForScript(uint64_t index) const {
    if (index >= materials_.size())
        throw Exception("N\\A");
    return materials_[index];
}

const MaterialRef& BaseMeshVisual::getMainMaterialForScript() const {
    // An empty list gives a null reference here, whereas getMaterialForScript throws for an index
    // past the end.
    return materials_.empty() ? kNullMaterialRef : materials_.front();
}

const PassRef& BaseMeshVisual::getMainPassForScript() const {
    if (materials_.empty() || !materials_.front())
        return kNullPassRef;
    const auto& passes = materials_.front()->getPasses();
    // A missing material yields null, but a material without passes is an error.
    if (passes.empty())
        throw Exception("N\\A");
    return passes.front();
}

void BaseMeshVisual::setMainPass(const PassRef&) { throw Exception("Can't set pass."); }

const std::shared_ptr<Primitives::Texture>& BaseMeshVisual::getRefMainTexture() const {
    for (const auto& material : materials_) {
        if (!material)
            continue;
        for (const auto& pass : material->getPasses()) {
            if (!pass)
                continue;
            // The first non-null pass decides alone: if it has no main texture parameter the
            // result is null, even when a later pass or material has one.
            const auto& parameter = pass->getRefMainTextureParameter();
            return parameter ? parameter->texture : Primitives::kNullTextureRef;
        }
    }
    return Primitives::kNullTextureRef;
}

std::pair<bool, float> BaseMeshVisual::getFrustumCullInfo() const {
    if (materials_.empty() || !materials_.front() || materials_.front()->getPasses().empty())
        return {false, 0.0f};
    const auto& pass = materials_.front()->getPasses().front();
    if (!pass)
        return {false, 0.0f};
    // The pad is reported only for cull mode 1. A pass with culling on, another mode and a pad of
    // 5 gives {true, 0}.
    bool padded = static_cast<int>(pass->getFrustumCullMode()) == 1;
    return {pass->getFrustumCull(), padded ? pass->getFrustumCullPad() : 0.0f};
}

// Appends one slot for each source entry, so {A, null, B} copied into an empty list fills slots 0
// to 2 with slot 1 null. The visual must already be owned by a shared_ptr; otherwise the weak
// pointer is empty and no slot gets its material.
void BaseMeshVisual::cloneMaterials(const std::vector<MaterialRef>& source,
                                    Serialization::ReferenceSerializationContext* context) {
    std::weak_ptr<SerializableWithUID> self = weak_from_this();
    for (const auto& material : source) {
        if (!material) {
            materials_.push_back(nullptr);
            continue;
        }
        std::size_t slot = materials_.size();
        // The null placeholder reserves the position, so the order holds whenever the reference is
        // resolved. The callback captures an index, not an element address, because later
        // push_back calls may move the storage, and it checks the index in case the list has
        // shrunk.
        materials_.push_back(nullptr);
        context->readGenericReference(
            material->getUid(), [self, slot](std::shared_ptr<Serialization::SerializableWithUID> object) {
                auto visual = std::dynamic_pointer_cast<BaseMeshVisual>(self.lock());
                if (visual && slot < visual->materials_.size())
                    visual->materials_[slot] = std::dynamic_pointer_cast<Primitives::Material>(object);
            });
    }
}

bool BaseMeshVisual::isBlendShapesEnabled() const {
    // A linked component takes full precedence: if it is disabled or destroyed the answer is
    // false, even when the visual's own state has enabled shapes.
    if (auto linked = blendShapes_.lock())
        return !linked->isDestroyed() && linked->isEnabled();
    return blendShapesState_.isEnabled() && !blendShapesState_.empty();
}

const BlendShapesState& BaseMeshVisual::getBlendShapesState() const {
    // Casting away const lets both getters share one choice between linked and own state,
    // including the warning.
    return const_cast<BaseMeshVisual*>(this)->getMutableBlendShapesState();
}

BlendShapesState& BaseMeshVisual::getMutableBlendShapesState() {
    if (auto linked = blendShapes_.lock()) {
        // The warning concerns the visual's own shapes, which are ignored while a component is
        // linked, so an empty own state stays silent. The returned reference belongs to the linked
        // component and is good only as long as that component lives.
        if (!blendShapesState_.empty())
            blendShapesOverrideWarning_->logOnce();
        return linked->getState();
    }
    return blendShapesState_;
}

// ---- scene file ----

void BaseMeshVisual::read(Serialization::IDeserializationContext* context) {
    Visual::read(context);
    int32_t mode = context->readEnum(STRETCH_MODE, static_cast<int32_t>(StretchMode::Stretch), kNameToStretchMode());
    // The range is tested on the full int32_t, before the cast to the enum can narrow it.
    if (mode < 0 || mode >= 6)
        throw Exception("Invalid StretchMode set");
    stretchMode_ = static_cast<StretchMode>(mode);
    onStretchModeChanged();
    // Alignments and the shadow mode are stored as read: the layout asserts on a value
    // outside its table and keeps the positive half, the renderer only compares modes.
    verticalAlignment_ = Primitives::readTypedEnum(context, VERTICAL_ALIGNMENT, verticalAlignment_,
                                                   Alignment::stringToVerticalAlignment);
    horizontalAlignment_ = Primitives::readTypedEnum(context, HORIZONTAL_ALIGNMENT, horizontalAlignment_,
                                                     Alignment::stringToHorizontalAlignment);

    // The callback holds the visual weakly, so an unresolved reference neither keeps it alive nor
    // touches it after its end. An object that is not a ScreenTransform leaves the target null.
    std::weak_ptr<SerializableWithUID> self = weak_from_this();
    context->readGenericReference(EXTENTS_TARGET, [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
        if (auto visual = std::dynamic_pointer_cast<BaseMeshVisual>(self.lock()))
            visual->extentsTarget_ = std::dynamic_pointer_cast<ScreenTransform>(object);
    });

    meshShadowMode_ = static_cast<MeshShadowMode>(context->readEnum(MESH_SHADOW_MODE, 0, shadowModeNames()));
    shadowColor_ = context->readVec4f(SHADOW_COLOR, glm::vec4(1.0f));
    shadowDensity_ = context->readFloat(SHADOW_DENSITY, 1.0f);
    if (context->hasValue(BLEND_SHAPES_STATE)) {
        hasBlendShapesStateInFile_ = true;
        context->begin(BLEND_SHAPES_STATE);
        blendShapesState_.read(context);
        context->end();
    } else {
        hasBlendShapesStateInFile_ = false;
        // Reading into a visual that already has shapes must not keep the old ones when the file
        // has none.
        blendShapesState_ = BlendShapesState();
    }
    // A fresh LogOnce lets the warning appear once more for the newly read state.
    blendShapesOverrideWarning_ = makeOverrideWarning();
}

void BaseMeshVisual::write(Serialization::ISerializationContext* context) {
    Visual::write(context);
    context->writeEnum(STRETCH_MODE, static_cast<int32_t>(stretchMode_), kStretchModeToName());
    context->writeTypedEnum(VERTICAL_ALIGNMENT, verticalAlignment_, Alignment::stringToVerticalAlignment);
    context->writeTypedEnum(HORIZONTAL_ALIGNMENT, horizontalAlignment_, Alignment::stringToHorizontalAlignment);
    // With no target a null reference is still written, using the static type name since there is
    // no object to ask for one.
    if (extentsTarget_)
        context->writeReferenceGeneric(EXTENTS_TARGET,
                                       std::static_pointer_cast<Serialization::SerializableWithUID>(extentsTarget_),
                                       extentsTarget_->getTypeName());
    else
        context->writeReferenceGeneric(EXTENTS_TARGET, std::shared_ptr<Serialization::SerializableWithUID>(),
                                       ScreenTransform::typeNameString);
    static const auto SHADOW_NAMES = inverted(shadowModeNames());
    context->writeEnum(MESH_SHADOW_MODE, static_cast<int32_t>(meshShadowMode_), SHADOW_NAMES);
    context->writeVec4f(SHADOW_COLOR, shadowColor_);
    context->writeFloat(SHADOW_DENSITY, shadowDensity_);
    // The block is written even when the file that was read had none, so
    // hasBlendShapesStateInFile_ plays no part here.
    context->begin(BLEND_SHAPES_STATE);
    blendShapesState_.write(context);
    context->end();
}

// ---- copies ----

Component* BaseMeshVisual::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    // The copy is registered with its target before its settings are filled in. Materials, mesh
    // and deformer links are not part of this step; cloneMaterials and copyMeshAndDeformerLinks
    // handle those.
    auto* copy = new BaseMeshVisual(copyUid(context), Rendering::VisualHandlerType::BaseMeshVisual);
    registerCopy(target, copy);
    copy->setRenderOrder(getRenderOrder());
    initializeCopy(copy, context);
    return copy;
}

void BaseMeshVisual::initializeCopy(BaseMeshVisual* copy, Serialization::ReferenceSerializationContext*) const {
    copy->setRenderOrder(getRenderOrder());
    // Going through the setters repeats their range checks and runs the stretch mode handler on
    // the copy; an alignment outside 0 to 2 therefore throws here.
    copy->setStretchMode(stretchMode_);
    copy->setVerticalAlignment(verticalAlignment_);
    copy->setHorizontalAlignment(horizontalAlignment_);
    copy->setShadowColor(shadowColor_);
    copy->shadowDensity_ = shadowDensity_;
}

void BaseMeshVisual::copyMeshAndDeformerLinks(BaseMeshVisual& copy,
                                              Serialization::ReferenceSerializationContext* context) const {
    // Without a context the copy shares the very same mesh and deformers. With one, each link goes
    // through copyReference, and an expired weak link is passed as null.
    if (!context) {
        copy.renderMesh_ = renderMesh_;
        copy.blendShapes_ = blendShapes_;
        copy.skin_ = skin_;
        copy.vertexCache_ = vertexCache_;
        return;
    }
    context->copyReference(renderMesh_, copy.renderMesh_);
    context->copyReference(blendShapes_.lock(), copy.blendShapes_);
    context->copyReference(skin_.lock(), copy.skin_);
    context->copyReference(vertexCache_.lock(), copy.vertexCache_);
}

// ---- lifecycle ----

void BaseMeshVisual::onAwake() {
    // The visual is registered under BaseMeshVisual, whatever its derived class, and only when it
    // has both an entity and a scene.
    Visual::onAwake();
    if (auto* entity = getSceneEntity(); entity && getScene())
        entity->registerInScene<BaseMeshVisual>(getScene(), this);
}

void BaseMeshVisual::onStart() {
    // Links set earlier, for example by copyMeshAndDeformerLinks, are dropped in favour of the
    // components on the owner. The skin link is left alone.
    blendShapes_.reset();
    vertexCache_.reset();
    SceneObject* owner = getOwner();
    if (!owner)
        return;
    for (Component* component : owner->getComponentList()) {
        // An expired link here means none found yet, so the first component of each kind in list
        // order wins.
        if (blendShapes_.expired())
            if (auto* found = dynamic_cast<BlendShapes*>(component))
                blendShapes_ = std::static_pointer_cast<BlendShapes>(found->shared_from_this());
        if (vertexCache_.expired())
            if (auto* found = dynamic_cast<VertexCache*>(component))
                vertexCache_ = std::static_pointer_cast<VertexCache>(found->shared_from_this());
    }
}

// ---- layout ----

void BaseMeshVisual::processInternalTransform() {
    SceneObject* owner = getOwner();
    auto* screen = owner ? dynamic_cast<ScreenTransform*>(owner->getScreenTransform()) : nullptr;
    if (!screen)
        return;
    auto mesh = renderMesh_ ? renderMesh_->getOrLoadMesh() : nullptr;
    // A mesh without vertices has no box to lay out. The extents update below makes its own mesh
    // check, so it can be called regardless.
    if (mesh && mesh->getTotalVertexCount() > 0)
        screen->processMesh(screen->getTransformInfo(), *this, mesh->aabbMax - mesh->aabbMin, 1.0f, false);
    updateExtentsTarget(screen);
}

void BaseMeshVisual::updateExtentsTarget(ScreenTransform* own) {
    if (!own || !extentsTarget_ || !internalTransform_)
        return;
    auto mesh = renderMesh_ ? renderMesh_->getOrLoadMesh() : nullptr;
    if (!mesh || mesh->getTotalVertexCount() == 0)
        return;
    glm::vec2 size = own->getTransformInfo().rect.getSize();
    glm::vec2 lo, hi;
    // The rectangle size comes from the visual's own ScreenTransform, but the resulting anchors
    // are written to the target's.
    getExtentsTargetCorners(lo, hi, size, mesh->aabbMin, mesh->aabbMax, internalTransform_->getMatrix());
    Rect& anchors = *extentsTarget_->getAnchors();
    anchors.left = lo.x;
    anchors.bottom = lo.y;
    anchors.right = hi.x;
    anchors.top = hi.y;
}

void BaseMeshVisual::getExtentsTargetCorners(glm::vec2& outFirst, glm::vec2& outSecond, const glm::vec2& size,
                                             const glm::vec3& first, const glm::vec3& second, const glm::mat4& m) {
    // Maps lengths so that half the rectangle becomes 1. For a size of (4, 2) the scale is (0.5,
    // 1), and a corner at (2, 1) under an identity matrix lands on (1, 1), the rectangle's edge.
    glm::vec2 scale = 2.0f / size;
    outFirst = glm::vec2(m * glm::vec4(first, 1.0f)) * scale;
    outSecond = glm::vec2(m * glm::vec4(second, 1.0f)) * scale;
}

Resources::AcquireResult<Rendering::RenderObject> BaseMeshVisual::acquireRenderObjectProviderResource(
    Resources::RenderObjectProvider& provider, bool load) {
    return provider.acquire({}, load);
}

// Takes the rectangle in size, the content's width to height ratio in aspect.x and its depth
// relative to height in aspect.z. For a 4 by 2 rectangle and square content, Fit gives 2 by 2,
// Fill gives 4 by 4 and Stretch keeps 4 by 2.
glm::vec3 BaseMeshVisual::calculateStretchedRect(StretchMode mode, const glm::vec3& size, const glm::vec3& aspect) {
    const float contentAspect = aspect.x;
    const float depth = aspect.z;
    // A height of almost zero would make the division blow up, so the ratio is then taken as 1.
    const float rectAspect = std::fabs(size.y) <= 1e-6f ? 1.0f : size.x / size.y;
    auto byWidth = [&] {
        // For an ordinary rectangle this equals size.x / contentAspect, since rectAspect * size.y
        // is the width again.
        float height = rectAspect * size.y / contentAspect;
        return glm::vec3(size.x, height, depth * height);
    };
    auto byHeight = [&] { return glm::vec3(contentAspect * size.x / rectAspect, size.y, depth * size.y); };
    switch (mode) {
        case StretchMode::Fit:
            if (contentAspect > rectAspect)
                return byWidth();
            if (contentAspect < rectAspect)
                return byHeight();
            // With equal ratios the input is returned as it is, including its z, so aspect.z has
            // no effect in this case.
            return size;
        case StretchMode::Fill:
            if (rectAspect > contentAspect)
                return byWidth();
            if (rectAspect < contentAspect)
                return byHeight();
            return size;
        case StretchMode::Stretch:
        // FillAndCut gets the same size as Stretch here; this function does no cutting.
        case StretchMode::FillAndCut: return {size.x, size.y, depth * size.y};
        case StretchMode::FitHeight: return byHeight();
        case StretchMode::FitWidth: return byWidth();
    }
    throw Exception("unknown stretch mode");
}

glm::vec3 BaseMeshVisual::calculateAlignmentOffset(Alignment::Horizontal horizontal, Alignment::Vertical vertical,
                                                   const glm::vec3& outer, const glm::vec3& inner) {
    // The difference is the spare room, and half of it moves a centred inner box to an edge. With
    // widths 10 and 4, Left gives -3 and Right gives 3. When the inner box is larger, as Fill can
    // make it, the sign turns and the chosen edges still meet: widths 4 and 10 give 3 for Left.
    // Depth is never shifted.
    glm::vec3 d = outer - inner;
    if (std::fabs(d.x) < 1e-6f && std::fabs(d.y) < 1e-6f && std::fabs(d.z) < 1e-6f)
        return glm::vec3(0.0f);
    glm::vec3 offset(0.0f);
    switch (horizontal) {
        case Alignment::Horizontal::Left: offset.x = -d.x / 2.0f; break;
        case Alignment::Horizontal::Center: break;
        case Alignment::Horizontal::Right: offset.x = d.x / 2.0f; break;
        default: mAssert(false, ""); offset.x = d.x / 2.0f;
    }
    switch (vertical) {
        case Alignment::Vertical::Bottom: offset.y = -d.y / 2.0f; break;
        case Alignment::Vertical::Center: break;
        case Alignment::Vertical::Top: offset.y = d.y / 2.0f; break;
        default: mAssert(false, ""); offset.y = d.y / 2.0f;
    }
    return offset;
}

glm::mat4 BaseMeshVisual::modelMatrix(int32_t version, uint32_t overrideBit) const {
    SceneObject* owner = getOwner();
    if (!owner)
        fail("SceneObject is null.");
    glm::mat4 world = owner->getTransform()->getMatrix();
    Scene* scene = getScene();
    auto* checks = scene ? servicesOf(scene)->getCoreVersionChecks() : nullptr;
    // The internal transform counts from the given core version on, or earlier if the override bit
    // is set. For version 5, a scene at 4 uses it only with that bit. Without a scene or its
    // version checks it is left out.
    bool fixed = checks && (checks->coreVersion >= version || (checks->secondary & overrideBit));
    if (fixed && internalTransform_)
        return world * internalTransform_->getMatrix();
    return world;
}

}  // namespace BV::Diorel::Components
