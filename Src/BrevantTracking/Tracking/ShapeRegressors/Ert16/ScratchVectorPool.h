#pragma once
// A process-wide pool of scratch vectors kept by one call site: a one-byte spin lock
// over a first-in-first-out list of idle vectors, which keep their capacity. The pool
// only grows, to the most calls that ran at once, so steady-state callers do not
// allocate.

#include <atomic>
#include <deque>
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
        Lease(Lease const&) = delete;
        Lease& operator=(Lease const&) = delete;
        ~Lease() { pool_.giveBack(std::move(vector_)); }
        std::vector<T>& operator*() const { return *vector_; }
        std::vector<T>* operator->() const { return vector_.get(); }

    private:
        ScratchVectorPool& pool_;
        std::unique_ptr<std::vector<T>> vector_;
    };

    Lease take() {
        std::unique_ptr<std::vector<T>> vector;
        lock();
        if (!idle_.empty()) {
            vector = std::move(idle_.front());
            idle_.pop_front();
        }
        unlock();
        if (!vector)
            vector = std::make_unique<std::vector<T>>();
        return Lease(*this, std::move(vector));
    }

private:
    void giveBack(std::unique_ptr<std::vector<T>> vector) {
        lock();
        idle_.push_back(std::move(vector));
        unlock();
    }
    void lock() {
        while (flag_.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    void unlock() { flag_.store(0, std::memory_order_release); }

    std::atomic<unsigned char> flag_{0};
    std::deque<std::unique_ptr<std::vector<T>>> idle_;
};

}  // namespace BV::Detail
