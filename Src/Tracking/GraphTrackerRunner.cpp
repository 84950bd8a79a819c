#include "Src/Tracking/GraphTrackerRunner.h"

#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Common/Threading/ThreadPriority.h"

#include <deque>
#include <exception>
#include <future>
#include <sstream>
#include <utility>

namespace BV::Tracking {

namespace {

PendingDependencies buildPendingDependencies(const TrackerRunMap& trackers, TrackingRequirements allBits) {
    PendingDependencies pending;
    pending.max_load_factor(1.0f);
    for (const auto& [bit, tracker] : trackers) {
        if (!tracker)
            continue;
        const TrackingRequirements required = tracker->getDependencies();
        if (required == 0)
            continue;
        // Dependencies that take no part in this frame do not hold the tracker back.
        pending[bit] = (required | tracker->getOptionalDependencies()) & allBits;
    }
    return pending;
}

std::string describeCycle(TrackingRequirements stuck, const PendingDependencies& pending) {
    std::ostringstream message;
    message << "Tracker dependencies form a cycle; trackers that can never run:" << std::hex << std::showbase;
    for (TrackingRequirements bit : TrackingRequirementsUtils::enumerateRequirements(stuck)) {
        auto found = pending.find(bit);
        message << ' ' << bit << " (waits for " << (found == pending.end() ? 0u : found->second) << ')';
    }
    return message.str();
}

}  // namespace

bool GraphTrackerRunner::areRequirementsSatisfied(const TrackingRequirements& requirements,
                                                  const PendingDependencies& pending) {
    for (TrackingRequirements bit : TrackingRequirementsUtils::enumerateRequirements(requirements)) {
        auto found = pending.find(bit);
        if (found != pending.end() && found->second != 0)
            return false;
    }
    return true;
}

void GraphTrackerRunner::markRequirementsSatisfied(const TrackingRequirements& requirements,
                                                   PendingDependencies& pending) {
    for (auto entry = pending.begin(); entry != pending.end();) {
        entry->second &= ~requirements;
        entry = entry->second == 0 ? pending.erase(entry) : std::next(entry);
    }
}

void GraphTrackerRunner::run(const TrackerRunMap& trackers, TrackingRequirements& satisfied, const ImageObjC* image,
                             std::shared_ptr<TextureBase> texture, const TrackingData* previous, TrackingData* current,
                             const TrackingParameters& parameters) {
    TrackingRequirements allBits = 0;
    for (const auto& [bit, tracker] : trackers)
        if (tracker)
            allBits |= bit;
    PendingDependencies pending = buildPendingDependencies(trackers, allBits);
    markRequirementsSatisfied(satisfied, pending);

    std::deque<std::pair<TrackingRequirements, std::future<void>>> wave;
    while ((allBits & ~satisfied) != 0) {
        std::exception_ptr firstError;
        TrackingRequirements launched = 0;
        try {
            for (TrackingRequirements bit : TrackingRequirementsUtils::enumerateRequirements(allBits & ~satisfied)) {
                if (!areRequirementsSatisfied(bit, pending))
                    continue;
                BaseTracker* tracker = trackers.at(bit).get();
                auto task = [tracker, image, texture, previous, current, &parameters] {
                    tracker->track(image, texture, previous, current, parameters);
                };
                if (tracker->shouldRunAsync()) {
                    const auto& pool =
                        Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::UserInitiated);
                    wave.emplace_back(bit, pool->runAsyncFuture(std::move(task)));
                } else {
                    wave.emplace_front(bit, std::async(std::launch::deferred, std::move(task)));
                }
                launched |= bit;
            }
        } catch (...) {
            firstError = std::current_exception();
        }

        // Every launched task is waited for: each refers to this call's arguments.
        for (auto& [bit, handle] : wave) {
            try {
                handle.get();
            } catch (...) {
                if (!firstError)
                    firstError = std::current_exception();
            }
            satisfied |= bit;
        }
        wave.clear();
        if (firstError)
            std::rethrow_exception(firstError);
        if (launched == 0)
            throw TrackerDependencyCycleException(describeCycle(allBits & ~satisfied, pending));
        markRequirementsSatisfied(launched, pending);
    }
}

}  // namespace BV::Tracking
