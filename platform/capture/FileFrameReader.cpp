#include "platform/capture/internal/FileFrameReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace Platform::Capture {

namespace {

// Larger pictures are refused: a camera frame is at most 1920x1080, and a
// hostile file must not make us allocate gigabytes.
constexpr int MAX_SIDE = 8192;
constexpr double DEFAULT_FRAME_SECONDS = 1.0 / 30;

std::string describe(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

struct FileFrameReader::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    int stream = -1;
    bool draining = false;
    double frameSeconds = DEFAULT_FRAME_SECONDS;
    std::shared_ptr<const SyntheticPicture> pending;  // decoded ahead while telling a still from a video

    ~Impl() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    bool openFile(const std::string& path, std::string& error) {
        int status = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
        if (status < 0) {
            error = "Can't open " + path + ": " + describe(status);
            return false;
        }
        if ((status = avformat_find_stream_info(format, nullptr)) < 0) {
            error = "Can't read " + path + ": " + describe(status);
            return false;
        }
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream < 0 || !decoder) {
            error = path + " holds no picture or video";
            return false;
        }
        AVStream* video = format->streams[stream];
        codec = avcodec_alloc_context3(decoder);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!codec || !packet || !frame) {
            error = "Out of memory opening " + path;
            return false;
        }
        if ((status = avcodec_parameters_to_context(codec, video->codecpar)) < 0 ||
            (status = avcodec_open2(codec, decoder, nullptr)) < 0) {
            error = "Can't decode " + path + ": " + describe(status);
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
        while (true) {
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
            if (status == AVERROR_EOF) {
                draining = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (status < 0) {
                error = "Reading failed: " + describe(status);
                return nullptr;
            }
            if (packet->stream_index == stream)
                status = avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            // A damaged packet is skipped, as players do; the next may decode.
            (void)status;
        }
    }

    std::shared_ptr<const SyntheticPicture> convert(std::string& error) {
        const int width = frame->width;
        const int height = frame->height;
        if (width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE) {
            error = "Pictures of " + std::to_string(width) + "x" + std::to_string(height) + " are not shown";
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
        auto picture = std::make_shared<SyntheticPicture>();
        picture->width = width;
        picture->height = height;
        picture->bgra.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        uint8_t* planes[4] = {picture->bgra.data(), nullptr, nullptr, nullptr};
        int strides[4] = {width * 4, 0, 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, height, planes, strides);
        av_frame_unref(frame);
        return picture;
    }

    bool rewind(std::string& error) {
        int status = av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
        if (status < 0)
            status = avformat_seek_file(format, -1, INT64_MIN, 0, 0, 0);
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
    auto impl = std::make_unique<Impl>();
    if (!impl->openFile(path, error))
        return nullptr;
    auto firstPicture = impl->decode(error);
    if (!firstPicture) {
        if (error.empty())
            error = path + " holds no picture";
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
