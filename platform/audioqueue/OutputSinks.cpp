/*
 * Provides the sinks that take mixed float blocks: two that simulate a device and one that plays
 * through ALSA. The simulated ones share a pacing base that turns the number of frames written
 * since open() into a play time and sleeps in write(), so the caller runs at the speed of a real
 * device; the derived classes decide what becomes of the samples and the gaps. The ALSA sink is
 * paced by blocking writes instead, and converts to 16-bit when the device refuses float. In each
 * sink, open() has to succeed before write(), which relies on the clock or handle set there.
 */
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/audioqueue/AudioOutput.h"

namespace Platform::AudioQueue {

namespace {

using Clock = std::chrono::steady_clock;

// A sink without a device keeps the time a device would: it takes frames
// as fast as they would be played, a little ahead of time.
class PacedSink : public IOutputSink {
public:
    // write() returns this long before its frames have been played out, which leaves the caller 20
    // ms to produce the next block.
    static constexpr std::chrono::milliseconds AHEAD{20};
    // A mixer this late (a stalled machine) has underrun: the device played silence meanwhile and
    // carries on from now.
    static constexpr std::chrono::milliseconds UNDERRUN{200};

    bool open() override {
        start_ = Clock::now();
        written_ = 0;
        return true;
    }
    bool write(const float* interleaved, std::uint32_t frames) override {
        const auto now = Clock::now();
        // Lateness up to UNDERRUN is made up by writes that do not sleep. If the played time ended
        // 250 ms ago, gap is 0.25 s, which at a rate of 48000 would be 12000 silent frames.
        if (now > playedUntil() + UNDERRUN) {
            const auto gap = std::chrono::duration<double>(now - playedUntil()).count();
            const auto silent = static_cast<std::uint64_t>(gap * OutputFormat::SAMPLE_RATE);
            underrun(silent);
            // Counting the silence moves playedUntil() up to about now; without it, blocks would
            // be taken unpaced until the whole gap was made up.
            written_ += silent;
        }
        consume(interleaved, frames);
        written_ += frames;
        std::this_thread::sleep_until(playedUntil() - AHEAD);
        return true;
    }
    std::chrono::nanoseconds latency() override {
        return std::max(std::chrono::nanoseconds(0),
                        std::chrono::duration_cast<std::chrono::nanoseconds>(playedUntil() - Clock::now()));
    }
    void close() override {}

protected:
    // Called after any underrun() and before the sleep, so the samples arrive in play order and
    // ahead of their time.
    virtual void consume(const float* interleaved, std::uint32_t frames) = 0;
    // `frames` frames of silence the device played while the mixer was late.
    virtual void underrun(std::uint64_t /*frames*/) {}

private:
    // Derived from the total count instead of a sum of block lengths, so rounding errors do not
    // add up.
    Clock::time_point playedUntil() const {
        return start_ + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(static_cast<double>(written_) / OutputFormat::SAMPLE_RATE));
    }
    Clock::time_point start_;
    std::uint64_t written_ = 0;
};

class NullSink : public PacedSink {
public:
    std::string name() const override { return "null"; }

protected:
    void consume(const float*, std::uint32_t) override {}
};

class RecordingSink : public PacedSink {
public:
    explicit RecordingSink(std::shared_ptr<Recording> recording) : recording_(std::move(recording)) {}
    std::string name() const override { return "recording"; }

protected:
    void consume(const float* interleaved, std::uint32_t frames) override { recording_->append(interleaved, frames); }
    // The recording keeps the time of what was heard, gaps included.
    void underrun(std::uint64_t frames) override {
        const std::vector<float> silence(static_cast<std::size_t>(OutputFormat::BLOCK_FRAMES) * OutputFormat::CHANNELS);
        while (frames > 0) {
            // The silent buffer holds one block, so longer gaps go out in pieces: with blocks of
            // 512, 1200 frames would go as 512, 512 and 176.
            const auto now = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, OutputFormat::BLOCK_FRAMES));
            recording_->append(silence.data(), now);
            frames -= now;
        }
    }

