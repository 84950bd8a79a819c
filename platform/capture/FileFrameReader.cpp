#include "platform/capture/internal/FileFrameReader.h"

#include <atomic>
#include <chrono>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include "Src/Common/Base/PictureHeader.h"
#include "platform/capture/internal/DeclaredSize.h"
#include "platform/ffmpeglog/FFmpegLog.h"

namespace Platform::Capture {

namespace {

// Larger pictures are refused: a camera frame is at most 1920x1080, and a
// hostile file must not make us allocate gigabytes.
constexpr int MAX_SIDE = 8192;
constexpr double DEFAULT_FRAME_SECONDS = 1.0 / 30;
// The decoders refuse a picture of more pixels from its header, before they
// allocate for it.
constexpr int64_t MAX_PIXELS = int64_t{MAX_SIDE} * MAX_SIDE;
// Longest any one FFmpeg call may take (opening, reading a packet) before the
// interrupt callback ends it: a hostile file must not hold the camera.
constexpr auto CALL_LIMIT = std::chrono::seconds(5);
constexpr int IO_BUFFER_SIZE = 64 * 1024;
// The demuxers a picture or video may use: no playlists, concatenations,
// references to other files or network protocols, only pictures and video
// containers read from the one file.
constexpr const char* ALLOWED_FORMATS =
    "apng,gif,gif_pipe,bmp_pipe,jpeg_pipe,jpegls_pipe,j2k_pipe,png_pipe,pam_pipe,pbm_pipe,pgm_pipe,ppm_pipe,"
    "qoi_pipe,tiff_pipe,webp_pipe,image2pipe,"
    "mov,matroska,avi,nut,flv,mpeg,mpegts,mpegvideo,ogg,ivf,m4v,h264,hevc,mjpeg,yuv4mpegpipe,asf";

// The demuxers of bare streams, without a container: their bytes are pictures from
// the first on.
constexpr const char* RAW_STREAM_FORMATS = "h264,hevc,mpegvideo,m4v,mjpeg";

std::string fileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool allowedFormat(const char* names) { return names && av_match_list(names, ALLOWED_FORMATS, ',') > 0; }

std::string describe(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The picture size a PNG or JPEG packet states in its header, so that a picture
// too large is refused before its decoder allocates for it; 0x0 when not found.
std::pair<int64_t, int64_t> statedSize(AVCodecID codec, const uint8_t* data, int size) {
    if (codec != AV_CODEC_ID_PNG && codec != AV_CODEC_ID_APNG && codec != AV_CODEC_ID_MJPEG)
        return {0, 0};
    const std::optional<BV::StatedPictureSize> stated = BV::statedPictureSize(data, static_cast<std::size_t>(size));
    return stated ? std::pair{stated->width, stated->height} : std::pair<int64_t, int64_t>{0, 0};
}

bool sizeAllowed(int64_t width, int64_t height) {
    return width <= MAX_SIDE && height <= MAX_SIDE && int64_t{width} * height <= MAX_PIXELS;
}

std::string tooLarge(int64_t width, int64_t height) {
    return "Pictures of " + std::to_string(width) + "x" + std::to_string(height) + " are not shown (at most " +
           std::to_string(MAX_SIDE) + " pixels a side)";
}

}  // namespace

struct FileFrameReader::Impl {
    using Clock = std::chrono::steady_clock;
    int fd = -1;
    int64_t fileSize = 0;  // when opened
    // The file's size when a read found its end before the size it had when opened
    // (another program cut it short); -1 while it has not shrunk.
    int64_t shrunkTo = -1;
    std::string name;
    AVIOContext* io = nullptr;
    std::atomic<bool> cancelled{false};
    Clock::time_point deadline = Clock::time_point::max();
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* converted = nullptr;  // the scaler's BGRA output, kept while the size holds
    SwsContext* scaler = nullptr;
    int stream = -1;
    bool draining = false;
    int refused = 0;  // the decoder's last refusal of a packet
    double frameSeconds = DEFAULT_FRAME_SECONDS;
    std::shared_ptr<const SyntheticPicture> pending;  // decoded ahead while telling a still from a video

    ~Impl() {
        sws_freeContext(scaler);
        av_frame_free(&converted);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
        if (fd >= 0)
            ::close(fd);
    }

