/*
 * Writes pictures and sound into an MP4 file through FFmpeg, encoding H.264 and AAC on a thread of
 * its own. Creating the writer makes the file, inputs are added next, startWriting opens the
 * encoders and starts the thread, and startSession sets the time that becomes zero in the file.
 * Appended media goes into one queue shared by both kinds, which the thread empties in order
 * without holding the lock while it encodes. finishWriting lets the queue run dry, then flushes
 * the encoders and writes the trailer, while cancelWriting drops the queue and deletes the file.
 * Callers and the thread meet in the mutex-guarded fields of Impl; the FFmpeg objects belong to
 * the thread while it runs.
 */
#include "platform/avfoundation/AssetWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "platform/avfoundation/internal/FFmpegSupport.h"
#include "platform/avfoundation/PixelBufferPool.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace Platform::AV {

namespace {

// Video times count in milliseconds. The factors of 1000.0 in encodeVideo and finishFile rely on
// this value, so they have to change together with it.
constexpr AVRational VIDEO_TIME_BASE{1, 1000};
// These limits steer isReadyForMoreMediaData alone. The append methods do not test them, so a
// caller that ignores readiness can make the queue grow past them.
constexpr std::size_t DEFAULT_VIDEO_PENDING_LIMIT = 4;
constexpr std::size_t DEFAULT_AUDIO_PENDING_LIMIT = 64;
// A later audio chunk that starts this much after the previous one ends is
// preceded by silence; smaller gaps are clock jitter and are closed up.
constexpr double AUDIO_GAP_SECONDS = 0.1;
// The most silence put in front of or between audio chunks.
constexpr double MAX_SILENCE_SECONDS = 10.0;
// Length given to the last picture when no session end tells how long it stays on screen.
constexpr double DEFAULT_FRAME_SECONDS = 1.0 / 30.0;
// Sound is encoded this far behind what arrived, so that the session's end
// (known only when finishing) can still cut what lies after it.
constexpr double AUDIO_HOLDBACK_SECONDS = 1.0;

// Holds one retain on the buffer, taken in appendPixelBuffer. Copying the struct adds no retain,
// so each queued job must pass through releaseJob once. The time is in seconds on the caller's
// clock; the session start is subtracted when encoding.
struct VideoJob {
    CVPixelBufferRef buffer;
    double time;
};
// The samples are not copied: owner keeps the memory behind the pointer alive until the job is
// destroyed. Samples are interleaved, and frames counts one sample per channel, so a stereo chunk
// of 1024 frames holds 2048 values.
struct AudioJob {
    std::shared_ptr<const void> owner;
    const std::int16_t* samples;
    std::size_t frames;
    double time;
};
using Job = std::variant<VideoJob, AudioJob>;

// encodeVideo treats whatever is not ARGB as BGRA, so a format added here also needs its own
// mapping there.
bool isSupportedPixelFormat(OSType format) {
    return format == kCVPixelFormatType_32BGRA || format == kCVPixelFormatType_32ARGB;
}

// An audio job needs no work here, as its shared owner lets go when the job is destroyed.
void releaseJob(Job& job) {
    if (auto* video = std::get_if<VideoJob>(&job)) {
        CVPixelBufferRelease(video->buffer);
        video->buffer = nullptr;
    }
}

}  // namespace

// Carries the whole state of a writer. Its address must stay fixed while the thread runs, because
// the thread works through a reference to it.
struct AssetWriter::Impl {
    std::string path;

    // Guards the fields below that callers and the encoding thread share. It is not recursive and
    // fail() takes it, so the encoding methods must be called with it released.
    mutable std::mutex lock;
    std::condition_variable wake;
    // Moves from Unknown to Writing, then to Completed, Failed or Cancelled. A failed writer can
    // still become Cancelled, which removes its file.
    AssetWriterStatus status = AssetWriterStatus::Unknown;
    std::string error;
    std::optional<VideoSettings> videoSettings;
    std::optional<AudioSettings> audioSettings;
    bool sessionStarted = false;
    double sessionStart = 0.0;
    // May arrive long after the media it cuts was queued, so it is read again for each job and
    // once more when finishing.
    std::optional<double> sessionEnd;
    bool videoFinished = false;
    bool audioFinished = false;
    std::deque<Job> jobs;
    // Both counts include the job being encoded at the moment, not just those still in the queue.
    std::size_t pendingVideo = 0;
    std::size_t pendingAudio = 0;
    std::size_t videoLimit = DEFAULT_VIDEO_PENDING_LIMIT;
    std::size_t audioLimit = DEFAULT_AUDIO_PENDING_LIMIT;
    // Asks the thread to empty the queue and then complete the file.
    bool finishing = false;
    // Asks the thread to leave at its next wait, even with jobs queued; stopThread releases those.
    bool stopping = false;
    std::function<void()> completion;
    std::thread thread;
    // Stays null until startWriting succeeds, and for a writer without video.
    std::unique_ptr<PixelBufferPool> pool;

