#pragma once
// A first-in-first-out queue in one ring of slots that doubles when full and
// never shrinks: once it has held its busiest load, pushing and popping
// allocate nothing (std::deque allocates a block every few hundred pushes).
// A popped slot is reset to a default value at once, so what it held is
// released then. Not thread-safe.

#include <cstddef>
#include <utility>
#include <vector>

namespace BV {

namespace RingQueueConstants {
constexpr std::size_t FIRST_CAPACITY = 16;
}

template <class T>
class RingQueue {
public:
    bool empty() const noexcept { return size_ == 0; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return slots_.size(); }

    void push_back(T value) {
        if (size_ == slots_.size())
            grow();
        slots_[(head_ + size_) & (slots_.size() - 1)] = std::move(value);
        ++size_;
    }
    // Both need a non-empty queue.
    T& front() { return slots_[head_]; }
    void pop_front() {
        slots_[head_] = T();
        head_ = (head_ + 1) & (slots_.size() - 1);
        --size_;
    }

private:
    // Capacities are powers of two, so a slot's index is a mask away.
    void grow() {
        std::vector<T> larger(slots_.empty() ? RingQueueConstants::FIRST_CAPACITY : slots_.size() * 2);
        for (std::size_t i = 0; i < size_; ++i)
            larger[i] = std::move(slots_[(head_ + i) & (slots_.size() - 1)]);
        slots_.swap(larger);
        head_ = 0;
    }

    std::vector<T> slots_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace BV
