#include "Src/Tracking/GraphTrackerRunner.h"

#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Common/Threading/ThreadPriority.h"

#include <array>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <limits>
#include <mutex>
#include <sstream>

namespace BV::Tracking {

namespace {

using Node = GraphTrackerRunner::Node;

// Counts the wave's pool tasks; the last one to finish wakes the calling thread.
// The count is taken under the lock too: tasks posted earlier in the wave give it
// back on the pool threads while later ones are still being added. It notifies
// under the lock, so the waiter cannot leave (and destroy the latch) before the
// task is done with it.
class WaveLatch {
public:
    void add() {
        std::lock_guard lock(mutex_);
        ++remaining_;
    }
    void done() {
        std::lock_guard lock(mutex_);
        if (--remaining_ == 0)
            finished_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return remaining_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    int remaining_ = 0;
};

// A run's nodes and wave lists: one entry per requirement bit at most, so they live on the
// run's stack and a run allocates nothing; the runner keeps nothing between runs.
template <typename T>
class BitList {
public:
    static constexpr std::size_t CAPACITY = std::numeric_limits<TrackingRequirements>::digits;

    void clear() { size_ = 0; }
    void push_back(T item) { items_[size_++] = std::move(item); }
    void pop_back() { --size_; }
    T* begin() { return items_.data(); }
    T* end() { return items_.data() + size_; }
    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + size_; }
    std::reverse_iterator<T*> rbegin() { return std::reverse_iterator<T*>(end()); }
    std::reverse_iterator<T*> rend() { return std::reverse_iterator<T*>(begin()); }

private:
    std::array<T, CAPACITY> items_{};
    std::size_t size_ = 0;
};

std::string describeCycle(const BitList<Node>& nodes, TrackingRequirements satisfied) {
    std::ostringstream message;
    message << "Tracker dependencies form a cycle; trackers that can never run:" << std::hex << std::showbase;
    for (const Node& node : nodes)
        if ((satisfied & node.bit) == 0)
            message << ' ' << node.bit << " (waits for " << node.waitsFor << ')';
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
    if ((allBits & ~satisfied) == 0)
        return;

    // Lowest bit first, as the waves launch them.
    BitList<Node> nodes;
    TrackingRequirementsUtils::forEachRequirement(allBits, [&](TrackingRequirements bit) {
        BaseTracker* tracker = trackers.at(bit).get();
        const TrackingRequirements required = tracker->getDependencies();
        // Dependencies that take no part in this frame, or whose data it has, hold nothing back.
        const TrackingRequirements waitsFor =
            required == 0 ? 0 : ((required | tracker->getOptionalDependencies()) & allBits & ~satisfied);
        nodes.push_back({bit, tracker, waitsFor, nullptr});
    });

    BitList<Node*> onPool;
    BitList<Node*> onCaller;
    while ((allBits & ~satisfied) != 0) {
        onPool.clear();
        onCaller.clear();
        std::exception_ptr launchError;
        WaveLatch latch;
        // What every task of the wave reads, behind one pointer: the task then fits the
        // pool task's inline room and its launch allocates nothing. It outlives the
        // tasks, as the latch does.
        const struct {
            WaveLatch& latch;
            const ImageObjC* image;
            const std::shared_ptr<TextureBase>& texture;
            const TrackingData* previous;
            TrackingData* current;
            const TrackingParameters& parameters;
        } wave{latch, image, texture, previous, current, parameters};
        for (Node& node : nodes) {
            if ((satisfied & node.bit) != 0 || node.waitsFor != 0)
                continue;
            // A pool task is listed and counted before it is posted, and both are
            // undone when the post fails: the count then matches the tasks that
            // will call done(), and the list the tasks that run. Whatever fails
            // here, the tasks posted before it are still waited for below.
            bool listed = false;
            bool counted = false;
            try {
                if (!node.tracker->shouldRunAsync()) {
                    onCaller.push_back(&node);
                    continue;
                }
                const auto& pool = Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::UserInitiated);
                onPool.push_back(&node);
                listed = true;
                latch.add();
                counted = true;
                pool->runAsync([&node, &wave] {
                    try {
                        node.tracker->track(wave.image, wave.texture, wave.previous, wave.current, wave.parameters);
                    } catch (...) {
                        node.error = std::current_exception();
                    }
                    wave.latch.done();
                });
            } catch (...) {
                if (listed)
                    onPool.pop_back();
                if (counted)
                    latch.done();
                launchError = std::current_exception();
                break;
            }
        }
        // After a launch failure nothing more is launched; what was launched still runs.

        // The calling thread's own share, highest bit first, while the pool works.
        for (auto node = onCaller.rbegin(); node != onCaller.rend(); ++node) {
            try {
                (*node)->tracker->track(image, texture, previous, current, parameters);
            } catch (...) {
                (*node)->error = std::current_exception();
            }
        }
        latch.wait();

        // The first failure in launch-list order: the caller's share, then the pool's.
        std::exception_ptr firstError = launchError;
        TrackingRequirements launched = 0;
        for (auto node = onCaller.rbegin(); node != onCaller.rend(); ++node) {
            if (!firstError)
                firstError = (*node)->error;
            launched |= (*node)->bit;
        }
        for (Node* node : onPool) {
            if (!firstError)
                firstError = node->error;
            launched |= node->bit;
        }
        satisfied |= launched;
        if (firstError)
            std::rethrow_exception(firstError);
        if (launched == 0)
            throw TrackerDependencyCycleException(describeCycle(nodes, satisfied));
        for (Node& node : nodes)
            node.waitsFor &= ~launched;
    }
}

}  // namespace BV::Tracking
