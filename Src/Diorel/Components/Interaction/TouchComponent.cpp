/*
 * Tracks which touches and taps land on a set of mesh visuals. updateScreenRects projects each
 * visual's box to a screen rectangle, and updateTouchState tests incoming touches against those
 * rectangles, so the rectangles must be refreshed first or touches are judged by an older view.
 * The difference between previousTouches_ and activeTouches_ tells new touches from expired ones,
 * while touches_ holds the position and cancel flag behind the getters. calcTouchOffset is
 * separate: it casts a ray through the boxes and uses no rectangles.
 */
#include "Src/Diorel/Components/Interaction/TouchComponent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Geometry/Frustum.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Interaction/RenderObjectBox.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Core/Input/TouchBlockingExceptions.h"
#include "Src/Diorel/Core/Input/TouchDataProvider.h"

namespace BV::Diorel::Components {

namespace {
const Serialization::Key CAMERA("camera");
const Serialization::Key EXCEPTIONS("touchblockingexceptions");
const Serialization::Key MINIMUM_SIZE("normalizedminimumtouchsize");
const Serialization::Key MESH_VISUALS("meshvisuals");
const Serialization::Key MESH_VISUAL("meshvisual");

constexpr float EPSILON = 1.1920929e-7f;
// Marks a miss in distances, and also seeds empty bounds so that the first point replaces both
// minimum and maximum.
constexpr float NO_HIT = std::numeric_limits<float>::max();

using Box = RenderObjectBox;

// Bits 4, 2 and 1 of the index choose the maximum of x, y and z: corner 5 has the largest x, the
// smallest y and the largest z.
std::array<glm::vec3, 8> corners(const Box& box) {
    std::array<glm::vec3, 8> out;
    for (int i = 0; i < 8; ++i)
        out[static_cast<std::size_t>(i)] = {(i & 4) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                                            (i & 1) ? box.max.z : box.min.z};
    return out;
}

glm::vec3 transformPoint(const glm::mat4& m, const glm::vec3& p) {
    glm::vec4 q = m * glm::vec4(p, 1.0f);
    return glm::vec3(q) / q.w;
}

// Maps the corners as points and gives their bounds.
Box transformCorners(std::array<glm::vec3, 8>& points, const glm::mat4& m) {
    Box box{glm::vec3(NO_HIT), glm::vec3(-NO_HIT)};
    for (auto& p : points) {
        // The caller's array is changed in place, which lets updateScreenRects carry the same
        // corners from local to world, view and projected space. The returned box only bounds
        // them.
        p = transformPoint(m, p);
        box.min = glm::min(box.min, p);
        box.max = glm::max(box.max, p);
    }
    return box;
}

// A mesh point goes through the internal transform first and the owner's second. The visual must
// have an owner, which both callers check beforehand.
glm::mat4 visualMatrix(const BaseMeshVisual& visual) {
    glm::mat4 m = visual.getOwner()->getTransform()->getMatrix();
    if (Transform* internal = visual.getInternalTransform())
        m = m * internal->getMatrix();
    return m;
}

// Slab test against the box grown by epsilon; the middle of the entry and exit distances.
float rayBoxDistance(const glm::vec3& origin, const glm::vec3& direction, const Box& box) {
    if (glm::dot(direction, direction) < EPSILON)
        return NO_HIT;
    float tNear = -NO_HIT, tFar = NO_HIT;
    for (int i = 0; i < 3; ++i) {
        // For an axis the ray runs along, a huge but finite inverse keeps 0 * inv at 0, where
        // infinity would give NaN. An origin between the two faces then leaves the range open, and
        // one outside them makes the test miss.
        float inv = direction[i] == 0.0f ? NO_HIT : 1.0f / direction[i];
        float t1 = (box.min[i] - EPSILON - origin[i]) * inv;
        float t2 = (box.max[i] + EPSILON - origin[i]) * inv;
        tNear = std::max(tNear, std::min(t1, t2));
        tFar = std::min(tFar, std::max(t1, t2));
    }
    if (tNear > tFar)
        return NO_HIT;
    // Entering at 4 and leaving at 6 gives 5. For a flat mesh the middle falls on its surface,
    // whichever side the ray comes from.
    return std::min((tNear + tFar) * 0.5f, NO_HIT);
}
}  // namespace

void TouchComponent::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    // The callbacks hold the component weakly, so one that runs after its destruction does
    // nothing. The component must already be owned by a shared_ptr here, or the lock fails and the
    // references are dropped.
    std::weak_ptr<SerializableWithUID> self = weak_from_this();
    context->readGenericReference(CAMERA, [self](std::shared_ptr<SerializableWithUID> object) {
        if (auto touch = std::dynamic_pointer_cast<TouchComponent>(self.lock()))
            if (auto camera = std::dynamic_pointer_cast<Camera>(object))
                touch->camera_ = std::move(camera);
    });
    touchBlockingExceptions_ = context->readStringVec(EXCEPTIONS);
    minimumTouchSize_ = context->readFloat(MINIMUM_SIZE);
    // Without this key the current list stays; with it the list is replaced, because it is cleared
    // before the callbacks append to it.
    if (!context->hasValue(MESH_VISUALS))
        return;
    meshVisuals_.clear();
    context->begin(MESH_VISUALS);
    const int32_t count = context->getCount();
    for (int32_t i = 0; i < count; ++i) {
        context->begin(i);
        context->readGenericReference(MESH_VISUAL, [self](std::shared_ptr<SerializableWithUID> object) {
            if (auto touch = std::dynamic_pointer_cast<TouchComponent>(self.lock()))
                if (auto visual = std::dynamic_pointer_cast<BaseMeshVisual>(object))
                    touch->meshVisuals_.push_back(visual);
        });
        context->end();
    }
    context->end();
}

