/*
 * Turns each frame's touch and tap records into script callbacks. Every update empties the event's
 * list of records, then picks its source: the touch component if lookUpComponent() gives one,
 * otherwise the input of the whole screen. A record is appended to the list just before its
 * callback, and the getters answer from the end of that list, so inside a callback they describe
 * the record being reported. Move events add a step, grouping the points by touch first so that
 * the update limit can choose among them.
 */
#include "Src/Diorel/SceneEvents/TouchEvents.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Interaction/TouchComponent.h"
#include "Src/Diorel/Core/Input/TouchDataProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Events {

namespace {
namespace Keys {
// Reading and writing share these keys, so changing one cuts off the values in scenes already
// saved.
constexpr Serialization::Key TOUCH("Touch");
constexpr Serialization::Key MOVE_LIMIT("movelimit");
}  // namespace Keys

// Name to number, for reading. It has to mirror moveLimitTexts(), or a limit that was written
// would not read back as the same value.
const Serialization::EnumNames& moveLimitNames() {
    static const Serialization::EnumNames NAMES{
        {"No Limit", 0}, {"One Point Per Frame", 1}, {"Two Points Per Frame", 2}};
    return NAMES;
}
const Serialization::EnumValueNames& moveLimitTexts() {
    static const Serialization::EnumValueNames TEXTS{
        {0, "No Limit"}, {1, "One Point Per Frame"}, {2, "Two Points Per Frame"}};
    return TEXTS;
}

// The reference points into the vector and is good only until the next push or clear, so the
// getters copy what they need from it straight away.
template <typename Point>
const Point& lastOf(const std::vector<Point>& points, const char* emptyMessage) {
    // Calling back() on an empty vector is undefined behaviour; the exception gives the script a
    // message instead.
    if (points.empty())
        throw Exception(emptyMessage);
    return points.back();
}
}  // namespace

// ----- the touch component filter

void TouchFilteredEvent::read(Serialization::IDeserializationContext* context) {
    // An object of another type is ignored and leaves the held component as it was.
    context->readGenericReference(Keys::TOUCH, [this](std::shared_ptr<Serialization::SerializableWithUID> object) {
        if (auto component = std::dynamic_pointer_cast<Components::TouchComponent>(object))
            touchComponent_ = std::move(component);
    });
}

void TouchFilteredEvent::write(Serialization::ISerializationContext* context) {
    // lookUpComponent() stores what it finds in this same member, so a component found at run time
    // is written as well, not just one that came from the scene file.
    if (touchComponent_)
        context->writeReferenceGeneric(Keys::TOUCH,
                                       std::shared_ptr<Serialization::SerializableWithUID>(touchComponent_),
                                       "Component.TouchComponent");
}

// The object is asked only while nothing is held, so an event in screen mode repeats the search
// each frame. The shared pointer keeps a found component alive, which keeps the returned raw
// pointer valid while the event holds it.
Components::TouchComponent* TouchFilteredEvent::lookUpComponent() {
    if (!touchComponent_)
        if (auto object = getSceneObject())
            touchComponent_ = std::dynamic_pointer_cast<Components::TouchComponent>(
                object->getComponent(Components::TouchComponent::typeNameString));
    return touchComponent_.get();
}

// Null without a scene; the updates then find no records and fire nothing.
const Input::TouchDataProvider* TouchFilteredEvent::provider() const {
    return getScene() ? servicesOf(getScene())->getTouchDataProvider() : nullptr;
}

void TouchFilteredEvent::copyFilterTo(TouchFilteredEvent& copy,
                                      Serialization::ReferenceSerializationContext* context) const {
    copy.setPriority(getPriority());
    copySceneObjectTo(copy);
    // With a context, the context fills in the copy's reference. Without one, source and copy
    // share the same component.
    if (context)
        context->copyReference(touchComponent_, copy.touchComponent_);
    else
        copy.touchComponent_ = touchComponent_;
}

