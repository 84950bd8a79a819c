#pragma once
// The time stamp that opens every stereo log line: local time of day and the
// milliseconds elapsed since the first stamp of the process.

#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

namespace ORV_STEREO {

// "%H:%M:%S %09lldms": the wall clock's time of day, then the steady clock's
// whole milliseconds since this source's first stamp (nine digits at least).
class NowTimeSource {
public:
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
    using WallClock = std::function<std::time_t()>;

    NowTimeSource();  // the system clocks
    NowTimeSource(SteadyClock steady, WallClock wall);

    std::string operator()();

private:
    SteadyClock steady_;
    WallClock wall_;
    std::once_flag originOnce_;
    std::chrono::steady_clock::time_point origin_;
};

// The process-wide stamp of the stereo log.
std::string NowTime();

}  // namespace ORV_STEREO
