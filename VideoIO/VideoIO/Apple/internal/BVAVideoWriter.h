#pragma once
// The platform side of a recording: one asset writer (MPEG-4, H.264 + AAC)
// driven from one serial work queue, with the samples its inputs were not
// ready to take kept in order until they are.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "Src/Common/Geometry/Size.h"
#include "VideoIO/VideoIO/VideoWriter.h"
#include "platform/coremediaio/CoreMedia.h"
#include "platform/dispatch/Dispatch.h"

namespace Platform::AV {
class AssetWriter;
class PixelBufferPool;
}  // namespace Platform::AV

namespace BV {

// Interleaved 16-bit PCM kept alive by its block (not copied).
struct AudioSampleBuffer {
    std::shared_ptr<const std::uint8_t> block;
    const std::int16_t* samples = nullptr;
    std::size_t sampleCount = 0;  // frames
    CMTime presentationTime = kCMTimeInvalid;
};

// Why a file could not be finished: the writer's error domain and code, what
// went wrong and, where known, why.
struct WriterError {
    std::string domain;
    std::int64_t code = 0;
    std::string localizedDescription;
    std::string localizedFailureReason;
};

// The error of a writer whose asset writer could not be made.
inline constexpr const char* WRITER_ERROR_DOMAIN = "com.velmo.lens.videocodecfactory.videowriter";
inline constexpr std::int64_t WRITER_CREATION_FAILED_CODE = -1;
inline constexpr const char* WRITER_CREATION_FAILED_DESCRIPTION = "WriterCreationFailedError";
inline constexpr const char* WRITER_CREATION_FAILED_REASON = "BVAVideoWriter failed to create writer";

class BVAVideoWriter : public std::enable_shared_from_this<BVAVideoWriter> {
public:
    // Starts making the asset writer for the path on the work queue.
    static std::shared_ptr<BVAVideoWriter> create(const std::string& path, const Size<double>& outputSize,
                                                  const AudioInfo& audioInfo = AudioInfo());
    ~BVAVideoWriter();

    // The first call starts the session at `time`; later calls do nothing.
    void startSessionAtTimeIfRequired(CMTime time);
    // A BGRA buffer of the output size (from the writer's pool once writing),
    // owned by the caller; null when the writer failed or none can be made.
    CVPixelBufferRef createPixelBufferForWriting();
    void writePixelBuffer(CVPixelBufferRef buffer, CMTime time);
    void writeAudioBuffer(AudioSampleBuffer sample);
    // Blocks until the file is finished; true exactly when there is no error,
    // else the error is stored in `error`.
    bool finishWritingAtTime(CMTime time, WriterError& error);

    const AudioInfo& audioInfo() const { return audioInfo_; }
    const Size<double>& size() const { return size_; }
    bool writerCreationFailed() const { return writerCreationFailed_.load(); }
    // Samples waiting for the inputs (for tests and the flush log).
    std::size_t enqueuedVideoCount() const;
    std::size_t enqueuedAudioCount() const;

    struct VideoSample {
        CVPixelBufferRef buffer;  // retained
        CMTime time;
    };

private:
    BVAVideoWriter(const Size<double>& size, const AudioInfo& audioInfo);
    void createWriterAsync(const std::string& path);
    bool flushEnqueuedPixelData();
    bool flushEnqueuedAudioData();
    void finalizeEnqueuedSamples(CMTime end);
    void dropAudio(std::size_t count);

    Size<double> size_;
    AudioInfo audioInfo_;
    Platform::Dispatch::QueuePtr workQueue_;
    // Everything below is touched on the work queue only, except the atomics.
    std::shared_ptr<Platform::AV::AssetWriter> assetWriter_;
    std::atomic<Platform::AV::PixelBufferPool*> pixelBufferPool_{nullptr};
    std::deque<VideoSample> enqueuedPixelData_;
    std::deque<AudioSampleBuffer> enqueuedAudioData_;
    // Frames of sound in enqueuedAudioData_, and sound buffers dropped: a
    // source faster than real time must not hold memory or the finish.
    std::size_t enqueuedAudioFrames_ = 0;
    std::size_t audioDropped_ = 0;
    std::atomic<bool> started_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> writerCreationFailed_{false};
    std::atomic<bool> writing_{false};
    std::atomic<std::size_t> videoQueued_{0};
    std::atomic<std::size_t> audioQueued_{0};
};

}  // namespace BV
