#pragma once
// A process-wide pool of scratch vectors kept by one call site: a one-byte spin lock
// over a first-in-first-out ring of idle vectors, which keep their capacity. The pool
// only grows, to the most calls that ran at once, so steady-state callers do not
// allocate.

#include <atomic>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace BV::Detail {

template <class T>
class ScratchVectorPool {
public:
    // Gives the vector back to the pool on every exit path.
    class Lease {
    public:
        Lease(ScratchVectorPool& pool, std::unique_ptr<std::vector<T>> vector)
            : pool_(pool), vector_(std::move(vector)) {}
        Lease(Lease&& other) noexcept : pool_(other.pool_), vector_(std::move(other.vector_)) {}
        Lease(Lease const&) = delete;
        Lease& operator=(Lease const&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (vector_)
                pool_.giveBack(std::move(vector_));
        }
        std::vector<T>& operator*() const { return *vector_; }
        std::vector<T>* operator->() const { return vector_.get(); }

    private:
        ScratchVectorPool& pool_;
        std::unique_ptr<std::vector<T>> vector_;
    };

    Lease take() {
        std::unique_ptr<std::vector<T>> vector;
        lock();
        if (count_ > 0) {
            vector = std::move(ring_[head_]);
            head_ = (head_ + 1) % ring_.size();
            --count_;
        }
        unlock();
        if (!vector)
            vector = std::make_unique<std::vector<T>>();
        return Lease(*this, std::move(vector));
    }

private:
    void giveBack(std::unique_ptr<std::vector<T>> vector) {
        lock();
        if (count_ == ring_.size())
            grow();
        ring_[(head_ + count_) % ring_.size()] = std::move(vector);
        ++count_;
        unlock();
    }
    // The ring only grows, keeping its order, so a steady state allocates nothing.
    void grow() {
        std::vector<std::unique_ptr<std::vector<T>>> larger(std::max<std::size_t>(4, 2 * ring_.size()));
        for (std::size_t i = 0; i < count_; ++i)
            larger[i] = std::move(ring_[(head_ + i) % ring_.size()]);
        ring_ = std::move(larger);
        head_ = 0;
    }
    void lock() {
        while (flag_.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    void unlock() { flag_.store(0, std::memory_order_release); }

    std::atomic<unsigned char> flag_{0};
    std::vector<std::unique_ptr<std::vector<T>>> ring_;  // idle vectors from head_, count_ of them
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace BV::Detail