void TouchComponent::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    if (camera_)
        context->writeReferenceGeneric(CAMERA, std::static_pointer_cast<SerializableWithUID>(camera_),
                                       camera_->getTypeName());
    context->writeStringVec(EXCEPTIONS, touchBlockingExceptions_);
    context->writeFloat(MINIMUM_SIZE, minimumTouchSize_);
    context->begin(MESH_VISUALS);
    for (const auto& weak : meshVisuals_) {
        auto visual = weak.lock();
        // Tested before begin, so an expired visual leaves no empty entry and the written array is
        // just shorter than the list.
        if (!visual)
            continue;
        context->begin();
        context->writeReferenceGeneric(MESH_VISUAL, std::static_pointer_cast<SerializableWithUID>(visual),
                                       "Component.BaseMeshVisual");
        context->end();
    }
    context->end();
}

Component* TouchComponent::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new TouchComponent(copyUid(context));
    registerCopy(target, copy);
    copy->minimumTouchSize_ = minimumTouchSize_;
    copy->touchBlockingExceptions_ = touchBlockingExceptions_;
    // Without a context the copy points at the same camera and visuals as the original. Touches,
    // taps and screen rectangles are not carried over in either case.
    if (!context) {
        copy->camera_ = camera_;
        copy->meshVisuals_ = meshVisuals_;
        return copy;
    }
    context->copyReference(camera_, copy->camera_);
    // Each entry gets its own slot: the copy context fills them when references resolve.
    copy->meshVisuals_.resize(meshVisuals_.size());
    // The list already has its final size, since growing it after slots are handed out could move
    // them away from the context.
    for (std::size_t i = 0; i < meshVisuals_.size(); ++i)
        context->copyReference(meshVisuals_[i].lock(), copy->meshVisuals_[i]);
    return copy;
}

std::string TouchComponent::toString() const {
    return Component::toString() + ", minimumTouchSize: " + NumberText::fixed(minimumTouchSize_);
}

void TouchComponent::onStart() {
    if (!camera_)
        camera_ = findCamera();
    // Only an empty list is filled, so visuals chosen in the scene or by script are kept as they
    // are. The search covers the owner's own components and not those of its children.
    if (meshVisuals_.empty() && getOwner())
        for (Component* component : getOwner()->getComponentList())
            if (auto* visual = dynamic_cast<BaseMeshVisual*>(component))
                meshVisuals_.push_back(std::static_pointer_cast<BaseMeshVisual>(visual->shared_from_this()));
}

