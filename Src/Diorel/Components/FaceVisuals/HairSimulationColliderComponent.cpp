/*
 * Keeps a level-set collider in line with its component: the grid follows the asset, the bounds
 * follow offset and scale, and the poses follow the object's transform. The collider itself holds
 * offset, scale, bounds and both poses, so the setters here edit it in place and correct bounds
 * that already exist. Poses change only through resetTransform and updateTransform, which the
 * simulation calls: the first at a start or restart, the second once per step.
 */
#include "Src/Diorel/Components/FaceVisuals/HairSimulationColliderComponent.h"

#include <cmath>
#include <limits>

#include "Src/CoreSimulation/LevelsetCollider.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Primitives/ModelAssets.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptObjectOrNull.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Transform.h"

namespace dukglue::detail {
// Must be declared before bindScript uses the type as a setter argument, since a specialization
// has to precede its first implicit instantiation.
template <>
struct ArgReader<BV::Diorel::Scripting::ScriptObjectOrNull<BV::Diorel::Primitives::HairSimulationColliderAsset>, void>
    : ScriptObjectOrNullReader<BV::Diorel::Primitives::HairSimulationColliderAsset> {};
}  // namespace dukglue::detail

namespace BV::Diorel::Components {

namespace {
constexpr Serialization::Key ASSET("asset");
constexpr Serialization::Key OFFSET("offset");
constexpr Serialization::Key SCALE("scale");
// The stored scale is a divisor at the next setScale, so zero and negative components must not get
// in.
constexpr float MIN_SCALE = 1.1920929e-7f;
// Owners' world scale reaches the collider from this core version on.
constexpr std::int32_t WORLD_SCALE_CORE_VERSION = 99;
}  // namespace

HairSimulationColliderComponent::HairSimulationColliderComponent(const BV::uid& id)
    : Component(id), collider_(std::make_unique<CoreSimulation::LevelsetCollider>()) {}

// Defined here because unique_ptr needs the complete LevelsetCollider to delete it.
HairSimulationColliderComponent::~HairSimulationColliderComponent() = default;

// The largest float in boundsMin.x marks bounds that are not set; the setters then leave them
// alone, as shifting or scaling the marker would make it look like a real bound.
bool HairSimulationColliderComponent::boundsSet() const {
    return collider_->boundsMin.x != std::numeric_limits<float>::max();
}

// No asset and an asset that yields no file are treated alike: the grid is emptied and the count
// is 0.
void HairSimulationColliderComponent::setAsset(const std::shared_ptr<Primitives::HairSimulationColliderAsset>& asset) {
    asset_ = asset;
    std::shared_ptr<Primitives::BinFile> file = asset ? asset->acquire() : nullptr;
    if (!file) {
        collider_->clearGrid();
        gridVertexCount_ = 0;
        return;
    }
    // A refused file throws here: the new asset stays stored, the count keeps its value.
    collider_->load(file->getFileName());
    // Distances of exactly 0 count as inside. Ten such values give 240 vertices.
    std::int64_t inside = 0;
    for (const float v : collider_->distances) {
        if (v <= 0.0f) {
            ++inside;
        }
    }
    gridVertexCount_ = 24 * inside;
}

glm::vec3 HairSimulationColliderComponent::getOffset() const { return collider_->offset; }

// Bounds move by the change, not by the whole offset: going from 1 to 3 shifts them by 2. The new
// offset is stored last because the shift needs the old one.
void HairSimulationColliderComponent::setOffset(const glm::vec3& offset) {
    if (boundsSet()) {
        const glm::vec3 shift = offset - collider_->offset;
        collider_->boundsMin += shift;
        collider_->boundsMax += shift;
    }
    collider_->offset = offset;
}

glm::vec3 HairSimulationColliderComponent::getScale() const { return collider_->scale; }

void HairSimulationColliderComponent::setScale(const glm::vec3& scale) {
    glm::vec3 s = scale;
    for (int a = 0; a < 3; ++a) {
        if (s[a] < MIN_SCALE) {
            s[a] = MIN_SCALE;  // NaN compares false and is kept
        }
    }
    // Bounds include scale and offset, so the old scale is undone around the offset before the new
    // one is applied. With offset 1, a maximum of 5 and scale 2 changed to 3, the result is (5 −
    // 1) / 2 · 3 + 1 = 7.
    if (boundsSet()) {
        const glm::vec3 old = collider_->scale;
        const glm::vec3 off = collider_->offset;
        collider_->boundsMin = (collider_->boundsMin - off) / old * s + off;
        collider_->boundsMax = (collider_->boundsMax - off) / old * s + off;
    }
    collider_->scale = s;
}

namespace {
// Without a transform the pose stays at its defaults. World scale goes into the matrix diagonal
// only when the scene's core version is known and at least 99; position and rotation are filled in
// either way.
CoreSimulation::Transform worldPose(const Component& component) {
    CoreSimulation::Transform pose;
    const Transform* transform = component.getTransform();
    if (!transform) {
        return pose;
    }
    const auto* checks = component.getScene() ? servicesOf(component.getScene())->getCoreVersionChecks() : nullptr;
    if (checks && checks->coreVersion >= WORLD_SCALE_CORE_VERSION) {
        const glm::vec3& s = transform->getWorldScale();
        pose.matrix = glm::mat4(1.0f);
        pose.matrix[0][0] = s.x;
        pose.matrix[1][1] = s.y;
        pose.matrix[2][2] = s.z;
    }
    pose.position = transform->getWorldPosition();
    pose.rotation = transform->getWorldRotation();
    return pose;
}

void assign(CoreSimulation::Transform& to, const CoreSimulation::Transform& from) {
    to.matrix = from.matrix;
    to.position = from.position;
    to.rotation = from.rotation;
}
}  // namespace

// Both poses become equal, so the collider shows no movement between them after a start or a jump.
void HairSimulationColliderComponent::resetTransform() {
    const CoreSimulation::Transform pose = worldPose(*this);
    assign(collider_->previousTransform, pose);
    assign(collider_->currentTransform, pose);
}

// The old pose must be saved before the new one is read. A second call in the same step would make
// both equal and lose the collider's movement.
void HairSimulationColliderComponent::updateTransform() {
    assign(collider_->previousTransform, collider_->currentTransform);
    assign(collider_->currentTransform, worldPose(*this));
}

void HairSimulationColliderComponent::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    // An object of another type casts to null, which setAsset takes as having no asset.
    context->readGenericReference(ASSET, [this](std::shared_ptr<Serialization::SerializableWithUID> object) {
        setAsset(std::dynamic_pointer_cast<Primitives::HairSimulationColliderAsset>(object));
    });
    // The setters are used instead of plain assignment so that the scale is clamped and any bounds
    // already loaded are adjusted.
    setOffset(context->readVec3f(OFFSET, glm::vec3(0.0f)));
    setScale(context->readVec3f(SCALE, glm::vec3(1.0f)));
}

