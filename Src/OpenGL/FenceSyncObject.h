#pragma once
// A point in the current context's OpenGL command stream that a thread can wait
// for, on the CPU or in another context's stream. A copyable value: copies
// share the GL object, and exactly one owner calls remove().

#include <cstdint>
#include <memory>
#include <string_view>

typedef struct __GLsync* GLsync;

namespace BV {

class FenceSyncObject {
public:
    enum class FlushMode : std::int32_t { None = 0, Flush = 1, DeferredFlush = 2 };

    // Waits without a limit; see clientWait.
    static constexpr std::uint64_t WAIT_FOREVER = 0xFFFFFFFFFFFFFFFFull;

    FenceSyncObject() = default;

    static bool isSupportedNatively();
    static bool isGpuWaitSupported() { return true; }
    // Falls back to glFinish (and an empty object) when no fence can be made.
    static FenceSyncObject create(FlushMode mode);
    // Shared ownership of a fence whose last owner removes it (with the context current).
    static std::shared_ptr<FenceSyncObject> makeShared(FenceSyncObject fence);
    static std::shared_ptr<FenceSyncObject> createPtr(FlushMode mode) { return makeShared(create(mode)); }

    // True when the fence has been passed or there is nothing to wait for.
    // WAIT_FOREVER polls in one-second slices, but gives up (false, logged)
    // after UNBOUNDED_WAIT_LIMIT_SECONDS so that a fence whose commands never
    // reach the GPU cannot hang the waiting thread.
    bool clientWait(std::uint64_t timeoutNanoseconds);
    void gpuWait(bool flag = false);
    bool isSignaled();
    bool isInvalid() const;
    void remove();
    void syncObjectError(std::string_view where) const;

    GLsync handle() const { return sync_; }
    bool flushPending() const { return flushPending_; }

    static constexpr int UNBOUNDED_WAIT_LIMIT_SECONDS = 10;

private:
    FenceSyncObject(GLsync sync, bool flushPending) : sync_(sync), flushPending_(flushPending) {}

    GLsync sync_ = nullptr;
    bool flushPending_ = false;
};

namespace Detail {
// The waiting loop of clientWait over any wait call (one slice per call):
// true when the fence is passed. Unbounded waits give up after
// FenceSyncObject::UNBOUNDED_WAIT_LIMIT_SECONDS slices.
enum class FenceWaitResult { Passed, TimedOut, Failed };
template <class WaitSlice, class Yield>
bool waitForFence(WaitSlice waitSlice, Yield yield, bool unbounded, std::uint64_t sliceNanoseconds, int* slicesWaited) {
    FenceWaitResult result = waitSlice(sliceNanoseconds);
    int slices = 1;
    while (unbounded && result == FenceWaitResult::TimedOut && slices < FenceSyncObject::UNBOUNDED_WAIT_LIMIT_SECONDS) {
        yield();
        result = waitSlice(sliceNanoseconds);
        ++slices;
    }
    if (slicesWaited)
        *slicesWaited = slices;
    return result == FenceWaitResult::Passed;
}
}  // namespace Detail

}  // namespace BV
