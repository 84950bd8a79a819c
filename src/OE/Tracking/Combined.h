#pragma once
// Detect-and-track over a stream of frames: every locked-on model is tracked
// on the caller's thread each frame; the others are detected, and trackers
// initialised for them, in one background job at a time on the executor.
// A job's completion is queued back and merges its trackers when the owner
// runs the executor's callbacks. Detection runs in at most detectionPercent
// of the frames. Jobs hold the state weakly: dropping it ends their effect.

#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "src/OE/Tracking/Multi.h"

namespace OE {
class BackgroundExecutor;
}

namespace OE::Tracking::Combined {

struct DetectAndTrackParameters {
    int detectionPercent = 100;
    // Detect only while nothing is tracked; a completion adds trackers only
    // until one model is tracked.
    bool singleTarget = false;
    Multi::DetectParameters detect;
};

struct InternalState {
    DetectAndTrackParameters parameters;
    BackgroundExecutor* executor = nullptr;  // not owned; outlives the state
    std::unique_ptr<PrivateData<Multi::InternalData>> detectionData;
    std::unordered_map<Multi::ModelPtr, PrivateData<Multi::InternalState>> tracked;
    bool detecting = false;
    int framesIdle = 0;
    int framesDetecting = 0;
    // Worker-only: the factory to make detector state again when a detector
    // throws (its state goes down with the call); a job without detector
    // state reports it once.
    std::shared_ptr<FileFactory> files;
    bool missingDetectorReported = false;
};

struct TrackedModel {
    Multi::ModelPtr model;
    Pose pose;
    int limited = 0;
};

// Queues the detector initialisation job (run at once when synchronous).
std::shared_ptr<InternalState> Init(const std::shared_ptr<FileFactory>& files,
                                    const DetectAndTrackParameters& parameters, BackgroundExecutor& executor);

// Once per frame, after the executor's queued callbacks ran; null entries of
// `models` are ignored. The frame counters saturate. Exceptions of
// Track leave the call; with a synchronous executor so do a detection's,
// after its completion cleared `detecting`.
std::tuple<std::vector<TrackedModel>, std::shared_ptr<InternalState>> DetectAndTrack(
    const FrameData& frame, const std::vector<Multi::ModelPtr>& models, std::shared_ptr<InternalState> state);

}  // namespace OE::Tracking::Combined
