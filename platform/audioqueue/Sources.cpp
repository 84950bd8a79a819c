/*
 * Implements the two capture sources, a generated sine and ALSA's default device, behind the same
 * blocking read(). The sine source sleeps until its frames would have been recorded, while the
 * ALSA source waits in the library until the device has delivered them. Both keep the channel
 * count given to open(), because read() counts in frames and needs it to find its place in the
 * interleaved samples.
 */
#include <alsa/asoundlib.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/audioqueue/AudioQueue.h"

namespace Platform::AudioQueue {

namespace {

class SineSource : public Source {
public:
    explicit SineSource(bool failOpen) : failOpen(failOpen) {}
    bool open(double rate, uint32_t channelCount) override {
        sampleRate = rate;
        channels = channelCount;
        next = std::chrono::steady_clock::now();
        return !failOpen;
    }
    bool read(int16_t* samples, uint32_t frames) override {
        // `position` runs on across reads, so the wave continues without a jump at buffer borders.
        for (uint32_t f = 0; f < frames; ++f, ++position) {
            auto v = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * double(position) / sampleRate));
            for (uint32_t c = 0; c < channels; ++c)
                samples[f * channels + c] = v;
        }
        // The deadline advances from the previous deadline, not from now, so a late wake-up
        // shortens the next sleep: 480 frames at 48000 add exactly 10 ms.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(frames / sampleRate));
        std::this_thread::sleep_until(next);
        return true;
    }
    void close() override {}

private:
    bool failOpen;
    double sampleRate = 48000;
    uint32_t channels = 2;
    uint64_t position = 0;
    std::chrono::steady_clock::time_point next;
};

class AlsaSource : public Source {
public:
    ~AlsaSource() override { close(); }
    bool open(double rate, uint32_t channelCount) override {
        channels = channelCount;
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_CAPTURE, 0) < 0) {
            pcm = nullptr;
            return false;
        }
        if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, channelCount,
                               static_cast<unsigned>(rate), 1, 100000) < 0) {
            close();
            return false;
        }
        return true;
    }
    bool read(int16_t* samples, uint32_t frames) override {
        uint32_t done = 0;
        while (done < frames) {
            snd_pcm_sframes_t n = snd_pcm_readi(pcm, samples + static_cast<size_t>(done) * channels, frames - done);
            // A recovered overrun delivers no frames, so the loop simply asks again for the rest;
            // only an error that cannot be recovered ends the read.
            if (n < 0 && snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0)
                return false;
            if (n > 0)
                done += static_cast<uint32_t>(n);
        }
        return true;
    }
    void close() override {
        if (pcm)
            snd_pcm_close(pcm);
        // Clearing the handle lets the destructor call close() again after an explicit close or a
        // failed open.
        pcm = nullptr;
    }

private:
    snd_pcm_t* pcm = nullptr;
    uint32_t channels = 2;
};

}  // namespace

std::unique_ptr<Source> makeSineSource(bool failOpen) { return std::make_unique<SineSource>(failOpen); }
std::unique_ptr<Source> makeAlsaSource() { return std::make_unique<AlsaSource>(); }

}  // namespace Platform::AudioQueue
