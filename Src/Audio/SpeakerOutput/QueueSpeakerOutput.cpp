/*
 * Converts 16-bit mono chunks into float frames at the output rate and holds them until the shared
 * output queue pulls them. processAudio lets a callback make the stereo frames, or doubles the
 * mono itself, resamples them and appends the result to a Source; render mixes from its front
 * while playing. The Source's lock guards the frames and the playing flag between the two sides.
 * play attaches the Source to the queue, and stop or destruction detaches it. The factory watches
 * the Sources through weak references to total the frames still waiting.
 */
#include "Src/Audio/SpeakerOutput/QueueSpeakerOutput.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/audioqueue/AudioOutput.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace BV::Audio {

// What the factory sees of an output: its frames not yet mixed.
struct QueueSpeakerOutputFactory::Queued {
    virtual ~Queued() = default;
    virtual std::uint64_t frames() = 0;
};

namespace {

namespace Out = Platform::AudioQueue::OutputFormat;

// What the output queue pulls: converted frames, played while the output plays.
class Source final : public Platform::AudioQueue::IRenderSource, public QueueSpeakerOutputFactory::Queued {
public:
    // Adds to the mix instead of overwriting it, so that other sources' sound survives. While
    // paused it leaves both the mix and the pending frames untouched.
    void render(float* mix, std::uint32_t frames, std::chrono::steady_clock::time_point) override {
        std::lock_guard<std::mutex> guard(lock);
        if (!playing)
            return;
        // With fewer samples pending than asked for, the rest of the mix stays as it is.
        const std::size_t samples = std::min<std::size_t>(frames * Out::CHANNELS, pending.size());
        // Read once, so one block has one gain even if the volume changes meanwhile.
        const float gain = volume.load();
        for (std::size_t i = 0; i < samples; ++i)
            mix[i] += pending[i] * gain;
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(samples));
    }
    std::uint64_t frames() override {
        std::lock_guard<std::mutex> guard(lock);
        return pending.size() / Out::CHANNELS;
    }

    std::mutex lock;
    // Holds whole frames only: processAudio appends and render removes multiples of the channel
    // count, which keeps the channels from swapping.
    std::deque<float> pending;  // interleaved output frames
    bool playing = false;
    std::atomic<float> volume{1.0f};
};

// The callback, the resampler and the rate have no lock, so processAudio, setSampleRate and
// setProcessCallback must not run at the same time.
class QueueSpeakerOutput final : public ISpeakerAudioOutput {
public:
    explicit QueueSpeakerOutput(std::shared_ptr<std::atomic<std::uint64_t>> given) : given_(std::move(given)) {}
    ~QueueSpeakerOutput() override {
        detach();
        swr_free(&resampler_);
    }