    // Owned by the encoding thread once writing started.
    AVFormatContext* format = nullptr;
    AVCodecContext* videoCodec = nullptr;
    AVCodecContext* audioCodec = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* audioFifo = nullptr;
    AVFrame* videoFrame = nullptr;
    AVFrame* audioFrame = nullptr;
    // Shared by drainVideo and drainAudio, which run one after the other on the same thread and
    // leave it empty for the next use.
    AVPacket* packet = nullptr;
    AVPacket* heldVideoPacket = nullptr;  // written once the next one tells its duration
    bool hasHeldVideoPacket = false;
    // Starts at -1 so that a first picture at time 0 passes the rising-time test.
    std::int64_t lastVideoPts = -1;
    std::int64_t audioTimelineSamples = -1;  // samples placed on the track so far; -1 before the first chunk
    // Samples handed to the encoder so far. It trails audioTimelineSamples by what still waits in
    // the FIFO.
    std::int64_t audioEncodedPts = 0;
    // One pointer per channel into planarStorage, in the array form swr_convert expects.
    std::vector<std::uint8_t*> planarScratch;
    std::vector<std::vector<float>> planarStorage;

    // The thread must have ended by now, which ~AssetWriter sees to through stopThread. Running
    // after cancelWriting does no harm, since closeCodecs leaves its pointers null.
    ~Impl() { closeCodecs(); }

    // Keeps the first error: once the status is Failed, Completed or Cancelled, later calls change
    // nothing. It takes the lock itself.
    void fail(const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        if (status == AssetWriterStatus::Writing || status == AssetWriterStatus::Unknown) {
            status = AssetWriterStatus::Failed;
            error = text;
        }
    }

    // On failure the half-made format context stays in the member and is freed by the destructor.
    bool openFile(std::string& errorOut) {
        Detail::initFFmpegLogging();
        int result = avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str());
        if (result < 0 || !format) {
            errorOut = "Cannot make an MPEG-4 writer: " + Detail::errorText(result);
            return false;
        }
        // A recording is private for its whole life: the file is made 0600 before
        // FFmpeg opens it (FFmpeg would create it 0666 less the umask), and an
        // existing one is truncated keeping that mode.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // The mode passed to open counts only when the file is created, so fchmod is what narrows
        // a file that was already there.
        if (fd < 0 || ::fchmod(fd, 0600) != 0) {
            errorOut = "Cannot create the file " + path + ": " + std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        ::close(fd);
        result = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (result < 0) {
            errorOut = "Cannot create the file " + path + ": " + Detail::errorText(result);
            return false;
        }
        return true;
    }

