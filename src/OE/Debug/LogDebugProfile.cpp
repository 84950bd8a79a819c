/*
 * Puts the vision core's log lines in one form and sends each to a single place: the debug stream,
 * the installed callback, or the default printer when there is no callback. A bit mask says which
 * levels are enabled. While its statics are initialised it registers hooks with the engine,
 * through which the engine can route these lines into its own logger and set the mask. Failed
 * assertions and caught exceptions are logged through the same path and then end the process.
 */
#include "src/OE/Debug/LogDebugProfile.h"

#include <atomic>
#include <cstdlib>
#include <iostream>

#include "Src/Common/Logging.h"
#include "src/ZavaVid/Logger.h"

namespace OE {
namespace {

// 7 = 4 + 2 + 1, the info, warning and error values that printDefault knows.
std::atomic<int> levelMask{7};

struct Sink {
    std::mutex mutex;
    Logger::Callback callback;
};

Sink& sink() {
    static Sink* instance = new Sink;  // outlives every static that may log at exit
    return *instance;
}

void printDefault(std::uint32_t level, const std::string& text) {
    switch (level) {
        case 4: formatToStream(log_stream, "[info] %s", text); break;
        case 2: formatToStream(log_stream, "[warning] %s", text); break;
        case 1: formatToStream(log_stream, "[error] %s", text); break;
        default: break;
    }
}

// The mask can silence the line but not the exit. std::exit destroys statics, so the wait for
// background work at exit applies here too.
[[noreturn]] void fatal(const char* function, int sourceLine, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::ERROR))
        Logger::log(LogLevel::ERROR, __FILE__, function, static_cast<std::uint32_t>(sourceLine), text);
    log_stream.flush();
    std::exit(1);
}

// Vision lines reach whatever engine logger is installed at that moment.
void forwardToEngine(std::uint32_t level, const char* file, const char* function, std::uint32_t line,
                     const std::string& text) {
    // The text goes in as an argument to "%s", since it may itself contain '%'. With no engine
    // logger the line is dropped.
    if (auto logger = BV::Logger::sharedLogger())
        logger->log(false, level, file, function, line, "%s", text.c_str());
}

void routeIntoEngine() { Logger::setLogCallback(&forwardToEngine); }

// Hooks the engine calls: routing on its first setSharedLogger, the mask on BVSetLogLevel.
[[maybe_unused]] const bool engineHooksInstalled = [] {
    BV::Detail::registerVisionLogRouter(&routeIntoEngine);
    BV::Detail::registerVisionLogLevelHook(&Logger::setLogLevel);
    return true;
}();

}  // namespace

// Does not look at the mask, so a caller has to ask isLevelEnabled first, as fatal does. Debug
// lines never reach the callback.
void Logger::log(std::uint32_t level, const char* file, const char* function, std::uint32_t line,
                 const std::string& message) {
    Sink& s = sink();
    // Held while the callback runs, so lines come out one at a time. The callback must not log
    // through here or replace itself, as std::mutex is not recursive.
    std::lock_guard lock(s.mutex);
    const std::string text = "VaroRA: " + message + "\n";
    if (level == static_cast<std::uint32_t>(LogLevel::DEBUG)) {
        formatToStream(log_stream, "[debug] %s", text);
        return;
    }
    if (s.callback) {
        s.callback(level, file, function, line, text);
        return;
    }
    printDefault(level, text);
}

bool Logger::isLevelEnabled(int level) noexcept { return (level & levelMask.load(std::memory_order_relaxed)) != 0; }

// Both masks are set together, so that ZavaVid's lines are filtered like the vision core's.
void Logger::setLogLevel(int mask) {
    levelMask.store(mask, std::memory_order_relaxed);
    ZavaVid::Logger::setLogLevel(mask);
}

int Logger::logLevel() noexcept { return levelMask.load(std::memory_order_relaxed); }

void Logger::setLogCallback(Callback callback) {
    {
        Sink& s = sink();
        std::lock_guard lock(s.mutex);
        s.callback = std::move(callback);
    }
    // Sends ZavaVid's lines through log, where they get the same prefix and destination. The lock
    // is released by now, because a line logged during this call would need it.
    ZavaVid::Logger::setLogCallback([](unsigned level, const char* file, const char* function, unsigned line,
                                       const std::string& text) { Logger::log(level, file, function, line, text); });
}

void _assertion(const char* file, int line) {
    fatal("_assertion", 104, formatToString("Assert failed in '%s' at line %d.\n", file, line));
}

void _assertion(const char* file, int line, const char* message) {
    fatal("_assertion", 110, formatToString("Assert failed in '%s' at line %d: %s\n", file, line, message));
}

void _exception(const char* file, int line, const char* message) {
    fatal("_exception", 117, formatToString("Exception caught in '%s' at line %d: %s\n", file, line, message));
}

}  // namespace OE
