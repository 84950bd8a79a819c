// The decoding half shared by the frame and sound readers (private to this
// folder): the best stream of one media type in an opened source, its decoder,
// and the read-send-receive loop that gives one raw frame at a time.
#pragma once
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace Platform::AV::Detail {

struct StreamDecoder {
    AVFormatContext* format = nullptr;  // owned by the reader's source
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    AVCodecContext* decoder = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool inputEnded = false;

    StreamDecoder() = default;
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;
    ~StreamDecoder();

    // Finds the best `type` stream of `source` and opens its decoder; `kind`
    // ("video", "audio") and `url` name it in the error.
    bool open(AVFormatContext* source, AVMediaType type, const char* kind, const std::string& url, int threadCount,
              std::string& error);
    // One raw decoded frame in `frame`; false at the end or on an error (then
    // `error` says so).
    bool decodeOne(std::string& error);
    // Moves to the key frame at or before `seconds` and empties the decoder.
    bool seek(double seconds, std::string& error);

private:
    std::string kind_;
};

}  // namespace Platform::AV::Detail