private:
    std::shared_ptr<Recording> recording_;
};

// ALSA prints every failed open of a missing card; the caller decides what a failure means.
void quietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

class AlsaSink : public IOutputSink {
public:
    static constexpr unsigned LATENCY_MICROSECONDS = 80000;

    explicit AlsaSink(std::string device) : device_(std::move(device)) {}
    ~AlsaSink() override { close(); }

    bool open() override {
        static std::once_flag quiet;
        std::call_once(quiet, [] { snd_lib_error_set_handler(&quietAlsaErrors); });
        // Non-blocking open: a device held by another program fails at once instead of waiting.
        if (snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
            pcm_ = nullptr;
            return false;
        }
        // Back to blocking mode, because write() relies on snd_pcm_writei waiting for room; that
        // wait is what paces the caller.
        snd_pcm_nonblock(pcm_, 0);
        // Float comes first as it needs no conversion; integer_ records which format write() has
        // to deliver.
        for (const snd_pcm_format_t format : {SND_PCM_FORMAT_FLOAT, SND_PCM_FORMAT_S16}) {
            if (snd_pcm_set_params(pcm_, format, SND_PCM_ACCESS_RW_INTERLEAVED, OutputFormat::CHANNELS,
                                   OutputFormat::SAMPLE_RATE, 1, LATENCY_MICROSECONDS) == 0) {
                integer_ = format == SND_PCM_FORMAT_S16;
                return true;
            }
        }
        close();
        return false;
    }

    bool write(const float* interleaved, std::uint32_t frames) override {
        const void* data = interleaved;
        if (integer_) {
            converted_.resize(static_cast<std::size_t>(frames) * OutputFormat::CHANNELS);
            // Input must lie within -1 to 1 to fit the cast: 0.5 becomes 16384 and -1.0 becomes
            // -32767.
            for (std::size_t i = 0; i < converted_.size(); ++i)
                converted_[i] = static_cast<std::int16_t>(std::lround(interleaved[i] * 32767.0f));
            data = converted_.data();
        }
        const std::size_t frameBytes = (integer_ ? sizeof(std::int16_t) : sizeof(float)) * OutputFormat::CHANNELS;
        std::uint32_t done = 0;
        while (done < frames) {
            const auto* from = static_cast<const std::uint8_t*>(data) + done * frameBytes;
            const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, from, frames - done);
            if (n < 0) {
                // After a repaired underrun or suspend, the frames not yet taken are offered
                // again, since `done` has not moved.
                if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0)
                    return false;
                continue;
            }
            done += static_cast<std::uint32_t>(n);
        }
        return true;
    }

    std::chrono::nanoseconds latency() override {
        snd_pcm_sframes_t delay = 0;
        // Zero also stands for an unknown delay: no open device, a failed query or a negative
        // answer.
        if (!pcm_ || snd_pcm_delay(pcm_, &delay) < 0 || delay < 0)
            return std::chrono::nanoseconds(0);
        return std::chrono::nanoseconds(static_cast<std::int64_t>(delay) * 1000000000 / OutputFormat::SAMPLE_RATE);
    }

    void close() override {
        if (!pcm_)
            return;
        // Draining waits for the queued frames to play, so the end of the sound is not cut off.
        snd_pcm_drain(pcm_);
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }

    std::string name() const override { return "alsa:" + device_; }

private:
    std::string device_;
    snd_pcm_t* pcm_ = nullptr;
    bool integer_ = false;
    std::vector<std::int16_t> converted_;
};

}  // namespace

std::unique_ptr<IOutputSink> makeAlsaSink(const std::string& device) { return std::make_unique<AlsaSink>(device); }
std::unique_ptr<IOutputSink> makeNullSink() { return std::make_unique<NullSink>(); }
std::unique_ptr<IOutputSink> makeRecordingSink(std::shared_ptr<Recording> recording) {
    return std::make_unique<RecordingSink>(std::move(recording));
}

}  // namespace Platform::AudioQueue
