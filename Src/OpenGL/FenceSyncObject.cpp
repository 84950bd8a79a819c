/*
 * Puts a GL sync object into the command stream and lets the CPU or the GPU wait for it. When none
 * can be made, create finishes all GPU work instead and returns an empty object, on which both
 * waits pass at once. Copies carry the same GL handle, so remove must be called for just one of
 * them; makeShared does that when the last reference goes.
 */
#include "Src/OpenGL/FenceSyncObject.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/StringFormat.h"
#include "Src/PlatformSpecific/OpenGLContext.h"

#include <epoxy/gl.h>
#include <sched.h>

#include <mutex>
#include <string>

namespace BV {

namespace {
bool nativeSupport = false;
std::once_flag nativeSupportOnce;

void initialiseNativeSupport() {
    std::call_once(nativeSupportOnce, [] { nativeSupport = true; });
}

constexpr std::uint64_t ONE_SECOND_NS = 1000000000ull;
}  // namespace

bool FenceSyncObject::isSupportedNatively() {
    initialiseNativeSupport();
    return nativeSupport;
}

// Takes over the handle, so the caller must not remove its own copy. The deleter makes GL calls,
// so the last reference should be dropped where the context is current.
std::shared_ptr<FenceSyncObject> FenceSyncObject::makeShared(FenceSyncObject fence) {
    return std::shared_ptr<FenceSyncObject>(new FenceSyncObject(fence), [](FenceSyncObject* owned) {
        owned->remove();
        delete owned;
    });
}

FenceSyncObject FenceSyncObject::create(FlushMode mode) {
    initialiseNativeSupport();
    if (nativeSupport) {
        GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        if (sync) {
            // Without a flush the fence may stay queued and a waiter in another context might
            // never see it signal. DeferredFlush leaves that to the first clientWait.
            if (mode == FlushMode::Flush) {
                profileMarkerString(ProfilingFilter::NativeCPU->isEnabled(), "glFlush");
                glFlush();
            }
            return FenceSyncObject(sync, mode == FlushMode::DeferredFlush);
        }
        BV_LOG_ERROR("CORE: Error creating fso\n");
    }
    // The GPU has finished everything: every later wait succeeds at once.
    profileMarkerString(ProfilingFilter::NativeCPU->isEnabled(), "glFinish");
    glFinish();
    return FenceSyncObject();
}

bool FenceSyncObject::clientWait(std::uint64_t timeoutNanoseconds) {
    if (!sync_)
        return true;
    // The wait below passes no flush flag, so the pending flush has to happen first; clearing the
    // mark keeps it to one flush per object.
    if (flushPending_) {
        flushPending_ = false;
        profileMarkerString(ProfilingFilter::NativeCPU->isEnabled(), "glFlush");
        glFlush();
    }
    if (!glIsSync(sync_)) {
        syncObjectError("FenceSyncObject::clientWait()");
        // With no usable sync, finishing the context's commands stands in for the wait, hence the
        // true result.
        glFinish();
        return true;
    }
    // An endless wait is cut into one-second slices, so the slice count doubles as seconds for the
    // limit check and the log.
    const bool unbounded = timeoutNanoseconds == WAIT_FOREVER;
    const std::uint64_t slice = unbounded ? ONE_SECOND_NS : timeoutNanoseconds;
    GLsync sync = sync_;
    auto waitSlice = [sync](std::uint64_t nanoseconds) {
        const GLenum result = glClientWaitSync(sync, 0, nanoseconds);
        if (result == GL_TIMEOUT_EXPIRED)
            return Detail::FenceWaitResult::TimedOut;
        return result == GL_WAIT_FAILED ? Detail::FenceWaitResult::Failed : Detail::FenceWaitResult::Passed;
    };
    int slices = 0;
    const bool passed = Detail::waitForFence(
        waitSlice, [] { sched_yield(); }, unbounded, slice, &slices);
    if (!passed && unbounded && slices >= UNBOUNDED_WAIT_LIMIT_SECONDS)
        BV_LOG_ERROR("CORE: Fence not passed after %d s, giving up the wait\n", slices);
    return passed;
}

void FenceSyncObject::gpuWait(bool) {
    if (!sync_)
        return;
    initialiseNativeSupport();
    if (glIsSync(sync_)) {
        // Holds back the GPU's command stream, not the calling thread; GL accepts no other timeout
        // value here.
        glWaitSync(sync_, 0, GL_TIMEOUT_IGNORED);
    } else {
        syncObjectError("FenceSyncObject::gpuWait()");
        glFinish();
    }
}

bool FenceSyncObject::isSignaled() {
    if (sync_ && glIsSync(sync_)) {
        GLint status = GL_UNSIGNALED;
        glGetSynciv(sync_, GL_SYNC_STATUS, 1, nullptr, &status);
        return status == GL_SIGNALED;
    }
    syncObjectError("FenceSyncObject::isSignaled()");
    return false;
}

bool FenceSyncObject::isInvalid() const { return !sync_ || !glIsSync(sync_); }

void FenceSyncObject::remove() {
    if (!sync_)
        return;
    if (glIsSync(sync_))
        glDeleteSync(sync_);
    else
        syncObjectError("FenceSyncObject::remove()");
    // Makes a second remove on this object a no-op.
    sync_ = nullptr;
}

void FenceSyncObject::syncObjectError(std::string_view where) const {
    if (BV_LOG_IS_ON(LogType::ERROR)) {
        // A string_view need not end with a NUL, which %s requires.
        const std::string place(where);
        BVLogF(false, LogType::ERROR, __FILE__, __PRETTY_FUNCTION__, __LINE__,
               "%s: Sync is not the name of a sync object. Possible reason:\n 1. Call OpenGL sync command with "
               "invalid sync object\n 2. Sync object was removed until gpuWait function was called\n 3. Sync "
               "object was removed outside the OpenGL context\n",
               place.c_str());
    }
    // Sync names are valid only within a context's share group, so the current context helps to
    // trace a wrong one.
    const std::string context = string_format("OpenGL context: %p", static_cast<void*>(OpenGL::getOpenGLContext()));
    mAssert(false, context.c_str());
}

}  // namespace BV