// A lone camera is taken at once. Among several, the nearest one on an ancestor wins, starting at
// the parent: with cameras A and B, an object below B gets B even if A is listed first. With no
// camera above, the first listed is used. No scene gives null, while a scene without cameras
// throws.
std::shared_ptr<Camera> TouchComponent::findCamera() const {
    Scene* scene = getScene();
    if (!scene)
        return nullptr;
    const auto& cameras = servicesOf(scene)->getEntityRegistry()->list<Camera>();
    auto shared = [](Camera* camera) { return std::static_pointer_cast<Camera>(camera->shared_from_this()); };
    if (cameras.size() == 1)
        return shared(cameras[0]);
    if (cameras.empty())
        throw Exception("Scene needs at least 1 camera");
    for (SceneObject* object = getOwner() ? getOwner()->getParent() : nullptr; object; object = object->getParent())
        for (Component* component : object->getComponentList())
            if (auto* camera = dynamic_cast<Camera*>(component))
                return shared(camera);
    return shared(cameras[0]);
}

Camera* TouchComponent::getCamera() {
    // Retried on each call while no camera is held, so the result can still be null outside a
    // scene. The raw pointer is good only as long as camera_ keeps that camera.
    if (!camera_)
        camera_ = findCamera();
    return camera_.get();
}

void TouchComponent::addMeshVisual(const std::shared_ptr<BaseMeshVisual>& visual) { meshVisuals_.push_back(visual); }

void TouchComponent::removeMeshVisual(const std::shared_ptr<BaseMeshVisual>& visual) {
    // Removes the first match only, so a visual added twice needs two removals. The live test
    // keeps a null argument from matching an expired entry.
    auto found = std::find_if(meshVisuals_.begin(), meshVisuals_.end(), [&](const std::weak_ptr<BaseMeshVisual>& w) {
        auto live = w.lock();
        return live && live == visual;
    });
    if (found != meshVisuals_.end())
        meshVisuals_.erase(found);
}

void TouchComponent::addTouchBlockingException(const std::string& name) {
    // The result is not needed; looking the name up first means that a name on which the lookup
    // throws never enters the list.
    Input::touchBlockingExceptionBit(name);
    touchBlockingExceptions_.push_back(name);
}

uint32_t TouchComponent::calcTouchBlockingExceptionsMask() const {
    uint32_t mask = 0;
    // Names that came through read were stored unchecked, so an unknown one adds no bit here. A
    // repeated name changes nothing, as the bits are combined with OR.
    for (const auto& name : touchBlockingExceptions_)
        mask |= Input::findTouchBlockingException(name).value_or(0);
    return mask;
}

uint32_t TouchComponent::composeTouchBlockingExceptionMask(uint32_t mask, const std::string& name) {
    return mask | Input::touchBlockingExceptionBit(name);
}

void TouchComponent::updateScreenRects() {
    screenRects_.clear();
    if (!camera_)
        return;
    const glm::mat4& view = camera_->getViewMatrix();
    const glm::mat4& projection = camera_->getProjectionMatrix();
    const Frustum& frustum = camera_->getFrustum();
    // Projected space is 2 wide, so a minimum of 0.1 of the screen width becomes 0.2. Multiplying
    // by the aspect for the height makes the minimum area square on screen: at aspect 0.5 it is
    // 0.1 high, or 0.05 of a height twice the width.
    const float size = minimumTouchSize_ * 2.0f;
    const float aspect = camera_->getAspect();
    for (const auto& weak : meshVisuals_) {
        auto visual = weak.lock();
        if (!visual || visual->isDestroyed() || !visual->isEnabled() || !visual->getRenderMesh() || !visual->getOwner())
            continue;
        auto local = acquireRenderObjectBox(*visual);
        if (!local)
            continue;
        auto points = corners(*local);
        Box world = transformCorners(points, visualMatrix(*visual));
        bool culled = false;
        for (const glm::vec4& plane : frustum.planes) {
            // Picks the box corner farthest along the plane's normal; for a normal of (1, 0, -1)
            // that takes the largest x and the smallest z. If even this corner is behind the
            // plane, the whole box is outside, while a box that straddles it stays.
            glm::vec3 p{plane.x > 0 ? world.max.x : world.min.x, plane.y > 0 ? world.max.y : world.min.y,
                        plane.z > 0 ? world.max.z : world.min.z};
            if (glm::dot(glm::vec3(plane), p) + plane.w < 0.0f)
                culled = true;
        }
        if (culled)
            continue;
        Box viewBox = transformCorners(points, view);
        // The camera looks down negative z, and in a perspective divide corners behind it would
        // land mirrored on the screen. A box from z -5 to 2 is cut to -5 to -0.01, which also
        // keeps the divisor off zero.
        if (viewBox.max.z > 0.0f) {
            // Part of the box lies behind the camera: project its part in front instead.
            viewBox.max.z = -0.01f;
            points = corners(viewBox);
        }
        Box ndc = transformCorners(points, projection);
        // The missing width is shared by both sides so the centre stays put: a box 0.05 wide with
        // a minimum of 0.2 grows by 0.075 on each side. A box already large enough gets 0.
        float dx = std::max(size - (ndc.max.x - ndc.min.x), 0.0f);
        ndc.min.x -= dx / 2;
        ndc.max.x += dx / 2;
        float dy = std::max(size * aspect - (ndc.max.y - ndc.min.y), 0.0f);
        ndc.min.y -= dy / 2;
        ndc.max.y += dy / 2;
        glm::vec2 center = (glm::vec2(ndc.min) + glm::vec2(ndc.max)) * 0.5f;
        glm::vec2 half = (glm::vec2(ndc.max) - glm::vec2(ndc.min)) * 0.5f;
        // Converts to a 0 to 1 range with y pointing down. That range is half as long as the
        // projected one, so the half extent is the full width here: x from -0.5 to 0.5 gives a
        // left edge of 0.25 and a width of 0.5.
        ScreenRect rect{(center.x - half.x + 1.0f) / 2.0f, (1.0f - (center.y + half.y)) / 2.0f, half.x, half.y};
        if (rect.width > 0.0f && rect.height > 0.0f)
            screenRects_.push_back(rect);
    }
}

