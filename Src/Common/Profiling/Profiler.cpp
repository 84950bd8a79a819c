/*
 * Keeps the process-wide scope profiler and the flag that turns profiling on. The setter and
 * getter trade shared pointers under a short spin lock, and an empty slot makes the getter fall
 * back to the built-in clock profiler.
 */
#include "Src/Common/Profiling/Profiler.h"

#include <atomic>

#include "Src/Common/Profiling/StdClockProfiler.h"

namespace BV {
namespace {

struct SharedProfilerSlot {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    std::shared_ptr<Profiler> profiler;

    void lock() {
        while (busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    void unlock() { busy.clear(std::memory_order_release); }
};

SharedProfilerSlot& slot() {
    static SharedProfilerSlot instance;
    return instance;
}

// Flipped by a settings thread while scopes on any thread read it.
std::atomic<bool>& enabledFlag() {
    static std::atomic<bool> enabled{false};
    return enabled;
}

}  // namespace

Profiler::~Profiler() = default;

// Relaxed order is enough because the flag publishes no other data; a scope may merely see a
// change a little late.
bool Profiling::isEnabled() { return enabledFlag().load(std::memory_order_relaxed); }
void Profiling::setEnabled(bool enabled) { enabledFlag().store(enabled, std::memory_order_relaxed); }

std::shared_ptr<Profiler> Profiling::getDefaultProfiler() {
    static const std::shared_ptr<Profiler> instance = std::make_shared<StdClockProfiler>();
    return instance;
}

void Profiling::setSharedProfiler(std::shared_ptr<Profiler> profiler) {
    auto& s = slot();
    s.lock();
    s.profiler.swap(profiler);
    s.unlock();
    // The previous profiler is released here, outside the spin lock.
}

std::shared_ptr<Profiler> Profiling::getSharedProfiler() {
    auto& s = slot();
    s.lock();
    // Copied inside the lock, so the count is raised before another thread can swap the profiler
    // out and release it.
    std::shared_ptr<Profiler> result = s.profiler;
    s.unlock();
    return result ? result : getDefaultProfiler();
}

}  // namespace BV
