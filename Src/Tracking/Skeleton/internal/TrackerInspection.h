#pragma once
// Ways into the tracker that only its tests take.

#include <memory>

namespace BV::Threading {
class ThreadPool;
}

namespace BV::Tracking::Skeleton {

struct TrackerInspection {
    // While one lives, the asynchronous detections of every skeleton tracker run on `pool`
    // in place of the shared worker pool.
    class DetectionPool {
    public:
        explicit DetectionPool(std::shared_ptr<Threading::ThreadPool> pool);
        ~DetectionPool();
        DetectionPool(const DetectionPool&) = delete;
        DetectionPool& operator=(const DetectionPool&) = delete;
    };
};

}  // namespace BV::Tracking::Skeleton
