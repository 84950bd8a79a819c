#pragma once
// The front end's process-wide logger. Levels are flags (1 error, 2 warning,
// 4 info, 8 debug), initial mask 6. Call sites ask isLevelEnabled first; log
// itself ignores the mask. Lines go to one host callback, else to standard
// output as "[<level>][ZavaVid] <message>".

#include <functional>
#include <string>

namespace ZavaVid {

namespace LogLevel {
constexpr unsigned ERROR = 1;
constexpr unsigned WARNING = 2;
constexpr unsigned INFO = 4;
constexpr unsigned DEBUG = 8;
}  // namespace LogLevel

class Logger {
public:
    // (level, file, function, line, message). Runs with the logger's mutex
    // held, so it must not log through Logger itself.
    using Callback = std::function<void(unsigned, const char*, const char*, unsigned, const std::string&)>;

    static void log(unsigned level, const char* file, const char* function, unsigned line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    static void setLogCallback(Callback callback);
    static void setLogLevel(int mask) noexcept;
    static int logLevel() noexcept;
    static bool isLevelEnabled(unsigned level) noexcept;
};

}  // namespace ZavaVid
