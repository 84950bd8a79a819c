/*
 * Formats log calls into prefixed lines and passes them to the logger the process currently
 * shares. A BV_LOG macro tests brevantLogLevel and calls BVLogF, which takes a reference to the
 * shared logger and hands it the argument list; CallbackLogger then formats, splits and prints
 * through its two callbacks. The first setSharedLogger also runs the routers registered until
 * then, while one added later through registerLogRouter runs at once.
 */
#include "Src/Common/Logging.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <vector>

extern "C" {
// 3 is ERROR (1) plus WARNING (2), so the macros drop info, debug and user messages until
// BVSetLogLevel adds their bits.
std::atomic<int> brevantLogLevel{3};
}

namespace BV {
namespace {

constexpr std::size_t LINE_BUFFER_SIZE = 512;
constexpr std::size_t MAX_LINE = LINE_BUFFER_SIZE - 1;
// Includes the terminator: a prefix takes at most 32 characters, which leaves at least 479 of the
// 511 for text.
constexpr std::size_t DECORATOR_SIZE = 33;

struct SharedLoggerSlot {
    std::shared_mutex mutex;
    std::shared_ptr<Logger> logger = std::make_shared<DefaultLogger>();
};

// Never destroyed: work still running on pool threads while the process exits (a queued
// job's captures released there) may log after the static destructors have run.
SharedLoggerSlot& slot() {
    static SharedLoggerSlot* const instance = new SharedLoggerSlot();
    return *instance;
}

// The vision core's router (replaceable) and the others, added once each at start-up.
struct LogRouters {
    std::mutex mutex;
    Detail::VisionLogRouter vision = nullptr;
    std::vector<Detail::VisionLogRouter> others;
    // Set by the first setSharedLogger and never cleared; from then on `others` no longer grows.
    bool routed = false;
};

LogRouters& logRouters() {
    static LogRouters* const instance = new LogRouters();  // routers may be added by any static initialiser
    return *instance;
}

// Shortens the text in place and returns its new length: "abc\n\n" with length 5 becomes "abc" and
// 3.
std::size_t trimNewlines(char* text, std::size_t length) {
    while (length > 0 && text[length - 1] == '\n')
        text[--length] = '\0';
    return length;
}

}  // namespace

const char* logTypeName(unsigned type) {
    switch (type) {
        case LogType::ERROR: return "error";
        case LogType::WARNING: return "warning";
        case LogType::INFO: return "info";
        case LogType::DEBUG: return "debug";
        case LogType::USER: return "user";
        default: return "unspecified";
    }
}

Logger::~Logger() = default;

int Logger::log(bool flag, unsigned type, const char* file, const char* function, unsigned line, const char* format,
                ...) {
    va_list args;
    va_start(args, format);
    int result = log(flag, type, file, function, line, format, args);
    va_end(args);
    return result;
}

// The returned reference keeps the logger alive through a call even if another thread replaces it
// meanwhile.
std::shared_ptr<Logger> Logger::sharedLogger() {
    auto& s = slot();
    std::shared_lock lock(s.mutex);
    return s.logger;
}

void Logger::setSharedLogger(std::shared_ptr<Logger> logger) {
    auto& s = slot();
    std::shared_ptr<Logger> previous;
    {
        std::unique_lock lock(s.mutex);
        previous = std::move(s.logger);
        s.logger = std::move(logger);
    }
    // Released after the lock: a destructor that logs would otherwise wait on the mutex its own
    // thread holds.
    previous.reset();
    std::vector<Detail::VisionLogRouter> routers;
    {
        auto& r = logRouters();
        std::lock_guard lock(r.mutex);
        if (r.routed)
            return;
        r.routed = true;
        if (r.vision)
            routers.push_back(r.vision);
        routers.insert(routers.end(), r.others.begin(), r.others.end());
    }
    // Run from a copy without the mutex, so a router may itself register another or install a
    // logger.
    for (auto router : routers)
        router();
}

void Detail::registerVisionLogRouter(VisionLogRouter router) {
    auto& r = logRouters();
    std::lock_guard lock(r.mutex);
    r.vision = router;
}

void Detail::registerLogRouter(VisionLogRouter router) {
    auto& r = logRouters();
    bool routed = false;
    {
        // The flag is read and the list extended under one lock, so a router either gets into the
        // copy setSharedLogger takes or runs here, never both.
        std::lock_guard lock(r.mutex);
        routed = r.routed;
        if (!routed)
            r.others.push_back(router);
    }
    if (routed && router)
        router();
}

CallbackLogger::CallbackLogger(Printer printer, Decorator decorator, bool trimTrailingNewlines)
    : printer_(std::move(printer)), decorator_(std::move(decorator)), trimTrailingNewlines_(trimTrailingNewlines) {}

int CallbackLogger::log(bool, unsigned type, const char* file, const char* function, unsigned line, const char* format,
                        va_list args) {
    auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    // vsnprintf consumes the list it is given, so measuring and printing each work on a copy.
    va_list measure;
    va_copy(measure, args);
    int measured = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (measured < 0)
        return 0;
    const std::size_t length = static_cast<std::size_t>(measured);

    char buffer[LINE_BUFFER_SIZE];
    buffer[0] = '\0';
    std::size_t prefix = decorator_ ? decorator_(buffer, DECORATOR_SIZE, type, file, function, line, now) : 0;
    // A decorator that returns snprintf's would-be length may report 40 when just 32 characters
    // were stored; strlen finds the real end.
    if (prefix > DECORATOR_SIZE - 1)
        prefix = std::strlen(buffer);  // the decorator's output was cut at the buffer size

    // After the 8 characters of "[error] ", a text of up to 503 bytes takes this path and goes out
    // in one call, even with newlines inside.
    if (prefix + length <= MAX_LINE) {
        va_list copy;
        va_copy(copy, args);
        std::vsnprintf(buffer + prefix, LINE_BUFFER_SIZE - prefix, format, copy);
        va_end(copy);
        std::size_t total = prefix + length;
        if (trimTrailingNewlines_)
            total = prefix + trimNewlines(buffer + prefix, length);
        if (printer_)
            printer_(type, buffer);
        return static_cast<int>(total);
    }

    // Long message: cut into lines, each with the prefix. Every byte is printed
    // (multi-byte UTF-8 sequences are kept whole where a line fills up).
    std::vector<char> message(length + 1, '\0');
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(message.data(), length + 1, format, copy);
    va_end(copy);

    const std::size_t room = MAX_LINE - prefix;
    std::size_t total = 0;
    std::size_t pos = 0;
    while (pos < length) {
        std::size_t end = pos;
        while (end < length && end - pos < room) {
            if (message[end++] == '\n')
                break;
        }
        // message[end] would open the next line. With room for 503 bytes and a three-byte
        // character starting at offset 502, it is a continuation byte, so the cut moves back to
        // 502 and the character goes whole to the next line.
        if (end < length && end - pos == room && message[end - 1] != '\n') {
            // Do not split a UTF-8 sequence: back up to its lead byte.
            std::size_t cut = end;
            while (cut > pos && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80)
                --cut;
            // If the search reaches pos, the full chunk stands, so each pass consumes something
            // and the loop ends.
            if (cut > pos)
                end = cut;
        }
        std::size_t chunk = end - pos;
        std::memcpy(buffer + prefix, message.data() + pos, chunk);
        buffer[prefix + chunk] = '\0';
        if (trimTrailingNewlines_)
            chunk = trimNewlines(buffer + prefix, chunk);
        if (printer_)
            printer_(type, buffer);
        // The result counts the prefix once per line and leaves out trimmed newlines.
        total += prefix + chunk;
        pos = end;
    }
    return static_cast<int>(total);
}

DefaultLogger::DefaultLogger() : CallbackLogger(&DefaultLogger::printer, &DefaultLogger::decorator, false) {}

// fputs adds no newline, and this logger does not trim, so line ends come from the message itself.
void DefaultLogger::printer(unsigned type, const char* line) {
    std::fputs(line, type == LogType::ERROR ? stderr : stdout);
}

std::size_t DefaultLogger::decorator(char* buffer, std::size_t size, unsigned type, const char*, const char*, unsigned,
                                     CallbackLogger::TimePoint) {
    int written = std::snprintf(buffer, size, "[%s] ", logTypeName(type));
    return written < 0 ? 0 : static_cast<std::size_t>(written);
}

}  // namespace BV

extern "C" int BVLogF(bool flag, unsigned type, const char* file, const char* function, unsigned line,
                      const char* format, ...) {
    // The mask is not tested here, so a direct call logs at any level; without a shared logger the
    // result is 0.
    auto logger = BV::Logger::sharedLogger();
    if (!logger)
        return 0;
    va_list args;
    va_start(args, format);
    int result = logger->log(flag, type, file, function, line, format, args);
    va_end(args);
    return result;
}

namespace {
void (*&visionLevelHook())(int) {
    static void (*hook)(int) = nullptr;
    return hook;
}
}  // namespace

void BV::Detail::registerVisionLogLevelHook(void (*hook)(int mask)) { visionLevelHook() = hook; }

extern "C" void BVSetLogLevel(int mask) {
    // Stored before the hook runs, so macros used inside the hook already follow the new mask.
    brevantLogLevel = mask;
    if (auto hook = visionLevelHook())
        hook(mask);
}