    // Must run before the file header is written, because it adds the stream the header describes.
    // Opening the encoder comes before copying its parameters to the stream, since opening fills
    // in the codec's header data.
    bool openVideo(std::string& errorOut) {
        const VideoSettings& settings = *videoSettings;
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            codec = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!codec) {
            errorOut = "No H.264 encoder";
            return false;
        }
        videoCodec = avcodec_alloc_context3(codec);
        videoCodec->width = settings.width;
        videoCodec->height = settings.height;
        videoCodec->pix_fmt = AV_PIX_FMT_YUV420P;
        videoCodec->time_base = VIDEO_TIME_BASE;
        // A nominal rate for the encoder. The real spacing of pictures comes from the pts set in
        // encodeVideo, so uneven input keeps its timing.
        videoCodec->framerate = AVRational{30, 1};
        videoCodec->bit_rate = settings.averageBitRate;
        videoCodec->gop_size = 30;
        videoCodec->max_b_frames = 0;  // packets leave in presentation order
        videoCodec->thread_count = 2;
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            videoCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // The result is ignored on purpose of fallback: an encoder other than libx264 may not know
        // this option and then keeps its own default.
        if (codec->priv_class) {
            av_opt_set(videoCodec->priv_data, "preset", "veryfast", 0);
        }
        int result = avcodec_open2(videoCodec, codec, nullptr);
        if (result < 0) {
            errorOut = "Cannot open the H.264 encoder: " + Detail::errorText(result);
            return false;
        }
        videoStream = avformat_new_stream(format, nullptr);
        videoStream->time_base = VIDEO_TIME_BASE;
        avcodec_parameters_from_context(videoStream->codecpar, videoCodec);
        // The six values are a 2x3 affine transform: four for rotation and scale, then the two
        // offsets. The identity needs no side data, as players show the picture unturned without
        // it.
        const double* t = settings.transform;
        const bool identity = t[0] == 1 && t[1] == 0 && t[2] == 0 && t[3] == 1 && t[4] == 0 && t[5] == 0;
        if (!identity) {
            // A display matrix is nine 32-bit integers, hence 36 bytes.
            auto* matrix =
                reinterpret_cast<std::int32_t*>(av_stream_new_side_data(videoStream, AV_PKT_DATA_DISPLAYMATRIX, 36));
            if (matrix) {
                // Converts to 16.16 fixed point, where 1.0 becomes 65536. A quarter turn of {0, 1,
                // -1, 0, 0, 0} gives 0, 65536, 0 in the first row and -65536, 0, 0 in the second.
                auto fixed16 = [](double v) { return static_cast<std::int32_t>(std::lround(v * 65536.0)); };
                matrix[0] = fixed16(t[0]);
                matrix[1] = fixed16(t[1]);
                matrix[2] = 0;
                matrix[3] = fixed16(t[2]);
                matrix[4] = fixed16(t[3]);
                matrix[5] = 0;
                matrix[6] = fixed16(t[4]);
                matrix[7] = fixed16(t[5]);
                // The last column uses 2.30 fixed point, so 1 << 30 stands for 1.0 here.
                matrix[8] = 1 << 30;
            }
        }
        videoFrame = av_frame_alloc();
        videoFrame->format = AV_PIX_FMT_YUV420P;
        videoFrame->width = settings.width;
        videoFrame->height = settings.height;
        result = av_frame_get_buffer(videoFrame, 0);
        if (result < 0) {
            errorOut = "Cannot allocate a video frame: " + Detail::errorText(result);
            return false;
        }
        heldVideoPacket = av_packet_alloc();
        return true;
    }

    // Like openVideo, has to run before the header is written. The encoder takes planar floats
    // while callers deliver interleaved 16-bit samples, so a converter is set up between them.
    bool openAudio(std::string& errorOut) {
        const AudioSettings& settings = *audioSettings;
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) {
            errorOut = "No AAC encoder";
            return false;
        }
        audioCodec = avcodec_alloc_context3(codec);
        audioCodec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audioCodec->sample_rate = settings.sampleRate;
        av_channel_layout_default(&audioCodec->ch_layout, settings.channels);
        audioCodec->bit_rate = settings.bitRate;
        audioCodec->time_base = AVRational{1, settings.sampleRate};
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            audioCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int result = avcodec_open2(audioCodec, codec, nullptr);
        if (result < 0) {
            errorOut = "Cannot open the AAC encoder: " + Detail::errorText(result);
            return false;
        }
        audioStream = avformat_new_stream(format, nullptr);
        audioStream->time_base = audioCodec->time_base;
        avcodec_parameters_from_context(audioStream->codecpar, audioCodec);

        // Rate and channel layout are the same on both sides, so only the sample format changes
        // and the count of samples out matches the count in.
        result = swr_alloc_set_opts2(&resampler, &audioCodec->ch_layout, AV_SAMPLE_FMT_FLTP, settings.sampleRate,
                                     &audioCodec->ch_layout, AV_SAMPLE_FMT_S16, settings.sampleRate, 0, nullptr);
        if (result < 0 || swr_init(resampler) < 0) {
            errorOut = "Cannot set up the audio conversion";
            return false;
        }
        // Four frames is just the starting size. The FIFO grows when written to, which it must, as
        // encodeAudioFrames keeps about a second of sound in it.
        audioFifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, settings.channels, audioCodec->frame_size * 4);
        audioFrame = av_frame_alloc();
        planarStorage.resize(static_cast<std::size_t>(settings.channels));
        planarScratch.resize(static_cast<std::size_t>(settings.channels));
        return audioFifo && audioFrame;
    }

    // Can be called more than once, because each freed pointer is set to null. It must not run
    // while the encoding thread is still working. The streams have no call of their own, as they
    // are freed with the format context.
    void closeCodecs() {
        if (format) {
            // Freeing the format context does not close the file, so that comes first. finishFile
            // has already cleared this pointer when it closed the file itself.
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
            format = nullptr;
        }
        avcodec_free_context(&videoCodec);
        avcodec_free_context(&audioCodec);
        sws_freeContext(scaler);
        scaler = nullptr;
        swr_free(&resampler);
        if (audioFifo) {
            av_audio_fifo_free(audioFifo);
            audioFifo = nullptr;
        }
        av_frame_free(&videoFrame);
        av_frame_free(&audioFrame);
        av_packet_free(&packet);
        av_packet_free(&heldVideoPacket);
    }

    // --- encoding thread -------------------------------------------------

    bool writePacket(AVPacket* pkt, AVStream* stream) {
        pkt->stream_index = stream->index;
        int result = av_interleaved_write_frame(format, pkt);
        if (result < 0) {
            fail("Cannot write to " + path + ": " + Detail::errorText(result));
            return false;
        }
        return true;
    }

    // Holds each packet until the next one tells its duration.
    bool writeVideoPacket(AVPacket* pkt) {
        // The muxer may have replaced the stream's time base when the header was written, so times
        // are converted instead of assuming milliseconds.
        av_packet_rescale_ts(pkt, videoCodec->time_base, videoStream->time_base);
        if (hasHeldVideoPacket) {
            // Pictures at 0 and 33 ms give the first a length of 33 ms. The floor of 1 keeps a
            // length from being zero after rounding.
            heldVideoPacket->duration = std::max<std::int64_t>(1, pkt->pts - heldVideoPacket->pts);
            hasHeldVideoPacket = false;
            if (!writePacket(heldVideoPacket, videoStream))
                return false;
        }
        // Moving the reference empties the shared packet, so drainVideo can receive into it again.
        av_packet_move_ref(heldVideoPacket, pkt);
        hasHeldVideoPacket = true;
        return true;
    }

    // Takes out what the encoder has ready. EAGAIN means it wants more input and EOF that it is
    // fully flushed; both end the loop as success.
    bool drainVideo() {
        for (;;) {
            int result = avcodec_receive_packet(videoCodec, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return true;
            if (result < 0) {
                fail("H.264 encoding failed: " + Detail::errorText(result));
                return false;
            }
            if (!writeVideoPacket(packet))
                return false;
        }
    }

    // Returns true for pictures it leaves out and false only after calling fail(). The session
    // bounds are inclusive, so a picture exactly at the end time is kept.
    bool encodeVideo(const VideoJob& job, double start, std::optional<double> end) {
        if (job.time < start || (end && job.time > *end))
            return true;
        // With a session start of 2.0, a picture at 2.0334 s gets pts 33. One at 2.0332 s also
        // rounds to 33 and is dropped by the next test if it comes second.
        const std::int64_t pts = std::llround((job.time - start) * 1000.0);
        if (pts <= lastVideoPts)
            return true;  // the file's frame times must rise
        CVPixelBufferLockBaseAddress(job.buffer, kCVPixelBufferLock_ReadOnly);
        const auto* base = static_cast<const std::uint8_t*>(CVPixelBufferGetBaseAddress(job.buffer));
        const int stride = static_cast<int>(CVPixelBufferGetBytesPerRow(job.buffer));
        const AVPixelFormat source = CVPixelBufferGetPixelFormatType(job.buffer) == kCVPixelFormatType_32ARGB
                                         ? AV_PIX_FMT_ARGB
                                         : AV_PIX_FMT_BGRA;
        // Reuses the context while the parameters match and builds a new one when they differ, so
        // BGRA and ARGB buffers may alternate.
        scaler = sws_getCachedContext(scaler, videoCodec->width, videoCodec->height, source, videoCodec->width,
                                      videoCodec->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        bool converted = false;
        // The encoder can still hold a reference to the previous picture's memory. Making the
        // frame writable gives it fresh memory in that case instead of overwriting what is being
        // encoded.
        if (scaler && base && av_frame_make_writable(videoFrame) >= 0) {
            // swscale reads four plane pointers and strides whatever the format uses.
            const std::uint8_t* planes[4] = {base, nullptr, nullptr, nullptr};
            const int strides[4] = {stride, 0, 0, 0};
            sws_scale(scaler, planes, strides, 0, videoCodec->height, videoFrame->data, videoFrame->linesize);
            converted = true;
        }
        // Comes before the check so that a failed conversion unlocks the buffer too.
        CVPixelBufferUnlockBaseAddress(job.buffer, kCVPixelBufferLock_ReadOnly);
        if (!converted) {
            fail("Cannot convert a video frame");
            return false;
        }
        videoFrame->pts = pts;
        lastVideoPts = pts;
        int result = avcodec_send_frame(videoCodec, videoFrame);
        if (result < 0) {
            fail("H.264 encoding failed: " + Detail::errorText(result));
            return false;
        }
        return drainVideo();
    }

    // The audio counterpart of drainVideo, but without holding a packet back, since the length of
    // an audio packet is known from its sample count.
    bool drainAudio() {
        for (;;) {
            int result = avcodec_receive_packet(audioCodec, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return true;
            if (result < 0) {
                fail("AAC encoding failed: " + Detail::errorText(result));
                return false;
            }
            av_packet_rescale_ts(packet, audioCodec->time_base, audioStream->time_base);
            if (!writePacket(packet, audioStream))
                return false;
        }
    }

    // Encodes whole frames beyond the holdback; when flushing, everything up
    // to `endSample` (all when none) and drops the rest.
    bool encodeAudioFrames(bool flush, std::optional<std::int64_t> endSample = std::nullopt) {
        const int frameSize = audioCodec->frame_size > 0 ? audioCodec->frame_size : 1024;
        // At 44100 Hz with frames of 1024, encoding starts once 45124 samples wait, so at least
        // 44100 remain behind to be cut if the session ends earlier.
        const int holdback = flush ? 0 : static_cast<int>(AUDIO_HOLDBACK_SECONDS * audioCodec->sample_rate);
        while (av_audio_fifo_size(audioFifo) >= frameSize + holdback || (flush && av_audio_fifo_size(audioFifo) > 0)) {
            int count = std::min(frameSize, av_audio_fifo_size(audioFifo));
            // With 47104 samples encoded and the end at 48000, this frame shrinks to 896 samples.
            // On the next pass the count is 0 and the rest of the FIFO is thrown away. A short
            // frame is thus always the last, as the encoder requires.
            if (endSample)
                count = static_cast<int>(std::min<std::int64_t>(count, *endSample - audioEncodedPts));
            if (count <= 0) {
                av_audio_fifo_reset(audioFifo);
                break;
            }
            // Each pass allocates new memory because the encoder may keep a reference to the old
            // frame. Unref also clears the fields, so all of them are set again.
            av_frame_unref(audioFrame);
            audioFrame->nb_samples = count;
            audioFrame->format = audioCodec->sample_fmt;
            audioFrame->sample_rate = audioCodec->sample_rate;
            av_channel_layout_copy(&audioFrame->ch_layout, &audioCodec->ch_layout);
            if (av_frame_get_buffer(audioFrame, 0) < 0) {
                fail("Cannot allocate an audio frame");
                return false;
            }
            av_audio_fifo_read(audioFifo, reinterpret_cast<void**>(audioFrame->data), count);
            audioFrame->pts = audioEncodedPts;
            audioEncodedPts += count;
            int result = avcodec_send_frame(audioCodec, audioFrame);
            if (result < 0) {
                fail("AAC encoding failed: " + Detail::errorText(result));
                return false;
            }
            if (!drainAudio())
                return false;
        }
        return true;
    }

    // Writes in blocks of at most 4096 and encodes after each, so a long silence does not pile up
    // in the FIFO. Zero frames writes nothing.
    bool pushSilence(std::int64_t frames) {
        const int channels = audioCodec->ch_layout.nb_channels;
        std::vector<float> silence(static_cast<std::size_t>(std::min<std::int64_t>(frames, 4096)), 0.0f);
        // All channels point to the same block of zeros, which is fine because the FIFO only reads
        // it.
        std::vector<void*> planes(static_cast<std::size_t>(channels), silence.data());
        while (frames > 0) {
            const int count =
                static_cast<int>(std::min<std::int64_t>(frames, static_cast<std::int64_t>(silence.size())));
            av_audio_fifo_write(audioFifo, planes.data(), count);
            frames -= count;
            audioTimelineSamples += count;
            if (!encodeAudioFrames(false))
                return false;
        }
        return true;
    }

    // Places a chunk on the track by its time relative to the session start, then converts it and
    // queues it in the FIFO. Position is counted in samples, so small errors in the given times do
    // not add up.
    bool encodeAudio(const AudioJob& job, double start, std::optional<double> end) {
        const int rate = audioCodec->sample_rate;
        const int channels = audioCodec->ch_layout.nb_channels;
        std::int64_t frames = static_cast<std::int64_t>(job.frames);
        const std::int16_t* samples = job.samples;
        // Negative when the chunk begins before the session. At 48000 Hz, a chunk 10 ms early
        // starts at -480; of its 1024 frames, 480 are skipped and 544 land at position 0.
        const std::int64_t chunkStart = std::llround((job.time - start) * rate);
        const std::int64_t maxSilence = static_cast<std::int64_t>(MAX_SILENCE_SECONDS * rate);
        if (audioTimelineSamples < 0) {
            // Sound from before the session is left out, however many chunks of it come.
            if (chunkStart + frames <= 0)
                return true;
            // Has to leave -1 before pushSilence runs, since that adds its frames to this count.
            audioTimelineSamples = 0;
            if (chunkStart < 0) {
                const std::int64_t skip = std::min(frames, -chunkStart);
                // Skips whole frames, so the pointer moves by one value per channel for each.
                samples += skip * channels;
                frames -= skip;
            } else if (!pushSilence(std::min(chunkStart, maxSilence))) {
                return false;
            }
        } else if (chunkStart - audioTimelineSamples > static_cast<std::int64_t>(AUDIO_GAP_SECONDS * rate)) {
            if (!pushSilence(std::min(chunkStart - audioTimelineSamples, maxSilence)))
                return false;
        }
        if (end) {
            // Counts how many samples still fit before the end. With the end at 72000 and 71000
            // placed, 1000 of a 1024-frame chunk are kept; past the end the clamp gives 0.
            const std::int64_t limit = std::llround((*end - start) * rate) - audioTimelineSamples;
            frames = std::clamp<std::int64_t>(limit, 0, frames);
        }
        while (frames > 0) {
            const int count = static_cast<int>(std::min<std::int64_t>(frames, 4096));
            for (int c = 0; c < channels; ++c) {
                planarStorage[static_cast<std::size_t>(c)].resize(static_cast<std::size_t>(count));
                // Set again after each resize, because a growing vector may move its storage.
                planarScratch[static_cast<std::size_t>(c)] =
                    reinterpret_cast<std::uint8_t*>(planarStorage[static_cast<std::size_t>(c)].data());
            }
            const auto* input = reinterpret_cast<const std::uint8_t*>(samples);
            const int converted = swr_convert(resampler, planarScratch.data(), count, &input, count);
            if (converted < 0) {
                fail("Cannot convert audio samples");
                return false;
            }
            av_audio_fifo_write(audioFifo, reinterpret_cast<void**>(planarScratch.data()), converted);
            audioTimelineSamples += converted;
            samples += static_cast<std::int64_t>(count) * channels;
            frames -= count;
            if (!encodeAudioFrames(false))
                return false;
        }
        return true;
    }

    // Flushes both encoders before the trailer, which must come last as it writes the index of all
    // packets. run calls this with the queue empty and the session started.
    bool finishFile(std::optional<double> start, std::optional<double> end) {
        if (videoCodec) {
            // A null frame tells the encoder that no more input comes, so drainVideo then gets
            // everything it still holds.
            int result = avcodec_send_frame(videoCodec, nullptr);
            if (result < 0 && result != AVERROR_EOF) {
                fail("H.264 encoding failed: " + Detail::errorText(result));
                return false;
            }
            if (!drainVideo())
                return false;
            // The last picture has no successor to tell its length, so it would stay unwritten
            // without this step.
            if (hasHeldVideoPacket) {
                // Rounds to 33 in the encoder's millisecond time base.
                std::int64_t duration = std::llround(DEFAULT_FRAME_SECONDS * 1000.0);
                if (start && end) {
                    const std::int64_t endPts = av_rescale_q(std::llround((*end - *start) * 1000.0),
                                                             videoCodec->time_base, videoStream->time_base);
                    // The last picture lasts until the session ends: at 966 ms with the end at
                    // 1000 ms, it gets 34 ms, expressed in the stream's time base.
                    if (endPts > heldVideoPacket->pts)
                        duration = endPts - heldVideoPacket->pts;
                } else {
                    duration = av_rescale_q(duration, videoCodec->time_base, videoStream->time_base);
                }
                heldVideoPacket->duration = duration;
                hasHeldVideoPacket = false;
                if (!writePacket(heldVideoPacket, videoStream))
                    return false;
            }
        }
        if (audioCodec) {
            std::optional<std::int64_t> endSample;
            if (start && end)
                endSample = std::llround((*end - *start) * audioCodec->sample_rate);
            // Must come before the null frame below, because the encoder takes no samples after
            // it. This empties the second of sound held back so far.
            if (!encodeAudioFrames(true, endSample))
                return false;
            int result = avcodec_send_frame(audioCodec, nullptr);
            if (result < 0 && result != AVERROR_EOF) {
                fail("AAC encoding failed: " + Detail::errorText(result));
                return false;
            }
            if (!drainAudio())
                return false;
        }
        int result = av_write_trailer(format);
        if (result < 0) {
            fail("Cannot finish " + path + ": " + Detail::errorText(result));
            return false;
        }
        // Closing writes out buffered data, so an error such as a full disk can show up here. It
        // also clears the pointer, which keeps closeCodecs from closing the file twice.
        result = avio_closep(&format->pb);
        if (result < 0) {
            fail("Cannot close " + path + ": " + Detail::errorText(result));
            return false;
        }
        return true;
    }

    // Body of the encoding thread. Each turn either takes one job or, when the queue is empty and
    // finishing is set, completes the file and leaves.
    void run() {
        for (;;) {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [&] { return stopping || finishing || !jobs.empty(); });
            if (stopping)
                return;
            // Jobs queued before finishWriting are encoded first; new ones are refused once
            // finishing is set, so the queue does run dry.
            if (jobs.empty() && finishing) {
                const bool started = sessionStarted;
                const std::optional<double> start = started ? std::optional<double>(sessionStart) : std::nullopt;
                const std::optional<double> end = sessionEnd;
                const bool failed = status == AssetWriterStatus::Failed;
                // finishFile can take long and reports errors through fail(), which needs the
                // lock.
                guard.unlock();
                if (!failed) {
                    if (!started)
                        fail("The writing session was never started");
                    else if (finishFile(start, end)) {
                        std::lock_guard<std::mutex> done(lock);
                        if (status == AssetWriterStatus::Writing)
                            status = AssetWriterStatus::Completed;
                    }
                }
                std::function<void()> callback;
                {
                    std::lock_guard<std::mutex> done(lock);
                    // The callback is moved to a local and called without the lock, so it may use
                    // the writer. It may even destroy it, so nothing after the call may touch a
                    // member.
                    callback = std::move(completion);
                    finishing = false;
                    stopping = true;
                }
                wake.notify_all();
                if (callback)
                    callback();
                return;
            }
            // The job and the session times are copied under the lock, then encoding goes on
            // without it so that callers can append meanwhile.
            Job job = std::move(jobs.front());
            jobs.pop_front();
            const bool video = std::holds_alternative<VideoJob>(job);
            const double start = sessionStart;
            const std::optional<double> end = sessionEnd;
            const bool failed = status == AssetWriterStatus::Failed;
            guard.unlock();
            // After a failure, jobs are still taken and released but no longer encoded, which
            // frees their buffers and brings the pending counts down.
            if (!failed) {
                if (video)
                    encodeVideo(std::get<VideoJob>(job), start, end);
                else
                    encodeAudio(std::get<AudioJob>(job), start, end);
            }
            releaseJob(job);
            // The count drops only now, after encoding, so the limit covers the job in hand and
            // bounds how many buffers are kept alive.
            guard.lock();
            (video ? pendingVideo : pendingAudio) -= 1;
            guard.unlock();
            wake.notify_all();
        }
    }

    // Ends the thread after the job in hand and releases what is still queued. Calling it again,
    // or before a thread was started, is fine.
    void stopThread() {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        wake.notify_all();
        // A thread cannot join itself. That case arises when the completion callback cancels or
        // destroys the writer, and there the thread is let go instead, as it has no work left.
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
        else if (thread.joinable())
            thread.detach();
        // Queued video jobs hold plain retained pointers, so clearing the queue without this loop
        // would leak their buffers.
        std::lock_guard<std::mutex> guard(lock);
        for (Job& job : jobs)
            releaseJob(job);
        jobs.clear();
        pendingVideo = pendingAudio = 0;
    }
};

AssetWriter::AssetWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Creates or empties the file at once, before any input is added. On failure it returns null and
// fills in the error text.
std::unique_ptr<AssetWriter> AssetWriter::create(const std::string& path, std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    if (path.empty()) {
        error = "Empty output path";
        return nullptr;
    }
    if (!impl->openFile(error))
        return nullptr;
    return std::unique_ptr<AssetWriter>(new AssetWriter(std::move(impl)));
}

// An unfinished recording is cancelled and its file deleted, while a completed or failed one
// leaves its file on disk. Either way the thread is stopped before Impl goes away.
AssetWriter::~AssetWriter() {
    AssetWriterStatus current = status();
    if (current == AssetWriterStatus::Unknown || current == AssetWriterStatus::Writing)
        cancelWriting();
    else
        impl_->stopThread();
}

// Accepts one video input, and only before writing starts. Sizes must be even because YUV 4:2:0
// stores colour at half the width and height.
bool AssetWriter::addVideoInput(const VideoSettings& settings) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    if (impl_->status != AssetWriterStatus::Unknown || impl_->videoSettings)
        return false;
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 != 0 || settings.height % 2 != 0 ||
        settings.averageBitRate <= 0)
        return false;
    impl_->videoSettings = settings;
    return true;
}

