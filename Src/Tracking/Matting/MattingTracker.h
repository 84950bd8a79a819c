#pragma once
// The tracker of the matting requirement: turns the frame camera's depth
// into a soft foreground matte (a float map and its texture) through the
// depth filters, as a job on the shared medium-priority pool. At most one job
// runs; every frame polls it without waiting and publishes the last finished
// matte meanwhile. In single-frame mode the first non-empty matte stays.

#include "Src/Tracking/BaseTracker.h"

#include <memory>

namespace BV::Tracking::Matting {

class Tracker final : public BaseTracker {
public:
    // The Impl owns the depth filters the jobs use; the parameters are not read.
    explicit Tracker(const TrackingParameters& parameters);
    ~Tracker() override;

    using BaseTracker::track;
    // Rethrows, when it collects the job, what the job threw.
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;
    TrackingRequirements getDependencies() const override;

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace BV::Tracking::Matting