void HairSimulationColliderComponent::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->writeReferenceGeneric(ASSET, std::shared_ptr<Serialization::SerializableWithUID>(asset_),
                                   std::string(Primitives::HairSimulationColliderAsset::typeNameString));
    context->writeVec3f(OFFSET, collider_->offset);
    context->writeVec3f(SCALE, collider_->scale);
}

// The asset is shared, but the clone loads a grid of its own. The poses are not copied, so the
// clone needs resetTransform before it is simulated.
Component* HairSimulationColliderComponent::copy(SceneObject* target,
                                                 Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new HairSimulationColliderComponent(copyUid(context));
    registerCopy(target, clone);
    clone->setAsset(asset_);
    clone->setOffset(collider_->offset);
    clone->setScale(collider_->scale);
    return clone;
}

void HairSimulationColliderComponent::bindScript(Scripting::Binder& binder) {
    using Self = HairSimulationColliderComponent;
    // The same level that getVisibility() returns.
    constexpr std::int32_t LEVEL = 25;
    binder.beginClass<Self, Component>("HairSimulationColliderComponent", LEVEL);
    binder.addProperty(
        "asset", [](Self& self) { return self.getAsset(); },
        [](Self& self, Scripting::ScriptObjectOrNull<Primitives::HairSimulationColliderAsset> asset) {
            self.setAsset(asset.object);
        },
        LEVEL);
    // Script writes go through the setters and so get the same clamping and bounds correction as
    // loaded values.
    binder.addProperty("offset", &Self::getOffset, &Self::setOffset, LEVEL);
    binder.addProperty("scale", &Self::getScale, &Self::setScale, LEVEL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
