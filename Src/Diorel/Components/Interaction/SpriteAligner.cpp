/*
 * Keeps an object at a fixed point of a camera's view by rewriting its transform on each late
 * update. onLateUpdate picks one of two placements, and both do nothing while the weakly held
 * camera is gone. Except for orthographic cameras in the older placement, place() does the
 * geometry: it keeps only the object's depth and replaces its sideways position and scale. Binding
 * points run from -1 to 1 across the view, while a size of 1 spans the whole view.
 */
#include "Src/Diorel/Components/Interaction/SpriteAligner.h"

#include <algorithm>
#include <cmath>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/NumberText.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {

namespace {
// Compared with a strict greater-than: a scene at core 83 still gets the older placement, and 84
// is the first to get the newer one.
constexpr int32_t LAST_OLD_CORE = 83;
constexpr Serialization::Key CAMERA("camera");
constexpr Serialization::Key BINDING_POINT("bindingPoint");
constexpr Serialization::Key RELATIVE_SIZE("relativeSize");
constexpr Serialization::Key BEHAVIOR("spriteAlignerBehavior");
// This table serves reading and its mirror below serves writing, so a new mode needs an entry in
// both to survive a save and load.
const Serialization::EnumNames BEHAVIOR_NAMES = {{"Legacy", 0}, {"PositioningFixed", 1}};
const Serialization::EnumValueNames BEHAVIOR_VALUE_NAMES = {{0, "Legacy"}, {1, "PositioningFixed"}};

glm::vec3 unproject(const glm::mat4& inverseViewProjection, const glm::vec3& ndc) {
    glm::vec4 p = inverseViewProjection * glm::vec4(ndc, 1.0f);
    return glm::vec3(p) / p.w;
}

struct Placement {
    glm::vec3 position;
    glm::vec3 scale;
};
// Onto the camera's axis at the depth of `p`, then out to the binding point.
Placement place(const Camera& camera, const glm::vec3& p, bool clampDepth, glm::vec2 bindingPoint, glm::vec2 size) {
    const glm::mat4& view = camera.getViewMatrix();
    const glm::mat4& viewProjection = camera.getViewProjectionMatrix();
    glm::vec4 inView = view * glm::vec4(p, 1.0f);
    float z = inView.z;
    // View space looks down negative z, so the distances lo to hi become -hi to -lo. Near 1 and
    // far 1000 allow z from -999 to -2; near 0.5 and far 1 collapse both limits to 1, so lo never
    // passes hi.
    if (clampDepth) {
        float lo = std::min(camera.getNear() + 1.0f, camera.getFar());
        float hi = std::max(camera.getFar() - 1.0f, lo);
        z = std::min(std::max(z, -hi), -lo);
    }
    // Zero x and y put the point on the camera's axis, so earlier sideways offsets do not add up
    // from one update to the next.
    glm::vec4 q = glm::inverse(view) * glm::vec4(0.0f, 0.0f, z, inView.w);
    glm::vec4 clip = viewProjection * q;
    float depth = clip.z / clip.w;
    glm::mat4 inverse = glm::inverse(viewProjection);
    glm::vec3 centre(q);
    // right and up reach from the centre to the view's edges at this depth. If right is 4 units
    // long, a binding x of 0.5 moves the object 2 units along it, and a size x of 1 gives a scale
    // of 8, the full width.
    glm::vec3 right = unproject(inverse, {1.0f, 0.0f, depth}) - centre;
    glm::vec3 up = unproject(inverse, {0.0f, 1.0f, depth}) - centre;
    return {centre + bindingPoint.x * right + bindingPoint.y * up,
            {2.0f * size.x * glm::length(right), 2.0f * size.y * glm::length(up), 1.0f}};
}
}  // namespace

void SpriteAligner::visit(IComponentVisitor* visitor) {
    visitAs(visitor, this, &IComponentVisitor::visitSpriteAligner);
}

void SpriteAligner::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    bool found = context->readGenericReference(CAMERA, [this](std::shared_ptr<Serialization::SerializableWithUID> o) {
        // Another kind of object leaves no camera; a camera that setCamera refuses keeps
        // the one held before.
        auto camera = std::dynamic_pointer_cast<Camera>(o);
        if (!camera) {
            camera_.reset();
            return;
        }
        setCamera(camera);
    });
    if (!found)
        camera_.reset();
    bindingPoint_ = context->readVec2f(BINDING_POINT, glm::vec2(0.0f));
    size_ = context->readVec2f(RELATIVE_SIZE, glm::vec2(1.0f));
    behavior_ = context->readEnum(BEHAVIOR, PositioningFixed, BEHAVIOR_NAMES);
}