// ----- start

void TouchStartEvent::doUpdate() {
    // Emptied even when no touch follows, so in a frame without a new touch the getters throw
    // rather than return an old one.
    touchPoints_.clear();
    if (Components::TouchComponent* component = lookUpComponent()) {
        std::vector<uint32_t> ids;
        component->getNewTouches(ids);
        for (uint32_t id : ids) {
            // The push has to come before the callback. With ids 4 and 7, getTouchId() gives 4 in
            // the first callback and 7 in the second; after the update it stays 7 until the next
            // one.
            touchPoints_.push_back({id, component->getTouchPosition(id)});
            invokeCallback();
        }
        // Ends the update even if the component had no new touches, so a filtered event never
        // falls back to the whole screen.
        return;
    }
    // Screen mode: the callbacks run inside the walk, under the queue's read lock.
    if (const auto* input = provider())
        input->getTouchEventData().forEachCurrent([this](const Input::TouchPoints& touches) {
            for (const auto& [id, touch] : touches)
                if (touch.state == Input::TouchState::BEGAN) {
                    touchPoints_.push_back({id, touch.position});
                    invokeCallback();
                }
        });
}

glm::vec2 TouchStartEvent::getTouchPosition() const { return lastOf(touchPoints_, "touches empty").position; }
// Ids are unsigned inside and signed for scripts; one above 2147483647 comes out negative.
int32_t TouchStartEvent::getTouchId() const { return static_cast<int32_t>(lastOf(touchPoints_, "touches empty").id); }

// ----- move

void TouchMoveEvent::setUpdateLimit(MoveLimit limit) {
    // The unsigned cast lets one comparison cover both ends: -1 becomes 4294967295 and is refused
    // just like 3. The old limit stays in place when this throws.
    if (static_cast<uint32_t>(limit) > 2u)
        throw Exception("TouchMoveEvent::setTouchLimit: invalid value");
    updateLimit_ = limit;
}

// Works in two passes, first collecting the frame's points by touch and then firing. The limit
// needs the whole group, since the last point is not known until the walk is over.
void TouchMoveEvent::doUpdate() {
    touchPoints_.clear();
    // Last frame's points must go before new ones are added, or they would fire again. The entries
    // themselves stay until the end of the update, so a continuing touch reuses its vector.
    for (auto& [id, group] : pointsByTouch_)
        group.clear();
    if (Components::TouchComponent* component = lookUpComponent()) {
        std::vector<uint32_t> ids;
        // Active touches are taken without a check for movement, unlike the MOVED test in screen
        // mode. An id listed once gives a group of one point, for which the three limits act
        // alike.
        component->getActiveTouches(ids);
        for (uint32_t id : ids)
            pointsByTouch_[id].push_back({id, component->getTouchPosition(id)});
    } else if (const auto* input = provider()) {
        // Only grouped under the read lock: the records fire after the walk.
        input->getTouchEventData().forEachCurrent([this](const Input::TouchPoints& touches) {
            // The walk may visit several sets of records, and each adds to the groups in the order
            // visited. That order is what makes front() the first point and back() the last one.
            for (const auto& [id, touch] : touches)
                if (touch.state == Input::TouchState::MOVED)
                    pointsByTouch_[id].push_back({id, touch.position});
        });
    }
    auto fire = [this](const TouchPoint& point) {
        touchPoints_.push_back(point);
        invokeCallback();
    };
    // The map is unordered: points of one touch keep their order, but which touch comes first is
    // not defined. With several touches, the one the getters describe after the update is
    // therefore not defined either.
    for (const auto& [id, group] : pointsByTouch_) {
        // A touch from an earlier frame with no point in this one still has its emptied entry
        // here, and front() or back() on it would be undefined.
        if (group.empty())
            continue;
        // For a group A, B, C, no limit fires A, B and C, one point fires C, and two points fire A
        // and C.
        switch (updateLimit_) {
            case MoveLimit::NoLimit:
                for (const TouchPoint& point : group)
                    fire(point);
                break;
            case MoveLimit::OnePointPerFrame: fire(group.back()); break;
            case MoveLimit::TwoPointsPerFrame:
                fire(group.front());
                // With a single point, front and back are the same record, which would otherwise
                // fire twice.
                if (group.size() > 1)
                    fire(group.back());
                break;
            default: break;  // a limit read from a scene file outside the three fires nothing
        }
    }
    // Touches that are gone do not keep their groups.
    std::erase_if(pointsByTouch_, [](const auto& entry) { return entry.second.empty(); });
}

