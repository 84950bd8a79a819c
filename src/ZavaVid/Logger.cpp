#include "src/ZavaVid/Logger.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace ZavaVid {
namespace {
std::atomic<int> mask{6};  // warnings and information

struct Sink {
    std::mutex mutex;
    Logger::Callback callback;
};

Sink& sink() {
    static Sink* instance = new Sink;  // outlives every static that may log at exit
    return *instance;
}

const char* prefixOf(unsigned level) {
    switch (level) {
        case LogLevel::ERROR: return "error";
        case LogLevel::WARNING: return "warning";
        case LogLevel::INFO: return "info";
        case LogLevel::DEBUG: return "debug";
        default: return nullptr;
    }
}
}  // namespace

void Logger::log(unsigned level, const char* file, const char* function, unsigned line, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::vector<char> text(length < 128 ? 128 : static_cast<std::size_t>(length) + 1, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    std::string message(text.data());

    Sink& s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.callback) {
        s.callback(level, file, function, line, message);
        return;
    }
    if (const char* prefix = prefixOf(level)) {
        std::printf("[%s][ZavaVid] %s\n", prefix, message.c_str());
        std::fflush(stdout);
    }
}

void Logger::setLogCallback(Callback callback) {
    Sink& s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.callback = std::move(callback);
}

void Logger::setLogLevel(int newMask) noexcept { mask.store(newMask, std::memory_order_relaxed); }
int Logger::logLevel() noexcept { return mask.load(std::memory_order_relaxed); }
bool Logger::isLevelEnabled(unsigned level) noexcept { return (level & static_cast<unsigned>(logLevel())) != 0; }

}  // namespace ZavaVid
