/*
 * Opens media through libavformat and turns its video into 32-bit pixel buffers. openSource is the
 * common entry: it builds a demuxer over a path, bytes in memory or a resource loader's delegate,
 * and is called both by loadValues, which keeps only the duration and tracks, and by
 * AssetReader::create, which keeps the demuxer for decoding. The asset's loaded values and its
 * delegate are shared between threads under one mutex, which is not held while a source is opened.
 * A reader then decodes, converts and hands out one frame per call, and after a seek it drops
 * frames until it has the one that covers the target.
 */
#include "platform/avfoundation/Asset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/avfoundation/internal/AssetSource.h"
#include "platform/avfoundation/internal/FFmpegSupport.h"
#include "platform/avfoundation/FileTypes.h"
#include "platform/avfoundation/PixelBufferPool.h"
#include "platform/avfoundation/internal/StreamDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

namespace Platform::AV {

namespace {

constexpr int IO_BUFFER_SIZE = 64 * 1024;
// The first request only asks for the content information (as AVFoundation's does).
constexpr std::int64_t PROBE_REQUEST_LENGTH = 2;
// Bytes without a file type must identify themselves at least this surely
// (libavformat's score for a match by file name extension).
constexpr int MIN_PROBE_SCORE = AVPROBE_SCORE_EXTENSION;

// The demuxer of a file type; null for types not known here.
const char* demuxerForFileType(const std::string& type) {
    // Types that share a container share a demuxer: the M4A, MPEG-4 and 3GPP types all go to mov.
    static const std::pair<const char*, const char*> DEMUXERS[] = {
        {FileType::MPEG_LAYER_3, "mp3"},
        {FileType::WAVE, "wav"},
        {FileType::APPLE_M4A, "mov"},
        {FileType::MPEG4, "mov"},
        {FileType::GPP_3, "mov"},
        {FileType::GPP2_3, "mov"},
        {FileType::CORE_AUDIO_FORMAT, "caf"},
        {FileType::AIFC, "aiff"},
        {FileType::AIFF, "aiff"},
        {FileType::SUN_AU, "au"},
        {FileType::ENHANCED_AC3, "eac3"},
        {FileType::AC3, "ac3"},
        {FileType::AMR, "amr"},
    };
    for (const auto& [known, demuxer] : DEMUXERS)
        if (type == known)
            return demuxer;
    return nullptr;
}

// Reads the stream's display matrix, nine 32-bit integers (36 bytes) in rows of three. The first
// two columns are 16.16 fixed point, so 65536 becomes 1.0; the third column (entries 2, 5 and 8)
// has no place in an affine transform and is left out. A missing or short matrix gives the
// identity.
AffineTransform transformOf(const AVStream* stream) {
    std::size_t size = 0;
    const auto* matrix =
        reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (!matrix || size < 36)
        return {};
    auto fixed16 = [](std::int32_t v) { return static_cast<double>(v) / 65536.0; };
    return {fixed16(matrix[0]), fixed16(matrix[1]), fixed16(matrix[3]),
            fixed16(matrix[4]), fixed16(matrix[6]), fixed16(matrix[7])};
}

}  // namespace

void LoadingRequest::respondWithData(const void* data, std::size_t length) {
    // Successive calls fill the target in order and what exceeds the request is dropped: for 100
    // bytes, two calls with 60 copy 60 and then 40.
    const std::int64_t room = length_ - responded_;
    const std::int64_t count = std::min<std::int64_t>(room, static_cast<std::int64_t>(length));
    if (count <= 0 || !data)
        return;
    std::memcpy(target_ + responded_, data, static_cast<std::size_t>(count));
    responded_ += count;
}

std::string LoadingRequest::debugDescription() const {
    return "<LoadingRequest offset=" + std::to_string(offset_) + " length=" + std::to_string(length_) + ">";
}

Asset::Asset(std::string url, bool isFile) : url_(std::move(url)), isFile_(isFile) {}
Asset::~Asset() = default;

std::shared_ptr<Asset> Asset::withFilePath(const std::string& path) {
    // The constructor is protected, which rules out make_shared; loadValuesAsync needs the asset
    // to be owned by a shared_ptr.
    return std::shared_ptr<Asset>(new Asset(path, true));
}

std::shared_ptr<Asset> Asset::withURL(const std::string& url) { return std::shared_ptr<Asset>(new Asset(url, false)); }

void Asset::setResourceLoaderDelegate(std::weak_ptr<ResourceLoaderDelegate> delegate, Dispatch::QueuePtr queue) {
    // Delegate and queue change together under the lock, so openSource cannot pick up one without
    // the other.
    std::lock_guard<std::mutex> guard(lock_);
    delegate_ = std::move(delegate);
    delegateQueue_ = std::move(queue);
}

Dispatch::QueuePtr Asset::resourceLoaderDelegateQueue() const {
    std::lock_guard<std::mutex> guard(lock_);
    return delegateQueue_;
}

std::shared_ptr<Asset> Asset::withData(std::shared_ptr<const void> owner, const std::uint8_t* bytes, std::size_t length,
                                       std::string fileTypeHint) {
    // The URL here is only a label for error messages; the bytes themselves are not copied, and
    // dataOwner_ keeps them alive.
    std::shared_ptr<Asset> asset(new Asset("data:", false));
    asset->dataOwner_ = std::move(owner);
    asset->data_ = bytes;
    asset->dataLength_ = bytes ? length : 0;
    asset->fileTypeHint_ = std::move(fileTypeHint);
    return asset;
}

std::unique_ptr<Asset::Source> Asset::openSource(std::string& error, bool* unsupportedFileType) const {
    Detail::initFFmpegLogging();
    auto source = std::make_unique<Source>();
    source->format = avformat_alloc_context();
    // For failures before avformat_open_input has run, when the context still has to be freed
    // here. The pointer is cleared so that the Source destroyed on return does not hold a freed
    // context.
    auto fail = [&](std::string text) -> std::unique_ptr<Source> {
        error = std::move(text);
        avformat_free_context(source->format);
        source->format = nullptr;
        return nullptr;
    };
    int result = 0;
    if (isFile_) {
        result = avformat_open_input(&source->format, url_.c_str(), nullptr, nullptr);
    } else {
        const AVInputFormat* container = nullptr;
        if (data_) {
            // The source shares ownership of the bytes, so a reader can outlive the asset it was
            // made from.
            source->owner = dataOwner_;
            source->bytes = data_;
            source->information.contentLength = static_cast<std::int64_t>(dataLength_);
            if (dataLength_ == 0)
                return fail("The data is empty");
        } else {
            {
                // Copied in a scope of its own so that the lock is released before the request
                // reaches the delegate, whose code may call back into the asset; the mutex is not
                // recursive.
                std::lock_guard<std::mutex> guard(lock_);
                source->delegate = delegate_;
                source->queue = delegateQueue_;
            }
            std::uint8_t probe[PROBE_REQUEST_LENGTH];
            // The bytes are not used; the request is made so that the delegate fills in the
            // content information, and a length of zero counts as no content.
            if (source->request(0, PROBE_REQUEST_LENGTH, probe) < 0 || source->information.contentLength <= 0)
                return fail("The resource loader gave no content for " + url_);
        }
        // Must come from av_malloc, since libavformat may free this buffer and put another in its
        // place.
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(IO_BUFFER_SIZE));
        // Read-only I/O. The callbacks receive the raw Source pointer, which stays valid when the
        // unique_ptr is handed to the caller because the object itself does not move.
        source->io = avio_alloc_context(buffer, IO_BUFFER_SIZE, 0, source.get(), &Source::read, nullptr, &Source::seek);
        source->format->pb = source->io;
        // Tells libavformat that the I/O context is the caller's, so closing the input leaves it
        // alone.
        source->format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (data_) {
            // Bytes without a name: the hint names the type, or the bytes must show it clearly.
            if (!fileTypeHint_.empty()) {
                // A hint that names no known type ends as unsupported; the bytes are not probed as
                // a second try.
                const char* demuxer = demuxerForFileType(fileTypeHint_);
                container = demuxer ? av_find_input_format(demuxer) : nullptr;
            } else {
                // Probing leaves the read bytes buffered, so the demuxer still starts at the
                // beginning. A read error gives a negative score and is turned down by the same
                // test.
                const int score = av_probe_input_buffer2(source->io, &container, nullptr, nullptr, 0, 0);
                if (score < MIN_PROBE_SCORE)
                    container = nullptr;
            }
            if (!container) {
                if (unsupportedFileType)
                    *unsupportedFileType = true;
                return fail("The file type of the data is not supported");
            }
        }
        // For a resource loader the container is still null here, and libavformat detects the
        // format itself, without the minimum score asked of bytes in memory.
        result = avformat_open_input(&source->format, nullptr, container, nullptr);
    }
    if (result < 0) {
        error = "Cannot open " + url_ + ": " + Detail::errorText(result);
        return nullptr;  // avformat_open_input freed the context
    }
    // Reads ahead into the packets, because some containers do not give codec parameters, frame
    // rate or duration in their header.
    result = avformat_find_stream_info(source->format, nullptr);
    if (result < 0) {
        error = "Cannot read the streams of " + url_ + ": " + Detail::errorText(result);
        return nullptr;
    }
    return source;
}

