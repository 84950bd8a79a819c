/*
 * Keeps per-object touch state and the set of manipulations in progress. updateTouchState moves
 * the active touches to the previous set and then applies the frame's input, so new and expired
 * touches are simply the differences between the two sets. Details of an ended touch stay readable
 * until the next update. ManipulateComponent is independent of this and holds one bit per
 * manipulation type.
 */
#include "Src/Diorel/Components/TouchComponent.h"

#include <array>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Input/TouchDataProvider.h"

namespace BV::Diorel::Components {

// Without a scene or a scene entity the component is simply not registered.
void TouchComponent::onAwake() {
    if (Scene* scene = getScene())
        if (auto* entity = getSceneEntity())
            entity->registerInScene<TouchComponent>(scene, this);
}

bool TouchComponent::checkInsideScreenRect(float x, float y) const {
    for (const ScreenRect& r : screenRects_)
        if (r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height)
            return true;
    return false;
}

void TouchComponent::updateTouchState(const Input::TouchDataProvider& provider) {
    // Disabling drops everything at once, so touches in progress are not reported as expired.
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
    // Taken before the new input is applied; taken later, both sets would match and no touch would
    // be new or expired.
    previousTouches_ = activeTouches_;

    std::vector<Input::TouchPoints> batches;
    provider.getTouchEventData().copyCurrent(batches);
    // Batches apply in order, so the last state reported for an id decides whether it is active.
    for (const Input::TouchPoints& batch : batches) {
        for (const auto& [id, touch] : batch) {
            if (touch.state == Input::TouchState::ENDED || touch.state == Input::TouchState::CANCELLED) {
                // Only a touch already known is marked; the mark stays readable while the touch
                // counts as expired.
                if (touch.state == Input::TouchState::CANCELLED)
                    if (auto found = touches_.find(id); found != touches_.end())
                        found->second.cancelled = true;
                // Only the active set loses the id. The entry in touches_ remains, so an expired
                // touch still has a position.
                activeTouches_.erase(id);
            } else if (!checkInsideScreenRect(touch.position.x, touch.position.y)) {
                // A touch that wanders out leaves the component although it is still down.
                activeTouches_.erase(id);
            } else {
                activeTouches_.insert(id);
                // Overwrites position and mark together, so a touch seen inside again is no longer
                // cancelled.
                touches_[id] = {touch.position, false};
            }
        }
    }
    std::vector<Input::GestureRecord> taps;
    provider.getTapGestureEventData().copyCurrent(taps);
    // Taps last for one update only, unlike touches.
    tapPositions_.clear();
    for (const Input::GestureRecord& tap : taps)
        if (checkInsideScreenRect(tap.position.x, tap.position.y))
            tapPositions_.push_back(tap.position);
}

// Appends to the list without clearing it, as the two getters below do; the order is that of an
// unordered set.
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

// Shared lookup of the position and cancellation getters. It knows active touches and those that
// expired in the latest update.
const TouchComponent::TouchInfo& TouchComponent::info(uint32_t id) const {
    auto found = touches_.find(id);
    if (found == touches_.end())
        throw Exception("Could not find touchId");
    return found->second;
}

glm::vec2 TouchComponent::getTouchPosition(uint32_t id) const { return info(id).position; }

bool TouchComponent::isTouchCancelled(uint32_t id) const { return info(id).cancelled; }

glm::vec2 TouchComponent::getTapPosition(int32_t index) const {
    if (index < 0 || index >= getTapCount())
        throw Exception("Tap Position index out of range");
    return tapPositions_[static_cast<std::size_t>(index)];
}

namespace {
// The position in this list is the type number, so both conversions depend on its order.
const std::array<const char*, ManipulateComponent::TYPE_COUNT> MANIPULATE_NAMES{
    "scale", "swivel", "translatesurface", "translatesphericalwithdepthadjust", "translatevertical", "pan"};
}

int32_t ManipulateComponent::stringToType(const std::string& name) {
    for (int32_t i = 0; i < TYPE_COUNT; ++i)
        if (name == MANIPULATE_NAMES[static_cast<std::size_t>(i)])
            return i;
    return -1;
}

// An unknown number gives an empty string here, whereas the bit accessors below throw.
std::string ManipulateComponent::typeToString(int32_t type) {
    if (type < 0 || type >= TYPE_COUNT)
        return {};
    return MANIPULATE_NAMES[static_cast<std::size_t>(type)];
}

bool ManipulateComponent::isTypeActive(int32_t type) const {
    // The unsigned comparison also catches negatives: -1 becomes 4294967295. The check must
    // precede the shift, which is undefined for such counts.
    if (static_cast<uint32_t>(type) >= static_cast<uint32_t>(TYPE_COUNT))
        throw Exception("ManipulateType error: unknown type");
    return (activeMask_ >> type) & 1u;
}

void ManipulateComponent::setTypeActive(int32_t type, bool active) {
    if (static_cast<uint32_t>(type) >= static_cast<uint32_t>(TYPE_COUNT))
        throw Exception("ManipulateType error: unknown type");
    // With types 0 and 2 active the mask is 5; clearing type 0 leaves 4.
    if (active)
        activeMask_ |= 1u << type;
    else
        activeMask_ &= ~(1u << type);
}

}  // namespace BV::Diorel::Components
