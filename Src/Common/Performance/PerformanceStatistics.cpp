/*
 * Times named steps in one map, where a slot holds the start time while a stopwatch runs and the
 * elapsed seconds once it has ended. Both readings come from the override clock if one is set,
 * else from the engine clock. The scope class runs one such stopwatch from its construction to its
 * destruction.
 */
#include "Src/Common/Performance/PerformanceStatistics.h"

#include <algorithm>
#include <atomic>

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/TimeMachine.h"

namespace BV {
namespace {

// A step whose name is not listed here is silently not timed.
constexpr std::string_view ACCEPTED_NAMES[] = {
    "trackFace",     "trackSLAM",      "trackCompass",    "trackGeoData",      "trackQuorcode",       "trackLocation",
    "trackUserData", "buildHistogram", "update3DAvatoon", "trackDeviceMotion", "trackNaturalFeature",
};

std::atomic<PerformanceStatistics::Clock>& clockOverride() {
    static std::atomic<PerformanceStatistics::Clock> instance{nullptr};
    return instance;
}

// Seconds of the set clock, else of the engine clock.
double clockSeconds() {
    if (PerformanceStatistics::Clock set = clockOverride().load())
        return set();
    return TimeMachine::_getAbsoluteTime();
}

}  // namespace

bool PerformanceStatistics::isAcceptedName(std::string_view name) {
    return std::find(std::begin(ACCEPTED_NAMES), std::end(ACCEPTED_NAMES), name) != std::end(ACCEPTED_NAMES);
}

void PerformanceStatistics::beginStopwatch(std::string_view name) {
    if (!isAcceptedName(name))
        return;
    // Starting a name again overwrites its last result; times are not summed.
    performanceMap_[std::string(name)] = clockSeconds();
}

void PerformanceStatistics::endStopwatch(std::string_view name) {
    auto found = performanceMap_.find(std::string(name));
    // Begun at 10.0 and ended at 10.25, the slot becomes 0.25. Each end needs its own begin, as
    // the slot no longer holds a start time afterwards.
    if (found != performanceMap_.end())
        found->second = clockSeconds() - found->second;
}

void PerformanceStatistics::setClock(Clock clock) { clockOverride().store(clock); }

// The statistics of the calling thread's engine context, made when it has none yet.
ProfilingMarkerScopeStatisticsOverride::ProfilingMarkerScopeStatisticsOverride(std::string_view name)
    : statistics_(&BrevantCoreContext::getContext(true)->getPerformanceStatistics()),
      name_(name.data()),
      nameLength_(name.size()) {
    if (statistics_)
        statistics_->beginStopwatch(name_, nameLength_);
}

// Uses the statistics found at construction, so that context must still exist here.
ProfilingMarkerScopeStatisticsOverride::~ProfilingMarkerScopeStatisticsOverride() {
    if (statistics_)
        statistics_->endStopwatch(name_, nameLength_);
}

}  // namespace BV