// Accepts one audio input, and only before writing starts.
bool AssetWriter::addAudioInput(const AudioSettings& settings) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    if (impl_->status != AssetWriterStatus::Unknown || impl_->audioSettings)
        return false;
    if (settings.sampleRate <= 0 || settings.sampleRate > 192000 || settings.channels <= 0 || settings.channels > 8 ||
        settings.bitRate <= 0)
        return false;
    impl_->audioSettings = settings;
    return true;
}

// Opens the encoders first and then writes the header, which needs all streams in place. A failure
// is final: the status becomes Failed, so a second call is refused.
bool AssetWriter::startWriting() {
    Impl& impl = *impl_;
    {
        std::lock_guard<std::mutex> guard(impl.lock);
        if (impl.status != AssetWriterStatus::Unknown)
            return false;
    }
    std::string error;
    // The comma expression sets the error text and yields false when there is no input at all.
    bool ok = (!impl.videoSettings && !impl.audioSettings) ? (error = "The writer has no inputs", false) : true;
    if (ok && impl.videoSettings)
        ok = impl.openVideo(error);
    if (ok && impl.audioSettings)
        ok = impl.openAudio(error);
    if (ok) {
        impl.packet = av_packet_alloc();
        const int result = avformat_write_header(impl.format, nullptr);
        if (result < 0) {
            error = "Cannot write the file header: " + Detail::errorText(result);
            ok = false;
        }
    }
    std::lock_guard<std::mutex> guard(impl.lock);
    if (!ok) {
        impl.status = AssetWriterStatus::Failed;
        impl.error = error;
        return false;
    }
    if (impl.videoSettings)
        impl.pool = std::make_unique<PixelBufferPool>(static_cast<std::size_t>(impl.videoSettings->width),
                                                      static_cast<std::size_t>(impl.videoSettings->height),
                                                      kCVPixelFormatType_32BGRA);
    impl.status = AssetWriterStatus::Writing;
    // The thread starts while the lock is held, so its first look at the queue waits until this
    // method returns.
    impl.thread = std::thread([&impl] { impl.run(); });
    return true;
}

