#pragma once
// Unbounded blocking queue: push wakes one waiter, pop waits for an element.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace BV::ThreadSafe {

template <typename T>
class Queue {
public:
    virtual ~Queue() = default;

    void push(const T& value) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(value);
        }
        ready_.notify_one();
    }

    T pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !items_.empty(); });
        T value = std::move(items_.front());
        items_.pop_front();
        return value;
    }

    // Non-blocking: the front element, or nothing when empty.
    std::optional<T> tryPop() {
        std::lock_guard lock(mutex_);
        if (items_.empty())
            return std::nullopt;
        T value = std::move(items_.front());
        items_.pop_front();
        return value;
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
};

}  // namespace BV::ThreadSafe