glm::vec2 TouchMoveEvent::getTouchPosition() const { return lastOf(touchPoints_, "touches empty").position; }
int32_t TouchMoveEvent::getTouchId() const { return static_cast<int32_t>(lastOf(touchPoints_, "touches empty").id); }

void TouchMoveEvent::read(Serialization::IDeserializationContext* context) {
    TouchFilteredEvent::read(context);
    // Stored as read: a value outside the three names moves nothing.
    updateLimit_ = static_cast<MoveLimit>(context->readEnum(Keys::MOVE_LIMIT, 0, moveLimitNames()));
}

void TouchMoveEvent::write(Serialization::ISerializationContext* context) {
    TouchFilteredEvent::write(context);
    // Written by name through the reverse table, so the stored text and not the number is what
    // must stay stable.
    context->writeEnum(Keys::MOVE_LIMIT, static_cast<int32_t>(updateLimit_), moveLimitTexts());
}

// ----- end

void TouchEndEvent::doUpdate() {
    touchPoints_.clear();
    if (Components::TouchComponent* component = lookUpComponent()) {
        std::vector<uint32_t> ids;
        component->getExpiredTouches(ids);
        for (uint32_t id : ids) {
            // The cancelled flag is kept in the record, so isCancelled() needs neither the
            // component nor the input later on.
            touchPoints_.push_back({id, component->getTouchPosition(id), component->isTouchCancelled(id)});
            invokeCallback();
        }
        return;
    }
    if (const auto* input = provider())
        input->getTouchEventData().forEachCurrent([this](const Input::TouchPoints& touches) {
            // Ended and cancelled touches both fire here; scripts tell them apart through
            // isCancelled().
            for (const auto& [id, touch] : touches)
                if (touch.state == Input::TouchState::ENDED || touch.state == Input::TouchState::CANCELLED) {
                    touchPoints_.push_back({id, touch.position, touch.state == Input::TouchState::CANCELLED});
                    invokeCallback();
                }
        });
}

const TouchEndPoint& TouchEndEvent::last() const { return lastOf(touchPoints_, "touches empty"); }
glm::vec2 TouchEndEvent::getTouchPosition() const { return last().position; }
int32_t TouchEndEvent::getTouchId() const { return static_cast<int32_t>(last().id); }
bool TouchEndEvent::isCancelled() const { return last().cancelled; }

// ----- tap

void TapEvent::doUpdate() {
    tapPositions_.clear();
    if (Components::TouchComponent* component = lookUpComponent()) {
        // The count is asked again after each callback, so the loop follows the component if a
        // callback changes it.
        for (int32_t i = 0; i < component->getTapCount(); ++i) {
            tapPositions_.push_back(component->getTapPosition(i));
            invokeCallback();
        }
        return;
    }
    // Taps come from their own gesture data, not the touch records, and every record in it counts
    // as a tap with no state to test.
    if (const auto* input = provider())
        input->getTapGestureEventData().forEachCurrent([this](const Input::GestureRecord& tap) {
            tapPositions_.push_back(tap.position);
            invokeCallback();
        });
}

glm::vec2 TapEvent::getTapPosition() const { return lastOf(tapPositions_, "taps list empty"); }

// ----- copies

