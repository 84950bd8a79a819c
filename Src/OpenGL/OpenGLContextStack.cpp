/*
 * Keeps one stack of contexts per thread, so that a push can switch to another context and the
 * matching pop can bring back the one before. Entries are OpenGLContextState objects with a
 * platform reference of their own, which keeps a saved context referenced while others are
 * current. The first push also stores the context found at that moment as a bottom entry, so
 * between calls the depth is zero or at least two. Pushes and pops have to pair up on the same
 * thread.
 */
#include "Src/OpenGL/OpenGLContextStack.h"

#include "Src/Common/Log.h"

#include <vector>

namespace BV::OpenGL {

OpenGLContextState::OpenGLContextState(Context context) : context_(context) { retainOpenGLContext(context_); }

OpenGLContextState::OpenGLContextState(const OpenGLContextState& other) : context_(other.context_) {
    retainOpenGLContext(context_);
}

OpenGLContextState& OpenGLContextState::operator=(const OpenGLContextState& other) {
    setContext(other.context_);
    return *this;
}

OpenGLContextState::~OpenGLContextState() { releaseOpenGLContext(context_); }

void OpenGLContextState::setContext(Context context) {
    // Setting the same context again, self-assignment included, leaves the reference count as it
    // is.
    if (context == context_)
        return;
    retainOpenGLContext(context);
    releaseOpenGLContext(context_);
    context_ = context;
}

namespace {
// A saved state without a context is restored by leaving the thread without one.
void makeCurrentOrNone(Context context) {
    if (context)
        setOpenGLContext(context);
    else
        releaseOpenGLThread();
}
}  // namespace

void dumpCurrentOpenGLState(OpenGLContextState& state) { state.setContext(getOpenGLContext()); }

void restoreOpenGLState(const OpenGLContextState& state) { makeCurrentOrNone(state.getContext()); }

void setAndDumpOpenGLContext(Context context, OpenGLContextState& state) {
    state.setContext(context);
    makeCurrentOrNone(context);
}

namespace {
thread_local std::vector<OpenGLContextState> contextStack;
}

void pushOpenGLContext(Context context, PushOpenGLContextMode mode) {
    OpenGLContextState saved;
    if (mode == PushOpenGLContextMode::UseStackTop && !contextStack.empty())
        saved = contextStack.back();
    else
        saved.setContext(getOpenGLContext());
    // With A current and an empty stack, pushing B stores A and then B, giving depth two; the pop
    // takes B off, makes A current and drops A as well.
    if (contextStack.empty())
        contextStack.push_back(saved);
    OpenGLContextState entry = saved;
    // A null context repeats the saved entry without switching, so its pop still has an entry to
    // take off.
    if (context && context != saved.getContext()) {
        entry.setContext(context);
        setOpenGLContext(context);
    }
    contextStack.push_back(entry);
}

void popOpenGLContext(PushOpenGLContextMode mode) {
    OpenGLContextState popped;
    if (contextStack.size() >= 2) {
        popped = contextStack.back();
        contextStack.pop_back();
    } else if (BV_LOG_IS_ON(LogType::ERROR)) {
        BVLogF(false, LogType::ERROR, __FILE__, __PRETTY_FUNCTION__, __LINE__,
               "Trying to pop OpenGL context when stack is empty\n");
    }
    // A context switched past the stack shows up only when the platform is asked; UseStackTop goes
    // by the popped entry alone.
    if (mode == PushOpenGLContextMode::QueryCurrentContext)
        popped.setContext(getOpenGLContext());
    if (contextStack.empty()) {
        releaseOpenGLThread();
    } else {
        Context top = contextStack.back().getContext();
        if (top != popped.getContext())
            makeCurrentOrNone(top);
    }
    if (contextStack.size() == 1)
        contextStack.pop_back();
}

std::size_t openGLContextStackDepth() { return contextStack.size(); }

}  // namespace BV::OpenGL
