// The script class "AnimatedTextureFileProvider".

#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Resources/AnimatedTextureFileProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"

namespace BV::Diorel::Resources {

// Each entry is a lambda without captures that forwards to one method on the `self` it is given,
// so this function keeps no state and the provider holds all of it. PUBLIC and INTERNAL give the
// visibility of each entry, and the entries from "clone" down are INTERNAL.
void AnimatedTextureFileProvider::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = AnimatedTextureFileProvider;
    binder.beginClass<Self, TextureProvider>("AnimatedTextureFileProvider", PUBLIC);
    binder.addExternalMethod(
        "isPlaying", [](Self& self) { return self.isPlaying(); }, PUBLIC);
    binder.addExternalMethod(
        "isPaused", [](Self& self) { return self.isPaused(); }, PUBLIC);
    binder.addExternalMethod(
        "isFinished", [](Self& self) { return self.isFinished(); }, PUBLIC);
    // Writes go through setReversed rather than to isReversed_, unlike read(), which sets the
    // field and player_ by hand. Ping-pong and autoplay follow the same pattern.
    binder.addProperty(
        "isReversed", [](Self& self) { return self.isReversed(); }, [](Self& self, bool v) { self.setReversed(v); },
        PUBLIC);
    binder.addProperty(
        "isPingPong", [](Self& self) { return self.isPingPong(); }, [](Self& self, bool v) { self.setPingPong(v); },
        PUBLIC);
    binder.addProperty(
        "isAutoplay", [](Self& self) { return self.isAutoplay(); }, [](Self& self, bool v) { self.setAutoplay(v); },
        PUBLIC);
    // The setter takes its own shared_ptr and moves it on, so the provider ends up sharing the
    // track with the script that passed it.
    binder.addProperty(
        "track", [](Self& self) { return self.getAnimationTrack(); },
        [](Self& self, std::shared_ptr<Track> track) { self.setAnimationTrack(std::move(track)); }, PUBLIC);
    binder.addExternalMethod(
        "play", [](Self& self, int32_t cycles, float offset) { self.play(cycles, offset); }, PUBLIC);
    binder.addExternalMethod(
        "stop", [](Self& self) { self.stop(); }, PUBLIC);
    binder.addExternalMethod(
        "pause", [](Self& self) { self.pause(); }, PUBLIC);
    binder.addExternalMethod(
        "resume", [](Self& self) { self.resume(); }, PUBLIC);
    binder.addExternalMethod(
        "playFromFrame", [](Self& self, int32_t frame, int32_t cycles) { self.playFromFrame(frame, cycles); }, PUBLIC);
    binder.addExternalMethod(
        "pauseAtFrame", [](Self& self, int32_t frame) { self.pauseAtFrame(frame); }, PUBLIC);
    binder.addExternalMethod(
        "getFramesCount", [](Self& self) { return self.getFramesCount(); }, PUBLIC);
    binder.addExternalMethod(
        "getCurrentPlayingFrame", [](Self& self) { return self.getCurrentPlayingFrame(); }, PUBLIC);
    // The public method returns getDurationDeprecated(), while the internal "duration" property
    // below uses getDuration(). They are two different calls, so neither binding should be
    // redirected to the other.
    binder.addExternalMethod(
        "getDuration", [](Self& self) { return self.getDurationDeprecated(); }, PUBLIC);
    // The raw script function is first wrapped by holdScriptFunction, then turned by fromScript
    // into the typed callback that setOnFinish takes. element_type is needed because
    // FinishCallback is a pointer type and fromScript belongs to the class it points to.
    binder.addExternalMethod(
        "setOnFinish",
        [](Self& self, std::shared_ptr<Scripting::ScriptCallback> function) {
            self.setOnFinish(Self::FinishCallback::element_type::fromScript(Events::holdScriptFunction(function)));
        },
        PUBLIC);
    binder.addExternalMethod(
        "clone", [](Self& self) { return self.clone(); }, INTERNAL);
    // The value is the name of a frame group, such as "default" for a texture described by a grid
    // file.
    binder.addProperty(
        "animationGroup", [](Self& self) { return self.getCurrentSequenceName(); },
        [](Self& self, std::string name) { self.setCurrentSequenceName(name); }, INTERNAL);
    binder.addProperty(
        "duration", [](Self& self) { return self.getDuration(); },
        [](Self& self, float seconds) { self.setDuration(seconds); }, INTERNAL);
    binder.addExternalMethod(
        "getAllAnimationGroups", [](Self& self) { return self.getAllAnimationGroups(); }, INTERNAL);
    binder.addExternalMethod(
        "getAnimationGroupFilenames",
        [](Self& self, std::string name) { return self.getAnimationGroupFilenames(name); }, INTERNAL);
    binder.addExternalMethod(
        "useFrameByName", [](Self& self, std::string name) { self.useFrameByName(name); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
