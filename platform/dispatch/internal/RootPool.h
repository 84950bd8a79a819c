#pragma once
// Internal: the worker threads behind all queues of one QoS class.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "Src/Common/Base/RingQueue.h"
#include "platform/dispatch/Dispatch.h"

namespace Platform::Dispatch::Detail {

// How long a worker thread without work waits for more before it ends.
inline constexpr auto IDLE_THREAD_LIFETIME = std::chrono::seconds(5);

class RootPool {
public:
    static RootPool& forQoS(QoS qos);

    // Overcommit work (a serial queue's drain) always gets a thread at once;
    // other work waits while the class runs `concurrencyLimit()` items. With a
    // queue, the work runs as that queue's item (see runItem).
    void push(std::shared_ptr<const Queue> queue, Work work, bool overcommit);

private:
    struct Item {
        std::shared_ptr<const Queue> queue;
        Work work;
        bool overcommit = false;
    };
    struct Waiter {
        std::condition_variable wake;
        Item assigned;
        bool hasItem = false;    // `assigned` holds overcommit work for this thread
        bool requested = false;  // woken to take waiting items
    };

    explicit RootPool(QoS qos);
    bool requestThread();  // lock held; true: the caller must start a thread after unlocking
    bool parkUntilWoken(Waiter& self, std::unique_lock<std::mutex>& lock);  // false: the thread ends
    // A thread that cannot be started gives its request back, or strands its item for
    // the pool's next thread that finishes one.
    void startThread(Item first, bool requested);
    void threadMain(Item first, bool requested);

    const QoS qos_;
    const int width_;
    std::mutex mutex_;
    // Rings, not deques: a deque takes a new block every few items that pass through it,
    // and the engine's pools pass many a frame.
    BV::RingQueue<Item> waiting_;   // width-limited items not yet taken by a thread
    BV::RingQueue<Item> stranded_;  // items whose thread could not be started
    std::vector<Waiter*> idle_;     // threads waiting for work, most recent last
    int widthUsed_ = 0;             // width-limited items running
    int requested_ = 0;             // threads woken or started for waiting items, not yet there
};

// The next `count` worker thread starts of every class fail with `error`, as
// std::thread fails when the system has no thread or no memory for one.
void failThreadStartsForTesting(int count, std::exception_ptr error);
int threadStartFailuresLeftForTesting();

// Runs one item of `queue` on the calling thread: marks the queue current,
// names the thread after it and catches what escapes (to the handler).
void runItem(const Queue& queue, Work& work) noexcept;

// Marks `queue` as the innermost queue of the calling thread for a scope.
class CurrentQueueScope {
public:
    explicit CurrentQueueScope(const Queue* queue) noexcept;
    ~CurrentQueueScope();
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

private:
    const Queue* queue_;
    const CurrentQueueScope* outer_;
    friend bool isCurrent(const Queue* queue) noexcept;
    friend const Queue* Platform::Dispatch::currentQueue() noexcept;
};

// True when `queue` is running on the calling thread at any nesting depth.
bool isCurrent(const Queue* queue) noexcept;

}  // namespace Platform::Dispatch::Detail
