// Events that follow the host rather than a script's timing: the camera in use, the
// host's external messages, and the enabling of their script component.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/SceneEvents/NonTrackingEvents/FrameEvents.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Infrastructure/ExternalEventSystem.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/tests/ScriptLensFixture.h"

using namespace BV::Diorel;
using Testing::ScriptLens;

namespace {
// Stands in for the host's tracking data with nothing but a camera type. It reports no faces, so
// there is no expression to ask for.
class CameraFrame final : public Infrastructure::ITrackingFrame {
public:
    explicit CameraFrame(int32_t type) : type_(type) {}
    int32_t getCameraType() const override { return type_; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }

private:
    int32_t type_;
};

// Returns what was logged since the last call. Setting the length to 0 empties the array in place,
// so the callbacks go on pushing into the same log. The lens's script must have created the global
// log first.
std::string take(ScriptLens& lens) {
    std::string text = lens.eval("log.join(',')");
    lens.eval("log.length = 0");
    return text;
}
}  // namespace

TEST(FrameEvents, CameraEventsFireWhenTheirCameraComesIntoUse) {
    ScriptLens lens;
    lens.component(
        "log = [];"
        "script.createEvent('CameraFrontEvent').bind(function(){ log.push('front'); });"
        "script.createEvent('CameraBackEvent').bind(function(){ log.push('back'); });");
    lens.turnOn();
    auto* tracking = lens.scene->getSystem<Infrastructure::TrackingSystem>();
    // Runs one frame with the given camera, or without a tracking update when there is none. The
    // tracking system is handed a pointer to a local, so releaseTrackingData has to come before
    // the lambda returns.
    auto frameWith = [&](std::optional<int32_t> camera) {
        std::optional<CameraFrame> frame;
        if (camera)
            frame.emplace(*camera);
        if (frame)
            tracking->update(&*frame);
        lens.frame();
        tracking->releaseTrackingData();
        return take(lens);
    };
    EXPECT_EQ(frameWith(std::nullopt), "") << "no tracking data yet";
    // Type 1 is reported as the back camera and type 0 as the front one.
    EXPECT_EQ(frameWith(1), "back");
    EXPECT_EQ(frameWith(1), "") << "no change, no event";
    EXPECT_EQ(frameWith(0), "front");
    // The camera stays at 0 across the restart, so the second "front" can only come from turning
    // the scene off and on.
    lens.scene->turnOff();
    lens.turnOn();
    EXPECT_EQ(frameWith(0), "front") << "after a turn-on the camera in use is reported again";
}

TEST(FrameEvents, ExternalMessagesReachEveryExternalEventOnceWithTheLast) {
    ScriptLens lens(25);
    lens.component(
        "log = [];"
        "['a', 'b'].forEach(function(name){ script.createEvent('ExternalEvent').bind(function(e){"
        " log.push(name + ':' + e.getType() + '=' + e.getData()); }); });");
    lens.turnOn();
    auto* messages = lens.scene->getSystem<Infrastructure::ExternalEventSystem>();
    ASSERT_NE(messages, nullptr);
    // Both messages arrive before the next frame, which delivers the second alone, once to each of
    // the two events. The frame after it logs nothing, so the message has been used up.
    messages->triggerEvents("first", "1");
    messages->triggerEvents("second", "2");
    lens.frame();
    EXPECT_EQ(take(lens), "a:second=2,b:second=2");
    lens.frame();
    EXPECT_EQ(take(lens), "");
}

TEST(FrameEvents, ComponentEventsFireAtEachEnableAndDisable) {
    ScriptLens lens(25);
    auto component = lens.component(
        "log = [];"
        "script.createEvent('ComponentEnabledEvent').bind(function(e){"
        " log.push('enabled ' + e.getDeltaTime().toFixed(2)); });"
        "script.createEvent('ComponentDisabledEvent').bind(function(){ log.push('disabled'); });");
    lens.turnOn();
    lens.frame(0.25);
    // Drops whatever turning the lens on has logged, so that the text below holds only the three
    // changes.
    take(lens);
    // No frame runs between these calls, so the events fire inside setEnabled itself. The enabled
    // event reports 0.25, the time step of the last frame.
    component->setEnabled(false);
    component->setEnabled(true);
    component->setEnabled(false);
    EXPECT_EQ(take(lens), "disabled,enabled 0.25,disabled");
}

TEST(FrameEvents, ComponentEventsCopyWithTheirKindPriorityAndTheContextsScene) {
    ScriptLens lens;
    ScriptLens other;
    // The context belongs to the other scene, which lets the test tell whether a copy takes its
    // scene from there or from its source.
    Serialization::ReferenceSerializationContext context(other.scene.get(), false);
    const BV::uid id;
    const std::unique_ptr<Events::SceneEvent> sources[] = {
        std::make_unique<Events::ComponentEnabledEvent>(lens.scene.get(), id),
        std::make_unique<Events::ComponentDisabledEvent>(lens.scene.get(), id)};
    for (const auto& source : sources) {
        SCOPED_TRACE(source->getTypeName());
        source->setPriority(7);  // not the default, which a copy would have anyway
        // copy returns a plain pointer that the caller owns, hence the unique_ptr around it.
        const std::unique_ptr<Events::SceneEvent> copy(source->copy(nullptr, &context));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getTypeName(), source->getTypeName());
        EXPECT_EQ(copy->getSpecialTypeMask(), source->getSpecialTypeMask());
        EXPECT_EQ(copy->getPriority(), 7);
        EXPECT_EQ(copy->getScene(), other.scene.get());
        // The copy is an event of its own: kind and priority carry over, the uid does not.
        EXPECT_NE(copy->getUid(), source->getUid());
        EXPECT_FALSE(copy->getCallback());
    }
}
