#include "platform/ffmpeglog/FFmpegLog.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>
#include <unordered_set>

extern "C" {
#include <libavutil/log.h>
}

namespace Platform::FFmpegLog {
namespace {

// Past this many different messages a damaged stream could still fill the log;
// one line says the rest are left out.
constexpr size_t MAX_MESSAGES = 500;

struct State {
    std::mutex mutex;
    Sink sink;
    std::unordered_set<std::string> seen;
    bool overflowTold = false;
};

State& state() {
    static State s;
    return s;
}

// The message with each number (signed, or a hexadecimal address) as '#'.
std::string key(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    const auto digit = [&](size_t at) {
        return at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]));
    };
    for (size_t i = 0; i < line.size();) {
        if (line[i] == '-' && digit(i + 1))
            ++i;
        if (digit(i)) {
            i += line.compare(i, 2, "0x") == 0 ? 2 : 0;
            while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])))
                ++i;
            out += '#';
        } else {
            out += line[i++];
        }
    }
    return out;
}

void pass(int level, const std::string& line) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::string text = line;
    if (s.seen.size() >= MAX_MESSAGES) {
        if (s.overflowTold)
            return;
        s.overflowTold = true;
        text = "FFmpeg: further messages are left out";
    } else if (!s.seen.insert(key(line)).second) {
        return;
    }
    if (s.sink)
        s.sink(level, text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

void callback(void* component, int level, const char* format, va_list arguments) {
    // FFmpeg leaves the level to its callback: a program's quieter setting holds.
    if (level > AV_LOG_WARNING || level > av_log_get_level())
        return;
    // A message may come in pieces ("Packet corrupt (...)" then ".\n"): each thread
    // gathers its pieces until the line ends, the prefix on its first piece only.
    thread_local std::string partial;
    thread_local int printPrefix = 1;
    char buffer[1024];
    av_log_format_line2(component, level, format, arguments, buffer, sizeof buffer, &printPrefix);
    partial += buffer;
    if (partial.empty() || partial.back() != '\n')
        return;
    std::string line = std::move(partial);
    partial.clear();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (!line.empty())
        pass(level, line);
}

}  // namespace

void install() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(&callback); });
}

void setSink(Sink sink) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
}

void resetSeen() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.seen.clear();
    s.overflowTold = false;
}

}  // namespace Platform::FFmpegLog
