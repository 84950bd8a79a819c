/*
 * Keeps counted records of EGL contexts and tracks which one each thread has current. One display
 * is chosen per process, on first need, and the contexts created here belong to it. A registry
 * maps native handles to records, so currentContext() can take EGL's answer as the truth and bring
 * the thread's own slot into line with it; makeCurrent() starts from that result. The slot owns a
 * reference, given up on a switch, in releaseThread() or at thread exit. The last reference
 * destroys an owned context but leaves an adopted one to its owner.
 */
#include "platform/gl/GLContextRecord.h"

#include <epoxy/egl.h>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace Platform::GL {

// Starts with one reference, the creator's. The makeCurrent hook alone tells an adopted record
// from an owned one, which is why adoptContext() refuses hooks without it.
struct ContextRecord {
    std::atomic<long> references{1};
    EGLContext context = EGL_NO_CONTEXT;  // ours when `foreign` has no hooks
    ForeignContext foreign;

    bool isForeign() const { return static_cast<bool>(foreign.makeCurrent); }
    void* native() const { return isForeign() ? foreign.nativeContext : static_cast<void*>(context); }
};

namespace {

struct DisplayState {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;  // EGL_NO_CONFIG_KHR when the display allows it
    bool usable = false;
};

bool hasExtension(EGLDisplay display, const char* name) { return epoxy_has_egl_extension(display, name); }

// A host's display, set before the first use of displayState().
std::atomic<EGLDisplay> hostDisplay{EGL_NO_DISPLAY};
// Set when the choice of display begins, so useHostDisplay() can tell that it comes too late
// without starting that choice itself.
std::atomic<bool> displayChosen{false};

// Takes `display` when it can make contexts without a surface.
bool takeDisplay(DisplayState& state, EGLDisplay display) {
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        return false;
    if (!hasExtension(display, "EGL_KHR_surfaceless_context"))
        return false;
    EGLConfig config = nullptr;
    if (hasExtension(display, "EGL_KHR_no_config_context")) {
        config = EGL_NO_CONFIG_KHR;
    } else {
        const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        // The call can succeed and still match nothing, so the count is checked as well.
        if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1)
            return false;
    }
    // The state is written only after every check has passed, so a refused host display leaves it
    // untouched for the fallback.
    state.display = display;
    state.config = config;
    state.usable = true;
    return true;
}

// Tries the host's display, then Mesa's surfaceless platform, then the default display. The
// outcome is final, failure included: later calls do not try again, so callers must check
// `usable`.
const DisplayState& displayState() {
    static DisplayState state;
    static std::once_flag once;
    std::call_once(once, [] {
        displayChosen = true;
        if (takeDisplay(state, hostDisplay.load()))
            return;
        EGLDisplay display = EGL_NO_DISPLAY;
        if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
            display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY)
            display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        takeDisplay(state, display);
    });
    return state;
}

// Records by native context, so a context made current behind our back (by a
// toolkit) is still recognised.
struct Registry {
    std::mutex mutex;
    std::unordered_map<void*, ContextRecord*> records;
};
Registry& registry() {
    static Registry* instance = new Registry;  // outlives every thread-exit release
    return *instance;
}

void registerRecord(ContextRecord* record) {
    std::lock_guard lock(registry().mutex);
    registry().records[record->native()] = record;
}

// A later record with the same native handle replaces the earlier entry, so the entry is erased
// only if it still points to this record.
void unregisterRecord(ContextRecord* record) {
    std::lock_guard lock(registry().mutex);
    auto found = registry().records.find(record->native());
    if (found != registry().records.end() && found->second == record)
        registry().records.erase(found);
}

// The calling thread's current record, with the reference that being current holds.
struct ThreadCurrent {
    ContextRecord* record = nullptr;
    bool released = false;  // EGL's state for the thread freed, and not used since

    // Takes over a reference the caller already holds on `next`; it does not retain. The slot
    // changes first because releasing the previous record may delete it.
    void replace(ContextRecord* next) {
        ContextRecord* previous = std::exchange(record, next);
        if (previous)
            releaseContext(previous);
    }
    // The context is let go while the record is still alive, since the hook lives in the record.
    // The `released` flag keeps a second call, or the destructor after releaseThread(), from
    // entering EGL again; functions here that use EGL on the thread's behalf clear it.
    void release() {
        if (record) {
            if (record->isForeign()) {
                if (record->foreign.doneCurrent)
                    record->foreign.doneCurrent();
            } else {
                eglMakeCurrent(displayState().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            }
            replace(nullptr);
        }
        if (!released && displayState().usable)
            eglReleaseThread();
        released = true;
    }
    ~ThreadCurrent() { release(); }
};
thread_local ThreadCurrent threadCurrent;

}  // namespace