    // Every FFmpeg call that may block or loop runs under a deadline, and ends
    // at once when the camera stops.
    void arm() { deadline = Clock::now() + CALL_LIMIT; }
    static int interrupted(void* opaque) {
        auto* self = static_cast<Impl*>(opaque);
        return self->cancelled.load(std::memory_order_relaxed) || Clock::now() > self->deadline;
    }
    static int readBytes(void* opaque, uint8_t* buffer, int size) {
        auto* self = static_cast<Impl*>(opaque);
        if (interrupted(self))
            return AVERROR_EXIT;
        ssize_t got;
        do
            got = ::read(self->fd, buffer, static_cast<size_t>(size));
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return AVERROR(errno);
        if (got == 0)
            self->checkSize();
        return got == 0 ? AVERROR_EOF : static_cast<int>(got);
    }
    void checkSize() {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && static_cast<int64_t>(info.st_size) < fileSize)
            shrunkTo = static_cast<int64_t>(info.st_size);
    }
    // Why a video that shrank while it played is not shown on: looping what is
    // left would show its damaged remains with no word of why.
    bool reportShrunk(std::string& error) {
        if (shrunkTo < 0)
            return false;
        error = "The video " + name + " was cut short while it played (" + std::to_string(shrunkTo) + " of its " +
                std::to_string(fileSize) + " bytes are left)";
        return true;
    }
    static int64_t seekBytes(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<Impl*>(opaque);
        if (whence & AVSEEK_SIZE) {
            struct stat info {};
            return ::fstat(self->fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
        }
        const off_t at = ::lseek(self->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
    }
    // A demuxer asking for another file or address (a playlist's segment, a
    // reference) is refused: the camera shows the one file it was given.
    static int refuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
        return AVERROR(EPERM);
    }

    // Opens only a regular file (a FIFO or a device would block or never end),
    // without waiting on a FIFO's writer.
    bool openRegularFile(const std::string& path, std::string& error) {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            error = "Can't open " + fileName(path) + ": " + std::strerror(errno);
            return false;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            error = fileName(path) + " is not a regular file";
            return false;
        }
        if (info.st_size == 0) {
            error = fileName(path) + " is empty";
            return false;
        }
        fileSize = static_cast<int64_t>(info.st_size);
        name = fileName(path);
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        auto* buffer = static_cast<uint8_t*>(av_malloc(IO_BUFFER_SIZE));
        if (buffer)
            io = avio_alloc_context(buffer, IO_BUFFER_SIZE, 0, this, &Impl::readBytes, nullptr, &Impl::seekBytes);
        if (!io) {
            av_free(buffer);
            error = "Out of memory opening " + fileName(path);
            return false;
        }
        return true;
    }

