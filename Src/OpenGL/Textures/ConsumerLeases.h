#pragma once
// Leases a consumer outside the engine (the preview) takes on a texture whose
// owner would otherwise draw into it again. An owner that offers leases (a
// render target on its surfaces) draws into another texture while any is out,
// so the consumer can show a leased texture as it is instead of copying it.
// The consumer orders its last GPU use before the owner's next draw (a fence
// waited for in the owner's context) before it gives a lease back.

#include <atomic>

namespace BV {

class ConsumerLeases {
public:
    void offer() { offered.store(true, std::memory_order_relaxed); }
    bool isOffered() const { return offered.load(std::memory_order_relaxed); }
    // False, and nothing taken, when the owner offers none.
    bool take() {
        if (!isOffered())
            return false;
        out.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }
    // False when no lease was out.
    bool giveBack() {
        int current = out.load(std::memory_order_acquire);
        while (current > 0)
            if (out.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel))
                return true;
        return false;
    }
    bool isOut() const { return out.load(std::memory_order_acquire) > 0; }

private:
    std::atomic<bool> offered{false};
    std::atomic<int> out{0};
};

}  // namespace BV
