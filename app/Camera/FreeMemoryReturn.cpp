#include "app/Camera/internal/FreeMemoryReturn.h"

#include <malloc.h>

#include "platform/dispatch/Dispatch.h"

namespace VCam {

namespace {
// Past the new lens's first frames: a return while they are made would hand back the pages
// they are about to take again, and hold the allocator's arenas while they allocate.
constexpr std::chrono::seconds FREE_MEMORY_RETURN_DELAY{2};
}  // namespace

std::uint64_t FreeMemoryReturnRequests::request(Clock::time_point now) {
    Clock::rep none = 0;
    oldestWaiting_.compare_exchange_strong(none, now.time_since_epoch().count());
    return last_.fetch_add(1) + 1;
}

bool FreeMemoryReturnRequests::returnsNow(std::uint64_t request, Clock::time_point now) {
    const Clock::rep oldest = oldestWaiting_.load();
    const bool waitedLongest = oldest != 0 && now - Clock::time_point(Clock::duration(oldest)) >= LONGEST_WAIT;
    // Otherwise a later switch's own return comes after its first frames.
    if (last_.load() != request && !waitedLongest)
        return false;
    oldestWaiting_ = 0;
    return true;
}

void returnFreeMemorySoon() {
    static FreeMemoryReturnRequests requests;
    const std::uint64_t request = requests.request(FreeMemoryReturnRequests::Clock::now());
    Platform::Dispatch::globalQueue(Platform::Dispatch::GlobalPriority::Background)
        ->after(FREE_MEMORY_RETURN_DELAY, [request] {
            if (requests.returnsNow(request, FreeMemoryReturnRequests::Clock::now()))
                malloc_trim(0);
        });
}

}  // namespace VCam
