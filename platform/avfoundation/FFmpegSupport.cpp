/*
 * Turns FFmpeg's error codes into text and sets up its logging once per process, whichever thread
 * asks first.
 */
#include "platform/avfoundation/internal/FFmpegSupport.h"

#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "platform/ffmpeglog/FFmpegLog.h"

namespace Platform::AV::Detail {

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // An unknown code still gets a generic text.
    av_strerror(code, text, sizeof(text));
    return text;
}

void initFFmpegLogging() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_ERROR);
        Platform::FFmpegLog::install();
    });
}

}  // namespace Platform::AV::Detail
