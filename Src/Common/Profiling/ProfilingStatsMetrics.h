#pragma once
// The engine's built-in stats reader: rebuilds the scopes engine code opened and closed
// from the profiling records, turns each closed scope into a sample, and files the samples
// into statistics sessions: one per stats session id the records carry (at most five are
// kept), one that receives everything, and a default one for samples of no session.
// Finalize requests in the records finalize a session and tell the listener.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/Common/Profiling/IProfilingStatsReader.h"
#include "Src/Common/Profiling/StatsSession.h"

namespace BV {

class ProfilingEngine;

class ProfilingStatsMetrics : public IProfilingStatsReader {
public:
    static constexpr const char* NAME = "VistrelMainMetrics";
    static constexpr std::size_t MAX_TRACKED_SESSIONS = 5;

    // Finalize requests flush and sync `engine` (the global one by default).
    explicit ProfilingStatsMetrics(ProfilingEngine* engine = nullptr);

    const char* getName() const override { return NAME; }
    void removedFromEngine() override {}
    void beginSession() override;
    void process(const std::byte* records, std::uint32_t used) override;
    void endSession() override;

    // The tracked session of `id`, or null.
    StatsSession* findSession(std::int64_t id);
    std::size_t trackedSessionCount() const;
    const StatsSession& allSession() const { return *allSession_; }
    const StatsSession& defaultSession() const { return *defaultSession_; }
    std::size_t parkedSampleCount() const { return parkedSamples_.size(); }

private:
    struct Record;
    struct ParkedSample {
        std::int64_t statsId;
        std::string name;
        std::int64_t begin, end;
    };

    void handle(const Record& record);
    StatsSession& getOrCreate(std::int64_t id);
    StatsSession* sessionHolding(std::int64_t time);
    void file(std::int64_t statsId, const std::string& name, std::int64_t begin, std::int64_t end);
    void requestFinalize(std::int64_t statsId);
    void redistribute();
    void prune();

    // The reader's state, which beginSession replaces as a whole.
    mutable std::recursive_mutex lock_;  // guards sessions_
    std::vector<std::unique_ptr<StatsSession>> sessions_;
    std::unordered_map<std::uint32_t, std::vector<std::pair<std::string, std::int64_t>>> threadScopes_;
    std::unique_ptr<StatsSession> allSession_ = std::make_unique<StatsSession>();
    std::unique_ptr<StatsSession> defaultSession_ = std::make_unique<StatsSession>();
    std::vector<ParkedSample> parkedSamples_;

public:
    // Told of finalized tracked sessions; the effects manager sets it, the daemon thread reads it.
    std::atomic<ProfilingStatsListener*> listener{nullptr};

private:
    ProfilingEngine* engine_;
};

// The process-wide reader, registered by the process-wide engine under `NAME`; made on
// first use and never destroyed, so the profiling thread may still feed it at exit.
ProfilingStatsMetrics& processMetrics();
// The same reader, bound during static initialisation.
extern ProfilingStatsMetrics& metrics;

}  // namespace BV
