#pragma once
// Engine logging: one C entry point (BVLogF, Log.h) to one replaceable
// process-wide logger. Call sites include Log.h alone; this header is the
// loggers' side: the interface, the callback logger and the default one.

#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <memory>

#include "Src/Common/Base/Callable.h"
#include "Src/Common/Log.h"

namespace BV {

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
// Hooks through which the loggers of other libraries (the vision core, the stereo
// SDK) are routed into the engine's logger on the first setSharedLogger; each
// library installs its own. One added after that first call runs at once.
using VisionLogRouter = void (*)();
void registerVisionLogRouter(VisionLogRouter router);
void registerLogRouter(VisionLogRouter router);
// BVSetLogLevel passes the mask on to the vision core through this hook.
void registerVisionLogLevelHook(void (*hook)(int mask));
}  // namespace Detail

}  // namespace BV
