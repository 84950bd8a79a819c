// The manipulate component's per-frame step: activation against the touch component's
// rectangles, the touch and gesture rules of every type, and the composition of what the
// active types ask for, applied within the height and scale limits.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Interaction/ManipulateComponent.h"
#include "Src/Diorel/Components/Interaction/CornerBox.h"
#include "Src/Diorel/Components/Interaction/RenderObjectBox.h"
#include "Src/Diorel/Components/Interaction/TouchComponent.h"
#include "Src/Diorel/Core/Input/TouchDataProvider.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {

namespace {
// Vectors shorter than this count as having no direction, and the checks against it keep them from
// being normalized or divided by.
constexpr float EPSILON = 1.1920929e-7f;

// A static matrix, so that the frame provider can hand out a reference even when there is no frame
// object.
const glm::mat4& identity() {
    static const glm::mat4 IDENTITY(1.0f);
    return IDENTITY;
}

// Dividing by the squared length makes this the true inverse for a quaternion that has drifted
// from unit length too.
glm::quat inverseOf(const glm::quat& q) {
    float lengthSquared = glm::dot(q, q);
    return glm::conjugate(q) / lengthSquared;
}

// The horizontal viewing direction of the screen column at x = t: the left frustum edge
// turned evenly towards the right edge.
glm::vec3 screenColumnDirection(const Camera& camera, const glm::vec3& up, float t) {
    // With plane normals pointing into the view, up × left normal and right normal × up both give
    // horizontal directions pointing forward; the swapped order of the second product is what
    // keeps it from pointing backwards.
    const auto& planes = camera.getFrustum().planes;
    glm::vec3 a = glm::cross(up, glm::vec3(planes[0]));
    glm::vec3 b = glm::cross(glm::vec3(planes[1]), up);
    float lengthA = glm::length(a), lengthB = glm::length(b);
    float theta = 0.0f;
    if (lengthA >= EPSILON && lengthB >= EPSILON) {
        a /= lengthA;
        b /= lengthB;
        theta = std::acos(std::clamp(glm::dot(a, b), -1.0f, 1.0f));
    }
    // A positive angle about up turns left while x grows to the right, hence the minus. With 60
    // degrees between the edges, t = 0.25 gives the direction 15 degrees in from the left edge. If
    // either edge has no horizontal direction, theta stays 0 and each column gets the same vector.
    return glm::angleAxis(-theta * t, up) * a;
}
struct Ray {
    glm::vec3 near, far, direction;
};

Ray screenRay(const Camera& camera, const glm::vec2& p) {
    // Touch positions run from 0 to 1 with y downwards, clip coordinates from -1 to 1 with y
    // upwards: (0.25, 0.25) becomes (-0.5, 0.5).
    glm::vec2 ndc{2.0f * p.x - 1.0f, 1.0f - 2.0f * p.y};
    const glm::mat4& m = camera.getInversedViewProjectionMatrix();
    glm::vec4 near = m * glm::vec4(ndc, -1.0f, 1.0f);
    glm::vec4 far = m * glm::vec4(ndc, 1.0f, 1.0f);
    Ray ray{glm::vec3(near) / near.w, glm::vec3(far) / far.w, glm::vec3(0.0f)};
    ray.direction = glm::normalize(ray.far - ray.near);
    return ray;
}

glm::vec3 cameraPosition(const Camera& camera) { return camera.getOwner()->getTransform()->getWorldPosition(); }

// Moves x along n onto the plane n·x = d, which needs a unit n. With n = (0, 1, 0) and d = 2, the
// point (3, 5, 1) lands on (3, 2, 1).
glm::vec3 project(const glm::vec3& x, const glm::vec3& n, float d) { return x - (glm::dot(n, x) - d) * n; }

// The grab point in world space: the offset through the world matrix's rotation and scale.
glm::vec3 grabPoint(const Transform& transform, const glm::vec3& offset) {
    return glm::mat3(transform.getMatrix()) * offset + transform.getWorldPosition();
}

using Box = RenderObjectBox;

}  // namespace