// Opens a source, takes its values and closes it again. A failed attempt counts too: later calls
// return false without another try. The lock is dropped between the check and the store because
// openSource takes the same mutex for a delegate's asset.
bool Asset::loadValues() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (loadAttempted_)
            return loaded_;
    }
    std::string error;
    bool unsupportedFileType = false;
    std::unique_ptr<Source> source = openSource(error, &unsupportedFileType);
    CMTime duration = kCMTimeInvalid;
    std::vector<AssetTrack> tracks;
    if (source) {
        AVFormatContext* format = source->format;
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVStream* stream = format->streams[i];
            AssetTrack track;
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                track.mediaType = MediaType::Video;
                // The average rate is preferred; the stream's base rate stands in when the average
                // is unknown. 30000/1001 gives about 29.97.
                AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
                track.nominalFrameRate = rate.den > 0 ? static_cast<float>(av_q2d(rate)) : 0.0f;
                track.width = stream->codecpar->width;
                track.height = stream->codecpar->height;
                track.preferredTransform = transformOf(stream);
            } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                track.mediaType = MediaType::Audio;
                track.audible = true;
            } else {
                // Subtitles, data and other streams do not become tracks.
                continue;
            }
            tracks.push_back(track);
        }
        // libavformat counts in microseconds, so 2.5 seconds is 2500000 over AV_TIME_BASE. Without
        // a duration the asset counts as not loaded, though its tracks are still stored.
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            duration = CMTimeMake(format->duration, AV_TIME_BASE);
        else
            error = "The duration of " + url_ + " is unknown";
    }
    std::lock_guard<std::mutex> guard(lock_);
    loadAttempted_ = true;
    loaded_ = CMTIME_IS_VALID(duration);
    error_ = error;
    unsupportedFileType_ = unsupportedFileType;
    duration_ = duration;
    tracks_ = std::move(tracks);
    return loaded_;
}

