#pragma once
// Per-thread recording state: the thread's current buffer and the hook that
// reserves records in it. Created on the thread's first use of the profiler
// and destroyed when the thread ends.

#include <cstdint>
#include <mutex>

#include "Src/Common/Profiling/ProfilingRecord.h"

namespace BV {

class ProfilingEngine;

class ProfilingContext {
public:
    // Reserves bytes in the context's buffer. A non-null answer leaves the
    // context lock held: the writer completes the record and then unlocks it
    // (ProfilingMarker does both), so no sweep can submit a half-written record.
    using AllocationHook = std::byte* (*)(ProfilingContext& context, std::uint32_t bytes);

    ProfilingContext();
    ~ProfilingContext();
    ProfilingContext(const ProfilingContext&) = delete;
    ProfilingContext& operator=(const ProfilingContext&) = delete;

    // Puts the first-use hook back.
    void resetCallable();

    // The calling thread's context, created (with its exit handler) when absent.
    static ProfilingContext& current();

    std::mutex lock;
    RecordingBuffer buffer;
    AllocationHook allocationHook;
    ProfilingEngine* engine = nullptr;
    // Read once: every record carries it.
    const std::uint32_t threadId;
};

// The calling thread's context, null until the thread first needs it.
extern thread_local ProfilingContext* threadLocalProfilingContext;

}  // namespace BV
