/*
 * Turns the queued GPU markers of one OpenGL context into profiling records. The constructor takes
 * the installed hooks, has them make a shared context and starts a thread that pops markers in the
 * order they were queued. For each marker the thread waits on the fence, writes a record and
 * removes the fence. Stopping uses the same queue, so the markers ahead of the terminate marker
 * are handled before the thread ends.
 */
#include "Src/Common/Profiling/GPUContextRecorder.h"

#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Profiling/ProfilingMarker.h"
#include "Src/Common/Utils.h"

namespace BV {

namespace GPUProfiling {
namespace {
std::mutex& hooksLock() {
    static std::mutex lock;
    return lock;
}
std::shared_ptr<IGPUProfilingHooks>& installed() {
    static std::shared_ptr<IGPUProfilingHooks> hooks;
    return hooks;
}
}  // namespace

void registerHooks(std::shared_ptr<IGPUProfilingHooks> hooks) {
    std::lock_guard guard(hooksLock());
    installed() = std::move(hooks);
}

// Hands out a copy of the pointer taken under the lock, so a caller keeps its hooks alive even
// when registerHooks replaces them meanwhile.
std::shared_ptr<IGPUProfilingHooks> hooks() {
    std::lock_guard guard(hooksLock());
    return installed();
}
}  // namespace GPUProfiling

namespace {
constexpr const char* GPU_PREFIX = "[GPU] ";
constexpr const char* THREAD_NAME = "VistrelProfilingGLContext";
}  // namespace

GPUContextRecorder::GPUContextRecorder(void* recordedContext, ProfilingEngine& engine)
    : engine_(engine), recordedContext_(recordedContext), hooks_(GPUProfiling::hooks()) {
    if (hooks_)
        ownContext_ = hooks_->createSharedContext(recordedContext_);
    // Started last, in the body: the thread reads ownContext_ and pops queue_, which is declared
    // after thread_ and would not exist yet if the thread began in the initializer list.
    thread_ = std::thread([this] { runDaemon(); });
}

GPUContextRecorder::~GPUContextRecorder() {
    GLSyncMarker stop;
    stop.terminate = true;
    enqueue(stop);
    if (thread_.joinable())
        thread_.join();
    // Only after the join is the context no longer current on the recorder thread, so it can be
    // deleted from here.
    if (hooks_ && ownContext_)
        hooks_->deleteContext(ownContext_);
}

void GPUContextRecorder::clearTimerQueries() {
    std::lock_guard guard(lock_);
    for (TimerQuery& query : timerQueries_)
        query.active = false;
    pendingTimerQueries_.clear();
}

void GPUContextRecorder::runDaemon() {
    Utils::setThisThreadName(THREAD_NAME + std::to_string(reinterpret_cast<std::uintptr_t>(ownContext_)));
    engine_.enableProfilingOnThread();
    if (hooks_)
        hooks_->makeCurrent(ownContext_);
    for (;;) {
        GLSyncMarker marker = queue_.pop();
        if (marker.terminate)
            break;
        // A marker that brings its own time stamp, or has no fence, is recorded without a wait. A
        // failed wait drops the record, but the fence below is still removed.
        const bool passed = marker.timeStamp != 0 || !hooks_ || !marker.fence || hooks_->clientWait(*marker.fence);
        if (passed)
            record(marker);
        if (hooks_ && marker.fence)
            hooks_->removeFence(*marker.fence);
    }
    // A context still current on a thread that has ended is never released: the destructor's
    // delete, on another thread, would be deferred for good.
    if (hooks_)
        hooks_->makeCurrent(nullptr);
    // Has to run on this thread, since it ends the calling thread's context and so submits the
    // last, partly filled buffer.
    engine_.threadProfilingFinished();
}

void GPUContextRecorder::record(const GLSyncMarker& marker) {
    const std::string text = GPU_PREFIX + marker.name;
    // Fields and bytes are counted before anything is written and must match the writes below.
    // Name "Draw" with a command and value 0 gives the text "[GPU] Draw", 10 characters, so 2
    // fields and 11 + COMMAND_SIZE bytes.
    const std::uint32_t fields = 1 + (marker.command ? 1 : 0) + (marker.value ? 1 : 0);
    const std::size_t data = text.size() + 1 + (marker.command ? ProfilingRecordLayout::COMMAND_SIZE : 0) +
                             (marker.value ? ProfilingRecordLayout::INT64_SIZE : 0);
    ProfilingMarker record(fields, data, marker.timeStamp);
    if (!record)
        return;
    record.writeString(text.c_str(), text.size());
    if (marker.command)
        record.writeCommand(static_cast<MarkerCommand>(marker.command));
    if (marker.value)
        record.writeInt64(marker.value);
}

}  // namespace BV
