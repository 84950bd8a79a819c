#pragma once
// Plays one sound file of a lens: a decoder feeds the host's speaker output
// and, while a recording runs, a chain output that the effect chain reads.
// All work on the decoder and the outputs runs on the player's own serial
// pool; the player state changes on the caller's thread at the call.
//
// Without a speaker output factory construction throws
// BV::NotImplementedException.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "Src/Audio/StreamPlayer/AudioInterfaces.h"
#include "Src/Audio/StreamPlayer/ChainOutput.h"

namespace BV::Audio {

namespace PlayerState {
inline constexpr std::uint8_t NEW = 0;
inline constexpr std::uint8_t OPENED = 1;
inline constexpr std::uint8_t PLAYING = 2;
inline constexpr std::uint8_t PAUSED = 3;
inline constexpr std::uint8_t RESUMED = 4;
inline constexpr std::uint8_t STOPPED = 5;
}  // namespace PlayerState

namespace SpeakerOutputFactory {
std::shared_ptr<ISpeakerAudioOutput> createSpeakerAudioOutput(const std::weak_ptr<ISpeakerOutputFactory>& factory,
                                                              std::shared_ptr<Threading::ThreadPool> pool);
}

using DecoderMaker = std::function<std::shared_ptr<IAudioDataDecoder>(std::shared_ptr<Threading::ThreadPool>)>;

class StreamPlayer final : public ISeekableAudioPlayer {
public:
    explicit StreamPlayer(const std::weak_ptr<ISpeakerOutputFactory>& factory);
    // For tests: a decoder of the caller's (null: the platform's).
    StreamPlayer(const std::weak_ptr<ISpeakerOutputFactory>& factory, DecoderMaker makeDecoder);
    ~StreamPlayer() override;
    StreamPlayer(const StreamPlayer&) = delete;
    StreamPlayer& operator=(const StreamPlayer&) = delete;

    void open(const std::string& path);
    void play(int loops) override;
    void setLoop(bool loop);
    void pause() override;
    void stop() override;
    void resume() override;
    void setPosition(float seconds) override;
    float getPosition() const override;
    float getDuration() const;
    void setChannelVolume(int channel, float volume);
    void setFeatureFlags(int flags);
    void setProcessCallback(ProcessCallback callback);
    void setVolume(float volume);
    float getVolume() const;
    bool isPlaying() const;
    bool isPaused() const { return state_ == PlayerState::PAUSED; }
    void setSampleRate(int rate);
    // n samples of the player's sound for the chain (zeros outside a recording).
    void getAudioBuffer(float* out, std::size_t n);
    void onRecordingStarted();
    void onRecordingStopped();

    std::uint8_t getState() const { return state_; }

private:
    std::shared_ptr<Threading::ThreadPool> pool_;
    std::shared_ptr<ChainOutput> chainOutput_;
    std::shared_ptr<IAudioDataDecoder> decoder_;
    std::shared_ptr<ISpeakerAudioOutput> speakerOutput_;
    std::uint8_t state_ = PlayerState::NEW;
};

namespace AudioDeviceBlacklist {
const std::unordered_set<std::string>& blacklist();
}

}  // namespace BV::Audio
