/*
 * Gives each thread its recording state on first use and takes it down at thread exit. A new
 * context starts with a first-use hook that binds it to an engine and then replaces itself with
 * the steady hook.
 */
#include "Src/Common/Profiling/ProfilingContext.h"

#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Utils.h"

namespace BV {

thread_local ProfilingContext* threadLocalProfilingContext = nullptr;

namespace {

std::byte* steadyHook(ProfilingContext& context, std::uint32_t bytes) {
    return context.engine->allocateTLSMarker(bytes);
}

std::byte* firstUseHook(ProfilingContext& context, std::uint32_t bytes) {
    if (!context.engine)
        context.engine = &ProfilingEngine::getGlobal();
    // Must be switched before the next call: enableProfilingOnThread writes a thread-name record
    // itself, which would otherwise arrive here again.
    context.allocationHook = steadyHook;
    context.engine->enableProfilingOnThread();
    return steadyHook(context, bytes);
}

// Ends the thread's profiling when the thread exits, on the engine it records
// into: an engine of its own keeps the context listed until then.
struct ThreadExitHandler {
    ~ThreadExitHandler() {
        ProfilingContext* context = threadLocalProfilingContext;
        if (!context)
            return;
        if (context->engine) {
            // This call also deletes the context and clears the pointer, as the other branch does
            // by hand.
            context->engine->threadProfilingFinished();
        } else {
            delete context;
            threadLocalProfilingContext = nullptr;
        }
    }
};

}  // namespace

ProfilingContext::ProfilingContext() : allocationHook(firstUseHook), threadId(Utils::getThisThreadNativeId()) {}

ProfilingContext::~ProfilingContext() {
    std::lock_guard guard(lock);
    // Submits a buffer that holds records and recycles an unused one; no replacement is asked for.
    if (engine)
        buffer = engine->swapBuffer(buffer, false, buffer.used > 0);
}

void ProfilingContext::resetCallable() { allocationHook = firstUseHook; }

ProfilingContext& ProfilingContext::current() {
    if (!threadLocalProfilingContext) {
        thread_local ThreadExitHandler exitHandler;
        (void)exitHandler;
        threadLocalProfilingContext = new ProfilingContext();
    }
    return *threadLocalProfilingContext;
}

}  // namespace BV
