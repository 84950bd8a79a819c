// The asset writer of the stand-in (AVAssetWriter with one H.264 and one AAC
// input, MPEG-4 file type) over FFmpeg: libx264 for video, FFmpeg's AAC
// encoder for sound, the MP4 muxer for the file.
//
// Appends never block on encoding: each sample is queued for the writer's
// encoding thread, and an input stops being ready for more data while too
// many of its samples wait there (callers queue on their side, as they do
// for a real-time input). Video arrives in 32-bit BGRA or ARGB pixel
// buffers, sound as interleaved signed 16-bit PCM.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/coremediaio/CoreMedia.h"

namespace Platform::AV {

class PixelBufferPool;

struct VideoSettings {
    int width = 0;  // both even (4:2:0 video)
    int height = 0;
    std::int64_t averageBitRate = 0;
    // The track's display matrix (a, b, c, d, tx, ty); identity by default.
    double transform[6] = {1, 0, 0, 1, 0, 0};
};

struct AudioSettings {
    int sampleRate = 44100;
    int channels = 1;
    std::int64_t bitRate = 128000;
};

enum class AssetWriterStatus { Unknown, Writing, Completed, Failed, Cancelled };
enum class MediaType { Video, Audio };

class AssetWriter {
public:
    // Fails (null, with the reason in `error`) when the folder cannot take the file.
    static std::unique_ptr<AssetWriter> create(const std::string& path, std::string& error);
    ~AssetWriter();  // cancels a writer that did not complete
    AssetWriter(const AssetWriter&) = delete;
    AssetWriter& operator=(const AssetWriter&) = delete;

    // Before startWriting only; false when the settings cannot be encoded.
    bool addVideoInput(const VideoSettings& settings);
    bool addAudioInput(const AudioSettings& settings);
    // Opens the encoders and the file; false (status Failed, `error()`) on failure.
    bool startWriting();
    // Media times before it are dropped; the file's time 0 is this time.
    void startSession(CMTime time);
    // Samples after this time are dropped and the last frame lasts until it.
    void endSession(CMTime time);

    bool isReadyForMoreMediaData(MediaType type) const;
    // Retains the buffer until it is encoded. False when not writing, the
    // input is finished, or the buffer does not match the video settings.
    bool appendPixelBuffer(CVPixelBufferRef buffer, CMTime presentationTime);
    // `frames` frames of interleaved PCM at `samples`; `owner` keeps them
    // alive until they are encoded (they are not copied).
    bool appendAudio(std::shared_ptr<const void> owner, const std::int16_t* samples, std::size_t frames,
                     CMTime presentationTime);
    void markVideoInputFinished();
    void markAudioInputFinished();

    // Encodes what is queued, ends the file and runs `completion` on the
    // writer's thread; the status is then Completed or Failed.
    void finishWriting(std::function<void()> completion);
    // Stops, drops what is queued and deletes the file.
    void cancelWriting();

    AssetWriterStatus status() const;
    std::string error() const;
    const std::string& path() const;
    // Buffers of the video input's size in BGRA; null before startWriting or without video.
    PixelBufferPool* pixelBufferPool() const;
    // How many samples of a kind may wait for encoding before the input is not ready.
    void setPendingLimit(MediaType type, std::size_t limit);

    struct Impl;

private:
    explicit AssetWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace Platform::AV
