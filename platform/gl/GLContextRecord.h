#pragma once
// Reference-counted OpenGL context records over EGL. A record either owns an
// EGL context made here (surfaceless, desktop GL compatibility profile) or
// adopts a context that someone else owns (for instance the one behind a
// toolkit's GL context), reached through make-current hooks.
//
// Every record is current on at most one thread; the thread holds a reference
// while it is current, so a record cannot die under a thread that uses it.

#include <functional>

namespace Platform::GL {

struct ContextRecord;

// Hooks of a context owned elsewhere. nativeContext is its EGLContext, by
// which a make-current done behind our back is still recognised.
struct ForeignContext {
    void* nativeContext = nullptr;
    std::function<bool()> makeCurrent;
    std::function<void()> doneCurrent;
};

// A new context sharing objects with `share` (null: shares with nothing).
// The caller owns one reference. Null when EGL refuses.
ContextRecord* createContext(ContextRecord* share);
// Wraps a foreign context. The caller owns one reference.
ContextRecord* adoptContext(ForeignContext foreign);

void retainContext(ContextRecord* record);
void releaseContext(ContextRecord* record);
long referenceCount(const ContextRecord* record);

// Makes the record current on the calling thread (null: none current).
// False when EGL refuses (e.g. the context is current on another thread).
bool makeCurrent(ContextRecord* record);
// The record current on the calling thread, null when none.
ContextRecord* currentContext();

// Ends the calling thread's use of EGL now rather than at its exit: no context is
// current any more and EGL's state for the thread is freed. A thread whose end
// nobody waits for (a QThread's thread-local teardown runs after wait() returns,
// perhaps while the process unloads EGL) calls it last. EGL may be used again after.
void releaseThread();

// The record's EGLContext, as a void* to keep EGL headers out of this header.
void* nativeContext(const ContextRecord* record);
// The process-wide EGLDisplay (surfaceless), initialised on first use; null
// when no EGL display can be had.
void* display();
// Makes a host toolkit's EGLDisplay the process-wide one, so that contexts made
// here share objects with the toolkit's (EGL shares only within one display).
// Only before the first use of display(); false when it comes too late or the
// display cannot make contexts without a surface.
bool useHostDisplay(void* eglDisplay);

}  // namespace Platform::GL
