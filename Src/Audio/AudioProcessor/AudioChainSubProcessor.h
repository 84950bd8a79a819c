#pragma once
// The lens's sub-processor: its effect chain and its stream players. Each
// block runs through the chain; with players, their average is the chain's
// reference input. Every call is made under the audio processor's mutex.
// Blocks of any length are processed in slices of BLOCK_LIMIT values. A new
// stream description re-initialises the chain and sets again every parameter
// set since the last clear, in the order they were last set (some effects derive
// one parameter from another), so a lens keeps its sound when the host's format changes.

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Src/Audio/AudioChain/AudioChainMain.h"
#include "Src/Audio/AudioProcessor/IAudioSubProcessor.h"
#include "Src/Audio/StreamPlayer/StreamPlayer.h"

namespace BV::Audio {

class AudioChainSubProcessor final : public IAudioSubProcessor {
public:
    static constexpr std::size_t BLOCK_LIMIT = 4096;

    AudioChainSubProcessor();
    ~AudioChainSubProcessor() override;

    void initAudio(const AudioInfo& info) override;
    void processAudio(float* samples, std::size_t count) override;

    void setParameter(int id, float value);
    float getParameter(int id);
    void clear();

    // The player's id (0, 1, 2, ... never reused). Throws
    // BV::NotImplementedException without a factory; then no id is used.
    int createStreamPlayer(const std::weak_ptr<ISpeakerOutputFactory>& factory, const std::string& path);
    void resetStreamPlayer(int id);
    void onRecordingStarted();
    void onRecordingStopped();

    // An unknown id throws std::out_of_range.
    void streamPlayerOpen(int id, const std::string& path) { player(id).open(path); }
    void streamPlayerPlay(int id, int loops) { player(id).play(loops); }
    void streamPlayerPause(int id) { player(id).pause(); }
    void streamPlayerStop(int id) { player(id).stop(); }
    void streamPlayerResume(int id) { player(id).resume(); }
    bool streamPlayerIsPaused(int id) { return player(id).isPaused(); }
    bool streamPlayerIsPlaying(int id) { return player(id).isPlaying(); }
    float streamPlayerGetPosition(int id) { return player(id).getPosition(); }
    void streamPlayerSetPosition(int id, float seconds) { player(id).setPosition(seconds); }
    float streamPlayerGetDuration(int id) { return player(id).getDuration(); }
    float streamPlayerGetVolume(int id) { return player(id).getVolume(); }
    void streamPlayerSetVolume(int id, float volume) { player(id).setVolume(volume); }
    void streamPlayerSetChannelVolume(int id, int channel, float volume) {
        player(id).setChannelVolume(channel, volume);
    }
    void streamPlayerSetProcessCallback(int id, ProcessCallback callback) {
        player(id).setProcessCallback(std::move(callback));
    }
    void setStreamPlayerFeatureFlags(int id, int flags) { player(id).setFeatureFlags(flags); }

    // For tests: the maker of the players' decoders (null: the platform's).
    void setDecoderMakerForTesting(DecoderMaker maker) { decoderMaker_ = std::move(maker); }

private:
    StreamPlayer& player(int id) { return *players_.at(id); }
    void processSlice(float* samples, std::size_t count);

    std::unique_ptr<AudioChain::AudioChainMain> chain_;
    // Each id once, at the place of its last setting.
    std::vector<std::pair<int, float>> parameters_;
    std::unordered_map<int, std::unique_ptr<StreamPlayer>> players_;
    int lastId_ = -1;
    DecoderMaker decoderMaker_;
    float scratch_[BLOCK_LIMIT] = {};
    float mix_[BLOCK_LIMIT] = {};
};

}  // namespace BV::Audio
