#include "platform/syslog/SystemLog.h"

#include <sys/stat.h>
#include <syslog.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace Platform::Syslog {
namespace {

// A line being handed to the sink holds the lock shared, so replacing the sink waits
// for those lines: a sink's owner may go once setSink has returned. The lock lets new
// readers in ahead of a waiting writer, so lines that follow each other without a break from
// several threads would hold a replacement off for ever: a new line first waits for the
// replacements that wait (but a line a sink logs itself, which already holds the lock).
struct CurrentSink {
    std::shared_mutex lock;
    Sink sink;
    std::atomic<bool> present{false};
    std::atomic<int> replacing{0};
};
CurrentSink& currentSink() {
    static CurrentSink current;
    return current;
}
// How many sink calls this thread is inside.
thread_local int sinkCalls = 0;

std::atomic<int> openOptions{0};

// Where syslog(3) writes. Without a daemon listening there it drops every line
// (unless told to write to the console or stderr instead) after trying to
// connect anew for each one: three system calls a line on a traced path.
struct LogSocket {
    static constexpr std::chrono::seconds RECHECK{1};
    std::string path = _PATH_LOG;
    std::atomic<int64_t> checkedAt{INT64_MIN};
    std::atomic<bool> present{false};

    bool there() {
        const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
        const int64_t at = checkedAt.load(std::memory_order_relaxed);
        if (at != INT64_MIN && now - at < std::chrono::steady_clock::duration(RECHECK).count())
            return present.load(std::memory_order_relaxed);
        struct stat st {};
        present.store(::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode), std::memory_order_relaxed);
        checkedAt.store(now, std::memory_order_relaxed);
        return present.load(std::memory_order_relaxed);
    }
};

LogSocket& logSocket() {
    static LogSocket socket;
    return socket;
}

// Whether syslog(3) would write a line of this priority anywhere.
bool syslogWrites(int priority) {
    if (!(::setlogmask(0) & LOG_MASK(LOG_PRI(priority))))
        return false;
    return (openOptions.load(std::memory_order_relaxed) & (LOG_CONS | LOG_PERROR)) || logSocket().there();
}

}  // namespace

void setSink(Sink sink) {
    CurrentSink& current = currentSink();
    current.replacing.fetch_add(1);
    {
        std::unique_lock hold(current.lock);
        current.present.store(static_cast<bool>(sink));
        current.sink = std::move(sink);
    }
    current.replacing.fetch_sub(1);
    current.replacing.notify_all();
}

bool writes(int priority) { return currentSink().present.load() || syslogWrites(priority); }

void log(int priority, const char* format, ...) {
    // Nothing is formatted for a line nobody would get.
    if (!writes(priority))
        return;
    char stackBuffer[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, args);
    va_end(args);
    std::string longLine;
    const char* line = stackBuffer;
    size_t length = 0;
    if (needed < 0) {
        line = format;
        length = std::char_traits<char>::length(format);
    } else if (size_t(needed) < sizeof stackBuffer) {
        length = size_t(needed);
    } else {
        longLine.resize(size_t(needed) + 1);
        std::vsnprintf(longLine.data(), longLine.size(), format, copy);
        longLine.resize(size_t(needed));
        line = longLine.c_str();
        length = longLine.size();
    }
    va_end(copy);
    try {
        CurrentSink& current = currentSink();
        if (sinkCalls == 0)
            for (int waiting = current.replacing.load(); waiting != 0; waiting = current.replacing.load())
                current.replacing.wait(waiting);
        std::shared_lock hold(current.lock);
        if (current.sink) {
            struct InSink {
                InSink() { ++sinkCalls; }
                ~InSink() { --sinkCalls; }
            } inSink;
            current.sink(priority, std::string_view(line, length));
        } else {
            hold.unlock();
            ::syslog(priority, "%s", line);
        }
    } catch (...) {
        // A failing sink must not take the caller down: the log is best effort.
    }
}

void open(const char* identity, int option, int facility) {
    openOptions = option;
    ::openlog(identity, option, facility);
}
void close() {
    ::closelog();
    openOptions = 0;
}

void setLogSocketPathForTesting(const char* path) {
    logSocket().path = path ? path : _PATH_LOG;
    logSocket().checkedAt = INT64_MIN;
}

}  // namespace Platform::Syslog
