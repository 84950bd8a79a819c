/*
 * Finds, makes and takes down the engine context that goes with the calling thread's OpenGL
 * context. A lookup asks the installed reader for the current handle: a non-null handle leads to
 * the mutex-guarded table, a null one to a pointer of the thread's own. Higher layers plug in
 * through function pointers held in atomics, registered before the work that relies on them.
 * Deletion detaches the context from its table or thread, clears its members through those hooks,
 * and destroys it last.
 */
#include "Src/Common/BrevantCoreContext.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

namespace BV {

namespace {

// Set by their libraries' initialisers in the program's start-up; read on any thread.
std::atomic<OpenGL::Context (*)()> currentContextReader{nullptr};
std::atomic<void (*)(OpenGL::Context)> pushContext{nullptr};
std::atomic<void (*)()> popContext{nullptr};
// Indexed by ClearedMember, as CLEARER_LIBRARIES is: the enum's order and both arrays must change
// together. PlatformContext is 1, so its missing clearer is reported as vistrel_platform_specific.
std::atomic<BrevantCoreContext::MemberClearer> memberClearers[3] = {};
std::atomic<bool (*)(ResourceManager&)> resourceManagerCheck{nullptr};

OpenGL::Context currentOpenGLContext() {
    auto read = currentContextReader.load(std::memory_order_acquire);
    return read ? read() : nullptr;
}

// The library that fills a member's slot and installs its clearer.
constexpr const char* CLEARER_LIBRARIES[3] = {"vistrel_gl_textures", "vistrel_platform_specific", "vistrel_opengl"};

// A member is filled only by its library, which installs its clearer: a filled member without
// one is a program whose start-up skipped that library, and its GPU objects would leak.
void clearMember(BrevantCoreContext::ClearedMember member, bool filled, BrevantCoreContext& context) {
    const auto index = static_cast<int>(member);
    // An installed clearer runs even when the slot is empty, so it has to accept that.
    if (auto clear = memberClearers[index].load(std::memory_order_acquire))
        clear(context);
    else if (filled)
        throw Exception(std::string("The engine context cannot clear a member without its library ") +
                        CLEARER_LIBRARIES[index] + ", which this program does not link or did not initialise");
}

struct ContextsTable {
    std::mutex mutex;
    std::unordered_map<OpenGL::Context, std::shared_ptr<BrevantCoreContext>> contextsMap;
    ContextsTable() { contextsMap.max_load_factor(1.0f); }
};

ContextsTable& table() {
    static ContextsTable* instance = new ContextsTable;  // used by thread-exit code too
    return *instance;
}

std::shared_ptr<BrevantCoreContext>& emptyContext() {
    static std::shared_ptr<BrevantCoreContext> empty;
    return empty;
}

// A thread with no current OpenGL context gets an engine context of its own:
// shared between such threads, its lazily made members would race.
thread_local std::shared_ptr<BrevantCoreContext> contextlessThreadContext;

}  // namespace

void BrevantCoreContext::registerCurrentContextReader(OpenGL::Context (*reader)()) {
    currentContextReader.store(reader, std::memory_order_release);
}

void BrevantCoreContext::registerContextSwitch(void (*push)(OpenGL::Context), void (*pop)()) {
    // Two separate stores: a thread may see push before pop is there, so deletion tests both
    // before it uses either.
    pushContext.store(push, std::memory_order_release);
    popContext.store(pop, std::memory_order_release);
}

void BrevantCoreContext::registerMemberClearer(ClearedMember member, MemberClearer clearer) {
    memberClearers[static_cast<int>(member)].store(clearer, std::memory_order_release);
}

void BrevantCoreContext::registerResourceManagerCheck(bool (*holdsResources)(ResourceManager& manager)) {
    resourceManagerCheck.store(holdsResources, std::memory_order_release);
}

BrevantCoreContext::BrevantCoreContext() : crashRecord_(std::make_unique<CrashRecord>()) {}

BrevantCoreContext::~BrevantCoreContext() = default;

std::shared_ptr<BrevantCoreContext>& BrevantCoreContext::getSharedContext(bool create) {
    const OpenGL::Context key = currentOpenGLContext();
    if (!key) {
        if (!contextlessThreadContext && create)
            contextlessThreadContext = std::make_shared<BrevantCoreContext>();
        return contextlessThreadContext ? contextlessThreadContext : emptyContext();
    }
    ContextsTable& contexts = table();
    // Held over both the search and the insertion, so two threads with the same handle cannot each
    // make an entry.
    std::lock_guard lock(contexts.mutex);
    auto found = contexts.contextsMap.find(key);
    // The caller uses this reference after the lock is gone. That works because unordered_map
    // leaves its elements in place when a later insertion rehashes it; only removing this entry
    // ends it.
    if (found != contexts.contextsMap.end())
        return found->second;
    if (!create)
        return emptyContext();
    auto [entry, inserted] = contexts.contextsMap.emplace(key, std::make_shared<BrevantCoreContext>());
    mAssert(inserted, "");
    return entry->second;
}

void BrevantCoreContext::deleteContextForEglContext(OpenGL::Context glContext) {
    std::shared_ptr<BrevantCoreContext> removed;
    // A null handle never enters the table, so on a thread without a contextless engine context it
    // falls through to the search below, which logs and returns.
    if (!glContext && contextlessThreadContext) {
        if (contextlessThreadContext.use_count() != 1)
            return;
        removed = std::move(contextlessThreadContext);
    } else {
        ContextsTable& contexts = table();
        std::lock_guard lock(contexts.mutex);
        auto found = contexts.contextsMap.find(glContext);
        if (found == contexts.contextsMap.end()) {
            BV_LOG_INFO("[OpenGL] contextsMap doesn't contain eglContext %p\n", static_cast<void*>(glContext));
            return;
        }
        // With another owner left, the entry stays in the table untouched; a later call can remove
        // it once the table's pointer is the last.
        if (!found->second || found->second.use_count() != 1)
            return;
        // Its GPU objects belong to glContext: without the context switch they would be
        // deleted in whichever context is current.
        if (glContext != currentOpenGLContext() &&
            (!pushContext.load(std::memory_order_acquire) || !popContext.load(std::memory_order_acquire)))
            throw Exception(
                "Deleting the engine context of an OpenGL context that is not current needs the "
                "context switch of vistrel_opengl, which this program does not link or did not initialise");
        // The copy keeps the object alive past the erase, so its members are not torn down while
        // the mutex is held.
        removed = found->second;
        contexts.contextsMap.erase(found);
    }
    // The table's lock is released by now: a clearer that looks up an engine context would
    // otherwise lock the same mutex twice.
    auto push = pushContext.load(std::memory_order_acquire);
    auto pop = popContext.load(std::memory_order_acquire);
    if (glContext == currentOpenGLContext() || !push || !pop) {
        removed->clear();
    } else {
        push(glContext);
        // clear throws when a filled member has no clearer; the pop must still happen, or the
        // thread would be left on glContext.
        try {
            removed->clear();
        } catch (...) {
            pop();
            throw;
        }
        pop();
    }
    // Destroyed here, with the previous current context restored.
    removed.reset();
}

void BrevantCoreContext::deleteCurrentContext() { deleteContextForEglContext(currentOpenGLContext()); }

void BrevantCoreContext::clear() {
    clearOpenGL();
    // Asked after clearOpenGL, so whatever the cleared members gave back is no longer counted.
    // Leftovers only cause a warning; the manager itself is not reset here.
    auto holdsResources = resourceManagerCheck.load(std::memory_order_acquire);
    if (resourceManager_ && !holdsResources)
        throw Exception(
            "The engine context cannot check its resource manager without vistrel_gl_textures, "
            "which this program does not link or did not initialise");
    if (resourceManager_ && holdsResources(*resourceManager_))
        BV_LOG_WARNING("[CORE]: ResourceManager isn't empty on Core context clear. Is it a multi-core environment?");
}

void BrevantCoreContext::clearOpenGL() {
    lineDrawer_.reset();
    textureDrawer_.reset();
    lines3DDrawer_.reset();
    // A missing clearer throws from here and leaves the members after it uncleared.
    clearMember(ClearedMember::TexturePool, texturePool_ != nullptr, *this);
    textureDrawerSwapRB_.reset();
    mapPool_.reset();
    clearMember(ClearedMember::PlatformContext, platformContext_ != nullptr, *this);
    clearMember(ClearedMember::RenderContext, renderContext_ != nullptr, *this);
}

}  // namespace BV