#define QUOR_COPY_TOUCH_EVENT(Class, ...)                                                                \
    SceneEvent* Class::copy(SceneObject*, Serialization::ReferenceSerializationContext* context) const { \
        auto* copy = new Class(copyScene(context), BV::uid());                                           \
        copyFilterTo(*copy, context);                                                                    \
        __VA_ARGS__;                                                                                     \
        return copy;                                                                                     \
    }

// The records are not copied, so the getters of a copy throw until it has fired itself. The move
// limit is assigned directly rather than through setUpdateLimit(), which would throw for an
// out-of-range value read from a scene.
QUOR_COPY_TOUCH_EVENT(TouchStartEvent)
QUOR_COPY_TOUCH_EVENT(TouchMoveEvent, copy->updateLimit_ = updateLimit_)
QUOR_COPY_TOUCH_EVENT(TouchEndEvent)
QUOR_COPY_TOUCH_EVENT(TapEvent)
#undef QUOR_COPY_TOUCH_EVENT

void bindTouchEvents(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<TouchStartEvent, SceneObjectEvent>("TouchStartEvent", PUBLIC);
    binder.addExternalMethod(
        "getTouchPosition", [](TouchStartEvent& e) { return e.getTouchPosition(); }, PUBLIC);
    binder.addExternalMethod(
        "getTouchId", [](TouchStartEvent& e) { return e.getTouchId(); }, PUBLIC);
    binder.endClass();

    binder.beginClass<TouchMoveEvent, SceneObjectEvent>("TouchMoveEvent", PUBLIC);
    binder.addExternalMethod(
        "getTouchPosition", [](TouchMoveEvent& e) { return e.getTouchPosition(); }, PUBLIC);
    binder.addExternalMethod(
        "getTouchId", [](TouchMoveEvent& e) { return e.getTouchId(); }, PUBLIC);
    // Scripts see the limit as a plain integer. Assigning anything outside 0 to 2 ends in the
    // exception from setUpdateLimit().
    binder.addProperty(
        "updateLimit", [](TouchMoveEvent& e) { return static_cast<int32_t>(e.getUpdateLimit()); },
        [](TouchMoveEvent& e, int32_t limit) { e.setUpdateLimit(static_cast<TouchMoveEvent::MoveLimit>(limit)); },
        INTERNAL);
    binder.endClass();
    // Adds the named limits in a scope inside the class's name, TouchMoveEvent then UpdateLimit.
    // The numbers are written out by hand and must match the MoveLimit enum, as the setter casts
    // them straight to it.
    binder.beginScope("TouchMoveEvent", PUBLIC);
    binder.beginScope("UpdateLimit", INTERNAL);
    binder.addEnumValue("NoLimit", 0, INTERNAL);
    binder.addEnumValue("OnePointPerFrame", 1, INTERNAL);
    binder.addEnumValue("TwoPointsPerFrame", 2, INTERNAL);
    binder.endScope();
    binder.endScope();

    binder.beginClass<TouchEndEvent, SceneObjectEvent>("TouchEndEvent", PUBLIC);
    binder.addExternalMethod(
        "getTouchPosition", [](TouchEndEvent& e) { return e.getTouchPosition(); }, PUBLIC);
    binder.addExternalMethod(
        "getTouchId", [](TouchEndEvent& e) { return e.getTouchId(); }, PUBLIC);
    // Bound as INTERNAL, while the other getters of this class are PUBLIC.
    binder.addExternalMethod(
        "isCancelled", [](TouchEndEvent& e) { return e.isCancelled(); }, INTERNAL);
    binder.endClass();

    // Tap records hold positions only, so there is no touch id to offer here.
    binder.beginClass<TapEvent, SceneObjectEvent>("TapEvent", PUBLIC);
    binder.addExternalMethod(
        "getTapPosition", [](TapEvent& e) { return e.getTapPosition(); }, PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Events