// The frame is held weakly, so a destroyed frame object gives the world's values here and in the
// other getters, just like a frame that was never set.
const glm::mat4& ManipulateFrameProvider::getInverse() const {
    auto frame = getFrameObject();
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

bool ManipulateComponent::tryActivateState(ManipulateState& state, const glm::vec2& position) {
    const auto& touch = safeGetTouch();
    if (!touch->checkInsideScreenRect(position.x, position.y))
        return false;
    Transform* transform = getOwner()->getTransform().get();
    state.touchStart = position;
    // The grab point is kept in the object's own space, so it stays on the same spot of the object
    // while the object moves and turns.
    state.grabOffset = touch->calcTouchOffset(position, transform->getInvertedMatrix());
    Camera* camera = touch->getCamera();
    // Direction and rotation at the start are stored relative to the frame, so that a frame which
    // itself turns during the drag carries the object along instead of looking like finger
    // movement.
    state.startDirection =
        glm::vec3(frameProvider_.getInverse() *
                  glm::vec4(screenColumnDirection(*camera, frameProvider_.getUp(), position.x), 0.0f));
    state.startRotation = inverseOf(frameProvider_.getRotation()) * transform->getWorldRotation();
    glm::vec3 grab = glm::vec3(transform->getMatrix() * glm::vec4(state.grabOffset, 1.0f));
    // The height above the frame that a surface drag holds; the distance below is the radius that
    // a spherical drag holds.
    state.grabHeight = glm::dot(frameProvider_.getUp(), grab - frameProvider_.getPosition());
    state.grabDistance = glm::length(camera->getOwner()->getTransform()->getWorldPosition() - grab);
    state.touchPosition = position;
    // Gesture values are totals since the gesture began, so the handlers apply differences from
    // these last values. They must restart together with the grab, or the first event would apply
    // a stale difference.
    state.lastPanTranslation = glm::vec2(0.0f);
    state.lastRotation = 0.0f;
    state.lastScale = 1.0f;
    state.depthOffset = 0.0f;
    state.active = true;
    return true;
}

// A single moving touch is reported even while the state is inactive, so callers have to check the
// active flag before they apply anything.
bool ManipulateComponent::processTouchEvent(const Input::TouchPoints& event, ManipulateState& state, glm::vec2& out) {
    if (event.size() == 1) {
        const Input::TouchRecord& touch = event.begin()->second;
        if (touch.state == Input::TouchState::MOVED) {
            out = touch.position;
            return true;
        }
        // A new touch that misses the object leaves the state as it was; a single touch that
        // neither begins nor moves ends the drag.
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
    // When one of two fingers lifts while the other moves, the count is 0 + 1, and the grab is
    // taken anew under the remaining finger, so the object does not jump to it. Two moving fingers
    // change nothing, and neither does an empty event.
    if (began.size() + moved.size() == 1)
        tryActivateState(state, (began.empty() ? moved : began).front()->position);
    else if (!began.empty() && moved.size() == 1)
        state.active = false;  // a finger came down while one drags
    return false;
}

bool ManipulateComponent::processGestureEvent(const Input::GestureRecord& event, ManipulateState& state,
                                              bool allowActivation) {
    // A start that is not allowed falls through to the second branch and ends the manipulation, as
    // does each state other than CHANGED. A start that misses the object leaves an already active
    // state active.
    if (event.state == Input::GestureState::BEGAN && allowActivation)
        tryActivateState(state, event.position);
    else if (event.state != Input::GestureState::CHANGED)
        state.active = false;
    return state.active;
}

void ManipulateComponent::manipulateScale(ManipulateState& state) {
    std::vector<Input::GestureRecord> events;
    servicesOf(getScene())->getTouchDataProvider()->getPinchGestureEventData().copyCurrent(events);
    for (const Input::GestureRecord& event : events) {
        if (event.state == Input::GestureState::BEGAN)
            tryActivateState(state, event.position);
        else if (event.state != Input::GestureState::CHANGED)
            state.active = false;
        // Dividing by the last value turns the pinch's total into a step: totals of 1.2 and then
        // 1.5 multiply in 1.2 and 1.25, together 1.5. A last value of zero has no ratio and is
        // skipped.
        if (state.active && state.lastScale != 0.0f)
            state.augments.scale *= event.scale / state.lastScale;
        state.lastScale = event.scale;
    }
}

void ManipulateComponent::manipulateSwivel(ManipulateState& state) {
    std::vector<Input::GestureRecord> events;
    servicesOf(getScene())->getTouchDataProvider()->getRotateGestureEventData().copyCurrent(events);
    for (const Input::GestureRecord& event : events) {
        if (event.state == Input::GestureState::BEGAN)
            tryActivateState(state, event.position);
        else if (event.state != Input::GestureState::CHANGED)
            state.active = false;
        // The event that ends the gesture has already cleared the active flag, so its remaining
        // rotation is not applied.
        if (state.active)
            swivelBy(state, event.rotation - state.lastRotation);
        state.lastRotation = event.rotation;
    }
}

void ManipulateComponent::manipulatePans(ManipulateState& state, bool vertical) {
    std::vector<Input::GestureRecord> events;
    servicesOf(getScene())->getTouchDataProvider()->getPanGestureEventData().copyCurrent(events);
    for (const Input::GestureRecord& event : events) {
        // Only a two-finger start can activate a pan. A start with another number of touches is
        // not CHANGED either and so ends a running pan.
        bool twoFingerStart = event.state == Input::GestureState::BEGAN && event.touchCount == 2;
        if (twoFingerStart)
            tryActivateState(state, event.position);
        else if (event.state != Input::GestureState::CHANGED)
            state.active = false;
        if (!state.active)
            continue;
        Camera* camera = safeGetTouch()->getCamera();
        Transform* transform = getOwner()->getTransform().get();
        glm::vec3 grab = grabPoint(*transform, state.grabOffset);
        // The world size that the field of view spans at the grab point's distance, so the object
        // keeps pace with the fingers. At distance 2 with a field of view of 90 degrees k is 4,
        // and a translation of 0.25 moves the object by 1.
        float k = 2.0f * glm::length(grab - cameraPosition(*camera)) * std::tan(camera->getFov() / 2.0f);
        glm::vec2 delta = event.translation - state.lastPanTranslation;
        if (!vertical)
            state.augments.translation.x += delta.x * k;
        // Screen y grows downwards, hence the minus. onUpdate adds the result to the local
        // position, so both pans move along the parent's axes.
        state.augments.translation.y -= delta.y * k;
        state.lastPanTranslation = event.translation;
    }
}

void ManipulateComponent::manipulateTranslateSurface(ManipulateState& state) {
    std::vector<Input::TouchPoints> events;
    // The events only update the state; the position is solved once afterwards from the last touch
    // position. This also runs in frames without new events, so an active drag follows a moving
    // camera.
    servicesOf(getScene())->getTouchDataProvider()->getTouchEventData().copyCurrent(events);
    for (const Input::TouchPoints& event : events)
        processTouchEvent(event, state, state.touchPosition);
    if (!state.active)
        return;
    Camera* camera = safeGetTouch()->getCamera();
    glm::vec3 up = frameProvider_.getUp();
    glm::vec3 n = glm::normalize(up);
    // The plane parallel to the frame at the height of the grab: a frame at y = 1 grabbed 0.5
    // above it gives y = 1.5. Sliding the grab point on this plane, not on the frame itself, keeps
    // the object from dropping at the start.
    float d = glm::dot(n, frameProvider_.getPosition()) + state.grabHeight;
    Ray ray = screenRay(*camera, state.touchPosition);
    glm::vec3 hit;
    if (!intersectLinePlane(n, d, ray.near, ray.direction, hit) || glm::dot(hit - ray.near, ray.direction) <= 0.0f) {
        // Above the horizon: the far point lowered to the horizontal, onto the grab plane.
        glm::vec3 eye = cameraPosition(*camera);
        glm::vec3 v = ray.far - eye;
        float alpha = 0.0f;
        if (glm::length(v) >= EPSILON && glm::length(up) >= EPSILON)
            alpha = std::acos(std::clamp(glm::dot(v, up) / (glm::length(up) * glm::length(v)), -1.0f, 1.0f));
        // The elevation of the far point above the horizontal: 60 degrees from up leaves 30.
        // Turning by it about up × v tilts v away from up until it is level; below the horizontal
        // the angle is negative and raises it.
        float e = static_cast<float>(M_PI / 2.0 - static_cast<double>(alpha));
        glm::vec3 axis = glm::cross(up, v);
        if (glm::length(axis) < EPSILON)
            return;  // looking straight up or down: no horizontal direction to drag along
        // Turning keeps the length, so the object goes as far out as the far point; clampMaxDist
        // then pulls it in if a maximum distance is set.
        glm::vec3 lowered = glm::angleAxis(e, glm::normalize(axis)) * v;
        glm::vec3 p = eye + lowered;
        hit = p - (glm::dot(n, p) - d) * n;
    }
    // This has to come first: the grab offset must be turned by the rotation the object is about
    // to get, not by its current one, for the grab point to land under the finger.
    glm::quat w = dragRotation(state);
    moveGrabTo(state, w, hit);
}

void ManipulateComponent::manipulateTranslateSphericalWithDepthAdjust(ManipulateState& state) {
    std::vector<Input::TouchPoints> events;
    servicesOf(getScene())->getTouchDataProvider()->getTouchEventData().copyCurrent(events);
    for (const Input::TouchPoints& event : events) {
        glm::vec2 moved;
        if (processTouchEvent(event, state, moved))
            depthStep(state, moved);
    }
    if (!state.active)
        return;
    Camera* camera = safeGetTouch()->getCamera();
    glm::vec3 eye = cameraPosition(*camera);
    // x follows the finger but y stays where the touch began: sideways movement circles the
    // camera, while up and down movement only acts through the depth offset.
    glm::vec2 ndc{2.0f * state.touchPosition.x - 1.0f, 1.0f - 2.0f * state.touchStart.y};
    glm::vec4 far4 = camera->getInversedViewProjectionMatrix() * glm::vec4(ndc, 1.0f, 1.0f);
    glm::vec3 r = glm::normalize(glm::vec3(far4) / far4.w - eye);
    glm::vec3 grab = eye + r * state.grabDistance;
    glm::quat w = dragRotation(state);
    Transform* transform = getOwner()->getTransform().get();
    // Steps back from the grab point to the object's origin, with the offset scaled first and then
    // turned.
    glm::vec3 target = grab - w * (transform->getWorldScale() * state.grabOffset);
    glm::vec3 n = glm::normalize(frameProvider_.getUp());
    float d = glm::dot(n, frameProvider_.getPosition());
    // Both points are brought onto the frame's plane first, so the depth offset moves the target
    // horizontally and leaves its height alone.
    glm::vec3 away = project(target, n, d) - project(eye, n, d);
    if (glm::length(away) >= EPSILON)
        target += glm::normalize(away) * state.depthOffset;
    state.augments.translation = toParentDirection(target - transform->getWorldPosition());
}

// Runs for moves of an inactive state too; tryActivateState resets the offset and the touch
// position changed here. The transform is not written until the end of onUpdate, so several moves
// in one frame all measure from the same object position.
void ManipulateComponent::depthStep(ManipulateState& state, const glm::vec2& position) {
    Camera* camera = safeGetTouch()->getCamera();
    Transform* transform = getOwner()->getTransform().get();
    glm::vec3 eye = cameraPosition(*camera);
    glm::vec3 v = grabPoint(*transform, state.grabOffset) - eye;
    float dy = position.y - state.touchPosition.y;
    glm::vec3 up = frameProvider_.getUp();
    float alpha = 0.0f;
    if (glm::length(v) >= EPSILON && glm::length(up) >= EPSILON)
        alpha = std::acos(std::clamp(glm::dot(-v, up) / (glm::length(v) * glm::length(up)), -1.0f, 1.0f));
    // s works out as the cosine of the angle between up and the line from grab point to camera:
    // positive with the camera above the grab point, negative below. An exact zero is replaced so
    // that the division further down stays finite.
    double c = std::cos(M_PI - static_cast<double>(alpha));
    float s = c == 0.0 ? 0.001f : static_cast<float>(-c);
    if (s < 0.0f) {
        // The union of the visuals' boxes in frame space; none without a visual box.
        std::optional<Box> united;
        for (const auto& weak : safeGetTouch()->getMeshVisuals())
            if (auto visual = weak.lock())
                if (auto box = acquireRenderObjectBox(*visual))
                    united = united ? Box{glm::min(united->min, box->min), glm::max(united->max, box->max)} : *box;
        float eyeHeight = glm::vec3(frameProvider_.getInverse() * glm::vec4(eye, 1.0f)).y;
        if (united) {
            // The object's matrix takes the box to world space and the frame's inverse on into
            // frame space, where eyeHeight is measured; the order matters. A camera at height 1
            // that grabs at height 2 an object reaching from 0 to 3 is still above its bottom, so
            // the sign flips and the drag acts as from above.
            CornerBox box(united->min, united->max);
            box.transform(transform->getMatrix());
            box.transform(frameProvider_.getInverse());
            if (box.getMin().y < eyeHeight)
                s = -s;
        }
    }
    float h = 2.0f * glm::length(v) * std::tan(camera->getFov() / 2.0f);
    // The flatter the view, the more depth one step of the finger covers. s = 0.5 gives 2h, but s
    // = 0.1 would give 10h and is held at 3h, so the object does not shoot away near the horizon.
    float ratio = std::clamp(h / s, -3.0f * h, 3.0f * h);
    // Moving the finger up makes dy negative, which pushes the object away when the ratio is
    // positive: h = 2 and s = 0.5 give 4, and a move of -0.1 adds 0.4. The touch position is
    // stored last because dy needs the previous one.
    state.depthOffset -= dy * ratio;
    state.touchPosition = position;
}

void ManipulateComponent::swivelBy(ManipulateState& state, float delta) {
    Camera* camera = safeGetTouch()->getCamera();
    Transform* transform = getOwner()->getTransform().get();
    glm::vec3 camF = glm::vec3(frameProvider_.getInverse() * glm::vec4(cameraPosition(*camera), 1.0f));
    glm::vec3 objF = glm::vec3(frameProvider_.getInverse() * glm::vec4(transform->getWorldPosition(), 1.0f));
    glm::vec3 offset = objF - camF;
    float horizontal = std::sqrt(offset.x * offset.x + offset.z * offset.z);
    // Positive when the object is above the camera. Without the contextual option the sign alone
    // decides the turning sense; with it, views within 25 degrees of level turn about the line to
    // the camera instead.
    float elevation = std::atan2(offset.y, horizontal);
    constexpr float LEVEL = 0.43633232f;  // 25 degrees
    glm::vec3 axis(0.0f, 1.0f, 0.0f);
    float angle = -delta;
    if (contextualSwivel_ && std::abs(elevation) < LEVEL) {
        // Seen from the side: turn about the horizontal line towards the camera.
        if (horizontal < EPSILON)
            return;
        axis = -glm::vec3(offset.x, 0.0f, offset.z) / horizontal;
    } else if (elevation > (contextualSwivel_ ? LEVEL : 0.0f)) {
        // Seen from below, a turn about the vertical looks mirrored, so the angle changes sign to
        // keep following the fingers.
        angle = delta;
    }
    // onUpdate multiplies the rotation onto the local one from the left, which makes it a turn in
    // the parent's space. The axis therefore goes from frame to world to parent, unless the parent
    // is the frame and the axis is already there.
    SceneObject* parent = getOwner()->getParent();
    if (parent && parent != frameProvider_.getFrameObject().get())
        axis = glm::vec3(parent->getTransform()->getInvertedMatrix() *
                         (frameProvider_.getMatrix() * glm::vec4(axis, 0.0f)));
    glm::quat q = glm::angleAxis(angle * rotationScale_, axis);
    // The new step goes on the left, so it is applied after the steps already gathered in this
    // frame.
    glm::quat combined = q * state.augments.rotation;
    float length = glm::length(combined);
    state.augments.rotation =
        length > 0.0f && std::isfinite(length) ? combined / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

void ManipulateComponent::moveGrabTo(ManipulateState& state, const glm::quat& w, const glm::vec3& hit) {
    Transform* transform = getOwner()->getTransform().get();
    glm::vec3 t = hit - w * (transform->getWorldScale() * state.grabOffset) - transform->getWorldPosition();
    state.augments.translation = toParentDirection(t);
}

// The zero fourth component leaves out the parent's position, while its rotation and scale count:
// under a parent scaled by 2, a world move of 4 becomes 2.
glm::vec3 ManipulateComponent::toParentDirection(const glm::vec3& world) const {
    SceneObject* parent = getOwner()->getParent();
    return parent ? glm::vec3(parent->getTransform()->getInvertedMatrix() * glm::vec4(world, 0.0f)) : world;
}

glm::quat ManipulateComponent::dragRotation(ManipulateState& state) {
    Camera* camera = safeGetTouch()->getCamera();
    glm::vec3 column = screenColumnDirection(*camera, frameProvider_.getUp(), state.touchPosition.x);
    glm::vec3 d2 = glm::vec3(frameProvider_.getInverse() * glm::vec4(column, 0.0f));
    // The shortest turn between two unit directions, before normalizing. At 90 degrees the dot
    // product is 0 and the cross product has length 1, which normalizes to the cosine and sine of
    // 45 degrees, the half angle. Opposite directions give length zero and fall back to no turn.
    glm::quat q(1.0f + glm::dot(state.startDirection, d2), glm::cross(state.startDirection, d2));
    float length = glm::length(q);
    q = length > 0.0f && std::isfinite(length) ? q / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    glm::quat w = frameProvider_.getRotation() * (q * state.startRotation);
    Transform* transform = getOwner()->getTransform().get();
    SceneObject* parent = getOwner()->getParent();
    glm::quat local = parent ? inverseOf(parent->getTransform()->getWorldRotation()) * w : w;
    // Stored as the difference from the current local rotation, because onUpdate multiplies that
    // rotation back in and so arrives at the wanted one.
    state.augments.rotation = local * glm::conjugate(transform->getLocalRotation());
    return w;
}

void ManipulateComponent::initContexts() {
    // The position in this table is the type's number, so the order must match the Type values.
    static constexpr std::array<Manipulation, TYPE_COUNT> MANIPULATIONS{
        &ManipulateComponent::manipulateScale,
        &ManipulateComponent::manipulateSwivel,
        &ManipulateComponent::manipulateTranslateSurface,
        &ManipulateComponent::manipulateTranslateSphericalWithDepthAdjust,
        &ManipulateComponent::manipulateTranslateVertical,
        &ManipulateComponent::manipulatePan};
    for (std::size_t type = 0; type < contexts_.size(); ++type)
        contexts_[type] = Context{ManipulateState{}, false, MANIPULATIONS[type]};
}

void ManipulateComponent::onUpdate() {
    if (!getScene() || !servicesOf(getScene())->getTouchDataProvider() || !getOwner())
        return;
    // Done before the manipulations, which all read the frame, so a change in the object's
    // ancestors takes effect in the same frame.
    updateManipulateFrameProvider();
    ManipulateState::Augments total;
    bool anyActive = false;
    for (int32_t type = TYPE_COUNT - 1; type >= 0; --type) {
        Context& c = contexts_[static_cast<std::size_t>(type)];
        if (!c.enabled)
            continue;
        // The requests hold for one frame only; without the reset, the last step would be applied
        // again in each following frame.
        c.state.augments.reset();
        (this->*c.manipulate)(c.state);
        anyActive |= c.state.active;
        total += c.state.augments;
    }
    // With no active type the transform is not written, so the limits do not act on an object that
    // nobody is manipulating.
    if (!anyActive)
        return;
    Transform* transform = getOwner()->getTransform().get();
    glm::vec3 position = transform->getLocalPosition() + total.translation;
    // The height limits apply to the local y, in the parent's space. The minimum is tested first
    // and wins if it exceeds the maximum.
    position.y = position.y < minHeight_ ? minHeight_ : std::min(position.y, maxHeight_);
    glm::quat rotation = total.rotation * transform->getLocalRotation();
    float length = glm::length(rotation);
    rotation = length > 0.0f ? rotation / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    glm::vec3 scale = transform->getLocalScale() * total.scale;
    // Each axis is limited by itself, so proportions can change at a limit: (1, 2, 1) scaled by 2
    // with a maximum of 3 becomes (2, 3, 2). Here the maximum is applied last and wins over a
    // larger minimum.
    for (int axis = 0; axis < 3; ++axis)
        scale[axis] = std::min(std::max(scale[axis], minScale_), maxScale_);
    // Must be read before the setters. A drag can carry the object past the camera, and only the
    // old position still tells on which side it belongs.
    const glm::vec3 previous = transform->getWorldPosition();
    transform->setLocalPosition(position);
    transform->setLocalRotation(rotation);
    transform->setLocalScale(scale);
    // The maximum comes second, so it wins where the two distances conflict.
    clampMinDist(previous);
    clampMaxDist();
}

void ManipulateComponent::clampMinDist(const glm::vec3& previous) {
    Camera* camera = safeGetTouch()->getCamera();
    Transform* transform = getOwner()->getTransform().get();
    glm::vec3 n = glm::normalize(frameProvider_.getUp());
    float d = glm::dot(n, frameProvider_.getPosition());
    glm::vec3 eye = project(cameraPosition(*camera), n, d);
    glm::vec3 away = project(previous, n, d) - eye;
    // A camera straight above or below the object has no horizontal direction to push along.
    if (glm::length(away) < EPSILON)
        return;
    glm::vec3 dir = glm::normalize(away);
    // Starts with the object's origin, so an object without visual boxes is held off too. The
    // corners need no projection, since dir lies in the plane and their height drops out of the
    // dot product.
    float m = glm::dot(project(transform->getWorldPosition(), n, d) - eye, dir);
    for (const auto& weak : safeGetTouch()->getMeshVisuals()) {
        auto visual = weak.lock();
        if (!visual)
            continue;
        std::optional<Box> box = acquireRenderObjectBox(*visual);
        if (!box)
            continue;
        CornerBox world(box->min, box->max);
        world.transform(transform->getMatrix());
        for (const glm::vec3& corner : world.getCorners())
            m = std::min(m, glm::dot(corner - eye, dir));
    }
    // m is the nearest point's distance along dir, negative behind the camera: with a minimum of
    // 1, m = 0.4 pushes by 0.6 and m = -0.2 by 1.2.
    if (minDistance_ > m)
        transform->setWorldPosition(transform->getWorldPosition() + dir * (minDistance_ - m));
}

void ManipulateComponent::clampMaxDist() {
    Camera* camera = safeGetTouch()->getCamera();
    Transform* transform = getOwner()->getTransform().get();
    glm::vec3 n = glm::normalize(frameProvider_.getUp());
    float d = glm::dot(n, frameProvider_.getPosition());
    glm::vec3 offset = project(transform->getWorldPosition(), n, d) - project(cameraPosition(*camera), n, d);
    float dist = glm::length(offset);
    // Only the origin counts here, so parts of the object may reach further out. The factor is
    // negative and pulls inwards: distance 8 with a maximum of 5 moves it by -3 along the offset.
    if (dist > maxDistance_)
        transform->setWorldPosition(transform->getWorldPosition() + offset / dist * (maxDistance_ - dist));
}

void ManipulateComponent::clampWorldPosition() {
    // Passing the current position makes the push go straight away from the camera as the object
    // stands now.
    clampMinDist(getOwner()->getTransform()->getWorldPosition());
    clampMaxDist();
}

ManipulateFrameIntersectResult ManipulateComponent::intersectManipulateFrame(const glm::vec2& point) {
    Camera* camera = safeGetTouch()->getCamera();
    Ray ray = screenRay(*camera, point);
    glm::vec3 n = glm::normalize(frameProvider_.getUp());
    // This plane goes through the frame's own position, without the grab height that a surface
    // drag adds.
    float d = glm::dot(n, frameProvider_.getPosition());
    ManipulateFrameIntersectResult result;
    glm::vec3 hit;
    if (intersectLinePlane(n, d, ray.near, ray.direction, hit)) {
        result.intersectionPoint = hit;
        // A hit behind the ray's start still fills in the point but stays invalid; a parallel ray
        // leaves the point at zero.
        result.valid = glm::dot(ray.direction, hit - ray.near) > 0.0f;
    }
    return result;
}

bool intersectLinePlane(const glm::vec3& normal, float distance, const glm::vec3& origin, const glm::vec3& direction,
                        glm::vec3& point) {
    float along = glm::dot(normal, direction);
    if (along == 0.0f)
        return false;
    // The signed distance of the origin from the plane, given a unit normal. Flipping the normal
    // when it is negative puts the origin on the positive side, so a negative along means heading
    // towards the plane.
    float side = glm::dot(normal, origin - distance * normal);
    float h = std::abs(side);
    glm::vec3 n = side < 0.0f ? -normal : normal;
    along = glm::dot(n, direction);
    float s = h / std::abs(along);
    // From height 2 over the plane y = 0, direction (0.6, -0.8, 0) gives s = 2.5 and a hit 1.5
    // ahead in x; direction (0.6, 0.8, 0) leads away, so the step goes backwards to -1.5.
    point = along < 0.0f ? origin + s * direction : origin - s * direction;
    return true;
}

}  // namespace BV::Diorel::Components
