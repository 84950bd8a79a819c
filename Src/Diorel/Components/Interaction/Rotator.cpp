/*
 * Two components rewrite their object's local rotation on update: one advances it by a stored
 * rotation scaled with the time step, the other turns it by an arc computed from a camera's
 * matrix. Both work incrementally, starting from the rotation the transform holds at that moment,
 * so whatever else writes the transform between updates feeds into the next result. The camera is
 * held weakly, looked up again when it is gone, and an update that lacks usable input leaves the
 * rotation untouched.
 */
#include "Src/Diorel/Components/Interaction/Rotator.h"

#include <cmath>

#include "Src/Common/Log.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {

namespace {
constexpr Serialization::Key ROTATION("rotation");
constexpr Serialization::Key SHOULD_FOLLOW_CAMERA("shouldFollowCamera");
constexpr Serialization::Key CAMERA("camera");
constexpr const char* CAMERA_TYPE = "Component.Camera";
constexpr float NEARLY_ONE = 0.99999988f;

// Spherical interpolation from q towards t by f, along the shorter arc.
glm::quat slerpShort(const glm::quat& q, glm::quat t, float f) {
    float c = glm::dot(q, t);
    // q and -q are the same rotation, so flipping t when the dot product is negative picks the
    // shorter way round without changing where the turn ends.
    if (c < 0.0f) {
        t = -t;
        c = -c;
    }
    // Near a dot of 1, sin(a) approaches zero, and rounding can push the dot above 1, where acos
    // gives NaN. The straight blend avoids both; its result is not renormalised.
    if (c > NEARLY_ONE)
        return q + f * (t - q);
    float a = std::acos(c);
    return (std::sin((1.0f - f) * a) * q + std::sin(f * a) * t) / std::sin(a);
}
}  // namespace

void Rotator::visit(IComponentVisitor* visitor) { visitAs(visitor, this, &IComponentVisitor::visitRotator); }

void Rotator::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    rotation_ = context->readQuaternion(ROTATION, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}

void Rotator::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->writeQuaternion(ROTATION, rotation_);
}

Component* Rotator::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new Rotator(copyUid(context));
    registerCopy(target, clone);
    clone->rotation_ = rotation_;
    return clone;
}

void Rotator::onUpdate() {
    Transform* transform = getTransform();
    if (!transform || !getScene())
        return;
    float dt = servicesOf(getScene())->getTime()->delta();
    const glm::quat q = transform->getLocalRotation();
    // The factor is the time step in seconds, so 90 degrees with a step of 0.1 turns by 9.
    // Multiplying on the left applies the turn in the parent's axes. A stored 270 degrees runs as
    // 90 the other way, because the interpolation takes the shorter arc.
    transform->setLocalRotation(slerpShort(q, rotation_ * q, dt));
}

void Rotator::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<Rotator, Component>("Rotator", INTERNAL);
    binder.addMethod("setRotation", &Rotator::setRotation, INTERNAL);
    binder.endClass();
}

void RestrictionComponent::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    shouldFollowCamera_ = context->readBool(SHOULD_FOLLOW_CAMERA, false);
    // Only a camera is taken as the camera.
    context->readGenericReference(CAMERA, [this](std::shared_ptr<Serialization::SerializableWithUID> object) {
        camera_ = std::dynamic_pointer_cast<Camera>(object);
    });
}

void RestrictionComponent::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->writeBool(SHOULD_FOLLOW_CAMERA, shouldFollowCamera_);
    context->writeReferenceGeneric(CAMERA, std::shared_ptr<Serialization::SerializableWithUID>(camera_.lock()),
                                   CAMERA_TYPE);
}

Component* RestrictionComponent::copy(SceneObject* target,
                                      Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new RestrictionComponent(copyUid(context));
    registerCopy(target, clone);
    clone->shouldFollowCamera_ = shouldFollowCamera_;
    // Without a context the clone simply watches the same camera as its source.
    if (context)
        context->copyReference(camera_.lock(), clone->camera_);
    else
        clone->camera_ = camera_;
    return clone;
}

// Returns the first enabled camera, in the scene's component order, whose owner shares a layer bit
// with this object. Without an owner the mask is 0 and nothing matches. The scene must exist;
// onUpdate checks that before calling.
std::shared_ptr<Camera> RestrictionComponent::findCamera() const {
    const uint32_t layers = getOwner() ? getOwner()->getLayer() : 0;
    for (const auto& component : servicesOf(getScene())->getComponents()) {
        auto* camera = dynamic_cast<Camera*>(component.get());
        if (!camera || !camera->isEffectivelyEnabled() || !camera->getOwner())
            continue;
        if ((camera->getOwner()->getLayer() & layers) != 0)
            return std::static_pointer_cast<Camera>(component);
    }
    return nullptr;
}

void RestrictionComponent::onUpdate() {
    if (!shouldFollowCamera_ || !getScene())
        return;
    auto camera = camera_.lock();
    if (!camera) {
        BV_LOG_WARNING("Camera is not set\n");
        camera = findCamera();
        // Storing the result lets later updates skip the search. While none is found, the warning
        // and the search repeat on every update.
        camera_ = camera;
    }
    Transform* transform = getTransform();
    // No camera to follow this update: the object keeps its rotation.
    if (!camera || !transform || !camera->getTransform())
        return;
    glm::mat4 m = camera->getTransform()->getMatrix() * transform->getInvertedMatrix();
    glm::vec4 column = m[3];
    if (column.w == 0.0f || !std::isfinite(column.w))
        return;
    glm::vec3 v = glm::vec3(column) / column.w;
    float length = glm::length(v);
    // The negated comparison also catches NaN. A zero length has no direction to turn to.
    if (!(length > 0.0f) || !std::isfinite(length))
        return;
    glm::vec3 u = -v / length;
    // Shortest arc from +Z onto u (x, y, z, w).
    glm::vec4 arc(-u.y, u.x, 0.0f, 1.0f + u.z);
    float arcLength = glm::length(arc);
    glm::quat p(1.0f, 0.0f, 0.0f, 0.0f);
    // For u = (1, 0, 0) the arc is (0, 1, 0, 1), normalised to 90 degrees about +Y, which carries
    // +Z onto +X. For u = (0, 0, -1) its length is 0, so p stays the identity and the object does
    // not turn.
    if (arcLength > 0.0f) {
        arc /= arcLength;
        p = glm::quat(arc.w, arc.x, arc.y, arc.z);
    }
    // Multiplied on the right, so the arc is applied in the object's own axes, on top of its
    // present rotation.
    transform->setLocalRotation(transform->getLocalRotation() * p);
}

void RestrictionComponent::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<RestrictionComponent, Component>("RestrictionComponent", INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
