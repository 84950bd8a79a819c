// The script enum "HRTFMode" and the class "StreamPlayerComponent", both for
// internal lenses only.

#include "Src/Diorel/Components/Audio/StreamPlayerComponent.h"
#include "Src/Diorel/Components/Audio/internal/AudioComponentBindings.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Components {

// Registers everything as INTERNAL. The accessors call the public methods, so their exceptions
// apply to scripts as well: reading an effect property before a track is set throws.
void StreamPlayerComponent::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = StreamPlayerComponent;
    using Asset = std::shared_ptr<Primitives::AudioTrackAsset>;
    // The enum has a scope of its own, closed before the class is opened, and takes its numbers
    // from the C++ enum so that hrtfEffectMode and the constants agree.
    binder.beginScope("HRTFMode", INTERNAL);
    binder.addEnumValue("Regular", static_cast<std::int32_t>(HRTFMode::Regular), INTERNAL);
    binder.addEnumValue("DeviceCalibrated", static_cast<std::int32_t>(HRTFMode::DeviceCalibrated), INTERNAL);
    binder.endScope();

    binder.beginClass<StreamPlayerComponent, Component>("StreamPlayerComponent", INTERNAL);
    binder.addExternalMethod(
        "setFeatureFlags", [](Self& self, int flags) { self.setFeatureFlags(flags); }, INTERNAL);
    // Callable from scripts but without effect, since the method it forwards to ignores its
    // argument.
    binder.addExternalMethod(
        "setDecoderFlags", [](Self& self, int flags) { self.setDecoderFlags(flags); }, INTERNAL);
    binder.addExternalMethod(
        "channelVolume", [](Self& self, int channel, float volume) { self.setChannelVolume(channel, volume); },
        INTERNAL);
    // Assigning null throws, so a script cannot use this property to remove the track.
    binder.addProperty(
        "track", [](Self& self) { return self.getAudioTrack(); },
        [](Self& self, Asset asset) { self.setAudioTrack(asset); }, INTERNAL);
    binder.addProperty(
        "dopplerEffectActive", [](Self& self) { return self.getDopplerEffectActive(); },
        [](Self& self, bool v) { self.setDopplerEffectActive(v); }, INTERNAL);
    binder.addProperty(
        "dopplerEffectFactor", [](Self& self) { return self.getDopplerEffectFactor(); },
        [](Self& self, float v) { self.setDopplerEffectFactor(v); }, INTERNAL);
    binder.addProperty(
        "hrtfEffectActive", [](Self& self) { return self.getHRTFEffectActive(); },
        [](Self& self, bool v) { self.setHRTFEffectActive(v); }, INTERNAL);
    binder.addProperty(
        "hrtfEffectMode", [](Self& self) { return self.getHRTFEffectMode(); },
        [](Self& self, HRTFMode v) { self.setHRTFEffectMode(v); }, INTERNAL);
    // The script name differs from the C++ one: this property switches the source's decorrelation
    // effect.
    binder.addProperty(
        "externalizationActive", [](Self& self) { return self.getDecorrelationEffectActive(); },
        [](Self& self, bool v) { self.setDecorrelationEffectActive(v); }, INTERNAL);
    // The members shared with other audio components come from this template, instantiated for
    // Self. It has to run before endClass, while the class is still open in the binder.
    bindAudioComponentMembers<Self>(binder, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
