#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dispatch/Dispatch.h"

namespace Platform::Dispatch {

struct Group::State {
    std::mutex mutex;
    std::condition_variable empty;
    int count = 0;
    // Leaves that emptied the group and are still queueing its notifications: the
    // group is not empty to a waiter until they are queued, so work synced on a
    // notification's queue after a wait comes after the notification.
    int queueing = 0;
    std::vector<std::pair<QueuePtr, Work>> notifications;
};

std::shared_ptr<Group> Group::create() {
    std::shared_ptr<Group> group(new Group);
    group->state_ = std::make_shared<State>();
    return group;
}

void Group::enter() {
    std::lock_guard lock(state_->mutex);
    ++state_->count;
}

void Group::leave() {
    std::vector<std::pair<QueuePtr, Work>> due;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count <= 0)
            return;  // unbalanced leave: ignored rather than going negative
        if (--state_->count > 0)
            return;
        due.swap(state_->notifications);
        ++state_->queueing;
    }
    // Queued without the lock: a queue may run the work, or enter the group, at once.
    for (auto& [queue, work] : due)
        queue->async(std::move(work));
    std::lock_guard lock(state_->mutex);
    if (--state_->queueing == 0 && state_->count == 0)
        state_->empty.notify_all();
}

bool Group::wait(std::optional<std::chrono::nanoseconds> timeout) {
    std::unique_lock lock(state_->mutex);
    auto isEmpty = [&] { return state_->count == 0 && state_->queueing == 0; };
    if (!timeout) {
        state_->empty.wait(lock, isEmpty);
        return true;
    }
    return state_->empty.wait_for(lock, *timeout, isEmpty);
}

void Group::notify(QueuePtr queue, Work work) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count > 0) {
            state_->notifications.emplace_back(std::move(queue), std::move(work));
            return;
        }
    }
    queue->async(std::move(work));
}

}  // namespace Platform::Dispatch
