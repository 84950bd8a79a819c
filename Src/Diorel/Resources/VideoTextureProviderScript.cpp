// The script class "VideoTextureProvider" and the "VideoStatus" object.

#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Resources/VideoTextureProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"

namespace BV::Diorel::Resources {

void VideoTextureProvider::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = VideoTextureProvider;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    // The second template argument names TextureProvider as the base, matching the C++
    // inheritance, so keep the two in step.
    binder.beginClass<Self, TextureProvider>("VideoTextureProvider", PUBLIC);
    binder.addProperty(
        "volume", [](Self& self) { return self.getVolume(); }, [](Self& self, float v) { self.setVolume(v); }, PUBLIC);
    binder.addExternalMethod(
        "setOnReady",
        [](Self& self, Function f) {
            // holdScriptFunction wraps the script's function before fromScript makes the
            // provider's callback type of it. The setter overwrites its one slot, so a second
            // setOnReady replaces the first function.
            self.setOnReady(Callback::element_type::fromScript(Events::holdScriptFunction(f)));
        },
        PUBLIC);
    binder.addExternalMethod(
        "setOnFinish",
        [](Self& self, Function f) {
            self.setOnPlaybackFinishedCallback(Callback::element_type::fromScript(Events::holdScriptFunction(f)));
        },
        PUBLIC);
    binder.addExternalMethod(
        "getCurrentPlayCount", [](Self& self) { return self.getCurrentPlayCount(); }, PUBLIC);
    // The one member here registered as INTERNAL; the others are PUBLIC.
    binder.addExternalMethod(
        "isReady", [](Self& self) { return self.isReady(); }, INTERNAL);
    // Scripts pass only a count, so playback asked for here begins at 0 seconds; playInternal's
    // start offset is not offered to them.
    binder.addExternalMethod(
        "play", [](Self& self, int32_t count) { self.play(count); }, PUBLIC);
    binder.addExternalMethod(
        "pause", [](Self& self) { self.pause(); }, PUBLIC);
    binder.addExternalMethod(
        "resume", [](Self& self) { self.resume(); }, PUBLIC);
    binder.addExternalMethod(
        "stop", [](Self& self) { self.stop(); }, PUBLIC);
    // Handed over as a plain number, to be compared with the values of VideoStatus below.
    binder.addExternalMethod(
        "getStatus", [](Self& self) { return static_cast<int32_t>(self.getStatus()); }, PUBLIC);
    binder.endClass();
    binder.beginScope("VideoStatus", PUBLIC);
    // These literals repeat VideoTextureProviderStatus by hand. Renumbering the enumeration
    // without them would make script comparisons with getStatus() wrong.
    binder.addEnumValue("Stopped", 0, PUBLIC);
    binder.addEnumValue("Preparing", 1, PUBLIC);
    binder.addEnumValue("Playing", 2, PUBLIC);
    binder.addEnumValue("Paused", 3, PUBLIC);
    binder.endScope();
}

}  // namespace BV::Diorel::Resources