// The first valid time wins and later calls are ignored, since media already placed on the tracks
// counts from it. Appending is refused until this has been called.
void AssetWriter::startSession(CMTime time) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    if (impl_->sessionStarted || !CMTIME_IS_VALID(time))
        return;
    impl_->sessionStarted = true;
    impl_->sessionStart = CMTimeGetSeconds(time);
}

// Unlike the start, the end can be set again, and the last valid time counts. Sound is cut exactly
// only while it is still within the holdback.
void AssetWriter::endSession(CMTime time) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    if (CMTIME_IS_VALID(time))
        impl_->sessionEnd = CMTimeGetSeconds(time);
}

// A hint for pacing the caller. False can mean a full queue, a finished input or a writer that is
// not writing.
bool AssetWriter::isReadyForMoreMediaData(MediaType type) const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    if (impl_->status != AssetWriterStatus::Writing || impl_->finishing)
        return false;
    if (type == MediaType::Video)
        return impl_->videoSettings && !impl_->videoFinished && impl_->pendingVideo < impl_->videoLimit;
    return impl_->audioSettings && !impl_->audioFinished && impl_->pendingAudio < impl_->audioLimit;
}

// Never waits for the encoder. False means the buffer was not taken and no retain was added.
bool AssetWriter::appendPixelBuffer(CVPixelBufferRef buffer, CMTime presentationTime) {
    if (!buffer || !CMTIME_IS_VALID(presentationTime))
        return false;
    std::lock_guard<std::mutex> guard(impl_->lock);
    Impl& impl = *impl_;
    if (impl.status != AssetWriterStatus::Writing || impl.finishing || !impl.sessionStarted || !impl.videoSettings ||
        impl.videoFinished)
        return false;
    // The scaler reads rows using the configured size, so a smaller buffer would be read past its
    // end.
    if (CVPixelBufferGetWidth(buffer) != static_cast<std::size_t>(impl.videoSettings->width) ||
        CVPixelBufferGetHeight(buffer) != static_cast<std::size_t>(impl.videoSettings->height) ||
        !isSupportedPixelFormat(CVPixelBufferGetPixelFormatType(buffer)))
        return false;
    impl.jobs.push_back(VideoJob{CVPixelBufferRetain(buffer), CMTimeGetSeconds(presentationTime)});
    impl.pendingVideo += 1;
    impl.wake.notify_all();
    return true;
}