void releaseThread() { threadCurrent.release(); }

void* display() {
    const DisplayState& state = displayState();
    return state.usable ? state.display : nullptr;
}

bool useHostDisplay(void* eglDisplay) {
    if (!eglDisplay || displayChosen)
        return false;
    hostDisplay = static_cast<EGLDisplay>(eglDisplay);
    // Forces the choice at once. If the host's display was not accepted, a fallback may be usable
    // instead, so the handles are compared too.
    const DisplayState& state = displayState();
    return state.usable && state.display == eglDisplay;
}

ContextRecord* createContext(ContextRecord* share) {
    const DisplayState& state = displayState();
    if (!state.usable)
        return nullptr;
    EGLContext shareContext = EGL_NO_CONTEXT;
    if (share) {
        if (share->isForeign())
            shareContext = static_cast<EGLContext>(share->foreign.nativeContext);
        else
            shareContext = share->context;
    }
    // The API binding is per thread in EGL.
    threadCurrent.released = false;
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(state.display, state.config, shareContext, attributes);
    if (context == EGL_NO_CONTEXT)
        return nullptr;
    auto* record = new ContextRecord;
    record->context = context;
    registerRecord(record);
    return record;
}

ContextRecord* adoptContext(ForeignContext foreign) {
    if (!foreign.makeCurrent)
        return nullptr;
    auto* record = new ContextRecord;
    record->foreign = std::move(foreign);
    registerRecord(record);
    return record;
}

// Relaxed order is enough, because a caller that already holds a reference keeps the count from
// reaching zero meanwhile.
void retainContext(ContextRecord* record) {
    if (record)
        record->references.fetch_add(1, std::memory_order_relaxed);
}

void releaseContext(ContextRecord* record) {
    // fetch_sub returns the old value, so 1 means this was the last reference. The acquire-release
    // order lets the deleting thread see what other holders wrote before.
    if (!record || record->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Leaves the registry before the context is destroyed, since EGL may give the same handle to a
    // new context afterwards.
    unregisterRecord(record);
    if (!record->isForeign() && record->context != EGL_NO_CONTEXT)
        eglDestroyContext(displayState().display, record->context);
    delete record;
}

long referenceCount(const ContextRecord* record) {
    return record ? record->references.load(std::memory_order_relaxed) : 0;
}

void* nativeContext(const ContextRecord* record) { return record ? record->native() : nullptr; }

bool makeCurrent(ContextRecord* record) {
    ContextRecord* current = currentContext();
    if (record == current)
        return true;
    if (!record) {
        // `current` is not null here: the record is null and differs from it.
        if (current->isForeign()) {
            if (current->foreign.doneCurrent)
                current->foreign.doneCurrent();
        } else {
            eglMakeCurrent(displayState().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        threadCurrent.replace(nullptr);
        return true;
    }
    bool made = false;
    threadCurrent.released = false;
    if (record->isForeign()) {
        made = record->foreign.makeCurrent();
    } else {
        eglBindAPI(EGL_OPENGL_API);
        made = eglMakeCurrent(displayState().display, EGL_NO_SURFACE, EGL_NO_SURFACE, record->context);
    }
    if (!made)
        return false;
    // The slot needs a reference of its own, which replace() takes over. After a refusal above,
    // the slot keeps its previous record.
    retainContext(record);
    threadCurrent.replace(record);
    return true;
}

ContextRecord* currentContext() {
    void* native = nullptr;
    if (displayState().usable || threadCurrent.record) {
        threadCurrent.released = false;
        native = eglGetCurrentContext();
    }
    // The usual case, answered without the registry's lock.
    if (threadCurrent.record && threadCurrent.record->native() == native)
        return threadCurrent.record;
    if (!native) {
        threadCurrent.replace(nullptr);
        return nullptr;
    }
    ContextRecord* found = nullptr;
    {
        std::lock_guard lock(registry().mutex);
        auto entry = registry().records.find(native);
        // A record whose last reference is being dropped is no longer found.
        if (entry != registry().records.end()) {
            // releaseContext() drops the count to zero before it takes this lock, so a dying
            // record can still be listed, though not yet deleted. The count is raised only from a
            // non-zero value: 2 becomes 3, while 0 counts as not found. A failed exchange reloads
            // `count`.
            long count = entry->second->references.load(std::memory_order_relaxed);
            while (count > 0 && !entry->second->references.compare_exchange_weak(count, count + 1))
                ;
            if (count > 0)
                found = entry->second;
        }
    }
    // Hands the reference taken above to the slot. This must stay outside the lock, because
    // releasing the previous record may lock the same mutex in unregisterRecord(). An unknown
    // native context empties the slot.
    threadCurrent.replace(found);
    return found;
}

}  // namespace Platform::GL
