#pragma once
// The vision systems' background executor: one dispatch queue and one
// dispatch group. A pool of one thread runs its work one item at a time in
// submission order (a serial queue); a pool of more runs it concurrently (the
// system picks how many at once). Work never runs on the submitting thread.
// Futures carry each item's result or exception. Stopping waits for every
// submitted item; owners stop only after their last submission.

#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "platform/dispatch/Dispatch.h"
#include "Src/Common/Threading/BackgroundWork.h"

namespace OE::PlatformSpecific::iOS {

class ThreadPool {
public:
    // Throws std::invalid_argument for a count below 1.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Runs f(0, args...) on the queue; every item gets worker number 0.
    // Throws std::logic_error once the pool is stopped.
    template <class F, class... Args>
    auto enqueue(F&& f, Args&&... args) -> std::future<std::invoke_result_t<F, int, Args...>> {
        using Result = std::invoke_result_t<F, int, Args...>;
        auto task = std::make_shared<std::packaged_task<Result(int)>>(
            [f = std::forward<F>(f), ... args = std::forward<Args>(args)](int worker) mutable -> Result {
                return f(worker, args...);
            });
        std::future<Result> future = task->get_future();
        if (!queue_)
            throwStopped();
        // Counted until it has run: its owner may be gone by then, and the exit waits for it.
        queue_->async(group_, [task, piece = BV::Threading::BackgroundWork::Piece()] { (*task)(0); });
        return future;
    }

    // Runs f() on the queue with no future: a callable of a pointer or two
    // travels in the queue's inline room, so the submission allocates nothing.
    // Throws std::logic_error once the pool is stopped.
    template <class F>
    void post(F&& f) {
        if (!queue_)
            throwStopped();
        // The group's membership by hand (left when the work is done with, run or
        // dropped): the queue's group form wraps the work once more, past the inline room.
        group_->enter();
        queue_->async([f = std::forward<F>(f), leave = GroupLeave(group_),
                       piece = BV::Threading::BackgroundWork::Piece()]() mutable { f(); });
    }

    // Waits for every submitted item, then releases the queue; later calls do nothing.
    void stop();

    // Ends a pool without waiting for it: a separate thread stops the pool (waiting
    // for its running work) and destroys it, so an owner may let go of its pool
    // from the pool's own worker. That thread is background work the exit waits
    // for; when no thread can be started the pool is stopped on the caller's thread.
    static void retire(std::unique_ptr<ThreadPool> pool);

private:
    [[noreturn]] static void throwStopped();

    // Leaves the group when destroyed, unless moved from.
    class GroupLeave {
    public:
        explicit GroupLeave(std::shared_ptr<Platform::Dispatch::Group> group) : group_(std::move(group)) {}
        GroupLeave(GroupLeave&&) noexcept = default;
        GroupLeave& operator=(GroupLeave&&) = delete;
        ~GroupLeave() {
            if (group_)
                group_->leave();
        }

    private:
        std::shared_ptr<Platform::Dispatch::Group> group_;
    };

    std::mutex lock_;
    bool stopped_ = false;
    Platform::Dispatch::QueuePtr queue_;
    std::shared_ptr<Platform::Dispatch::Group> group_;
};

}  // namespace OE::PlatformSpecific::iOS
