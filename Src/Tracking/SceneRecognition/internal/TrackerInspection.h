#pragma once
// Ways into the tracker that only its tests take.

#include <memory>

namespace BV::Threading {
class ThreadPool;
}

namespace BV::Tracking::SceneRecognition {

struct TrackerInspection {
    // While one lives, the predictions of every scene recognition tracker run on `pool`
    // in place of the shared worker pool.
    class PredictionPool {
    public:
        explicit PredictionPool(std::shared_ptr<Threading::ThreadPool> pool);
        ~PredictionPool();
        PredictionPool(const PredictionPool&) = delete;
        PredictionPool& operator=(const PredictionPool&) = delete;
    };
};

}  // namespace BV::Tracking::SceneRecognition
