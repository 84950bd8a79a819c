#pragma once
// The decoder's file, format, transport state and chunk decoding. Its
// synchronous parts (open, decodeChunk, the downmix and the pacing rule) are
// used by the decoder's queue tasks and by tests directly.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Src/Common/IO/File.h"
#include "Src/Audio/StreamPlayer/AudioToolbox/AudioToolboxAudioDecoder.h"
#include "platform/audiotoolbox/ExtAudioFile.h"

namespace BV::Audio {

namespace DecoderLimits {
inline constexpr int MAX_CHANNELS = 8;
inline constexpr std::uint32_t HALF_CHUNK_FRAMES = 2048;
inline constexpr std::int64_t LEAD_MS = 70;
}  // namespace DecoderLimits

namespace DecoderState {
inline constexpr int PLAYING = 0;
inline constexpr int STOP_REQUESTED = 1;
inline constexpr int IDLE = 2;
}  // namespace DecoderState

class AudioToolboxAudioDecoder::Impl {
public:
    explicit Impl(std::shared_ptr<Threading::ThreadPool> pool);
    ~Impl();

    void open(const std::string& path, SharedResourceAccessor accessor);
    void close();
    bool hasFile() const { return file_ != nullptr; }
    // One chunk from the read position, looping or ending as the loop count says;
    // null without a file.
    AudioChunkPtr decodeChunk();
    // In place: sample i becomes the weighted sum of frame i's channels (saturated).
    void audioDownMix(std::int16_t* samples, std::size_t frames, int channels) const;
    void setChannelVolume(int channel, float volume);
    bool setSampleRate(int rate);
    void setupOutputFormat(int rate, unsigned channels);
    void seekToFrame(std::int64_t frame, bool logFailure);
    float getPosition() const;
    float getDuration() const;
    double fileRate() const;
    const Platform::AudioToolbox::StreamDescription& clientFormat() const { return clientFormat_; }
    std::int16_t channelWeight(int channel) const { return weights_[channel]; }

    // Milliseconds until the next step: the frames delivered beyond what is due
    // LEAD_MS from now, never negative.
    static std::int64_t stepDelayMs(std::int64_t elapsedMs, std::int64_t deliveredFrames, int pacingRate);
    std::int64_t nextStepDelayMs() const;
    void restartPacing(std::chrono::steady_clock::time_point start);

    std::atomic<int> state{DecoderState::IDLE};
    std::atomic<int> loops{0};
    std::atomic<std::int64_t> deliveredFrames{0};
    std::shared_ptr<Threading::ThreadPool> pool;   // deliveries
    std::shared_ptr<Threading::ThreadPool> queue;  // decoding steps, seeks, closing

private:
    struct ArchiveFile;
    std::uint32_t readFrames(std::uint32_t frames, std::int16_t* into, bool& failed);

    std::atomic<int> outputRate_{44100};
    Platform::AudioToolbox::StreamDescription clientFormat_;
    Platform::AudioToolbox::StreamDescription fileFormat_;
    std::int64_t fileLength_ = 0;
    std::atomic<std::int64_t> startNanoseconds_{0};
    std::atomic<int> pacingRate_{44100};

    mutable std::mutex fileLock_;  // the file objects: decoding steps against position reads
    std::unique_ptr<ArchiveFile> archive_;
    std::unique_ptr<Platform::AudioToolbox::ExtAudioFile> file_;
    SharedResourceAccessor accessor_;

    std::int16_t readBuffer_[CHUNK_SAMPLES * DecoderLimits::MAX_CHANNELS] = {};
    float volumes_[DecoderLimits::MAX_CHANNELS] = {1, 0, 0, 0, 0, 0, 0, 0};
    std::int16_t weights_[DecoderLimits::MAX_CHANNELS] = {32767, 0, 0, 0, 0, 0, 0, 0};
};

}  // namespace BV::Audio
