#pragma once
// Runs one frame's trackers in dependency waves: each wave starts every
// tracker whose dependencies have finished, posts those that ask for it to the
// shared worker pool, runs the others on the calling thread, and waits for the
// whole wave before the next one.

#include "Src/Common/Base/BlockRecycler.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Tracking/BaseTracker.h"

#include <exception>
#include <functional>
#include <memory>
#include <unordered_map>

namespace BV::Tracking {

// Its entries and buckets come from recycled blocks: a frame's run map is built anew and
// dropped every frame.
using TrackerRunMap =
    std::unordered_map<TrackingRequirements, std::shared_ptr<BaseTracker>, std::hash<TrackingRequirements>,
                       std::equal_to<TrackingRequirements>,
                       ListArrayAllocator<std::pair<const TrackingRequirements, std::shared_ptr<BaseTracker>>>>;
// Requirement bit -> the bits its tracker still waits for.
using PendingDependencies = std::unordered_map<TrackingRequirements, TrackingRequirements>;

// The trackers' dependencies form a cycle, so some of them can never run.
class TrackerDependencyCycleException : public Exception {
public:
    using Exception::Exception;
};

class TrackerRunner {
public:
    // `satisfied` holds on entry the bits the frame already has; on return also
    // every bit whose tracker ran. The first failure of a wave is rethrown after
    // the whole wave has finished; no later wave runs.
    virtual void run(const TrackerRunMap& trackers, TrackingRequirements& satisfied, const ImageObjC* image,
                     std::shared_ptr<TextureBase> texture, const TrackingData* previous, TrackingData* current,
                     const TrackingParameters& parameters) = 0;
    virtual ~TrackerRunner() = default;
};

class GraphTrackerRunner final : public TrackerRunner {
public:
    void run(const TrackerRunMap& trackers, TrackingRequirements& satisfied, const ImageObjC* image,
             std::shared_ptr<TextureBase> texture, const TrackingData* previous, TrackingData* current,
             const TrackingParameters& parameters) override;

    static bool areRequirementsSatisfied(const TrackingRequirements& requirements, const PendingDependencies& pending);
    static void markRequirementsSatisfied(const TrackingRequirements& requirements, PendingDependencies& pending);

    // One tracker of the run with the bits it still waits for.
    struct Node {
        TrackingRequirements bit = 0;
        BaseTracker* tracker = nullptr;
        TrackingRequirements waitsFor = 0;
        std::exception_ptr error;
    };
};

}  // namespace BV::Tracking
