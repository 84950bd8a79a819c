// The manipulate component's per-frame step: activation against the touch component's
// rectangles, the touch and gesture rules of every type, and the composition of what the
// active types ask for, applied within the height and scale limits.
#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Src/Diorel/Components/Camera.h"
#include "Src/Diorel/Components/ManipulateComponent.h"
#include "Src/Diorel/Components/TouchComponent.h"
#include "Src/Diorel/Input/TouchDataProvider.h"
#include "Src/Diorel/Scene.h"
#include "Src/Diorel/SceneObject.h"
#include "Src/Diorel/Transform.h"

namespace BV::Diorel::Components {

namespace {
// Shortest edge vector that screenColumnDirection still normalises; anything shorter counts as
// having no direction.
constexpr float EPSILON = 1.1920929e-7f;

// A static matrix, so that getInverse and getMatrix can return a reference even when there is no
// frame object.
const glm::mat4& identity() {
    static const glm::mat4 IDENTITY(1.0f);
    return IDENTITY;
}

// Dividing by the squared length keeps the result right for quaternions that are not unit length:
// (2, 0, 0, 0) gives (0.5, 0, 0, 0). A zero quaternion has no inverse and must not be passed.
glm::quat inverseOf(const glm::quat& q) {
    float lengthSquared = glm::dot(q, q);
    return glm::conjugate(q) / lengthSquared;
}

// The horizontal viewing direction of the screen column at x = t: the left frustum edge
// turned evenly towards the right edge.
glm::vec3 screenColumnDirection(const Camera& camera, const glm::vec3& up, float t) {
    const auto& planes = camera.getFrustum().planes;
    // The operands are swapped between the two products so that both vectors point away from the
    // viewer. Looking along -z with up = +y and a 90 degree view, inward normals (1, 0, -1) and
    // (-1, 0, -1) give a = (-1, 0, -1) and b = (1, 0, -1).
    glm::vec3 a = glm::cross(up, glm::vec3(planes[0]));
    glm::vec3 b = glm::cross(glm::vec3(planes[1]), up);
    float lengthA = glm::length(a), lengthB = glm::length(b);
    float theta = 0.0f;
    if (lengthA >= EPSILON && lengthB >= EPSILON) {
        a /= lengthA;
        b /= lengthB;
        // Rounding can push the dot product of two unit vectors just past 1, where acos yields
        // NaN, hence the clamp.
        theta = std::acos(std::clamp(glm::dot(a, b), -1.0f, 1.0f));
    }
    // t = 0 gives the left edge and t = 1 the right; for the 90 degree view, t = 0.5 turns a by
    // -45 degrees to straight ahead. If either edge was too short, theta is 0 and a comes back
    // without being normalised.
    return glm::angleAxis(-theta * t, up) * a;
}
}  // namespace

const glm::mat4& ManipulateFrameProvider::getInverse() const {
    auto frame = getFrameObject();
    // The local lock ends on return, so the reference must not be kept beyond the life of the
    // frame object.
    return frame ? frame->getTransform()->getInvertedMatrix() : identity();
}

const glm::mat4& ManipulateFrameProvider::getMatrix() const {
    auto frame = getFrameObject();
    return frame ? frame->getTransform()->getMatrix() : identity();
}

glm::vec3 ManipulateFrameProvider::getUp() const {
    auto frame = getFrameObject();
    return frame ? frame->getTransform()->up() : glm::vec3(0.0f, 1.0f, 0.0f);
}

glm::vec3 ManipulateFrameProvider::getPosition() const {
    auto frame = getFrameObject();
    return frame ? frame->getTransform()->getWorldPosition() : glm::vec3(0.0f);
}

glm::quat ManipulateFrameProvider::getRotation() const {
    auto frame = getFrameObject();
    return frame ? frame->getTransform()->getWorldRotation() : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

// Records the grab that later movement is measured from. A miss returns before anything is
// written, so a state that was already active stays active.
bool ManipulateComponent::tryActivateState(ManipulateState& state, const glm::vec2& position) {
    const auto& touch = safeGetTouch();
    if (!touch->checkInsideScreenRect(position.x, position.y))
        return false;
    Transform* transform = getOwner()->getTransform().get();
    state.touchStart = position;
    // Kept in the object's own space, so the grabbed point stays on the object as it moves, turns
    // or scales.
    state.grabOffset = touch->calcTouchOffset(position, transform->getInvertedMatrix());
    Camera* camera = touch->getCamera();
    // The w of 0 leaves out the frame's translation, as this is a direction and not a point. The
    // camera is used without a null check, so one must exist whenever the rectangle test can
    // succeed.
    state.startDirection =
        glm::vec3(frameProvider_.getInverse() *
                  glm::vec4(screenColumnDirection(*camera, frameProvider_.getUp(), position.x), 0.0f));
    // The object's rotation relative to the frame: with the frame turned 30 degrees and the object
    // 50 about the same axis, this holds 20.
    state.startRotation = inverseOf(frameProvider_.getRotation()) * transform->getWorldRotation();
    glm::vec3 grab = glm::vec3(transform->getMatrix() * glm::vec4(state.grabOffset, 1.0f));
    // Signed height of the grabbed point over the frame's origin along its up axis; negative below
    // it.
    state.grabHeight = glm::dot(frameProvider_.getUp(), grab - frameProvider_.getPosition());
    state.grabDistance = glm::length(camera->getOwner()->getTransform()->getWorldPosition() - grab);
    state.touchPosition = position;
    state.lastPanTranslation = glm::vec2(0.0f);
    state.lastRotation = 0.0f;
    state.lastScale = 1.0f;
    state.depthOffset = 0.0f;
    state.active = true;
    return true;
}

// Returns true only for a lone moving touch, and only then writes out; this happens whether or not
// the state is active.
bool ManipulateComponent::processTouchEvent(const Input::TouchPoints& event, ManipulateState& state, glm::vec2& out) {
    if (event.size() == 1) {
        const Input::TouchRecord& touch = event.begin()->second;
        if (touch.state == Input::TouchState::MOVED) {
            out = touch.position;
            return true;
        }
        if (touch.state == Input::TouchState::BEGAN)
            tryActivateState(state, touch.position);
        else
            state.active = false;
        return false;
    }
    std::vector<const Input::TouchRecord*> began, moved;
    for (const auto& [id, touch] : event) {
        if (touch.state == Input::TouchState::BEGAN)
            began.push_back(&touch);
        else if (touch.state == Input::TouchState::MOVED)
            moved.push_back(&touch);
    }
    // One finger is left while the others are neither new nor moving, so the grab is taken again
    // at its position. Two moving fingers, or an empty event, change nothing.
    if (began.size() + moved.size() == 1)
        tryActivateState(state, (began.empty() ? moved : began).front()->position);
    else if (!began.empty() && moved.size() == 1)
        state.active = false;  // a finger came down while one drags
    return false;
}

bool ManipulateComponent::processGestureEvent(const Input::GestureRecord& event, ManipulateState& state,
                                              bool allowActivation) {
    // A BEGAN event without permission to activate falls to the second branch and ends the
    // manipulation.
    if (event.state == Input::GestureState::BEGAN && allowActivation)
        tryActivateState(state, event.position);
    else if (event.state != Input::GestureState::CHANGED)
        state.active = false;
    return state.active;
}

void ManipulateComponent::manipulateScale(ManipulateState& state) {
    std::vector<Input::GestureRecord> events;
    getScene()->getTouchDataProvider()->getPinchGestureEventData().copyCurrent(events);
    for (const Input::GestureRecord& event : events) {
        if (event.state == Input::GestureState::BEGAN)
            tryActivateState(state, event.position);
        else if (event.state != Input::GestureState::CHANGED)
            state.active = false;
        // The gesture reports its scale since the start, while the object's scale is updated every
        // frame, so only the ratio to the last event is applied: 1.2 then 1.5 gives factors 1.2
        // and 1.25, together 1.5. A last scale of 0 is skipped to avoid dividing by it.
        if (state.active && state.lastScale != 0.0f)
            state.augments.scale *= event.scale / state.lastScale;
        state.lastScale = event.scale;
    }
}

// The rotate gesture starts and ends a swivel; the turn it makes comes with the frame geometry.
void ManipulateComponent::manipulateSwivel(ManipulateState& state) {
    std::vector<Input::GestureRecord> events;
    getScene()->getTouchDataProvider()->getRotateGestureEventData().copyCurrent(events);
    for (const Input::GestureRecord& event : events) {
        if (event.state == Input::GestureState::BEGAN)
            tryActivateState(state, event.position);
        else if (event.state != Input::GestureState::CHANGED)
            state.active = false;
        state.lastRotation = event.rotation;
    }
}

// A two-finger pan starts the vertical drag and the pan; any other pan beginning ends them.
void ManipulateComponent::manipulatePans(ManipulateState& state) {
    std::vector<Input::GestureRecord> events;
    getScene()->getTouchDataProvider()->getPanGestureEventData().copyCurrent(events);
    for (const Input::GestureRecord& event : events) {
        bool activated = false;
        if (event.state == Input::GestureState::BEGAN && event.touchCount == 2)
            activated = tryActivateState(state, event.position);
        // A two-finger start that misses the object leaves the state as it was; a start with
        // another finger count ends it.
        if (!activated && event.state != Input::GestureState::CHANGED &&
            !(event.state == Input::GestureState::BEGAN && event.touchCount == 2))
            state.active = false;
        if (state.active)
            state.lastPanTranslation = event.translation;
    }
}

void ManipulateComponent::manipulateDrag(ManipulateState& state) {
    std::vector<Input::TouchPoints> events;
    getScene()->getTouchDataProvider()->getTouchEventData().copyCurrent(events);
    for (const Input::TouchPoints& event : events)
        processTouchEvent(event, state, state.touchPosition);
}

void ManipulateComponent::runType(int32_t type, ManipulateState& state) {
    switch (type) {
        case Scale: manipulateScale(state); break;
        case Swivel: manipulateSwivel(state); break;
        case Drag:
        case DragSpherical: manipulateDrag(state); break;
        default: manipulatePans(state); break;
    }
}

void ManipulateComponent::onUpdate() {
    if (!getScene() || !getScene()->getTouchDataProvider() || !getOwner())
        return;
    // Must precede the types, because tryActivateState measures the grab in this frame.
    updateManipulateFrameProvider();
    ManipulateState::Augments total;
    bool anyActive = false;
    for (int32_t type = TYPE_COUNT - 1; type >= 0; --type) {
        Context& c = contexts_[static_cast<std::size_t>(type)];
        if (!c.enabled)
            continue;
        // Augments hold one frame's change; without the reset, an earlier factor would be applied
        // again.
        c.state.augments.reset();
        runType(type, c.state);
        anyActive |= c.state.active;
        total += c.state.augments;
    }
    // Without an active type the transform is left alone, even if it lies outside the limits;
    // changes gathered by types that ended this frame are dropped.
    if (!anyActive)
        return;
    Transform* transform = getOwner()->getTransform().get();
    glm::vec3 position = transform->getLocalPosition() + total.translation;
    // Limits local y, not the height along the frame's up axis, and does so for every active type,
    // even a swivel.
    position.y = position.y < minHeight_ ? minHeight_ : std::min(position.y, maxHeight_);
    glm::quat rotation = total.rotation * transform->getLocalRotation();
    // Renormalising stops rounding errors from building up over many frames; a zero result becomes
    // no rotation.
    float length = glm::length(rotation);
    rotation = length > 0.0f ? rotation / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    glm::vec3 scale = transform->getLocalScale() * total.scale;
    // Each axis is limited separately, so proportions can change at a limit: (1, 2, 1) doubled
    // with a maximum of 3 becomes (2, 3, 2).
    for (int axis = 0; axis < 3; ++axis)
        scale[axis] = std::min(std::max(scale[axis], minScale_), maxScale_);
    transform->setLocalPosition(position);
    transform->setLocalRotation(rotation);
    transform->setLocalScale(scale);
}

}  // namespace BV::Diorel::Components
