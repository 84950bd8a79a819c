// Serial and concurrent queues over the per-class root pools.
#include <condition_variable>
#include <mutex>

#include "Src/Common/Base/RingQueue.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/internal/RootPool.h"

namespace Platform::Dispatch {
namespace {

// Runs work on the calling thread as part of `queue` and hands back what it threw.
void runInline(const Queue& queue, Work& work) {
    // Marks the thread as running this queue's work, which `currentQueue()` reports. An exception
    // from the work passes on to the caller and ends the scope on its way.
    Detail::CurrentQueueScope scope(&queue);
    work();
}

// Blocks the caller until work handed to another thread has run; carries its exception.
class Completion {
public:
    // Notifies with the lock held: the object lives on the waiter's stack, and the waiter cannot
    // return and destroy it until the lock is released.
    void finish(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        error_ = std::move(error);
        done_ = true;
        done_cv_.notify_all();
    }
    void waitAndRethrow() {
        std::unique_lock lock(mutex_);
        // The predicate covers a `finish` that came before the wait began.
        done_cv_.wait(lock, [&] { return done_; });
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::exception_ptr error_;
};

// Runs items one at a time in the order queued. Whoever sets `draining_` owns the queue and must
// either clear it once `items_` is empty or hand it on to a new drain.
class SerialQueue final : public Queue {
public:
    SerialQueue(std::string label, QoS qos) : Queue(std::move(label), qos, true) {}

    void async(Work work) override {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
        // Only the call that finds the queue idle pushes a drain: three calls made before it
        // starts give one drain that runs all three items.
        if (!draining_) {
            draining_ = true;
            scheduleDrain();
        }
    }

    void sync(Work work) override {
        if (Detail::isCurrent(this)) {
            runInline(*this, work);
            return;
        }
        {
            std::unique_lock lock(mutex_);
            if (!draining_) {
                // The queue is idle: take it over and run on the caller's thread.
                draining_ = true;
                // The work runs unlocked, so it and other threads can still queue items;
                // `draining_` keeps them from starting a second owner.
                lock.unlock();
                std::exception_ptr error;
                try {
                    runInline(*this, work);
                } catch (...) {
                    // Held back until ownership is given up below. Thrown from here, it would
                    // leave `draining_` set and later items would never run.
                    error = std::current_exception();
                }
                lock.lock();
                // Items queued while the work ran go to a pool thread with `draining_` still set,
                // so this caller returns without running them.
                if (items_.empty())
                    draining_ = false;
                else
                    scheduleDrain();
                lock.unlock();
                if (error)
                    std::rethrow_exception(error);
                return;
            }
        }
        Completion completion;
        // `async` takes the mutex itself, so the lock has to be gone by now. Capturing
        // `completion` by reference works because this call does not return before `finish` has
        // run.
        async([&completion, work = std::move(work)]() mutable {
            std::exception_ptr error;
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            completion.finish(error);
        });
        completion.waitAndRethrow();
    }

private:
    // Called with the lock held and draining_ set.
    void scheduleDrain() {
        // The drain shares ownership of the queue, so the queue outlives its last outside pointer
        // until the drain ends. This needs the queue to be held by a shared_ptr, as
        // `createSerialQueue` makes it.
        auto self = std::static_pointer_cast<SerialQueue>(shared_from_this());
        Detail::RootPool::forQoS(qos()).push(
            nullptr, [self = std::move(self)] { self->drain(); }, true);
    }

    void drain() {
        for (;;) {
            // Declared inside the loop, so each item and what it captured is destroyed before the
            // next one is taken.
            Work work;
            {
                std::lock_guard lock(mutex_);
                // The check and the clearing share one hold of the lock. An `async` either adds
                // its item before the check, and it runs here, or finds the flag cleared and
                // pushes a new drain.
                if (items_.empty()) {
                    draining_ = false;
                    return;
                }
                work = std::move(items_.front());
                items_.pop_front();
            }
            Detail::runItem(*this, work);
        }
    }

    std::mutex mutex_;
    BV::RingQueue<Work> items_;  // allocation-free once it has held its busiest load
    bool draining_ = false;      // a thread owns the queue (a drain or an inline sync)
};

class ConcurrentQueue final : public Queue {
public:
    ConcurrentQueue(std::string label, QoS qos) : Queue(std::move(label), qos, false) {}

    // Each item goes to the pool by itself, so items of one queue may overlap and finish in any
    // order.
    void async(Work work) override { Detail::RootPool::forQoS(qos()).push(shared_from_this(), std::move(work), false); }

    // Concurrent work may run anywhere, so the caller's thread runs it.
    void sync(Work work) override { runInline(*this, work); }
};

}  // namespace

Queue::Queue(std::string label, QoS qos, bool serial) : label_(std::move(label)), qos_(qos), serial_(serial) {}

Queue::~Queue() = default;

void Queue::async(const std::shared_ptr<Group>& group, Work work) {
    // Entered before queueing, so a wait that starts right after this call already counts the
    // item.
    group->enter();
    async([group, work = std::move(work)]() mutable {
        // Leaves from a destructor, so the group is left even when the work throws; the captured
        // pointer keeps the group alive until then.
        struct Leave {
            Group& g;
            ~Leave() { g.leave(); }
        } leave{*group};
        work();
    });
}

QueuePtr createSerialQueue(std::string label, QoS qos) { return std::make_shared<SerialQueue>(std::move(label), qos); }

QueuePtr createConcurrentQueue(std::string label, QoS qos) {
    return std::make_shared<ConcurrentQueue>(std::move(label), qos);
}

QoS qosOfGlobalPriority(GlobalPriority priority) noexcept {
    switch (priority) {
        case GlobalPriority::High: return QoS::UserInitiated;
        case GlobalPriority::Low: return QoS::Utility;
        case GlobalPriority::Background: return QoS::Background;
        // Also takes any value outside the enum.
        default: return QoS::Default;
    }
}

const QueuePtr& globalQueue(GlobalPriority priority) {
    // Never destroyed: work may still be queued on them while the process exits.
    static const QueuePtr* queues[] = {
        new QueuePtr(createConcurrentQueue("global.high", qosOfGlobalPriority(GlobalPriority::High))),
        new QueuePtr(createConcurrentQueue("global.default", qosOfGlobalPriority(GlobalPriority::Default))),
        new QueuePtr(createConcurrentQueue("global.low", qosOfGlobalPriority(GlobalPriority::Low))),
        new QueuePtr(createConcurrentQueue("global.background", qosOfGlobalPriority(GlobalPriority::Background))),
    };
    // The indexes follow the array above: 0 high, 1 default, 2 low, 3 background.
    switch (priority) {
        case GlobalPriority::High: return *queues[0];
        case GlobalPriority::Low: return *queues[2];
        case GlobalPriority::Background: return *queues[3];
        default: return *queues[1];
    }
}

// Reverses `qosOfGlobalPriority`: Utility gives the Low queue, which was created with class
// Utility.
const QueuePtr& globalQueue(QoS qos) {
    switch (qos) {
        case QoS::UserInteractive: {
            // Never destroyed, as the priorities' queues.
            static const QueuePtr* queue =
                new QueuePtr(createConcurrentQueue("global.user-interactive", QoS::UserInteractive));
            return *queue;
        }
        case QoS::UserInitiated: return globalQueue(GlobalPriority::High);
        case QoS::Utility: return globalQueue(GlobalPriority::Low);
        case QoS::Background: return globalQueue(GlobalPriority::Background);
        default: return globalQueue(GlobalPriority::Default);
    }
}

}  // namespace Platform::Dispatch