// Takes a touch in 0 to 1 screen coordinates and gives the touched point mapped by targetSpace.
// Without a camera or a usable visual the result is zero.
glm::vec3 TouchComponent::calcTouchOffset(const glm::vec2& touch, const glm::mat4& targetSpace) {
    if (!camera_)
        return glm::vec3(0.0f);
    const glm::mat4& inverseViewProjection = camera_->getInversedViewProjectionMatrix();
    float best = NO_HIT;
    glm::vec3 result(0.0f);
    for (const auto& weak : meshVisuals_) {
        auto visual = weak.lock();
        if (!visual || !visual->getRenderMesh() || !visual->getOwner())
            continue;
        glm::mat4 model = visualMatrix(*visual);
        // The ray is moved into the visual's local space, where its box is aligned to the axes and
        // the slab test applies.
        glm::mat4 toLocal = glm::inverse(model) * inverseViewProjection;
        // Touch y grows downward and projected y upward, hence the flip: a touch at (0.25, 0.25)
        // becomes (-0.5, 0.5).
        glm::vec2 ndc{2.0f * touch.x - 1.0f, 1.0f - 2.0f * touch.y};
        glm::vec3 near = transformPoint(toLocal, glm::vec3(ndc, -1.0f));
        glm::vec3 far = transformPoint(toLocal, glm::vec3(ndc, 1.0f));
        glm::vec3 ray = far - near;
        const float squared = glm::dot(ray, ray);
        // No direction at all: no point of the ray can be named.
        if (squared == 0.0f || !std::isfinite(squared))
            continue;
        glm::vec3 direction = glm::normalize(ray);
        // A visual without a box misses; it may still give the fallback point below.
        const auto local = acquireRenderObjectBox(*visual);
        float t = local ? rayBoxDistance(near, direction, *local) : NO_HIT;
        glm::vec3 p;
        // With a miss followed by distances 7, 5 and 6, the miss gives a fallback point, 7 and
        // then 5 replace it, and 6 is skipped. While nothing has been hit, a later miss overwrites
        // an earlier one.
        if (t < best) {
            best = t;
            p = near + direction * t;
        } else if (best == NO_HIT) {
            // No visual hit yet: the point of the ray nearest the visual's origin.
            p = near + direction * glm::dot(-near, direction);
        } else {
            continue;
        }
        result = transformPoint(targetSpace, transformPoint(model, p));
    }
    return result;
}

void TouchComponent::updateTouchId(uint32_t id, const glm::vec2& position, bool cancelled) {
    // The id goes into both containers, as the getters look up touches_ for the ids that the
    // active set reports.
    activeTouches_.insert(id);
    touches_[id] = {position, cancelled};
}

