// The script class "AudioComponent": transport, volume and fades for every
// lens, pan and the spatial settings for internal ones.

#include "Src/Diorel/Components/Audio/AudioComponent.h"
#include "Src/Diorel/Components/Audio/internal/AudioComponentBindings.h"
#include "Src/Diorel/Core/Events/QueuedScriptCallback.h"
#include "Src/Diorel/Primitives/AudioTrackAsset.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"

namespace BV::Diorel::Components {

// Members must be added between beginClass and endClass. The shared helper adds those that are not
// specific to this class's fades and finish callback.
void AudioComponent::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = AudioComponent;
    binder.beginClass<AudioComponent, Component>("AudioComponent", PUBLIC);
    // The script function is wrapped for its own scene's queue before it is stored, so onFinish_
    // stays a plain C++ callback.
    binder.addExternalMethod(
        "setOnFinish",
        [](Self& self, std::shared_ptr<Scripting::ScriptCallback> callback) {
            self.setOnFinish(Events::queuedScriptCallback<std::shared_ptr<AudioComponent>>(callback, callback->scene));
        },
        PUBLIC);
    // Script writes go through the checked setters: a refused value logs a warning and leaves the
    // old time.
    binder.addProperty("fadeInTime", &Self::getFadeInTime, &Self::setFadeInTime, PUBLIC);
    binder.addProperty("fadeOutTime", &Self::getFadeOutTime, &Self::setFadeOutTime, PUBLIC);
    bindAudioComponentMembers<Self>(binder, PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