    void processAudio(AudioChunkPtr chunk) override {
        // Room for the callback's stereo frames.
        std::vector<std::int16_t> frames(CHUNK_SAMPLES * 2);
        // Reads a full CHUNK_SAMPLES, so the chunk must hold at least that many.
        std::copy(chunk.get(), chunk.get() + CHUNK_SAMPLES, frames.begin());
        if (callback_) {
            // The callback finds mono in the first half of the buffer and must leave interleaved
            // stereo in all of it.
            callback_(frames.data(), CHUNK_SAMPLES, frames.size());
        } else {
            // Mono to both channels at full level (a resampler's upmix would lower it by 3 dB).
            for (std::size_t i = CHUNK_SAMPLES; i-- > 0;)
                frames[2 * i] = frames[2 * i + 1] = chunk[i];
        }
        if (!makeResampler(2))
            return;
        // An upper bound that includes samples the resampler still holds; the count actually
        // written comes from swr_convert.
        const int capacity = swr_get_out_samples(resampler_, static_cast<int>(CHUNK_SAMPLES));
        std::vector<float> out(static_cast<std::size_t>(std::max(capacity, 0)) * Out::CHANNELS);
        std::uint8_t* outPlanes[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
        const std::uint8_t* inPlanes[1] = {reinterpret_cast<const std::uint8_t*>(frames.data())};
        const int got = swr_convert(resampler_, outPlanes, capacity, inPlanes, static_cast<int>(CHUNK_SAMPLES));
        // Zero can simply mean that the resampler kept the input for later; a negative value is an
        // error. Neither queues anything.
        if (got <= 0)
            return;
        // Locked only after the conversion, so render does not wait for the resampling.
        std::lock_guard<std::mutex> guard(source_->lock);
        source_->pending.insert(source_->pending.end(), out.begin(), out.begin() + got * Out::CHANNELS);
        // A running total of frames queued, shared through the factory; reset does not take
        // dropped frames back out.
        given_->fetch_add(static_cast<std::uint64_t>(got));
    }

    // Drops the queued frames but not the few samples held inside the resampler.
    void reset() override {
        std::lock_guard<std::mutex> guard(source_->lock);
        source_->pending.clear();
    }
    void setProcessCallback(ProcessCallback callback) override { callback_ = std::move(callback); }

    void play(int) override {
        attach();
        setPlaying(true);
    }
    void pause() override { setPlaying(false); }
    void resume() override { setPlaying(true); }
    void stop() override {
        // Cleared first, so a pull arriving before the detach mixes nothing.
        setPlaying(false);
        reset();
        detach();
    }
    void setVolume(float volume) override { source_->volume = std::clamp(volume, 0.0f, 1.0f); }
    float getVolume() override { return source_->volume; }
    void setSampleRate(int rate) override {
        if (rate > 0 && rate != rate_) {
            rate_ = rate;
            // Freeing it makes the next processAudio build one for the new rate.
            swr_free(&resampler_);
        }
    }
    void setFeatureFlags(int) override {}

    std::shared_ptr<QueueSpeakerOutputFactory::Queued> queued() const { return source_; }

private:
    bool makeResampler(int channels) {
        // Reused while the channel count is unchanged, because a fresh resampler would lose the
        // samples carried between chunks.
        if (resampler_ && channels == resamplerChannels_)
            return true;
        swr_free(&resampler_);
        AVChannelLayout in{}, out{};
        av_channel_layout_default(&in, channels);
        av_channel_layout_default(&out, static_cast<int>(Out::CHANNELS));
        const bool made = swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_FLT, static_cast<int>(Out::SAMPLE_RATE),
                                              &in, AV_SAMPLE_FMT_S16, rate_, 0, nullptr) >= 0 &&
                          swr_init(resampler_) >= 0;
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        // A failed swr_init leaves an allocated context; freeing it nulls the pointer, so the next
        // chunk tries again.
        if (!made)
            swr_free(&resampler_);
        resamplerChannels_ = channels;
        return made;
    }
    void setPlaying(bool playing) {
        std::lock_guard<std::mutex> guard(source_->lock);
        source_->playing = playing;
    }
    void attach() {
        // Token 0 means not attached, so repeated play calls attach only once.
        if (!token_)
            token_ = Platform::AudioQueue::OutputQueue::shared().attach(source_);
    }
    void detach() {
        if (token_)
            Platform::AudioQueue::OutputQueue::shared().detach(token_);
        token_ = 0;
    }

    // Shared because the factory refers to it weakly and may be reading it while this output is
    // destroyed.
    std::shared_ptr<Source> source_ = std::make_shared<Source>();
    std::shared_ptr<std::atomic<std::uint64_t>> given_;
    ProcessCallback callback_;
    SwrContext* resampler_ = nullptr;
    int resamplerChannels_ = 0;
    int rate_ = 44100;
    Platform::AudioQueue::OutputQueue::Token token_ = 0;
};

}  // namespace

std::shared_ptr<ISpeakerAudioOutput> QueueSpeakerOutputFactory::createSpeakerOutput(
    std::shared_ptr<Threading::ThreadPool>) {
    auto output = std::make_shared<QueueSpeakerOutput>(given_);
    std::lock_guard<std::mutex> guard(lock_);
    // Clears out entries of destroyed outputs, so the list does not grow with each one created.
    std::erase_if(outputs_, [](const std::weak_ptr<Queued>& queued) { return queued.expired(); });
    outputs_.push_back(output->queued());
    return output;
}

// Takes each Source's lock while holding the factory's, so code that holds a Source's lock must
// not call this. Paused outputs count as well.
std::uint64_t QueueSpeakerOutputFactory::queuedFrames() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::uint64_t frames = 0;
    for (const auto& weak : outputs_)
        if (auto queued = weak.lock())
            frames += queued->frames();
    return frames;
}

}  // namespace BV::Audio
