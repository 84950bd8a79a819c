#include "Src/Common/BrevantCoreContext.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/Logging.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/OpenGLContextStack.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/OpenGL/Textures/ResourceManager.h"
#include "Src/OpenGL/Textures/TexturePool.h"

#include <mutex>
#include <unordered_map>

namespace BV {

namespace {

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

BrevantCoreContext::BrevantCoreContext() : crashRecord_(std::make_unique<CrashRecord>()) {}

BrevantCoreContext::~BrevantCoreContext() = default;

std::shared_ptr<BrevantCoreContext>& BrevantCoreContext::getSharedContext(bool create) {
    const OpenGL::Context key = OpenGL::getOpenGLContext();
    if (!key) {
        if (!contextlessThreadContext && create)
            contextlessThreadContext = std::make_shared<BrevantCoreContext>();
        return contextlessThreadContext ? contextlessThreadContext : emptyContext();
    }
    ContextsTable& contexts = table();
    std::lock_guard lock(contexts.mutex);
    auto found = contexts.contextsMap.find(key);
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
        if (!found->second || found->second.use_count() != 1)
            return;
        removed = found->second;
        contexts.contextsMap.erase(found);
    }
    if (glContext == OpenGL::getOpenGLContext()) {
        removed->clear();
    } else {
        OpenGL::pushOpenGLContext(glContext, OpenGL::PushOpenGLContextMode::UseStackTop);
        try {
            removed->clear();
        } catch (...) {
            OpenGL::popOpenGLContext(OpenGL::PushOpenGLContextMode::UseStackTop);
            throw;
        }
        OpenGL::popOpenGLContext(OpenGL::PushOpenGLContextMode::UseStackTop);
    }
    // Destroyed here, with the previous current context restored.
    removed.reset();
}

void BrevantCoreContext::deleteCurrentContext() { deleteContextForEglContext(OpenGL::getOpenGLContext()); }

void BrevantCoreContext::clear() {
    clearOpenGL();
    if (resourceManager_ && !resourceManager_->empty())
        BV_LOG_WARNING("[CORE]: ResourceManager isn't empty on Core context clear. Is it a multi-core environment?");
    // Pooled frame buffers die with the context; delete them here, while
    // their OpenGL context is still current.
    fboPools_.reset();
}

void BrevantCoreContext::clearOpenGL() {
    lineDrawer_.reset();
    textureDrawer_.reset();
    lines3DDrawer_.reset();
    if (texturePool_)
        texturePool_->clear();
    textureDrawerSwapRB_.reset();
    mapPool_.reset();
    platformContext_.removeTextureCache();
    platformContext_.removeMtlTextureCache();
    if (renderContext_)
        renderContext_->resetShaderCache();
}

}  // namespace BV
