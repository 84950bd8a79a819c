#pragma once
// Engine logging: one C entry point (BVLogF) to one replaceable process-wide
// logger. Call sites test their type bit in brevantLogLevel first, so a
// disabled type costs one load and one test.

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <memory>

#include "Src/Common/Base/Callable.h"

extern "C" {
// Atomic: changed at run time while other threads test it.
extern std::atomic<int> brevantLogLevel;
int BVLogF(bool flag, unsigned type, const char* file, const char* function, unsigned line, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
void BVSetLogLevel(int mask);
}

namespace BV {

namespace LogType {
constexpr unsigned ERROR = 1;
constexpr unsigned WARNING = 2;
constexpr unsigned INFO = 4;
constexpr unsigned DEBUG = 8;
constexpr unsigned USER = 16;
}  // namespace LogType

// Name the default decorator prints for a type ("error", ..., "unspecified").
const char* logTypeName(unsigned type);

class Logger {
public:
    virtual int log(bool flag, unsigned type, const char* file, const char* function, unsigned line, const char* format,
                    va_list args) = 0;
    virtual ~Logger();

    int log(bool flag, unsigned type, const char* file, const char* function, unsigned line, const char* format, ...)
        __attribute__((format(printf, 7, 8)));

    static std::shared_ptr<Logger> sharedLogger();
    static void setSharedLogger(std::shared_ptr<Logger> logger);
};

class CallbackLogger : public Logger {
public:
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;
    using Printer = Common::Callable<void(unsigned type, const char* line)>;
    using Decorator = Common::Callable<std::size_t(char* buffer, std::size_t size, unsigned type, const char* file,
                                                   const char* function, unsigned line, TimePoint time)>;

    CallbackLogger(Printer printer, Decorator decorator, bool trimTrailingNewlines = false);

    using Logger::log;
    int log(bool flag, unsigned type, const char* file, const char* function, unsigned line, const char* format,
            va_list args) override;

private:
    Printer printer_;
    Decorator decorator_;
    bool trimTrailingNewlines_;
};

class DefaultLogger : public CallbackLogger {
public:
    DefaultLogger();
    static void printer(unsigned type, const char* line);
    static std::size_t decorator(char* buffer, std::size_t size, unsigned type, const char* file, const char* function,
                                 unsigned line, CallbackLogger::TimePoint time);
};

namespace Detail {
// Hook through which the vision core's logger is routed into the engine's
// logger on the first setSharedLogger. The vision core installs it.
using VisionLogRouter = void (*)();
void setVisionLogRouter(VisionLogRouter router);
// BVSetLogLevel passes the mask on to the vision core through this hook.
void setVisionLogLevelHook(void (*hook)(int mask));
}  // namespace Detail

}  // namespace BV

// Call-site macros: test the mask, then log with the caller's location.
#define BV_LOG_IS_ON(type) ((brevantLogLevel.load(std::memory_order_relaxed) & static_cast<int>(type)) != 0)
#define BV_LOG(type, ...)                                                                                         \
    do {                                                                                                          \
        if (BV_LOG_IS_ON(type))                                                                                   \
            BVLogF((type) != ::BV::LogType::ERROR, (type), __FILE__, __PRETTY_FUNCTION__, __LINE__, __VA_ARGS__); \
    } while (0)
#define BV_LOG_ERROR(...) BV_LOG(::BV::LogType::ERROR, __VA_ARGS__)
#define BV_LOG_WARNING(...) BV_LOG(::BV::LogType::WARNING, __VA_ARGS__)
#define BV_LOG_INFO(...) BV_LOG(::BV::LogType::INFO, __VA_ARGS__)
#define BV_LOG_DEBUG(...) BV_LOG(::BV::LogType::DEBUG, __VA_ARGS__)
