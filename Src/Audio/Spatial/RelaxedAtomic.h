#pragma once
// One setting that the scene thread writes and the sound thread reads while it
// renders: a lone 32-bit value, so a relaxed atomic hands it over without a
// lock, and a block tolerates it changing between two samples.

#include <atomic>

namespace BV::Audio {

template <typename T>
class Relaxed {
public:
    Relaxed(T value = T{}) : value_(value) {}
    Relaxed(const Relaxed& other) : value_(other.get()) {}
    Relaxed& operator=(const Relaxed& other) {
        set(other.get());
        return *this;
    }
    Relaxed& operator=(T value) {
        set(value);
        return *this;
    }
    operator T() const { return get(); }
    T get() const { return value_.load(std::memory_order_relaxed); }
    void set(T value) { value_.store(value, std::memory_order_relaxed); }

private:
    std::atomic<T> value_;
    static_assert(std::atomic<T>::is_always_lock_free);
};

}  // namespace BV::Audio
