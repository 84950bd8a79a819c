/*
 * Runs one step per frame: count the frame, drop trackers of models no longer asked for, perhaps
 * start a background detection for the untracked rest, then track on the calling thread. The job
 * detects, initialises trackers and hands them to a completion that merges them into the state.
 * The detecting flag is the gate: it is set before the job is queued and cleared only by the
 * completion, so jobs never overlap. The tracked map and the counters have no lock, so queued
 * completions must not run at the same time as DetectAndTrack.
 */
#include "src/OE/Tracking/Combined.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/NFT/BackgroundExecutor.h"

namespace OE::Tracking::Combined {

namespace {

// The model is held weakly, so a waiting completion does not keep a dropped model alive. The
// shared pointer lets a const entry still give its handle away.
struct NewTracker {
    std::weak_ptr<const Multi::Model> model;
    std::shared_ptr<PrivateData<Multi::InternalState>> state;
};

void complete(const std::weak_ptr<InternalState>& weak, const std::vector<NewTracker>& trackers) {
    const std::shared_ptr<InternalState> state = weak.lock();
    if (!state)
        return;
    // Cleared even when no tracker arrived, otherwise an empty or failed detection would block all
    // later ones. Idle frames count afresh from here.
    state->detecting = false;
    state->framesIdle = 0;
    for (const NewTracker& entry : trackers) {
        // Checked again for each entry: the first one merged fills the map, and the remaining
        // detections are dropped.
        if (state->parameters.singleTarget && !state->tracked.empty())
            break;
        Multi::ModelPtr model = entry.model.lock();
        if (!model)
            continue;
        // A model that already has a tracker keeps it; try_emplace then leaves the new handle
        // unused.
        state->tracked.try_emplace(std::move(model), std::move(*entry.state));
    }
}

void queueCompletion(BackgroundExecutor& executor, const std::weak_ptr<InternalState>& weak,
                     std::vector<NewTracker> trackers) {
    auto completion = [weak, trackers = std::move(trackers)] { complete(weak, trackers); };
    // Without a queue the completion runs at once, inside the call that started the job.
    if (!executor.callbackQueue) {
        completion();
        return;
    }
    std::lock_guard guard(executor.callbackQueue->mutex);
    executor.callbackQueue->callbacks.emplace_back(std::move(completion));
}

std::vector<NewTracker> detectAndInit(InternalState& state, const FrameData& frame,
                                      const std::vector<Multi::ModelPtr>& candidates) {
    std::vector<NewTracker> trackers;
    // The pointer is null until initialisation succeeded. Returning no trackers, instead of
    // throwing, lets the completion run as usual.
    if (!state.detectionData || !*state.detectionData) {
        if (!state.missingDetectorReported) {
            state.missingDetectorReported = true;
            OE_LOG(LogLevel::ERROR, "Detection skipped: the detectors were not initialised\n");
        }
        return trackers;
    }
    const Multi::Detections detections = Multi::DetectInPlace(frame, candidates, **state.detectionData);
    for (const Multi::MultiDetection& detection : detections) {
        auto tracker = Multi::InitTracking(detection.model, frame, detection.pose, detection.data);
        // A model whose tracker can't lock on stays untracked and so is a candidate again for a
        // later job.
        if (tracker)
            trackers.push_back(
                {detection.model, std::make_shared<PrivateData<Multi::InternalState>>(std::move(*tracker))});
    }
    return trackers;
}

// A detector that threw lost its state with the call: make it anew so that
// the next detection finds it; when that fails too the jobs find none.
void reinitialiseDetection(InternalState& state) {
    // Reset first, so that a failed rebuild leaves a null pointer, which detectAndInit recognises.
    state.detectionData.reset();
    try {
        state.detectionData = std::make_unique<PrivateData<Multi::InternalData>>(
            Multi::InitDetection(*state.files, state.parameters.detect));
    } catch (const std::exception& error) {
        OE_LOG(LogLevel::ERROR, "Detection could not be initialised again: %s\n", error.what());
    }
}

// A throwing detection still completes (with no trackers) so that detection
// resumes; a synchronous caller then sees the exception.
void runDetection(const std::weak_ptr<InternalState>& weak, const std::shared_ptr<const FrameData>& frame,
                  const std::vector<Multi::ModelPtr>& candidates) {
    // Keeps the state alive for the whole job, even if the owner lets go of it meanwhile.
    const std::shared_ptr<InternalState> state = weak.lock();
    if (!state)
        return;
    BackgroundExecutor& executor = *state->executor;
    std::vector<NewTracker> trackers;
    try {
        trackers = detectAndInit(*state, *frame, candidates);
    } catch (const std::exception& error) {
        OE_LOG(LogLevel::ERROR, "Detection failed: %s\n", error.what());
        const auto& data = state->detectionData;
        // A detector's handle is moved into its call, so a throw in there leaves it empty. An
        // error raised before a detector ran, such as an unknown model type, leaves both handles
        // filled and needs no costly rebuild.
        if (data && (!*data || !(*data)->blurry || !(*data)->sharp))
            reinitialiseDetection(*state);
        // Must come before the rethrow, since the completion is what clears the detecting flag.
        queueCompletion(executor, weak, {});
        if (!executor.callbackQueue)
            throw;
        return;
    }
    queueCompletion(executor, weak, std::move(trackers));
}

// 100 x framesDetecting <= (framesIdle + framesDetecting) x detectionPercent,
// in 64 bits: the same answer wherever 32 bits do not overflow.
bool dutyCycleAllows(const InternalState& state) {
    // With 25 percent and 10 detecting frames, 1000 <= (idle + 10) x 25 holds from 30 idle frames
    // on. With no detecting frames it holds for any percentage from 0 up.
    const std::int64_t detecting = state.framesDetecting;
    const std::int64_t all = std::int64_t{state.framesIdle} + detecting;
    return 100 * detecting <= all * state.parameters.detectionPercent;
}

}  // namespace

std::shared_ptr<InternalState> Init(const std::shared_ptr<FileFactory>& files,
                                    const DetectAndTrackParameters& parameters, BackgroundExecutor& executor) {
    auto state = std::make_shared<InternalState>();
    state->parameters = parameters;
    state->executor = &executor;
    state->files = files;
    // The job captures the state weakly, so it does nothing if the state is dropped before it
    // runs.
    executor.RunInBackground([weak = std::weak_ptr<InternalState>(state), files] {
        const std::shared_ptr<InternalState> locked = weak.lock();
        if (!locked)
            return;
        locked->detectionData =
            std::make_unique<PrivateData<Multi::InternalData>>(Multi::InitDetection(*files, locked->parameters.detect));
    });
    return state;
}

std::tuple<std::vector<TrackedModel>, std::shared_ptr<InternalState>> DetectAndTrack(
    const FrameData& frame, const std::vector<Multi::ModelPtr>& models, std::shared_ptr<InternalState> state) {
    // Saturating: a model tracked for weeks keeps counting idle frames.
    int& counted = state->detecting ? state->framesDetecting : state->framesIdle;
    // Counted before a job may start below, so the frame that starts a detection still counts as
    // idle.
    if (counted < std::numeric_limits<int>::max())
        ++counted;

    // A null pointer names no model: it would fail every detection it joined.
    std::unordered_set<Multi::ModelPtr> candidates;
    for (const Multi::ModelPtr& model : models)
        if (model)
            candidates.insert(model);
    // The erase both tests and removes: with A and B tracked and B and C requested, A's tracker
    // goes, B stays, and only C is left as a candidate.
    for (auto entry = state->tracked.begin(); entry != state->tracked.end();) {
        if (candidates.erase(entry->first) > 0)
            ++entry;
        else
            entry = state->tracked.erase(entry);
    }

    const DetectAndTrackParameters& parameters = state->parameters;
    if (!state->detecting && !candidates.empty() && (!parameters.singleTarget || state->tracked.empty()) &&
        dutyCycleAllows(*state)) {
        // Both are set before the job is handed over. A synchronous executor completes inside
        // RunInBackground, and setting the flag afterwards would leave it true for good.
        state->framesDetecting = 0;
        state->detecting = true;
        std::vector<Multi::ModelPtr> list(candidates.begin(), candidates.end());
        // The job may run after the caller's frame is gone, so it gets its own copy.
        auto copy = std::make_shared<const FrameData>(frame);
        state->executor->RunInBackground([weak = std::weak_ptr<InternalState>(state), copy = std::move(copy),
                                          list = std::move(list)] { runDetection(weak, copy, list); });
    }

    std::vector<TrackedModel> result;
    for (auto entry = state->tracked.begin(); entry != state->tracked.end();) {
        std::optional<Multi::TrackResult> tracked = Multi::Track(frame, std::move(entry->second));
        if (!tracked) {
            // The lost model becomes a candidate again with the next frame.
            entry = state->tracked.erase(entry);
            continue;
        }
        result.push_back({entry->first, tracked->pose, tracked->limited});
        // The handle was moved into Track; without putting it back the next frame would pass an
        // empty one, which throws.
        entry->second = std::move(tracked->state);
        ++entry;
    }
    return {std::move(result), std::move(state)};
}

}  // namespace OE::Tracking::Combined
