// One frame of the graph runner with ten trivial trackers (a camera-information
// tracker and nine that depend on it), against calling the same trackers
// directly in that order.

#include "Src/Tracking/GraphTrackerRunner.h"
#include "Src/Tracking/TrackingData.h"
#include "bench/support/PairedRatio.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace BV;
using namespace BV::Tracking;

// Times what the graph runner adds to ten trackers whose whole work is one increment, so that
// nearly all the time measured is scheduling. The same tracker objects sit in the runner's map and
// in a plain vector, and both sides pass the same `previous` and `current` data. The vector has
// the camera tracker first, which already meets the dependency of the other nine.
class TrivialTracker final : public BaseTracker {
public:
    explicit TrivialTracker(TrackingRequirements dependencies) : dependencies_(dependencies) {}
    TrackingRequirements getDependencies() const override { return dependencies_; }
    void track(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData* data, const TrackingParameters&) override {
        benchmark::DoNotOptimize(++data->faceTrackingData.failedAttemptsToDetectFace);
    }

private:
    TrackingRequirements dependencies_;
};

constexpr int TRACKER_COUNT = 10;

void BM_GraphRunnerFrame(benchmark::State& state) {
    TrackerRunMap trackers;
    std::vector<std::shared_ptr<BaseTracker>> ordered;
    for (int i = 0; i < TRACKER_COUNT; ++i) {
        // Tracker 1 takes bit 10 and tracker 9 takes bit 18. Keys must differ: a repeated one
        // would replace a map entry while both trackers stayed in `ordered`, and the two sides
        // would do unequal work.
        const TrackingRequirements bit =
            i == 0 ? TrackingRequirement::CAMERA_INFO : (TrackingRequirements{1} << (i + 9));
        auto tracker = std::make_shared<TrivialTracker>(i == 0 ? 0 : TrackingRequirement::CAMERA_INFO);
        trackers[bit] = tracker;
        ordered.push_back(tracker);
    }
    GraphTrackerRunner runner;
    TrackingData previous;
    TrackingData current;
    const TrackingParameters parameters;

    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                // Starts from zero in each round, so no round begins with requirements already
                // marked as met by the one before.
                TrackingRequirements satisfied = 0;
                runner.run(trackers, satisfied, nullptr, nullptr, &previous, &current, parameters);
                benchmark::DoNotOptimize(satisfied);
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (const auto& tracker : ordered)
                    tracker->track(nullptr, nullptr, &previous, &current, parameters);
            });
        });
}
BENCHMARK(BM_GraphRunnerFrame)->UseManualTime();

}  // namespace
