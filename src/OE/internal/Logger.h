#pragma once
// The vision core's logger. Messages go to a replaceable callback (the
// engine routes them into its own logger on its first setSharedLogger) or,
// while none is set, to the vision core's own stream (standard error).

#include <functional>
#include <string>

namespace OE {

class Logger {
public:
    using Callback =
        std::function<void(unsigned level, const char* file, const char* function, unsigned line, std::string text)>;

    // Replaces the callback; an empty one sends messages to the stream again.
    static void setLogCallback(Callback callback);
    // Sets the vision core's mask and passes it to the inference front end.
    static void setLogLevel(int mask);
    static int logLevel() noexcept;
    static bool isLevelEnabled(unsigned level) noexcept;

    // A message of `level` when enabled. With a callback every level but 8
    // goes there as "VaroRA: <message>\n"; debug (8) always prints on the
    // stream as "[debug] <message>". Without a callback levels 1, 2 and 4
    // print as "[error] ", "[warning] ", "[info] " and other levels nowhere.
    static void log(unsigned level, const char* file, const char* function, unsigned line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
};

}  // namespace OE

#define OE_LOG(level, ...)                                                                    \
    do {                                                                                      \
        if (::OE::Logger::isLevelEnabled(level))                                              \
            ::OE::Logger::log((level), __FILE__, __PRETTY_FUNCTION__, __LINE__, __VA_ARGS__); \
    } while (0)