void SpriteAligner::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->writeReferenceGeneric(CAMERA, std::shared_ptr<Serialization::SerializableWithUID>(camera_.lock()),
                                   "Component.Camera");
    context->writeVec2f(BINDING_POINT, bindingPoint_);
    context->writeVec2f(RELATIVE_SIZE, size_);
    context->writeEnum(BEHAVIOR, behavior_, BEHAVIOR_VALUE_NAMES);
}

Component* SpriteAligner::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new SpriteAligner(copyUid(context));
    registerCopy(target, clone);
    if (context)
        context->copyReference(camera_.lock(), clone->camera_);
    else
        clone->camera_ = camera_;
    clone->bindingPoint_ = bindingPoint_;
    clone->size_ = size_;
    clone->behavior_ = behavior_;
    return clone;
}

std::string SpriteAligner::toString() const {
    return Component::toString() + ", bindingPoint: vec2(" + NumberText::fixed(bindingPoint_.x) + ", " +
           NumberText::fixed(bindingPoint_.y) + "), size: vec2(" + NumberText::fixed(size_.x) + ", " +
           NumberText::fixed(size_.y) + ")";
}

// The aligner moves its owner, so a camera at or under that owner would move along and shift the
// placement at every update. A null camera clears the reference, and an aligner without an owner
// skips the check.
void SpriteAligner::setCamera(const std::shared_ptr<Camera>& camera) {
    if (camera && getOwner())
        for (SceneObject* at = camera->getOwner(); at; at = at->getParent())
            if (at == getOwner())
                fail("Aligner: Camera can't be a child of aligned object");
    camera_ = camera;
}

void SpriteAligner::onLateUpdate() {
    // An aligner outside a scene also takes the older placement; the scene test must come before
    // servicesOf uses the pointer.
    bool current =
        behavior_ != Legacy && getScene() && servicesOf(getScene())->getExporterCoreVersion() > LAST_OLD_CORE;
    if (current)
        updateSpriteAligner();
    else
        updateSpriteAlignerDeprecated();
}

void SpriteAligner::updateSpriteAligner() {
    auto camera = camera_.lock();
    Transform* transform = getTransform();
    if (!camera || !transform)
        return;
    Placement placed = place(*camera, transform->getWorldPosition(), true, bindingPoint_, size_);
    transform->setWorldPosition(placed.position);
    transform->setWorldScale(placed.scale);
}

void SpriteAligner::updateSpriteAlignerDeprecated() {
    auto camera = camera_.lock();
    Transform* transform = getTransform();
    if (!camera || !transform)
        return;
    if (camera->getCameraType() == CameraType::Perspective) {
        Placement placed = place(*camera, transform->getLocalPosition(), false, bindingPoint_, size_);
        transform->setLocalPosition(placed.position);
        transform->setLocalScale(placed.scale);
    } else if (camera->getCameraType() == CameraType::Orthographic) {
        // Works from the view's size alone, around the local origin, and leaves z as it is. With
        // height 10 and aspect 0.5 the width is 5, and a binding x of 0.5 gives 5 * 1.5 * 0.5 -
        // 2.5 = 1.25, half way to the edge.
        float h = camera->getSize();
        float w = camera->getAspect() * h;
        glm::vec3 position = transform->getLocalPosition();
        position.x = w * (bindingPoint_.x + 1.0f) * 0.5f - w / 2.0f;
        position.y = h * (bindingPoint_.y + 1.0f) * 0.5f - h / 2.0f;
        transform->setLocalPosition(position);
        transform->setLocalScale({w * size_.x, h * size_.y, 1.0f});
    }
}

void SpriteAligner::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = SpriteAligner;
    binder.beginClass<Self, Component>("SpriteAligner", PUBLIC);
    binder.addProperty("bindingPoint", &Self::getBindingPoint, &Self::setBindingPoint, PUBLIC);
    binder.addProperty("size", &Self::getSize, &Self::setSize, PUBLIC);
    // Bound to setCamera, so an assignment from a script meets the same parent check as a camera
    // that was read.
    binder.addProperty("camera", &Self::getCamera, &Self::setCamera, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
