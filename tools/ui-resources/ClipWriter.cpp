/*
 * Encodes a list of images as a GIF or an MPEG-4 AVI with FFmpeg. Both entry points hand writeClip
 * a muxer, a codec, a pixel format and a matching fill function. For each image writeClip has the
 * fill function convert the pixels into an AVFrame, and encode moves the finished packets into the
 * file. The order of the steps matters: open the encoder, copy its parameters to the stream, open
 * the file, write the header, send the frames, flush, write the trailer. The FFmpeg objects sit in
 * unique_ptrs, so a return through fail at any step releases them.
 */
#include "tools/ui-resources/ClipWriter.h"

#include <QDebug>
#include <algorithm>
#include <functional>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

namespace UiResources {
namespace {

using FillFrame = std::function<void(const QImage&, AVFrame&)>;

struct FormatCloser {
    // Freeing the context does not close its file, so that happens first. pb is still null when
    // writeClip gives up before avio_open.
    void operator()(AVFormatContext* context) const {
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct CodecCloser {
    // FFmpeg nulls the pointer whose address it gets, which here is just the parameter's copy.
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameCloser {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketCloser {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// Returns false so that a caller can log and leave in one statement. FFmpeg's error codes are
// negative; with the default 0 no error text is added.
bool fail(const char* what, int code = 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (code < 0)
        av_strerror(code, text, sizeof(text));
    qWarning() << "Can't write the clip:" << what << text;
    return false;
}

// Sends `frame` (null to flush) and writes every packet the encoder has ready.
bool encode(AVCodecContext& codec, AVFormatContext& format, AVStream& stream, AVFrame* frame, AVPacket& packet) {
    if (const int code = avcodec_send_frame(&codec, frame); code < 0)
        return fail("encoding", code);
    for (;;) {
        // One frame may yield no packet or several, so this drains until the encoder wants more
        // input (EAGAIN) or, after a flush, has nothing left (EOF). Both are normal ends.
        const int code = avcodec_receive_packet(&codec, &packet);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            return true;
        if (code < 0)
            return fail("encoding", code);
        // The muxer may replace the stream's time base in avformat_write_header, so the timestamps
        // are converted from the encoder's units. The write then takes over the packet's data and
        // leaves it blank for the next turn.
        av_packet_rescale_ts(&packet, codec.time_base, stream.time_base);
        packet.stream_index = stream.index;
        if (const int written = av_interleaved_write_frame(&format, &packet); written < 0)
            return fail("writing", written);
    }
}

// The first image sets the clip's size and later ones are stretched to it. framesPerSecond must be
// above zero, as it is the denominator of the time base.
bool writeClip(const QString& path, const char* muxer, AVCodecID codecId, AVPixelFormat pixelFormat,
               const std::vector<QImage>& frames, int framesPerSecond, const FillFrame& fill) {
    if (frames.empty())
        return fail("no frames");
    const QByteArray fileName = path.toLocal8Bit();
    AVFormatContext* rawFormat = nullptr;
    if (const int code = avformat_alloc_output_context2(&rawFormat, nullptr, muxer, fileName.constData()); code < 0)
        return fail("container", code);
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    const AVCodec* encoder = avcodec_find_encoder(codecId);
    if (!encoder)
        return fail("no encoder");
    AVStream* stream = avformat_new_stream(format.get(), nullptr);
    std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(encoder));
    if (!stream || !codec)
        return fail("out of memory");
    codec->width = frames.front().width();
    codec->height = frames.front().height();
    codec->pix_fmt = pixelFormat;
    codec->time_base = AVRational{1, framesPerSecond};
    codec->framerate = AVRational{framesPerSecond, 1};
    codec->gop_size = framesPerSecond;
    codec->bit_rate = 400000;
    // Some containers keep the codec's headers once in the file header. The encoder must know this
    // before it is opened, and the stream parameters are copied afterwards so that they include
    // those headers.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int code = avcodec_open2(codec.get(), encoder, nullptr); code < 0)
        return fail("opening the encoder", code);
    if (const int code = avcodec_parameters_from_context(stream->codecpar, codec.get()); code < 0)
        return fail("stream parameters", code);
    stream->time_base = codec->time_base;
    if (const int code = avio_open(&format->pb, fileName.constData(), AVIO_FLAG_WRITE); code < 0)
        return fail("opening the file", code);
    if (const int code = avformat_write_header(format.get(), nullptr); code < 0)
        return fail("header", code);

    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    if (!frame || !packet)
        return fail("out of memory");
    for (size_t index = 0; index < frames.size(); ++index) {
        // The encoder may still hold a reference to the previous frame's buffer, so each turn
        // drops ours and allocates a new one. The unref also clears format and size, which is why
        // they are set again.
        av_frame_unref(frame.get());
        frame->format = pixelFormat;
        frame->width = codec->width;
        frame->height = codec->height;
        if (const int code = av_frame_get_buffer(frame.get(), 0); code < 0)
            return fail("frame buffer", code);
        fill(frames[index].convertToFormat(QImage::Format_RGB32).scaled(codec->width, codec->height), *frame);
        // Counted in units of the codec's time base: at 30 frames a second, index 30 is shown at
        // one second.
        frame->pts = static_cast<int64_t>(index);
        if (!encode(*codec, *format, *stream, frame.get(), *packet))
            return false;
    }
    // The encoder can hold frames back; without this flush the last ones would be missing from the
    // file.
    if (!encode(*codec, *format, *stream, nullptr, *packet))
        return false;
    if (const int code = av_write_trailer(format.get()); code < 0)
        return fail("trailer", code);
    return true;
}

// A 6 x 7 x 6 colour cube: each channel rounded to its nearest level.
constexpr int RED_LEVELS = 6, GREEN_LEVELS = 7, BLUE_LEVELS = 6;

// Adding 127 before the division rounds to the nearest level: with 6 levels, 127 gives 762 / 255 =
// 2 and 128 gives 767 / 255 = 3.
int level(int value, int levels) { return (value * (levels - 1) + 127) / 255; }

// PAL8 keeps one index byte per pixel in data[0] and 256 ARGB colours in data[1]. The cube fills
// entries 0 to 251 (white is (5 * 7 + 6) * 6 + 5 = 251) and the last four stay opaque black. The
// index formula for the pixels must match the one that fills the palette.
void fillPalettized(const QImage& image, AVFrame& frame) {
    auto* palette = reinterpret_cast<uint32_t*>(frame.data[1]);
    std::fill(palette, palette + 256, 0xFF000000U);
    for (int r = 0; r < RED_LEVELS; ++r)
        for (int g = 0; g < GREEN_LEVELS; ++g)
            for (int b = 0; b < BLUE_LEVELS; ++b)
                palette[(r * GREEN_LEVELS + g) * BLUE_LEVELS + b] = 0xFF000000U | (r * 255 / (RED_LEVELS - 1)) << 16 |
                                                                    (g * 255 / (GREEN_LEVELS - 1)) << 8 |
                                                                    (b * 255 / (BLUE_LEVELS - 1));
    for (int y = 0; y < frame.height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uint8_t* out = frame.data[0] + y * frame.linesize[0];
        for (int x = 0; x < frame.width; ++x)
            out[x] = static_cast<uint8_t>(
                (level(qRed(row[x]), RED_LEVELS) * GREEN_LEVELS + level(qGreen(row[x]), GREEN_LEVELS)) * BLUE_LEVELS +
                level(qBlue(row[x]), BLUE_LEVELS));
    }
}

// BT.601 studio range, the chroma of each 2 x 2 block from its top-left pixel.
void fillYuv420(const QImage& image, AVFrame& frame) {
    // Rows are addressed through linesize because FFmpeg may pad them beyond the width. White
    // gives 56228 / 256 + 16 = 235 and black gives 16; chroma stays within 17 to 240, so the byte
    // casts never wrap.
    for (int y = 0; y < frame.height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < frame.width; ++x) {
            const int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
            frame.data[0][y * frame.linesize[0] + x] =
                static_cast<uint8_t>((66 * r + 129 * g + 25 * b + 128) / 256 + 16);
            if (x % 2 == 0 && y % 2 == 0) {
                const int offset = (y / 2) * frame.linesize[1] + x / 2;
                frame.data[1][offset] = static_cast<uint8_t>((-38 * r - 74 * g + 112 * b + 128) / 256 + 128);
                frame.data[2][(y / 2) * frame.linesize[2] + x / 2] =
                    static_cast<uint8_t>((112 * r - 94 * g - 18 * b + 128) / 256 + 128);
            }
        }
    }
}

}  // namespace

bool writeGif(const QString& path, const std::vector<QImage>& frames, int framesPerSecond) {
    return writeClip(path, "gif", AV_CODEC_ID_GIF, AV_PIX_FMT_PAL8, frames, framesPerSecond, fillPalettized);
}

bool writeAvi(const QString& path, const std::vector<QImage>& frames, int framesPerSecond) {
    return writeClip(path, "avi", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, frames, framesPerSecond, fillYuv420);
}

}  // namespace UiResources
