#pragma once
// The body of the profiling daemon thread: it pops the engine's recording
// queue until a Stop request and recycles every buffer it receives.

namespace BV {

class ProfilingEngine;

class IProfilingDaemon {
public:
    virtual ~IProfilingDaemon() = default;
    // Runs on the daemon thread; returns after the Stop request.
    virtual void run(ProfilingEngine& engine) = 0;
};

}  // namespace BV