void Asset::loadValuesAsync(std::function<void()> completion) {
    // The captured pointer keeps the asset alive until the work has run. The completion runs after
    // failures as well, so it has to ask isLoaded.
    auto self = shared_from_this();
    Dispatch::globalQueue(Dispatch::GlobalPriority::Default)->async([self, completion = std::move(completion)] {
        self->loadValues();
        if (completion)
            completion();
    });
}

bool Asset::isUnsupportedFileType() const {
    std::lock_guard<std::mutex> guard(lock_);
    return unsupportedFileType_;
}

bool Asset::isLoaded() const {
    std::lock_guard<std::mutex> guard(lock_);
    return loaded_;
}

std::string Asset::error() const {
    std::lock_guard<std::mutex> guard(lock_);
    return error_;
}

CMTime Asset::duration() const {
    std::lock_guard<std::mutex> guard(lock_);
    return duration_;
}

std::vector<AssetTrack> Asset::tracks() const {
    std::lock_guard<std::mutex> guard(lock_);
    return tracks_;
}

std::vector<AssetTrack> Asset::tracksWithMediaType(MediaType type) const {
    std::vector<AssetTrack> result;
    // Walks the copy that tracks() returns; taking the lock here as well would deadlock.
    for (const AssetTrack& track : tracks())
        if (track.mediaType == type)
            result.push_back(track);
    return result;
}

// --- decoded frames -----------------------------------------------------------

struct AssetReader::Impl {
    std::unique_ptr<Asset::Source> source;
    Detail::StreamDecoder stream;  // after the source it reads from
    SwsContext* scaler = nullptr;
    OSType pixelFormat = kCVPixelFormatType_32BGRA;
    std::unique_ptr<PixelBufferPool> pool;
    // Set by seek and cleared once a frame past it, or the end, is met; while it is empty, decoded
    // frames go straight to the caller.
    std::optional<double> seekTarget;
    std::optional<Frame> candidate;  // while seeking: the last frame at or before the target
    std::optional<Frame> lookahead;  // the frame read past the target, given next

    ~Impl() {
        if (candidate)
            CVPixelBufferRelease(candidate->buffer);
        if (lookahead)
            CVPixelBufferRelease(lookahead->buffer);
        sws_freeContext(scaler);
    }

