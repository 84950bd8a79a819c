// Queue::after: one process-wide thread keeps a steady-clock min-heap of due
// work and hands each item to its queue when it falls due.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"

namespace Platform::Dispatch {
namespace {

class TimerThread {
public:
    static TimerThread& instance() {
        // Never destroyed: its thread runs until the process exits.
        static TimerThread* timers = new TimerThread;
        return *timers;
    }

    void add(std::chrono::steady_clock::time_point due, QueuePtr queue, Work work) {
        {
            std::lock_guard lock(mutex_);
            heap_.push(Entry{due, next_++, std::move(queue), std::move(work)});
        }
        changed_.notify_one();
    }

private:
    struct Entry {
        std::chrono::steady_clock::time_point due;
        std::uint64_t order;  // keeps equal due times first-in, first-out
        QueuePtr queue;
        mutable Work work;  // moved out when the entry fires
        bool operator>(const Entry& other) const { return due != other.due ? due > other.due : order > other.order; }
    };

    TimerThread() {
        std::thread([this] { run(); }).detach();
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (heap_.empty()) {
                changed_.wait(lock);
                continue;
            }
            auto due = heap_.top().due;
            if (std::chrono::steady_clock::now() < due) {
                changed_.wait_until(lock, due);
                continue;
            }
            QueuePtr queue = heap_.top().queue;
            Work work = std::move(heap_.top().work);
            heap_.pop();
            lock.unlock();
            queue->async(std::move(work));
            queue.reset();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap_;
    std::uint64_t next_ = 0;
};

}  // namespace

void Queue::after(std::chrono::nanoseconds delay, Work work) {
    // Saturate rather than overflow the clock for far-off delays.
    const auto now = std::chrono::steady_clock::now();
    const auto room = std::chrono::steady_clock::time_point::max() - now;
    auto due = delay >= room ? std::chrono::steady_clock::time_point::max() : now + delay;
    // The timer keeps the queue alive until the work is handed over, as a
    // queue lives on while it has work.
    TimerThread::instance().add(due, shared_from_this(), std::move(work));
}

}  // namespace Platform::Dispatch
