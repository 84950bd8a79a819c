/*
 * Pulls packets out of an opened source it doesn't own and decodes those of one stream into raw
 * frames, reusing a single frame and packet. A successful open has to come before decodeOne or
 * seek, because both work on the decoder it creates. The inputEnded flag ties those two together:
 * decodeOne sets it when the source gives no more packets, and seek clears it so that reading can
 * resume.
 */
#include "platform/avfoundation/internal/StreamDecoder.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/avfoundation/internal/FFmpegSupport.h"

namespace Platform::AV::Detail {

StreamDecoder::~StreamDecoder() {
    avcodec_free_context(&decoder);
    av_frame_free(&frame);
    av_packet_free(&packet);
}

bool StreamDecoder::open(AVFormatContext* source, AVMediaType type, const char* kind, const std::string& url,
                         int threadCount, std::string& error) {
    format = source;
    kind_ = kind;
    const AVCodec* codec = nullptr;
    streamIndex = av_find_best_stream(format, type, -1, -1, &codec, 0);
    if (streamIndex < 0 || !codec) {
        error = "No " + kind_ + " track in " + url;
        return false;
    }
    const AVStream* stream = format->streams[streamIndex];
    timeBase = stream->time_base;
    decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    if (threadCount > 0)
        decoder->thread_count = threadCount;
    const int result = avcodec_open2(decoder, codec, nullptr);
    if (result < 0) {
        error = "Cannot open the " + kind_ + " decoder: " + errorText(result);
        return false;
    }
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    return true;
}

bool StreamDecoder::decodeOne(std::string& error) {
    for (;;) {
        // Receiving comes before reading, so a packet that holds several frames is drained before
        // the next one is sent.
        int result = avcodec_receive_frame(decoder, frame);
        if (result == 0)
            return true;
        // At the end `error` stays untouched, so a caller who passes an empty string can tell the
        // end from a failure.
        if (result == AVERROR_EOF)
            return false;
        if (result != AVERROR(EAGAIN)) {
            std::string title = kind_;
            title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
            error = title + " decoding failed: " + errorText(result);
            return false;
        }
        if (inputEnded)
            return false;
        result = av_read_frame(format, packet);
        if (result < 0) {
            inputEnded = true;
            // The null packet starts draining: frames the decoder held back still come out, then
            // AVERROR_EOF ends the loop.
            avcodec_send_packet(decoder, nullptr);
            continue;
        }
        if (packet->stream_index == streamIndex)
            avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
    }
}

bool StreamDecoder::seek(double seconds, std::string& error) {
    // With a time base of 1/15360, 1.51 s becomes floor(23193.6) = 23193 ticks.
    const auto timestamp = static_cast<std::int64_t>(std::floor(std::max(0.0, seconds) / av_q2d(timeBase)));
    const int result = av_seek_frame(format, streamIndex, timestamp, AVSEEK_FLAG_BACKWARD);
    if (result < 0) {
        error = "Cannot seek: " + errorText(result);
        return false;
    }
    // Flushing also ends draining; without it a decoder that had reached its end would keep
    // answering AVERROR_EOF.
    avcodec_flush_buffers(decoder);
    inputEnded = false;
    return true;
}

}  // namespace Platform::AV::Detail
