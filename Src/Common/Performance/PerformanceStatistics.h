#pragma once
// Named stopwatches for the engine's tracking and processing steps: begin
// stores the clock's time under the name, end replaces it by the seconds elapsed.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace BV {

class PerformanceStatistics {
public:
    using PerformanceMap = std::unordered_map<std::string, double>;

    virtual ~PerformanceStatistics() = default;

    // Only the known step names start a stopwatch; others are ignored.
    void beginStopwatch(std::string_view name);
    void beginStopwatch(const char* name, std::size_t length) { beginStopwatch(std::string_view(name, length)); }
    void endStopwatch(std::string_view name);
    void endStopwatch(const char* name, std::size_t length) { endStopwatch(std::string_view(name, length)); }

    const PerformanceMap& getPerformanceMap() const { return performanceMap_; }

    static bool isAcceptedName(std::string_view name);

    // The clock every stopwatch reads, in seconds; null is the engine clock
    // (TimeMachine::_getAbsoluteTime).
    using Clock = double (*)();

private:
    // Tests drive the clock through their own access class.
    friend struct PerformanceStatisticsClockForTests;
    static void setClock(Clock clock);

    PerformanceMap performanceMap_;
};

// Runs one stopwatch of the current engine context for the object's lifetime.
// The name is not copied: it must outlive the object.
class ProfilingMarkerScopeStatisticsOverride {
public:
    explicit ProfilingMarkerScopeStatisticsOverride(std::string_view name);
    ~ProfilingMarkerScopeStatisticsOverride();
    ProfilingMarkerScopeStatisticsOverride(const ProfilingMarkerScopeStatisticsOverride&) = delete;
    ProfilingMarkerScopeStatisticsOverride& operator=(const ProfilingMarkerScopeStatisticsOverride&) = delete;

private:
    PerformanceStatistics* statistics_;
    const char* name_;
    std::size_t nameLength_;
};

}  // namespace BV
