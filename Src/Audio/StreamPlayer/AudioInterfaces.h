#pragma once
// The player, data and output interfaces of the stream player and its
// decoder, and the host's speaker output with its factory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Src/Common/Base/Callable.h"

namespace BV {

class ResourceAccessor;
using SharedResourceAccessor = std::shared_ptr<ResourceAccessor>;

namespace Threading {
class ThreadPool;
}

class IAudioPlayer {
public:
    virtual ~IAudioPlayer() = default;
    virtual void play(int loops) = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void resume() = 0;
};

class ISeekableAudioPlayer : public IAudioPlayer {
public:
    virtual void setPosition(float seconds) = 0;
    virtual float getPosition() const = 0;
};

namespace Audio {

inline constexpr std::size_t CHUNK_SAMPLES = 4096;

// 4096 signed 16-bit mono samples, shared by every consumer and never changed.
using AudioChunkPtr = std::shared_ptr<std::int16_t[]>;

class IAudioDataConsumer {
public:
    virtual ~IAudioDataConsumer() = default;
    virtual void processAudio(AudioChunkPtr chunk) = 0;
};

class IAudioDataProvider {
public:
    virtual ~IAudioDataProvider() = default;
    // The consumer must outlive every delivery.
    virtual void addAudioDataConsumer(IAudioDataConsumer* consumer) = 0;
};

class IAudioDataDecoder : public ISeekableAudioPlayer, public IAudioDataProvider {
public:
    virtual void open(const std::string& path, SharedResourceAccessor accessor) = 0;
    virtual bool isPlaying() const = 0;
    virtual void setLoop(bool loop) = 0;
    virtual void setSampleRate(int rate) = 0;
    virtual void setChannelVolume(int channel, float volume) = 0;
    virtual float getDuration() const = 0;
    virtual void setFeatureFlags(int flags) = 0;
};

// Rewrites n mono samples (room for 2n) as n interleaved stereo frames.
using ProcessCallback = Common::Callable<void(std::int16_t* samples, std::size_t count, std::size_t size)>;

class IAudioOutput : public IAudioDataConsumer {
public:
    virtual void reset() = 0;
    virtual void setProcessCallback(ProcessCallback) {}
};

// The host's speaker output, driven from the player's pool (except
// setProcessCallback).
class ISpeakerAudioOutput : public IAudioOutput, public IAudioPlayer {
public:
    virtual void setVolume(float volume) = 0;
    virtual float getVolume() = 0;
    // Four slots the player never calls; a host may give them a meaning.
    virtual void hostOperation1() {}
    virtual void hostOperation2() {}
    virtual void hostOperation3() {}
    virtual void hostOperation4() {}
    virtual void setSampleRate(int rate) = 0;
    virtual void setFeatureFlags(int flags) = 0;
};

class ISpeakerOutputFactory {
public:
    virtual ~ISpeakerOutputFactory() = default;
    virtual std::shared_ptr<ISpeakerAudioOutput> createSpeakerOutput(std::shared_ptr<Threading::ThreadPool> pool) = 0;
};

}  // namespace Audio
}  // namespace BV
