/*
 * Formats log messages and sends them to an installed callback, or to stderr when there is none.
 * Static initialisation registers two hooks with the engine; when the engine calls the routing
 * hook, forwardToEngine becomes the callback. The level mask is an atomic, while the callback sits
 * behind a mutex.
 */
#include "src/OE/internal/Logger.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "Src/Common/Logging.h"
#include "src/ZavaVid/Logger.h"

namespace OE {
namespace {

constexpr unsigned DEBUG_LEVEL = 8;

// Levels are single bits, so 7 enables error (1), warning (2) and info (4) and leaves out debug
// (8).
std::atomic<int> mask{7};

struct CallbackSlot {
    std::mutex mutex;
    Logger::Callback callback;
};

CallbackSlot& slot() {
    // Built on first use, so logging from another file's static initialiser finds a ready mutex.
    static CallbackSlot instance;
    return instance;
}

std::string vformat(const char* format, va_list args) {
    va_list measure;
    // The measuring pass consumes its va_list, so it works on a copy and leaves args for the
    // second pass. An empty result or a format error gives an empty string.
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0)
        return {};
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

const char* streamPrefix(unsigned level) {
    switch (level) {
        case 1: return "[error] ";
        case 2: return "[warning] ";
        case 4: return "[info] ";
        default: return nullptr;
    }
}

// Vision messages reach whatever engine logger is installed at that moment.
void forwardToEngine(unsigned level, const char* file, const char* function, unsigned line, std::string text) {
    // Passing the text through "%s" keeps percent signs in it from being read as format
    // specifiers.
    if (auto logger = BV::Logger::sharedLogger())
        logger->log(false, level, file, function, line, "%s", text.c_str());
}

void routeIntoEngine() { Logger::setLogCallback(&forwardToEngine); }

// Hooks the engine calls: routing on its first setSharedLogger, the mask on BVSetLogLevel.
[[maybe_unused]] const bool hooksInstalled = [] {
    BV::Detail::setVisionLogRouter(&routeIntoEngine);
    BV::Detail::setVisionLogLevelHook(&Logger::setLogLevel);
    return true;
}();

}  // namespace

void Logger::setLogCallback(Callback callback) {
    std::lock_guard lock(slot().mutex);
    slot().callback = std::move(callback);
}

void Logger::setLogLevel(int newMask) {
    mask.store(newMask, std::memory_order_relaxed);
    ZavaVid::Logger::setLogLevel(newMask);
}

int Logger::logLevel() noexcept { return mask.load(std::memory_order_relaxed); }

// log() does not test the mask itself, so a caller that wants filtering asks here first.
bool Logger::isLevelEnabled(unsigned level) noexcept { return (level & static_cast<unsigned>(logLevel())) != 0; }

void Logger::log(unsigned level, const char* file, const char* function, unsigned line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = vformat(format, args);
    va_end(args);

    Callback callback;
    {
        std::lock_guard lock(slot().mutex);
        // Copied under the lock and called after its release, so a callback may log or replace
        // itself without deadlocking on the mutex.
        callback = slot().callback;
    }
    if (level == DEBUG_LEVEL) {
        std::fprintf(stderr, "[debug] %s", message.c_str());
        return;
    }
    if (callback) {
        callback(level, file, function, line, "VaroRA: " + message + "\n");
        return;
    }
    if (const char* prefix = streamPrefix(level))
        std::fprintf(stderr, "%s%s", prefix, message.c_str());
}

}  // namespace OE
