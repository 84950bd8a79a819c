#pragma once
// The output side of the audio stand-in: one process-wide output queue mixes
// every playing source into one device, as the system mixer does for every
// player of a process.
//
// Sources are pulled: the queue's thread asks each attached source to add
// one block of samples into the mix, telling it when the block's first
// sample will be heard, so a source can keep in step with a clock of its
// own. The mix goes to a sink: ALSA's default device, or a null sink (paced
// by the steady clock, samples dropped) when no device opens, or a sink that
// tests install to record what was played.
//
// The format is fixed: 32-bit float, interleaved, OUTPUT_CHANNELS channels
// at OUTPUT_SAMPLE_RATE.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform::AudioQueue {

namespace OutputFormat {
inline constexpr std::uint32_t SAMPLE_RATE = 48000;
inline constexpr std::uint32_t CHANNELS = 2;
// Frames mixed per pass (10 ms).
inline constexpr std::uint32_t BLOCK_FRAMES = 480;
}  // namespace OutputFormat

// Where the mix goes.
class IOutputSink {
public:
    virtual ~IOutputSink() = default;
    // False when the device cannot be opened in the output format.
    virtual bool open() = 0;
    // Blocks until the device has taken the frames (this paces the mixer);
    // false when the device failed.
    virtual bool write(const float* interleaved, std::uint32_t frames) = 0;
    // How long frames written now wait before they are heard.
    virtual std::chrono::nanoseconds latency() = 0;
    virtual void close() = 0;
    virtual std::string name() const = 0;
};

// ALSA's device of that name ("default": the user's chosen output).
std::unique_ptr<IOutputSink> makeAlsaSink(const std::string& device = "default");
// Drops the samples, paced by the steady clock.
std::unique_ptr<IOutputSink> makeNullSink();

// What a recording sink played, for tests: every frame written, in order, with the
// silence of an underrun (a mixer stalled past 200 ms) where it fell, so time in the
// recording is time as heard.
class Recording {
public:
    std::uint64_t frameCount() const;
    // Interleaved samples of frames [from, to) (clamped to what was recorded).
    std::vector<float> samples(std::uint64_t from, std::uint64_t to) const;
    // False when `timeout` passed before `frames` frames were recorded.
    bool waitForFrames(std::uint64_t frames, std::chrono::milliseconds timeout) const;
    void append(const float* interleaved, std::uint32_t frames);

private:
    mutable std::mutex lock_;
    mutable std::condition_variable grown_;
    std::vector<float> samples_;
};

// Records into `recording`, paced by the steady clock like the null sink.
std::unique_ptr<IOutputSink> makeRecordingSink(std::shared_ptr<Recording> recording);

// A producer of sound, pulled by the output queue's thread.
class IRenderSource {
public:
    virtual ~IRenderSource() = default;
    // Adds `frames` frames into `mix` (interleaved, output format); `heardAt`
    // is when the first of them will be heard. Adding nothing is silence.
    virtual void render(float* mix, std::uint32_t frames, std::chrono::steady_clock::time_point heardAt) = 0;
};

class OutputQueue {
public:
    using Token = std::uint64_t;

    static OutputQueue& shared();

    // The first source opens the device: the sink of the testing maker when
    // one is set, else ALSA's device ($QUOR_AUDIO_DEVICE or "default";
    // "null" chooses the null sink), else the null sink when it fails.
    Token attach(std::shared_ptr<IRenderSource> source);
    // Once it returns, the source is not rendering and never renders again.
    // The last source closes the device. Never call it from a render.
    void detach(Token token);

    // The open sink's name ("" while closed).
    std::string deviceName() const;
    std::size_t sourceCount() const;

    // The maker of the next device's sink (null: ALSA again).
    static void setSinkMakerForTesting(std::function<std::unique_ptr<IOutputSink>()> maker);

    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    struct State;

private:
    OutputQueue();
    ~OutputQueue();
    std::shared_ptr<State> state_;
};

}  // namespace Platform::AudioQueue
