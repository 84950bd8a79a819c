#pragma once
// Ways into the tracker that only its tests take.

#include <memory>

#include "Src/Common/Geometry/Size.h"
#include "Src/Common/RectTransform.h"

namespace BV::Threading {
class ThreadPool;
}

namespace BV::Tracking::SceneRecognition {

struct TrackerInspection {
    // The size a frame is converted to before its centred square is classified.
    static Size<int> predictionSize(int width, int height, bool warp, RectTransform transform);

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
