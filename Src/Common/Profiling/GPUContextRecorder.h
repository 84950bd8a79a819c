#pragma once
// GPU markers of one OpenGL context. The rendering thread only inserts a fence after the
// marked work and queues the marker; a recorder thread with a context of its own (sharing
// objects with the recorded one) waits on each fence in turn and writes the marker as a
// profiling record stamped when the GPU was seen past it. The GL calls come from the GL
// layer through the hooks it installs, so the foundation stays below it: here a fence is
// only the GL layer's declared type, made, waited on and removed by the hooks.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/Profiling/ProfilingRecord.h"
#include "Src/Common/Profiling/ThreadSafeQueue.h"

namespace BV {

class FenceSyncObject;
class ProfilingEngine;

class IGPUProfilingHooks {
public:
    virtual ~IGPUProfilingHooks() = default;
    virtual bool fencesSupported() = 0;
    // The calling thread's current OpenGL context, null when none.
    virtual void* currentContext() = 0;
    virtual void* createSharedContext(void* recorded) = 0;
    virtual void makeCurrent(void* context) = 0;
    virtual void deleteContext(void* context) = 0;
    // A fence after the work issued so far, without flushing; null when none can be made.
    virtual std::shared_ptr<FenceSyncObject> createFence() = 0;
    // False when the wait failed or gave up (a fence that never signals is not waited on for ever).
    virtual bool clientWait(FenceSyncObject& fence) = 0;
    // Deletes the GL fence; the object itself goes with its last marker.
    virtual void removeFence(FenceSyncObject& fence) = 0;
};

namespace GPUProfiling {
// Installed by the GL layer; without hooks no GPU marker is recorded.
void registerHooks(std::shared_ptr<IGPUProfilingHooks> hooks);
std::shared_ptr<IGPUProfilingHooks> hooks();
}  // namespace GPUProfiling

struct GLSyncMarker {
    bool terminate = false;
    std::shared_ptr<FenceSyncObject> fence;  // null in a terminate marker
    std::string name;
    std::uint32_t command = 0;   // a MarkerCommand; 0 for none
    std::int64_t value = 0;      // 0 for none
    std::int64_t timeStamp = 0;  // 0: stamped when the fence has signalled
};

class GPUContextRecorder {
public:
    // The GL calls are those of the hooks installed now; without any, no context is made and
    // markers are recorded without waiting.
    GPUContextRecorder(void* recordedContext, ProfilingEngine& engine);
    // Records every marker queued before, then deletes the own context.
    ~GPUContextRecorder();
    GPUContextRecorder(const GPUContextRecorder&) = delete;
    GPUContextRecorder& operator=(const GPUContextRecorder&) = delete;

    void enqueue(GLSyncMarker marker) { queue_.push(std::move(marker)); }
    void* recordedContext() const { return recordedContext_; }

    // Timer queries and clock synchronisation: nothing fills or runs them on this platform.
    void clearTimerQueries();
    void checkTimerQueries() {}
    void queryCounter(const GLSyncMarker&) {}
    void syncClocks() {}
    std::int64_t transformGPUtoCPUNano(std::int64_t gpuNano) const { return gpuNano + clockOffset_; }

    // The recorder thread's body, started by the constructor.
    void runDaemon();

private:
    struct TimerQuery {
        std::uint32_t query = 0;
        bool active = false;
    };

    void record(const GLSyncMarker& marker);

    ProfilingEngine& engine_;
    void* recordedContext_;
    // The GL layer's calls, which the foundation cannot make itself.
    std::shared_ptr<IGPUProfilingHooks> hooks_;
    void* ownContext_ = nullptr;
    std::thread thread_;
    ThreadSafe::Queue<GLSyncMarker> queue_;
    std::vector<TimerQuery> timerQueries_;
    std::vector<std::size_t> pendingTimerQueries_;
    std::mutex lock_;  // guards the timer-query state
    std::int64_t clockOffset_ = 0;
};

}  // namespace BV