    // Turns the decoder's current frame into a new pixel buffer of the same size, with times in
    // seconds. The caller takes over the reference to the buffer. Pool and scaler are kept from
    // frame to frame and replaced when the picture's size changes, the scaler also when its source
    // format does.
    std::optional<Frame> convert(std::string& error) {
        AVFrame* frame = stream.frame;
        const int width = frame->width, height = frame->height;
        if (!pool || pool->width() != static_cast<std::size_t>(width) ||
            pool->height() != static_cast<std::size_t>(height))
            pool = std::make_unique<PixelBufferPool>(width, height, pixelFormat, true);
        CVPixelBufferRef buffer = pool->createPixelBuffer();
        if (!buffer) {
            error = "Cannot make a pixel buffer";
            return std::nullopt;
        }
        const AVPixelFormat target = pixelFormat == kCVPixelFormatType_32ARGB ? AV_PIX_FMT_ARGB : AV_PIX_FMT_BGRA;
        // Returns the same context while the parameters match; otherwise it frees the old one and
        // makes another, so the result must replace the member even when it is null.
        scaler = sws_getCachedContext(scaler, width, height, static_cast<AVPixelFormat>(frame->format), width, height,
                                      target, SWS_BILINEAR, nullptr, nullptr, nullptr);
        CVPixelBufferLockBaseAddress(buffer, 0);
        // swscale reads four plane pointers and strides whatever the format uses.
        std::uint8_t* planes[4] = {static_cast<std::uint8_t*>(CVPixelBufferGetBaseAddress(buffer)), nullptr, nullptr,
                                   nullptr};
        const int strides[4] = {static_cast<int>(CVPixelBufferGetBytesPerRow(buffer)), 0, 0, 0};
        if (scaler)
            sws_scale(scaler, frame->data, frame->linesize, 0, height, planes, strides);
        CVPixelBufferUnlockBaseAddress(buffer, 0);
        if (!scaler) {
            CVPixelBufferRelease(buffer);
            error = "Cannot convert a video frame";
            return std::nullopt;
        }
        // A frame without a timestamp is placed at 0. With a time base of 1/90000, a timestamp of
        // 45000 becomes 0.5 seconds.
        const std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : 0;
        Frame result;
        result.buffer = buffer;
        result.time = static_cast<double>(pts) * av_q2d(stream.timeBase);
        result.duration = static_cast<double>(frame->pkt_duration) * av_q2d(stream.timeBase);
        av_frame_unref(frame);
        return result;
    }
};

AssetReader::AssetReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AssetReader::~AssetReader() = default;

std::unique_ptr<AssetReader> AssetReader::create(const std::shared_ptr<const Asset>& asset, OSType pixelFormat,
                                                 std::string& error) {
    if (!asset) {
        error = "No asset";
        return nullptr;
    }
    if (pixelFormat != kCVPixelFormatType_32BGRA && pixelFormat != kCVPixelFormatType_32ARGB) {
        error = "Unsupported output pixel format";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->pixelFormat = pixelFormat;
    // The reader's own demuxer: its position is independent of other readers, and the asset need
    // not have been loaded before.
    impl->source = asset->openSource(error);
    if (!impl->source)
        return nullptr;
    if (!impl->stream.open(impl->source->format, AVMEDIA_TYPE_VIDEO, "video", asset->url(), 2, error))
        return nullptr;
    return std::unique_ptr<AssetReader>(new AssetReader(std::move(impl)));
}

std::optional<AssetReader::Frame> AssetReader::copyNextFrame() {
    Impl& impl = *impl_;
    if (impl.lookahead) {
        // The reference passes to the caller with the copy, so the slot is emptied without a
        // release.
        std::optional<Frame> next = impl.lookahead;
        impl.lookahead.reset();
        return next;
    }
    for (;;) {
        // At the end or on an error a pending candidate is still given: after a seek beyond the
        // last frame, that last frame is the answer.
        if (!impl.stream.decodeOne(error_)) {
            std::optional<Frame> last = impl.candidate;
            impl.candidate.reset();
            impl.seekTarget.reset();
            return last;
        }
        std::optional<Frame> decoded = impl.convert(error_);
        if (!decoded)
            return std::nullopt;
        if (!impl.seekTarget)
            return decoded;
        // With frames at 0, 0.04 and 0.08 and a target of 0.05, the first becomes the candidate,
        // the second replaces it, and the third shows that 0.04 was the one; 0.08 waits as the
        // lookahead. The small margin absorbs rounding when a time base is converted to seconds.
        if (decoded->time <= *impl.seekTarget + 1e-6) {
            if (impl.candidate)
                CVPixelBufferRelease(impl.candidate->buffer);
            impl.candidate = decoded;
            continue;
        }
        impl.seekTarget.reset();
        // The first decoded frame already lies past the target, so it is the nearest there is.
        if (!impl.candidate)
            return decoded;
        impl.lookahead = decoded;
        std::optional<Frame> result = impl.candidate;
        impl.candidate.reset();
        return result;
    }
}

bool AssetReader::seek(double seconds) {
    Impl& impl = *impl_;
    // Frames held from before the seek belong to the old position and would otherwise be returned
    // first.
    for (auto* slot : {&impl.candidate, &impl.lookahead}) {
        if (*slot)
            CVPixelBufferRelease((*slot)->buffer);
        slot->reset();
    }
    if (!impl.stream.seek(seconds, error_))
        return false;
    // The stream may resume ahead of the target, so copyNextFrame does the exact positioning. A
    // negative time counts as 0, in step with a sound or picture that starts there.
    impl.seekTarget = std::max(0.0, seconds);
    return true;
}

}  // namespace Platform::AV
