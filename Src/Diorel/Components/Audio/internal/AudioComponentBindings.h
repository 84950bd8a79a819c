/*
 * Registers one set of script members for whichever component type is given as Self, so two
 * components behind the same interface keep the same names and visibilities. Each member is a
 * lambda without captures that receives the component by reference and forwards to one of its
 * methods, so no state is kept here between calls. The function opens no class of its own: the
 * caller has to have begun one on the binder for Self, and ends it afterwards.
 */
#pragma once
// The script members of the sound-component interface, bound alike for both
// sound components: transport and levels at `level` (pan and the spatial
// settings at the internal level). Include only where members are bound.

#include <memory>

#include "Src/Diorel/Components/Audio/IAudioComponent.h"
#include "Src/Diorel/Primitives/AudioTrackAsset.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Components {

// Self is resolved at compile time: a component that lacks one of the getters or setters called
// below fails to build where this template is instantiated, not when a script runs. A new member
// added here therefore has to exist on every Self in use.
template <typename Self>
void bindAudioComponentMembers(Scripting::Binder& binder, Scripting::Binder::Visibility level) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Asset = std::shared_ptr<Primitives::AudioTrackAsset>;
    // The loop count goes on as given, with no range check here. play and stop return nothing to
    // the script, while pause and resume hand back the component's own result.
    binder.addExternalMethod(
        "play", [](Self& self, int loops) { self.play(loops); }, level);
    binder.addExternalMethod(
        "stop", [](Self& self, bool fade) { self.stop(fade); }, level);
    binder.addExternalMethod(
        "pause", [](Self& self) { return self.pause(); }, level);
    binder.addExternalMethod(
        "resume", [](Self& self) { return self.resume(); }, level);
    binder.addExternalMethod(
        "isPlaying", [](Self& self) { return self.isPlaying(); }, level);
    binder.addExternalMethod(
        "isPaused", [](Self& self) { return self.isPaused(); }, level);
    // The lambdas deduce a plain value as their return type, so even a getter that returns a
    // reference gives the script a copy. Here that copy is a shared pointer, which keeps the track
    // alive while the script holds it.
    binder.addProperty(
        "audioTrack", [](Self& self) { return self.getAudioTrack(); },
        [](Self& self, Asset asset) { self.setAudioTrack(asset); }, level);
    binder.addProperty(
        "volume", [](Self& self) { return self.getVolume(); }, [](Self& self, float v) { self.setVolume(v); }, level);
    // Fixed at INTERNAL: passing a wider level exposes volume but not pan.
    binder.addProperty(
        "pan", [](Self& self) { return self.getPan(); }, [](Self& self, float v) { self.setPan(v); }, INTERNAL);
    // This call takes the getter before the name, the reverse of addProperty.
    binder.addReadOnlyProperty([](Self& self) { return self.getDuration(); }, "duration", level);
    binder.addProperty(
        "position", [](Self& self) { return self.getPosition(); }, [](Self& self, float v) { self.setPosition(v); },
        level);
    binder.addProperty(
        "spatialAudioActive", [](Self& self) { return self.getSpatialAudioActive(); },
        [](Self& self, bool v) { self.setSpatialAudioActive(v); }, INTERNAL);
    binder.addProperty(
        "distanceEffectActive", [](Self& self) { return self.getDistanceEffectActive(); },
        [](Self& self, bool v) { self.setDistanceEffectActive(v); }, INTERNAL);
    // The enum type comes from the interface rather than from Self, so a script value fits either
    // component.
    binder.addProperty(
        "distanceEffectType", [](Self& self) { return self.getDistanceEffectType(); },
        [](Self& self, IAudioComponent::CurveType v) { self.setDistanceEffectType(v); }, INTERNAL);
    binder.addProperty(
        "distanceEffectMaxDistance", [](Self& self) { return self.getDistanceEffectMaxDistance(); },
        [](Self& self, float v) { self.setDistanceEffectMaxDistance(v); }, INTERNAL);
    binder.addProperty(
        "distanceEffectMinDistance", [](Self& self) { return self.getDistanceEffectMinDistance(); },
        [](Self& self, float v) { self.setDistanceEffectMinDistance(v); }, INTERNAL);
    binder.addProperty(
        "distanceEffectMaxAttenuation", [](Self& self) { return self.getDistanceEffectMaxAttenuation(); },
        [](Self& self, float v) { self.setDistanceEffectMaxAttenuation(v); }, INTERNAL);
    binder.addProperty(
        "panEffectActive", [](Self& self) { return self.getPanEffectActive(); },
        [](Self& self, bool v) { self.setPanEffectActive(v); }, INTERNAL);
    binder.addProperty(
        "panEffectType", [](Self& self) { return self.getPanEffectType(); },
        [](Self& self, IAudioComponent::PanType v) { self.setPanEffectType(v); }, INTERNAL);
    binder.addProperty(
        "panEffectLevel", [](Self& self) { return self.getPanEffectLevel(); },
        [](Self& self, float v) { self.setPanEffectLevel(v); }, INTERNAL);
    binder.addProperty(
        "directivityEffectActive", [](Self& self) { return self.getDirectivityEffectActive(); },
        [](Self& self, bool v) { self.setDirectivityEffectActive(v); }, INTERNAL);
    binder.addProperty(
        "directivityEffectShapeFactor", [](Self& self) { return self.getDirectivityEffectShapeFactor(); },
        [](Self& self, float v) { self.setDirectivityEffectShapeFactor(v); }, INTERNAL);
    binder.addProperty(
        "directivityEffectShapeDecay", [](Self& self) { return self.getDirectivityEffectShapeDecay(); },
        [](Self& self, float v) { self.setDirectivityEffectShapeDecay(v); }, INTERNAL);
}

}  // namespace BV::Diorel::Components