void TouchComponent::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<TouchComponent, Component>("TouchComponent", PUBLIC);
    binder.addMethod("setMinimumTouchSize", &TouchComponent::setMinimumTouchSize, PUBLIC);
    binder.addMethod("getMinimumTouchSize", &TouchComponent::getMinimumTouchSize, PUBLIC);
    binder.addMethod("addTouchBlockingException", &TouchComponent::addTouchBlockingException, PUBLIC);
    binder.addMethod("setCamera", &TouchComponent::setCamera, PUBLIC);
    binder.addMethod("addMeshVisual", &TouchComponent::addMeshVisual, PUBLIC);
    binder.addMethod("removeMeshVisual", &TouchComponent::removeMeshVisual, PUBLIC);
    binder.endClass();
}

void TouchComponent::onAwake() {
    if (Scene* scene = getScene())
        if (auto* entity = getSceneEntity())
            entity->registerInScene<TouchComponent>(scene, this);
}

bool TouchComponent::checkInsideScreenRect(float x, float y) const {
    // The left and top edges belong to the rectangle and the right and bottom edges do not, so a
    // point on the border between two adjoining rectangles lies in only one.
    for (const ScreenRect& r : screenRects_)
        if (r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height)
            return true;
    return false;
}

void TouchComponent::updateTouchState(const Input::TouchDataProvider& provider) {
    // Everything is dropped at once while disabled, so touches held at that moment are not
    // reported as expired later.
    if (!isEffectivelyEnabled()) {
        previousTouches_.clear();
        activeTouches_.clear();
        touches_.clear();
        tapPositions_.clear();
        return;
    }
    // The touches that ended at the previous update are forgotten now.
    for (uint32_t id : previousTouches_)
        if (!activeTouches_.contains(id))
            touches_.erase(id);
    previousTouches_ = activeTouches_;

    std::vector<Input::TouchPoints> batches;
    provider.getTouchEventData().copyCurrent(batches);
    // Only ids with an event are changed, so a finger that sends none stays active. The start
    // state is not asked for: a touch that began outside and slides in counts as new.
    for (const Input::TouchPoints& batch : batches) {
        for (const auto& [id, touch] : batch) {
            if (touch.state == Input::TouchState::ENDED || touch.state == Input::TouchState::CANCELLED) {
                if (touch.state == Input::TouchState::CANCELLED)
                    if (auto found = touches_.find(id); found != touches_.end())
                        found->second.cancelled = true;
                removeTouchId(id);
            } else if (!checkInsideScreenRect(touch.position.x, touch.position.y)) {
                // A touch that wanders out leaves the component although it is still down.
                removeTouchId(id);
            } else {
                updateTouchId(id, touch.position, false);
            }
        }
    }
    std::vector<Input::GestureRecord> taps;
    provider.getTapGestureEventData().copyCurrent(taps);
    // Taps last for a single update: the list is rebuilt from the current events each time.
    tapPositions_.clear();
    for (const Input::GestureRecord& tap : taps)
        if (checkInsideScreenRect(tap.position.x, tap.position.y))
            tapPositions_.push_back(tap.position);
}

// Appends to the list without clearing it, as the two methods below do. An id is new only until
// the next update copies it into previousTouches_.
void TouchComponent::getNewTouches(std::vector<uint32_t>& out) const {
    for (uint32_t id : activeTouches_)
        if (!previousTouches_.contains(id))
            out.push_back(id);
}

void TouchComponent::getActiveTouches(std::vector<uint32_t>& out) const {
    out.insert(out.end(), activeTouches_.begin(), activeTouches_.end());
}

void TouchComponent::getExpiredTouches(std::vector<uint32_t>& out) const {
    for (uint32_t id : previousTouches_)
        if (!activeTouches_.contains(id))
            out.push_back(id);
}

const TouchComponent::TouchInfo& TouchComponent::info(uint32_t id) const {
    // Expired ids are still found until the next update erases them; after that, asking for one
    // throws.
    auto found = touches_.find(id);
    if (found == touches_.end())
        throw Exception("Could not find touchId");
    return found->second;
}

glm::vec2 TouchComponent::getTouchPosition(uint32_t id) const { return info(id).position; }

bool TouchComponent::isTouchCancelled(uint32_t id) const { return info(id).cancelled; }

glm::vec2 TouchComponent::getTapPosition(int32_t index) const {
    // The signed index is checked before the cast, which would turn -1 into a huge position.
    if (index < 0 || index >= getTapCount())
        throw Exception("Tap Position index out of range");
    return tapPositions_[static_cast<std::size_t>(index)];
}

}  // namespace BV::Diorel::Components
