#pragma once
// Statistics of profiled scopes over one stretch of engine time (normally one lens effect's
// use): per scope name count, mean, deviation, median and 90th percentile, and the lens
// performance figures, given to a listener once finalized and rendered as JSON or as a
// binary dump of every duration. Times are nanoseconds of the engine's monotonic clock.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace BV {

struct ProfilingMarkerStats {
    static constexpr std::size_t MAX_SAMPLES = 3000;
    using Sample = std::pair<std::int64_t, std::int64_t>;  // begin, end

    // The first MAX_SAMPLES, then the newest in ring order.
    void addSample(std::int64_t begin, std::int64_t end);
    // Sorts the samples by begin and computes the figures below.
    void calculateStats();
    // Mean (ms) of the samples from the k-th on in begin order, and their deviation about it.
    std::pair<double, double> warmAverage(std::size_t k) const;

    std::vector<Sample> samples;
    std::uint64_t sampleCount = 0;
    double averageMs = 0.0;
    double stdevMs = 0.0;
    double p50Ms = 0.0;
    double p90Ms = 0.0;
    std::uint64_t ringIndex = 0;
};

// The results record handed to the host, in this layout.
struct StatsResults {
    double LensFrame = 0.0;
    double LensFrameWarm = 0.0;
    double LensFrameStartup = 0.0;
    double LensGPUFrame = 0.0;
    double LensGPUFrameWarm = 0.0;
    double Tracking = 0.0;
    double EngineUpdate = 0.0;
    double ScriptFrameUpdate = 0.0;
    double RatioSlowFrames = 0.0;
    double LoadTime = 0.0;
    double UnloadTime = 0.0;
    double FPS = 0.0;
    double FPSWarm = 0.0;
    double LensFrameStdDev = 0.0;
    double LensFrameStdDevWarm = 0.0;
    double LoadTimeAndFiveFrames = 0.0;
    double LoadTimeAndTwentyFrames = 0.0;
    bool Recording = false;
};

class StatsSession;

class ProfilingStatsListener {
public:
    virtual ~ProfilingStatsListener() = default;
    virtual void onSessionFinalized(StatsSession* session) = 0;
};

class StatsSession {
public:
    struct OpenAsyncScope {
        std::int64_t asyncId = 0;
        std::string name;
        std::int64_t begin = 0;
    };
    static constexpr std::int64_t UNSET_START = std::numeric_limits<std::int64_t>::min();
    static constexpr std::int64_t UNSET_END = std::numeric_limits<std::int64_t>::max();
    // How long the result getters wait for a session that is never finalized.
    static constexpr std::chrono::milliseconds DEFAULT_RESULT_WAIT{10000};

    void setStartTime(std::int64_t time);
    void setEndTime(std::int64_t time);
    void setName(const char* name) { this->name = name ? name : ""; }
    void addSample(const std::string& scope, std::int64_t begin, std::int64_t end);
    void calculateStats();
    // Once, and only while no asynchronous scope is open; then tells the listener.
    void finalize(ProfilingStatsListener* listener);
    bool isFinalized() const;

    // Wait for the finalization (at most `wait`); empty when it does not come.
    std::string getResultJSON(std::chrono::milliseconds wait = DEFAULT_RESULT_WAIT) const;
    std::vector<std::uint8_t> getResultBinary(std::chrono::milliseconds wait = DEFAULT_RESULT_WAIT) const;

    std::int64_t id = 0;
    std::string name;
    std::int64_t startTime = UNSET_START;
    std::int64_t endTime = UNSET_END;
    StatsResults results;
    std::unordered_map<std::string, ProfilingMarkerStats> markers;
    std::vector<OpenAsyncScope> openAsyncScopes;

private:
    bool waitFinalized(std::chrono::milliseconds wait) const;
    void calculateFrameFigures(const ProfilingMarkerStats& frames, bool loadFound, std::int64_t loadStart);

    mutable std::mutex mutex_;
    mutable std::condition_variable finalizedChanged_;
    bool finalized_ = false;
};

}  // namespace BV
