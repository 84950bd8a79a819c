#pragma once
// Gives the allocator's free memory back to the system after a lens switch: the
// lens switched away from frees its buffers, which the allocator would keep
// for the process otherwise, so the resident size would grow with every switch.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace VCam {

// Queues the return on a background queue, 2 s after the switch (its first frames go on
// meanwhile and take the freed memory first); switches in quick succession share the
// return of the last, and while they keep coming one returns it every 10 s or so.
void returnFreeMemorySoon();

// Which of the queued returns give the memory back: the last one asked for, or any once
// the oldest unanswered request has waited LONGEST_WAIT.
class FreeMemoryReturnRequests {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds LONGEST_WAIT{10};

    // A new request, made at `now`: the number its queued return carries.
    std::uint64_t request(Clock::time_point now);
    // Whether the queued return of `request`, run at `now`, gives the memory back; when it
    // does, every request so far is answered.
    bool returnsNow(std::uint64_t request, Clock::time_point now);

private:
    std::atomic<std::uint64_t> last_{0};
    std::atomic<Clock::rep> oldestWaiting_{0};  // 0: none waits
};

}  // namespace VCam
