/*
 * Encodes images and sound into a video file through the platform's asset writer. Creation,
 * session start, appends and the finish all run on one serial work queue, so they happen in the
 * order in which they were called and the sample queues need no lock. A sample whose input is not
 * ready waits in a queue of its kind, and older samples go in before newer ones. The session has
 * to be started before the first sample is written, and `finishWritingAtTime` comes last: it
 * blocks the caller, drains the queues and closes the file. Flags and counters that are also used
 * outside the work queue are atomic.
 */
#include "VideoIO/VideoIO/Apple/internal/BVAVideoWriter.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Src/Common/Log.h"
#include "platform/avfoundation/AssetWriter.h"
#include "platform/avfoundation/PixelBufferPool.h"

namespace BV {

namespace {

constexpr std::int64_t AUDIO_BIT_RATE = 128000;
// Average bit rate per pixel of the output size, regardless of frame rate: 1280x720 gives 921600 *
// 4.5 = 4147200 bits per second.
constexpr double VIDEO_BITS_PER_PIXEL = 4.5;
// How long the flush waits between looks at the inputs.
constexpr auto INPUT_POLL_STEP = std::chrono::milliseconds(5);
// Most sound kept waiting for its input, in seconds: sound that comes faster
// than real time past it is dropped rather than held without end.
constexpr double MAX_WAITING_SOUND_SECONDS = 10.0;
// Longest the finish spends handing the waiting samples over; what is left
// then is dropped, so that stopping a recording always ends.
constexpr auto FLUSH_LIMIT = std::chrono::seconds(5);

}  // namespace

BVAVideoWriter::BVAVideoWriter(const Size<double>& size, const AudioInfo& audioInfo)
    : size_(size),
      audioInfo_(audioInfo),
      workQueue_(
          Platform::Dispatch::createSerialQueue("com.brevant.videoWriter", Platform::Dispatch::QoS::UserInitiated)) {}

std::shared_ptr<BVAVideoWriter> BVAVideoWriter::create(const std::string& path, const Size<double>& outputSize,
                                                       const AudioInfo& audioInfo) {
    // Creation is a second step because `createWriterAsync` calls `shared_from_this`, which works
    // only once a shared_ptr owns the object. A failure does not show here: it turns up later as
    // null pixel buffers and as an error from the finish.
    std::shared_ptr<BVAVideoWriter> writer(new BVAVideoWriter(outputSize, audioInfo));
    writer->createWriterAsync(path);
    return writer;
}

BVAVideoWriter::~BVAVideoWriter() {
    // The asset writer and the queued samples go on the work queue, after
    // everything queued before: a writer that did not complete is cancelled.
    auto writer = std::move(assetWriter_);
    // Queued blocks hold a reference to the writer, so none that uses these members can be pending
    // by now. The clean-up captures only the moved-out data and the queue, never `this`. It is not
    // run with `sync`, because the last reference may be dropped by a block on this same queue,
    // which would then wait for itself.
    auto video = std::make_shared<std::deque<VideoSample>>(std::move(enqueuedPixelData_));
    workQueue_->async([writer, video, queue = workQueue_] {
        if (writer && writer->status() != Platform::AV::AssetWriterStatus::Completed)
            writer->cancelWriting();
        for (VideoSample& sample : *video)
            CVPixelBufferRelease(sample.buffer);
    });
}

void BVAVideoWriter::createWriterAsync(const std::string& path) {
    workQueue_->async([this, self = shared_from_this(), path] {
        std::string error;
        assetWriter_ = Platform::AV::AssetWriter::create(path, error);
        if (!assetWriter_) {
            BV_LOG_ERROR("BVAVideoWriter: Error creating asset writer : %s", error.c_str());
            writerCreationFailed_ = true;
            return;
        }
        Platform::AV::AudioSettings audio;
        audio.sampleRate = audioInfo_.discretization;
        audio.channels = audioInfo_.channelsCount;
        audio.bitRate = AUDIO_BIT_RATE;
        Platform::AV::VideoSettings video;
        video.width = static_cast<int>(size_.width);
        video.height = static_cast<int>(size_.height);
        video.averageBitRate = static_cast<std::int64_t>(size_.width * size_.height * VIDEO_BITS_PER_PIXEL);
        // The steps stop at the first that fails, and writing starts only after both inputs were
        // added. The writer's own message may be empty, hence the fallback text below.
        if (!assetWriter_->addAudioInput(audio) || !assetWriter_->addVideoInput(video) ||
            !assetWriter_->startWriting()) {
            const std::string reason =
                assetWriter_->error().empty() ? "unsupported output settings" : assetWriter_->error();
            BV_LOG_ERROR("BVAVideoWriter: Error creating asset writer : %s", reason.c_str());
            assetWriter_->cancelWriting();
            writerCreationFailed_ = true;
            return;
        }
        // The pool is published before `writing_` is set, since `createPixelBufferForWriting`
        // reads both from outside the work queue.
        pixelBufferPool_ = assetWriter_->pixelBufferPool();
        writing_ = true;
    });
}

void BVAVideoWriter::startSessionAtTimeIfRequired(CMTime time) {
    // Only the first call counts: the exchange lets one caller through even when several arrive at
    // once, and the times of later calls are ignored.
    if (started_.exchange(true))
        return;
    workQueue_->async([this, self = shared_from_this(), time] {
        if (!writerCreationFailed_ && assetWriter_)
            assetWriter_->startSession(time);
    });
}

CVPixelBufferRef BVAVideoWriter::createPixelBufferForWriting() {
    if (writerCreationFailed_)
        return nullptr;
    CVPixelBufferRef buffer = nullptr;
    // Until the writer has started there is no pool to draw from, so a plain 32BGRA buffer of the
    // output size is made and early frames can still be filled. The caller releases the buffer,
    // also after passing it to `writePixelBuffer`, which takes a reference of its own.
    if (Platform::AV::PixelBufferPool* pool = pixelBufferPool_.load(); pool && writing_)
        buffer = pool->createPixelBuffer();
    else
        CVPixelBufferCreate(nullptr, static_cast<std::size_t>(size_.width), static_cast<std::size_t>(size_.height),
                            kCVPixelFormatType_32BGRA, nullptr, &buffer);
    if (!buffer)
        BV_LOG_ERROR("BVAVideoWriter: Failed to create pixel buffer");
    return buffer;
}

// Runs on the work queue only. True means that the queue is now empty, so a newer image may be
// appended directly without overtaking an older one; false means that the input stopped taking
// data and the rest keeps its order.
bool BVAVideoWriter::flushEnqueuedPixelData() {
    while (!enqueuedPixelData_.empty()) {
        if (!assetWriter_->isReadyForMoreMediaData(Platform::AV::MediaType::Video))
            return false;
        VideoSample sample = enqueuedPixelData_.front();
        enqueuedPixelData_.pop_front();
        --videoQueued_;
        assetWriter_->appendPixelBuffer(sample.buffer, sample.time);
        CVPixelBufferRelease(sample.buffer);
    }
    return true;
}

// The sound counterpart of the image flush, with the same meaning of the result. It also lowers
// the waiting frame total that `writeAudioBuffer` checks against its limit.
bool BVAVideoWriter::flushEnqueuedAudioData() {
    while (!enqueuedAudioData_.empty()) {
        if (!assetWriter_->isReadyForMoreMediaData(Platform::AV::MediaType::Audio))
            return false;
        AudioSampleBuffer sample = std::move(enqueuedAudioData_.front());
        enqueuedAudioData_.pop_front();
        enqueuedAudioFrames_ -= sample.sampleCount;
        --audioQueued_;
        assetWriter_->appendAudio(sample.block, sample.samples, sample.sampleCount, sample.presentationTime);
    }
    return true;
}

void BVAVideoWriter::writePixelBuffer(CVPixelBufferRef buffer, CMTime time) {
    if (!buffer)
        return;
    // Retained before the block is queued, because the caller may release its reference as soon as
    // this returns. Each path in the block then settles that reference: released when dropped,
    // released after the append, or handed to the queue, which releases it later.
    CVPixelBufferRetain(buffer);
    workQueue_->async([this, self = shared_from_this(), buffer, time] {
        if (writerCreationFailed_ || finished_ || !assetWriter_) {
            CVPixelBufferRelease(buffer);
            return;
        }
        if (flushEnqueuedPixelData() && assetWriter_->isReadyForMoreMediaData(Platform::AV::MediaType::Video)) {
            assetWriter_->appendPixelBuffer(buffer, time);
            CVPixelBufferRelease(buffer);
            return;
        }
        enqueuedPixelData_.push_back(VideoSample{buffer, time});
        ++videoQueued_;
    });
}

void BVAVideoWriter::writeAudioBuffer(AudioSampleBuffer sample) {
    workQueue_->async([this, self = shared_from_this(), sample = std::move(sample)]() mutable {
        if (writerCreationFailed_ || finished_ || !assetWriter_)
            return;
        if (flushEnqueuedAudioData() && assetWriter_->isReadyForMoreMediaData(Platform::AV::MediaType::Audio)) {
            assetWriter_->appendAudio(sample.block, sample.samples, sample.sampleCount, sample.presentationTime);
            return;
        }
        // At 48000 Hz the limit is 480000 frames: with 479500 waiting, a buffer of 1024 would make
        // 480524 and is dropped. A rate of zero or less counts as 44100. The new buffer is the one
        // refused, so those already waiting stay unbroken.
        const double rate = audioInfo_.discretization > 0 ? audioInfo_.discretization : 44100.0;
        if (static_cast<double>(enqueuedAudioFrames_ + sample.sampleCount) > MAX_WAITING_SOUND_SECONDS * rate) {
            ++audioDropped_;
            return;
        }
        enqueuedAudioFrames_ += sample.sampleCount;
        enqueuedAudioData_.push_back(std::move(sample));
        ++audioQueued_;
    });
}

void BVAVideoWriter::dropAudio(std::size_t count) {
    // Takes the newest buffers first, and stops early when fewer than `count` are waiting.
    for (std::size_t i = 0; i < count && !enqueuedAudioData_.empty(); ++i) {
        enqueuedAudioFrames_ -= enqueuedAudioData_.back().sampleCount;
        enqueuedAudioData_.pop_back();
        --audioQueued_;
        ++audioDropped_;
    }
}

void BVAVideoWriter::finalizeEnqueuedSamples(CMTime end) {
    BV_LOG_INFO("BVAVideoWriter: Flushing buffers in BVAVideoWriter. Video: %d, Audio: %d",
                static_cast<int>(enqueuedPixelData_.size()), static_cast<int>(enqueuedAudioData_.size()));
    const auto began = std::chrono::steady_clock::now();
    // Sound after the end falls outside the file: it is not encoded.
    if (CMTIME_IS_VALID(end)) {
        std::size_t after = 0;
        // Scans from the newest buffer back and stops at the first that does not start after the
        // end, which relies on the queue being in time order. With an end of 10 s and buffers at
        // 9.9, 10.0, 10.1 and 10.2 s, the last two go; one starting exactly at the end stays.
        for (auto it = enqueuedAudioData_.rbegin(); it != enqueuedAudioData_.rend(); ++it) {
            if (!(CMTimeGetSeconds(it->presentationTime) > CMTimeGetSeconds(end)))
                break;
            ++after;
        }
        dropAudio(after);
    }
    for (;;) {
        if (std::chrono::steady_clock::now() - began > FLUSH_LIMIT) {
            BV_LOG_ERROR(
                "BVAVideoWriter: the inputs took no more samples in %d s: %d images and %d sound buffers "
                "left out",
                static_cast<int>(FLUSH_LIMIT.count()), static_cast<int>(enqueuedPixelData_.size()),
                static_cast<int>(enqueuedAudioData_.size()));
            // Giving up still keeps the books: the images' references are released and the
            // counters match the emptied queues.
            dropAudio(enqueuedAudioData_.size());
            for (auto& sample : enqueuedPixelData_)
                CVPixelBufferRelease(sample.buffer);
            enqueuedPixelData_.clear();
            videoQueued_ = 0;
            break;
        }
        // Images go first, and sound follows only once no image is waiting.
        if (flushEnqueuedPixelData())
            flushEnqueuedAudioData();
        if (enqueuedPixelData_.empty() && enqueuedAudioData_.empty())
            break;
        while (!assetWriter_->isReadyForMoreMediaData(Platform::AV::MediaType::Video) &&
               !assetWriter_->isReadyForMoreMediaData(Platform::AV::MediaType::Audio)) {
            // Images still queued at this point keep their references until the destructor's
            // clean-up releases them.
            if (assetWriter_->status() != Platform::AV::AssetWriterStatus::Writing)
                return;  // a failed writer takes nothing more
            std::this_thread::sleep_for(INPUT_POLL_STEP);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    BV_LOG_INFO("BVAVideoWriter: Finished flusing buffers in %lf seconds", seconds);
    if (audioDropped_ > 0)
        BV_LOG_ERROR("BVAVideoWriter: %d sound buffers dropped: the sound came faster than the recording takes it",
                     static_cast<int>(audioDropped_));
}

bool BVAVideoWriter::finishWritingAtTime(CMTime time, WriterError& error) {
    bool ok = false;
    // Waits for everything queued earlier, so samples written before this call are handled first.
    // It must not be called from the work queue itself, which would wait for itself forever.
    workQueue_->sync([&] {
        if (writerCreationFailed_ || !assetWriter_) {
            error = WriterError{WRITER_ERROR_DOMAIN, WRITER_CREATION_FAILED_CODE, WRITER_CREATION_FAILED_DESCRIPTION,
                                WRITER_CREATION_FAILED_REASON};
            return;
        }
        // Blocks that run after this one see the flag and drop their samples instead of appending
        // to a finished file.
        finished_ = true;
        finalizeEnqueuedSamples(time);
        assetWriter_->endSession(time);
        assetWriter_->markVideoInputFinished();
        std::mutex lock;
        std::condition_variable done;
        bool completed = false;
        assetWriter_->finishWriting([&] {
            // The flag is set and the waiter notified under the lock. The waiting side therefore
            // cannot wake, return and destroy these locals while the handler is still using them.
            std::lock_guard<std::mutex> guard(lock);
            completed = true;
            done.notify_all();
        });
        std::unique_lock<std::mutex> guard(lock);
        // The predicate covers a handler that ran before the wait began, as well as spurious
        // wake-ups.
        done.wait(guard, [&] { return completed; });
        if (assetWriter_->status() == Platform::AV::AssetWriterStatus::Completed) {
            ok = true;
        } else {
            // Filled in only on failure; on success the caller's `error` is left as it was.
            error = WriterError{};
            error.domain = WRITER_ERROR_DOMAIN;
            error.localizedDescription =
                assetWriter_->error().empty() ? "The video file could not be finished" : assetWriter_->error();
        }
    });
    return ok;
}

// These read atomic counters rather than the deques, which belong to the work queue, so they can
// be called from other threads. Blocks not yet run are not counted.
std::size_t BVAVideoWriter::enqueuedVideoCount() const { return videoQueued_.load(); }
std::size_t BVAVideoWriter::enqueuedAudioCount() const { return audioQueued_.load(); }

}  // namespace BV