    bool openFile(const std::string& path, std::string& error) {
        if (!openRegularFile(path, error))
            return false;
        format = avformat_alloc_context();
        if (!format) {
            error = "Out of memory opening " + fileName(path);
            return false;
        }
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->interrupt_callback = AVIOInterruptCB{&Impl::interrupted, this};
        format->io_open = &Impl::refuseOtherFiles;
        const AVInputFormat* probed = nullptr;
        arm();
        int status = av_probe_input_buffer2(io, &probed, path.c_str(), nullptr, 0, 0);
        if (status < 0 || !probed) {
            error = fileName(path) + " is not a picture or video: " + describe(status);
            return false;
        }
        // A picture told by its name's extension is read as the one picture of
        // this file, never as image2's numbered series of other files.
        if (std::strcmp(probed->name, "image2") == 0)
            probed = av_find_input_format("image2pipe");
        if (!probed || !allowedFormat(probed->name)) {
            error = fileName(path) + " is not a picture or video this camera shows (" + probed->name + ")";
            return false;
        }
        // The demuxer's index and the decoder's canvas are allocated from what the
        // header declares: a file that declares more than its bytes hold is refused
        // before FFmpeg reads it.
        std::string overrun;
        if (av_match_name("mov", probed->name))
            overrun = isoSampleTablesOverrun(fd, fileSize);
        else if (av_match_name("gif", probed->name) || av_match_name("gif_pipe", probed->name))
            overrun = gifCanvasOverrun(fd, fileSize);
        if (!overrun.empty()) {
            error = fileName(path) + " is not shown: " + overrun;
            return false;
        }
        AVDictionary* options = nullptr;
        av_dict_set(&options, "format_whitelist", ALLOWED_FORMATS, 0);
        av_dict_set(&options, "protocol_whitelist", "none", 0);
        arm();
        status = avformat_open_input(&format, path.c_str(), probed, &options);
        av_dict_free(&options);
        if (status < 0) {
            // avformat_open_input frees the context on failure.
            error = "Can't open " + fileName(path) + ": " + describe(status);
            return false;
        }
        // A container that states its picture size is refused here, before
        // anything is decoded.
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVCodecParameters* parameters = format->streams[i]->codecpar;
            if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && !sizeAllowed(parameters->width, parameters->height)) {
                error = tooLarge(parameters->width, parameters->height);
                return false;
            }
        }
        // The stream probe decodes a picture when the header does not tell its
        // size: bound it the same way.
        std::vector<AVDictionary*> streamOptions(format->nb_streams, nullptr);
        for (auto& o : streamOptions)
            av_dict_set_int(&o, "max_pixels", MAX_PIXELS, 0);
        arm();
        status = avformat_find_stream_info(format, streamOptions.empty() ? nullptr : streamOptions.data());
        for (auto& o : streamOptions)
            av_dict_free(&o);
        if (status < 0) {
            error = "Can't read " + fileName(path) + ": " + describe(status);
            return false;
        }
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream < 0 || !decoder) {
            error = fileName(path) + " holds no picture or video";
            return false;
        }
        AVStream* video = format->streams[stream];
        if (!sizeAllowed(video->codecpar->width, video->codecpar->height)) {
            error = tooLarge(video->codecpar->width, video->codecpar->height);
            return false;
        }
        codec = avcodec_alloc_context3(decoder);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!codec || !packet || !frame) {
            error = "Out of memory opening " + fileName(path);
            return false;
        }
        if ((status = avcodec_parameters_to_context(codec, video->codecpar)) < 0) {
            error = "Can't decode " + fileName(path) + ": " + describe(status);
            return false;
        }
        codec->max_pixels = MAX_PIXELS;
        if ((status = avcodec_open2(codec, decoder, nullptr)) < 0) {
            error = "Can't decode " + fileName(path) + ": " + describe(status);
            return false;
        }
        AVRational rate = video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            const double seconds = av_q2d(av_inv_q(rate));
            if (seconds > 0.001 && seconds < 10)
                frameSeconds = seconds;
        }
        return true;
    }

    // The next decoded picture; null at the end of the file (`error` empty) or
    // on a failure (`error` set).
    std::shared_ptr<const SyntheticPicture> decode(std::string& error) {
        arm();
        while (true) {
            if (cancelled.load(std::memory_order_relaxed)) {
                error = "Stopped";
                return nullptr;
            }
            int status = avcodec_receive_frame(codec, frame);
            if (status == 0)
                return convert(error);
            if (status == AVERROR_EOF)
                return nullptr;
            if (status != AVERROR(EAGAIN)) {
                error = "Decoding failed: " + describe(status);
                return nullptr;
            }
            if (draining) {
                // A decoder that neither gives a picture nor ends after the flush.
                error = "Decoding failed: the decoder did not finish";
                return nullptr;
            }
            status = av_read_frame(format, packet);
            if (reportShrunk(error)) {
                av_packet_unref(packet);
                return nullptr;
            }
            if (status == AVERROR_EOF) {
                draining = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (status < 0) {
                error = "Reading failed: " + describe(status);
                return nullptr;
            }
            if (packet->stream_index == stream) {
                const auto [width, height] = statedSize(codec->codec_id, packet->data, packet->size);
                if (!sizeAllowed(width, height)) {
                    av_packet_unref(packet);
                    error = tooLarge(width, height);
                    return nullptr;
                }
                status = avcodec_send_packet(codec, packet);
                if (status < 0)
                    refused = status;
            }
            av_packet_unref(packet);
            // A damaged packet is skipped, as players do; the next may decode.
            (void)status;
        }
    }

    std::shared_ptr<const SyntheticPicture> convert(std::string& error) {
        const int width = frame->width;
        const int height = frame->height;
        if (!sizeAllowed(width, height) || width <= 0 || height <= 0) {
            error = tooLarge(width, height);
            av_frame_unref(frame);
            return nullptr;
        }
        scaler = sws_getCachedContext(scaler, width, height, static_cast<AVPixelFormat>(frame->format), width, height,
                                      AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler) {
            error = std::string("Pictures in ") +
                    (av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format))
                         ? av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format))
                         : "an unknown format") +
                    " are not shown";
            av_frame_unref(frame);
            return nullptr;
        }
        // The scaler's vector code writes past the end of a tightly packed
        // picture (32 bytes past an 8x8 one from YUV 4:2:0), so it is given a
        // frame FFmpeg allocated, aligned and padded, and the rows are copied.
        if (!converted || converted->width != width || converted->height != height) {
            av_frame_free(&converted);
            converted = av_frame_alloc();
            if (converted) {
                converted->width = width;
                converted->height = height;
                converted->format = AV_PIX_FMT_BGRA;
            }
            if (!converted || av_frame_get_buffer(converted, 0) < 0) {
                av_frame_free(&converted);
                av_frame_unref(frame);
                error = "Out of memory decoding a picture of " + std::to_string(width) + "x" + std::to_string(height);
                return nullptr;
            }
        }
        sws_scale(scaler, frame->data, frame->linesize, 0, height, converted->data, converted->linesize);
        av_frame_unref(frame);
        auto picture = std::make_shared<SyntheticPicture>();
        picture->width = width;
        picture->height = height;
        const size_t row = static_cast<size_t>(width) * 4;
        picture->bgra.resize(row * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(picture->bgra.data() + row * static_cast<size_t>(y),
                        converted->data[0] + static_cast<ptrdiff_t>(converted->linesize[0]) * y, row);
        return picture;
    }

    bool rewind(std::string& error) {
        checkSize();
        if (reportShrunk(error))
            return false;
        arm();
        int status = av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
        if (status < 0)
            status = avformat_seek_file(format, -1, INT64_MIN, 0, 0, 0);
        // Raw streams (H.264, HEVC, MPEG video) have no timestamps to seek by: they
        // start again from their first byte, where their first picture is.
        if (status < 0 && av_match_name(format->iformat->name, RAW_STREAM_FORMATS))
            status = av_seek_frame(format, stream, 0, AVSEEK_FLAG_BYTE);
        if (status < 0) {
            error = "Can't start the video again: " + describe(status);
            return false;
        }
        avcodec_flush_buffers(codec);
        draining = false;
        return true;
    }
};

