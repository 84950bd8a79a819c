#pragma once
// The vision core's process-wide logger and its fatal reports.
//
// Levels are bits: 1 error, 2 warning, 4 info, 8 debug; the initial mask 7
// enables all but debug. Log sites ask isLevelEnabled first (OE_LOG does);
// log itself ignores the mask. Each line is "VaroRA: <message>\n" and goes to
// the callback when one is set, else to standard output as "[error] ",
// "[warning] " or "[info] " (other levels print nothing). Debug lines always
// print on standard output as "[debug] " and never reach the callback.
//
// The callback runs under the logger's lock, so lines reach it one at a
// time; it must not log through the logger (the lock is not recursive).
// Once a callback is set the inference front end's lines pass through log
// too; its lock is always taken before this one.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "src/OE/Debug/Format.h"

namespace OE {

class Logger {
public:
    using Callback = std::function<void(std::uint32_t level, const char* file, const char* function, std::uint32_t line,
                                        const std::string& text)>;

    static void log(std::uint32_t level, const char* file, const char* function, std::uint32_t line,
                    const std::string& message);
    static bool isLevelEnabled(int level) noexcept;
    // Stores the mask and passes it on to the inference front end.
    static void setLogLevel(int mask);
    static int logLevel() noexcept;
    // Replaces the callback (an empty one restores standard output) and
    // routes the inference front end's lines through log.
    static void setLogCallback(Callback callback);
};

// Fatal reports: log at error level (when enabled) and end the process with
// status 1 through the normal exit path. For misuse by code only: no path
// from lens, camera or file data may reach them.
[[noreturn]] void _assertion(const char* file, int line);
[[noreturn]] void _assertion(const char* file, int line, const char* message);
[[noreturn]] void _exception(const char* file, int line, const char* message);

namespace LogLevel {
constexpr int ERROR = 1;
constexpr int WARNING = 2;
constexpr int INFO = 4;
constexpr int DEBUG = 8;
}  // namespace LogLevel

}  // namespace OE

#define OE_LOG(level, ...)                                                                               \
    do {                                                                                                 \
        if (::OE::Logger::isLevelEnabled(level))                                                         \
            ::OE::Logger::log((level), __FILE__, __func__, __LINE__, ::OE::formatToString(__VA_ARGS__)); \
    } while (0)

#define OE_ASSERT(condition)                      \
    do {                                          \
        if (!(condition))                         \
            ::OE::_assertion(__FILE__, __LINE__); \
    } while (0)
