#include "platform/syslog/SystemLog.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace Platform::Syslog {
namespace {

Sink& currentSink() {
    static Sink sink;
    return sink;
}

}  // namespace

void setSink(Sink sink) { currentSink() = std::move(sink); }

void log(int priority, const char* format, ...) {
    char stackBuffer[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, args);
    va_end(args);
    std::string line;
    if (needed < 0) {
        line = format;
    } else if (size_t(needed) < sizeof stackBuffer) {
        line.assign(stackBuffer, size_t(needed));
    } else {
        line.resize(size_t(needed) + 1);
        std::vsnprintf(line.data(), line.size(), format, copy);
        line.resize(size_t(needed));
    }
    va_end(copy);
    try {
        if (auto& sink = currentSink())
            sink(priority, line);
        else
            ::syslog(priority, "%s", line.c_str());
    } catch (...) {
        // A failing sink must not take the caller down: the log is best effort.
    }
}

void open(const char* identity, int option, int facility) { ::openlog(identity, option, facility); }
void close() { ::closelog(); }

}  // namespace Platform::Syslog
