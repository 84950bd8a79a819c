// System-log lines of the relay protocol's code: "%s::%d" with the logging
// function's full signature and the source line, then the line's own text.
// Trace and progress lines go out with priority 1, errors with priority 3.
#pragma once
#include "platform/syslog/SystemLog.h"

namespace VCam::RelayLog {

constexpr int TRACE_PRIORITY = 1;
constexpr int ERROR_PRIORITY = 3;

}  // namespace VCam::RelayLog

#define VCAM_TRACE(text, ...)                                                                     \
    ::Platform::Syslog::log(::VCam::RelayLog::TRACE_PRIORITY, "%s::%d" text, __PRETTY_FUNCTION__, \
                            __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define VCAM_NOTE(text, ...)                                                                      \
    ::Platform::Syslog::log(::VCam::RelayLog::TRACE_PRIORITY, "%s::%d" text, __PRETTY_FUNCTION__, \
                            __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define VCAM_ERROR(text, ...)                                                                     \
    ::Platform::Syslog::log(::VCam::RelayLog::ERROR_PRIORITY, "%s::%d" text, __PRETTY_FUNCTION__, \
                            __LINE__ __VA_OPT__(, ) __VA_ARGS__)