// Takes the samples without copying them, so they must stay unchanged while owner is held.
bool AssetWriter::appendAudio(std::shared_ptr<const void> owner, const std::int16_t* samples, std::size_t frames,
                              CMTime presentationTime) {
    if (!samples || frames == 0 || !CMTIME_IS_VALID(presentationTime))
        return false;
    std::lock_guard<std::mutex> guard(impl_->lock);
    Impl& impl = *impl_;
    if (impl.status != AssetWriterStatus::Writing || impl.finishing || !impl.sessionStarted || !impl.audioSettings ||
        impl.audioFinished)
        return false;
    impl.jobs.push_back(AudioJob{std::move(owner), samples, frames, CMTimeGetSeconds(presentationTime)});
    impl.pendingAudio += 1;
    impl.wake.notify_all();
    return true;
}

// Refuses later pictures but leaves those already queued to be encoded. The file is completed by
// finishWriting, not by this.
void AssetWriter::markVideoInputFinished() {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->videoFinished = true;
}

void AssetWriter::markAudioInputFinished() {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->audioFinished = true;
}

// The completion runs on the encoding thread after the file is done or has failed. When there is
// nothing to finish, it runs on the caller's thread before this returns, so callers must expect
// both.
void AssetWriter::finishWriting(std::function<void()> completion) {
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        if (impl_->status == AssetWriterStatus::Writing && !impl_->finishing && !impl_->stopping) {
            impl_->finishing = true;
            impl_->completion = std::move(completion);
            impl_->wake.notify_all();
            return;
        }
        if (impl_->status == AssetWriterStatus::Unknown) {
            impl_->status = AssetWriterStatus::Failed;
            impl_->error = "Writing was never started";
        }
    }
    // Outside the block above, so that the lock is free and the callback can query the writer.
    if (completion)
        completion();
}

// The thread has to stop before the encoders are closed, as it uses them without the lock. If it
// completes the file during that wait, the status is Completed and the file is kept.
void AssetWriter::cancelWriting() {
    impl_->stopThread();
    std::lock_guard<std::mutex> guard(impl_->lock);
    if (impl_->status == AssetWriterStatus::Completed || impl_->status == AssetWriterStatus::Cancelled)
        return;
    impl_->closeCodecs();
    ::unlink(impl_->path.c_str());
    impl_->status = AssetWriterStatus::Cancelled;
}

AssetWriterStatus AssetWriter::status() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->status;
}

std::string AssetWriter::error() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->error;
}

// Needs no lock, because the path is set in create and not changed afterwards.
const std::string& AssetWriter::path() const { return impl_->path; }

// The writer keeps ownership, so the pointer must not be used after the writer is destroyed.
PixelBufferPool* AssetWriter::pixelBufferPool() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->pool.get();
}

// A limit of 0 is raised to 1, since otherwise isReadyForMoreMediaData could never return true.
void AssetWriter::setPendingLimit(MediaType type, std::size_t limit) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    (type == MediaType::Video ? impl_->videoLimit : impl_->audioLimit) = std::max<std::size_t>(1, limit);
}

}  // namespace Platform::AV