FileFrameReader::FileFrameReader(std::unique_ptr<Impl> i) : impl(std::move(i)) {}

FileFrameReader::~FileFrameReader() = default;

std::unique_ptr<FileFrameReader> FileFrameReader::open(const std::string& path, std::string& error) {
    Platform::FFmpegLog::install();
    auto impl = std::make_unique<Impl>();
    if (!impl->openFile(path, error))
        return nullptr;
    auto firstPicture = impl->decode(error);
    if (!firstPicture) {
        // The decoders refuse a picture past MAX_PIXELS with EINVAL, from its header.
        if (error.empty() && impl->refused == AVERROR(EINVAL))
            error = "The picture in " + fileName(path) + " is larger than " + std::to_string(MAX_SIDE) + "x" +
                    std::to_string(MAX_SIDE) + " pixels, or damaged";
        if (error.empty())
            error = fileName(path) + " holds no picture";
        return nullptr;
    }
    std::string secondError;
    impl->pending = impl->decode(secondError);
    std::unique_ptr<FileFrameReader> reader(new FileFrameReader(std::move(impl)));
    reader->first = std::move(firstPicture);
    // One picture, or a video whose second picture does not decode: shown still.
    reader->still = !reader->impl->pending;
    reader->firstPending = true;
    return reader;
}

void FileFrameReader::setInterrupted(bool interrupted) { impl->cancelled = interrupted; }

int64_t FileFrameReader::shrunkTo() const { return impl->shrunkTo; }

std::shared_ptr<const SyntheticPicture> FileFrameReader::next(double& seconds, std::string& error) {
    seconds = impl->frameSeconds;
    if (firstPending || still) {
        firstPending = false;
        return first;
    }
    if (impl->pending)
        return std::exchange(impl->pending, nullptr);
    if (auto picture = impl->decode(error))
        return picture;
    if (!error.empty())
        return nullptr;
    // The end: once more from the start.
    if (!impl->rewind(error))
        return nullptr;
    if (auto picture = impl->decode(error))
        return picture;
    if (error.empty())
        error = "The video has no pictures after starting again";
    return nullptr;
}

}  // namespace Platform::Capture
