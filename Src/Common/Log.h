#pragma once
// What a call site of the engine's log needs: the level mask, the C entry point
// (BVLogF), the type bits and the BV_LOG macros. The logger classes behind it
// are in Logging.h. A disabled type costs one load and one test.

#include <atomic>

extern "C" {
// Atomic: changed at run time while other threads test it.
extern std::atomic<int> brevantLogLevel;
int BVLogF(bool flag, unsigned type, const char* file, const char* function, unsigned line, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
void BVSetLogLevel(int mask);
}

namespace BV::LogType {
constexpr unsigned ERROR = 1;
constexpr unsigned WARNING = 2;
constexpr unsigned INFO = 4;
constexpr unsigned DEBUG = 8;
constexpr unsigned USER = 16;
}  // namespace BV::LogType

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
