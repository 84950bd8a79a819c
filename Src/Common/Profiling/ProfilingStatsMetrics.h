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

    void setListener(ProfilingStatsListener* listener) { listener_.store(listener); }
    ProfilingStatsListener* getListener() const { return listener_.load(); }
    // The tracked session of `id`, or null.
    StatsSession* findSession(std::int64_t id);
    std::size_t trackedSessionCount() const;
    const StatsSession& allSession() const { return *state_->all; }
    const StatsSession& defaultSession() const { return *state_->fallback; }
    std::size_t parkedSampleCount() const { return state_->parkedSamples.size(); }

private:
    struct Record;
    struct ParkedSample {
        std::int64_t statsId;
        std::string name;
        std::int64_t begin, end;
    };
    struct State {
        std::vector<std::unique_ptr<StatsSession>> sessions;
        std::unordered_map<std::uint32_t, std::vector<std::pair<std::string, std::int64_t>>> threadScopes;
        std::unique_ptr<StatsSession> all = std::make_unique<StatsSession>();
        std::unique_ptr<StatsSession> fallback = std::make_unique<StatsSession>();
        std::vector<ParkedSample> parkedSamples;
    };

    void handle(const Record& record);
    StatsSession& getOrCreate(std::int64_t id);
    StatsSession* sessionHolding(std::int64_t time);
    void file(std::int64_t statsId, const std::string& name, std::int64_t begin, std::int64_t end);
    void requestFinalize(std::int64_t statsId);
    void redistribute();
    void prune();

    ProfilingEngine* engine_;
    std::atomic<ProfilingStatsListener*> listener_{nullptr};
    mutable std::recursive_mutex lock_;
    std::unique_ptr<State> state_ = std::make_unique<State>();
};

// The process-wide reader, registered by the process-wide engine under `NAME`; made on
// first use and never destroyed, so the profiling thread may still feed it at exit.
ProfilingStatsMetrics& processMetrics();
// The same reader, bound during static initialisation.
extern ProfilingStatsMetrics& metrics;

}  // namespace BV
