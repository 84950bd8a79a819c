#include "app/Camera/internal/FreeMemoryReturn.h"

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/dispatch/Dispatch.h"

namespace VCam {

namespace {
using Clock = std::chrono::steady_clock;

// Past the new lens's first frames: a return while they are made would hand back the pages
// they are about to take again, and hold the allocator's arenas while they allocate.
constexpr std::chrono::seconds FREE_MEMORY_RETURN_DELAY{2};
// Switches that keep coming within the delay still have their memory returned this often.
constexpr std::chrono::seconds LONGEST_RETURN_WAIT{10};

std::atomic<std::uint64_t> lastRequest{0};
std::atomic<Clock::rep> oldestWaitingRequest{0};  // 0: none waits

void returnFreeMemory(std::uint64_t request) {
    const Clock::rep oldest = oldestWaitingRequest.load();
    const bool waitedLongest =
        oldest != 0 && Clock::now().time_since_epoch() - Clock::duration(oldest) >= LONGEST_RETURN_WAIT;
    // Otherwise a later switch's own return comes after its first frames.
    if (lastRequest.load() != request && !waitedLongest)
        return;
    oldestWaitingRequest = 0;
    malloc_trim(0);
}
}  // namespace

void returnFreeMemorySoon() {
    const std::uint64_t request = lastRequest.fetch_add(1) + 1;
    Clock::rep none = 0;
    oldestWaitingRequest.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    Platform::Dispatch::globalQueue(Platform::Dispatch::GlobalPriority::Background)
        ->after(FREE_MEMORY_RETURN_DELAY, [request] { returnFreeMemory(request); });
}

}  // namespace VCam
