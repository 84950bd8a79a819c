#include "src/PellinCV/Depth/NowTime.h"

#include <cstdio>

namespace ORV_STEREO {

NowTimeSource::NowTimeSource()
    : NowTimeSource([] { return std::chrono::steady_clock::now(); }, [] { return std::time(nullptr); }) {}

NowTimeSource::NowTimeSource(SteadyClock steady, WallClock wall) : steady_(std::move(steady)), wall_(std::move(wall)) {}

std::string NowTimeSource::operator()() {
    const std::time_t seconds = wall_();
    std::tm local{};
    localtime_r(&seconds, &local);
    char timeOfDay[80] = {};
    std::strftime(timeOfDay, sizeof(timeOfDay), "%H:%M:%S", &local);

    // The origin is taken after the time of day, so the first stamp shows 0.
    std::call_once(originOnce_, [this] { origin_ = steady_(); });
    // 64 bits: a 32-bit count would turn negative after about 24.9 days.
    const long long elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(steady_() - origin_).count();

    char stamp[100] = {};
    std::snprintf(stamp, sizeof(stamp), "%s %09lldms", timeOfDay, elapsedMs);
    return stamp;
}

std::string NowTime() {
    static NowTimeSource source;
    return source();
}

}  // namespace ORV_STEREO
