/*
 * Encodes a short clip with FFmpeg and muxes it into a file. The container is opened and given one
 * stream, then the encoder's settings are copied to that stream before the header is written. One
 * frame buffer is refilled for each picture, and a local lambda moves finished packets from the
 * encoder to the muxer. After the last picture the encoder is flushed, and only then is the
 * trailer written.
 */
#include "platform/capture/tests/GreyVideo.h"

#include <algorithm>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <gtest/gtest.h>

namespace Platform::Capture::Testing {

// The ASSERT macros need a void function, and a failed one returns from here only: the calling
// test goes on unless it checks for the failure.
void writeGreyVideo(const std::string& path, int frames, int width, int height, AVCodecID codecId,
                    const std::string& muxerOptions) {
    AVFormatContext* format = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str()), 0);
    const AVCodec* encoder = avcodec_find_encoder(codecId);
    ASSERT_NE(encoder, nullptr);
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    codec->width = width;
    codec->height = height;
    codec->pix_fmt = codecId == AV_CODEC_ID_FFV1 ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    codec->time_base = AVRational{1, 30};
    codec->framerate = AVRational{30, 1};
    // Must be set before the encoder is opened, which is when it places its headers in extradata.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    stream->time_base = codec->time_base;
    ASSERT_GE(avcodec_open2(codec, encoder, nullptr), 0);
    ASSERT_GE(avcodec_parameters_from_context(stream->codecpar, codec), 0);
    ASSERT_GE(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    AVDictionary* options = nullptr;
    av_dict_parse_string(&options, muxerOptions.c_str(), "=", ":", 0);
    ASSERT_GE(avformat_write_header(format, &options), 0);
    av_dict_free(&options);
    AVFrame* frame = av_frame_alloc();
    frame->format = codec->pix_fmt;
    frame->width = width;
    frame->height = height;
    ASSERT_GE(av_frame_get_buffer(frame, 0), 0);
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(codec, packet) == 0) {
            // Writing the header may change the stream's time base: with 1/1000, pts 3 at 1/30
            // becomes 100.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(format, packet);
        }
    };
    const bool subsampled = codec->pix_fmt == AV_PIX_FMT_YUV420P;
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold a reference to the last picture's buffer; this gives the
        // frame its own copy then.
        av_frame_make_writable(frame);
        for (int plane = 0; plane < 3; ++plane) {
            // Chroma sizes round up, so a width of 5 has 3 chroma samples.
            const int planeWidth = plane > 0 && subsampled ? (width + 1) / 2 : width;
            const int planeHeight = plane > 0 && subsampled ? (height + 1) / 2 : height;
            // Filled row by row, as linesize may exceed the width. Luma fits a byte up to i = 5
            // (240); at i = 6, 280 wraps to 24.
            for (int y = 0; y < planeHeight; ++y)
                std::fill_n(frame->data[plane] + y * frame->linesize[plane], planeWidth,
                            static_cast<uint8_t>(plane == 0 ? 40 * (i + 1) : 128));
        }
        frame->pts = i;
        ASSERT_GE(avcodec_send_frame(codec, frame), 0);
        drain();
    }
    // A null frame starts the flush, so the next drain gets the packets the encoder held back.
    avcodec_send_frame(codec, nullptr);
    drain();
    av_write_trailer(format);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avio_closep(&format->pb);
    avformat_free_context(format);
}

}  // namespace Platform::Capture::Testing
