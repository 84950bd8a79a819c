// System-log lines of the relay protocol's code: "%s::%d" with the logging
// function's full signature and the source line, then the line's own text.
// Trace lines (priority 1) are written only while tracing is on, so that the
// per-frame path stays quiet; notes (priority 1) and errors (priority 3)
// are always written.
#pragma once
#include "platform/syslog/SystemLog.h"

namespace VCam::RelayLog {

constexpr int TRACE_PRIORITY = 1;
constexpr int ERROR_PRIORITY = 3;
// Setting this variable to "1" turns tracing on at start.
constexpr const char* TRACE_ENV = "QUOR_RELAY_TRACE";

bool traceEnabled();
void setTraceEnabled(bool enabled);

}  // namespace VCam::RelayLog

#define VCAM_TRACE(text, ...)                                                                             \
    do {                                                                                                  \
        if (::VCam::RelayLog::traceEnabled())                                                             \
            ::Platform::Syslog::log(::VCam::RelayLog::TRACE_PRIORITY, "%s::%d" text, __PRETTY_FUNCTION__, \
                                    __LINE__ __VA_OPT__(, ) __VA_ARGS__);                                 \
    } while (0)
#define VCAM_NOTE(text, ...)                                                                      \
    ::Platform::Syslog::log(::VCam::RelayLog::TRACE_PRIORITY, "%s::%d" text, __PRETTY_FUNCTION__, \
                            __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define VCAM_ERROR(text, ...)                                                                     \
    ::Platform::Syslog::log(::VCam::RelayLog::ERROR_PRIORITY, "%s::%d" text, __PRETTY_FUNCTION__, \
                            __LINE__ __VA_OPT__(, ) __VA_ARGS__)
