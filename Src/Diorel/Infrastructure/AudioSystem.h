#pragma once
// The scene's access to sound the host plays: tracks opened, played and
// controlled by handle through the host's audio delegate (neutral answers
// without one), the scene's one audio listener, and the older file-name
// interface (AudioSystemDeprecated). Both reach the host through the lens
// context they were made with, which outlives them. Used on the scene's thread.

#include <cstdint>
#include <memory>

#include "Src/Common/AudioDelegate.h"
#include "Src/Diorel/Core/Object.h"

namespace BV::Diorel {
class LensContext;
}
namespace BV::Diorel::Primitives {
class AudioTrack;
}
namespace BV::Diorel::Components {
class AudioListenerComponent;
}

namespace BV::Diorel::Infrastructure {

class AudioSystem final : public Object {
public:
    using Handle = DiorelAudioDelegate::Handle;
    static constexpr Handle NO_TRACK = -1;

    explicit AudioSystem(LensContext* lensContext) : lensContext_(lensContext) {}

    // -1 without a delegate; a delegate's -1 throws
    // "[AudioSystem] Current platform not support this format".
    Handle open(const std::shared_ptr<const Primitives::AudioTrack>& track, DiorelAudioDelegate::Completion onFinished);
    void close(Handle handle);
    // loops > 0 asks the host for loops − 1 repeats (0 and -1 pass as they are).
    bool play(Handle handle, int loops);
    bool stop(Handle handle);
    bool pause(Handle handle);
    bool resume(Handle handle);
    bool isPlaying(Handle handle) const;
    float getDuration(Handle handle) const;
    float getPosition(Handle handle) const;
    bool setPosition(Handle handle, float seconds);
    float getVolume(Handle handle) const;
    void setVolume(Handle handle, float volume);
    float getPan(Handle handle) const;
    void setPan(Handle handle, float pan);
    std::shared_ptr<DiorelAudioDelegate> getAndCheckAudioDelegate() const;

    // A second listener throws "[AudioSystem] Can not register multiple AudioListener components \n".
    void registerAudioListenerComponent(Components::AudioListenerComponent* listener);
    // Forgets `listener` when it is the registered one; another listener changes nothing.
    void removeAudioListenerComponent(Components::AudioListenerComponent* listener);
    Components::AudioListenerComponent* getAudioListenerComponent() const { return listener_; }

    // The host's repeat count for a loop count, saturated to 16 bits.
    static std::int16_t repeatCount(int loops);

private:
    LensContext* lensContext_;
    Components::AudioListenerComponent* listener_ = nullptr;
};

class AudioSystemDeprecated final : public Object {
public:
    explicit AudioSystemDeprecated(LensContext* lensContext) : lensContext_(lensContext) {}

    // loops -1 asks for 2147483647 repeats, loops > 0 for loops − 1.
    void play(const Primitives::AudioTrack* track, int loops);
    void stop(const Primitives::AudioTrack* track, bool flag);
    bool isPlaying(const Primitives::AudioTrack* track) const;
    void setVolume(const Primitives::AudioTrack* track, float volume);
    std::shared_ptr<FilterWithAudioDelegate> getDelegate() const;

    static int repeatCount(int loops);

private:
    LensContext* lensContext_;
};

}  // namespace BV::Diorel::Infrastructure
