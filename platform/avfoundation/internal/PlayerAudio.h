// The sound of one player (private to this folder): decodes the audio track
// of the player's current item a little ahead of the player's clock, on a
// thread of its own, and mixes it into the shared audio output in step with
// that clock. The clock stays the player's: sound that drifts from it is
// dropped or padded, and sound far from it is sought again (a seek, a loop).
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/audioqueue/AudioOutput.h"
#include "platform/avfoundation/Asset.h"

namespace Platform::AV {

class AudioTrackReader;

class PlayerAudio : public AudioQueue::IRenderSource {
public:
    // What the player's clock says for one moment.
    struct Timeline {
        std::shared_ptr<Asset> asset;  // the current item's (null: none)
        bool ready = false;            // the item is ready to play (its asset loaded)
        bool audible = false;          // ready and playing forwards at normal speed
        double mediaTime = 0;
        float volume = 1;
    };
    // Called without any lock of this object held.
    using TimelineReader = std::function<Timeline(std::chrono::steady_clock::time_point at)>;

    // Sound further than this from the clock is corrected.
    static constexpr double TOLERANCE_SECONDS = 0.04;
    // Sound this far from the clock is sought again rather than dropped or padded.
    static constexpr double RESEEK_SECONDS = 0.5;
    // How far ahead of the clock the sound is decoded.
    static constexpr double AHEAD_SECONDS = 0.3;

    static std::shared_ptr<PlayerAudio> create(TimelineReader timeline);
    ~PlayerAudio() override;

    // The current item changed: look at its sound.
    void itemChanged();
    // Joins the thread and leaves the output; nothing is called afterwards.
    void stop();

    void render(float* mix, std::uint32_t frames, std::chrono::steady_clock::time_point heardAt) override;

private:
    explicit PlayerAudio(TimelineReader timeline);
    void run();
    void switchTo(const std::shared_ptr<Asset>& asset, double mediaTime);
    std::size_t bufferedFrames() const { return ring_.size() / AudioQueue::OutputFormat::CHANNELS - head_; }
    void requestReseek(double mediaTime);
    void dropFrames(std::size_t frames);

    TimelineReader timeline_;
    std::weak_ptr<PlayerAudio> self_;

    // The decoding thread's own.
    std::thread thread_;
    std::unique_ptr<AudioTrackReader> reader_;
    std::shared_ptr<Asset> readerAsset_;
    std::optional<AudioQueue::OutputQueue::Token> output_;
    std::vector<float> chunk_;

    // Shared with the output's thread.
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool itemChanged_ = true;
    std::shared_ptr<Asset> ringAsset_;  // whose sound the ring holds
    std::vector<float> ring_;           // interleaved frames, the first head_ already played
    std::size_t head_ = 0;
    double ringStart_ = 0;  // media time of the frame at head_
    bool ended_ = false;    // the track has no more frames after the ring's
    std::optional<double> reseekAt_;
    bool reseekPending_ = false;  // sought; the ring fills from the new place
};

}  // namespace Platform::AV
