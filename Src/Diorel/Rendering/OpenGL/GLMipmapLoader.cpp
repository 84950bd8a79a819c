/*
 * Generates a texture's mipmaps either directly or on the texture-loading thread, without making
 * the caller wait for the latter. A queued job settles a promise with a GPU fence or an error, and
 * the matching future stays in the pending table under its texture. genMipmaps and endFrame later
 * look at that future, and mark the texture as mipmapped once its fence allows it. The table is
 * touched only by the calling side; the job sees just the promise and a weak texture pointer.
 */
#include "Src/Diorel/Rendering/OpenGL/GLMipmapLoader.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/OpenGL/Textures/ResourceManager.h"

#include <epoxy/gl.h>

namespace BV::Diorel::Rendering {

namespace {

using MipmapMode = Graphics::INativeTexture::MipmapMode;

// A wait of zero seconds only asks for the state, so a frame is never held up by an unfinished
// job.
bool ready(const std::shared_future<std::shared_ptr<FenceSyncObject>>& future) {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The fence of a finished generation, null when it failed.
std::shared_ptr<FenceSyncObject> fenceOf(const std::shared_future<std::shared_ptr<FenceSyncObject>>& future) {
    try {
        return future.get();
    } catch (const std::exception& e) {
        BV_LOG_WARNING("[GLMipmapLoader] mipmap generation failed: %s\n", e.what());
        return nullptr;
    }
}

// Generates on the calling thread's context; returns the fence, null when the
// context refuses this size and format.
std::shared_ptr<FenceSyncObject> generateOnLoadingThread(GLTexture& texture) {
    GLRenderContext* context = GLRenderContext::getCurrent();
    if (!context->canGenerateMipmap(static_cast<int>(texture.getWidth()), static_cast<int>(texture.getHeight()),
                                    texture.getFormat()))
        return nullptr;
    // Whatever was bound on unit 0 is put back afterwards, so the loading thread's other work
    // finds its binding unchanged.
    const auto previous = context->tryGetBoundTexture(0);
    context->bindTexture(texture.getTextureTarget(), texture.getTextureID(), 0);
    glHint(GL_GENERATE_MIPMAP_HINT, GL_NICEST);
    errorCheck(true, EmptyErrorProvider{}, __FILE__, __LINE__);
    glGenerateMipmap(texture.getTextureTarget());
    errorCheck(
        true, [] { return std::string("[Diorel] generateMipmap error"); }, __FILE__, __LINE__);
    if (previous)
        context->bindTexture(previous->second, previous->first, 0);
    else
        context->bindTexture(texture.getTextureTarget(), 0, 0);
    // Its last owner deletes the sync object: a dropped loader or a replaced entry leaks none.
    return FenceSyncObject::createPtr(FenceSyncObject::FlushMode::Flush);
}

}  // namespace

GLMipmapLoader::GLMipmapLoader() = default;
GLMipmapLoader::~GLMipmapLoader() = default;

// Returns true when the entry can be erased, which includes a failed generation, and false when it
// has to be looked at again. The future must be ready, or reading it would block.
bool GLMipmapLoader::retire(const std::shared_ptr<GLTexture>& texture, const Pending& future, RunMode mode) {
    const Fence fence = fenceOf(future);
    if (!fence)
        return true;  // refused as the synchronous path is: the texture keeps mode 4
    if (mode == RunMode::AsyncPoll) {
        // Polling gives up at once if the GPU has not reached the fence; the fence is kept for the
        // next try.
        if (!fence->clientWait(0))
            return false;
    } else {
        // The wait is queued on the GPU, so the texture can be marked usable now: later draws in
        // this context run after the generation.
        fence->gpuWait();
    }
    // Deleted here, with the engine's context current, not on whichever thread drops it last.
    fence->remove();
    texture->setMipmapMode(MipmapMode::Mipmapped);
    return true;
}

// Starts generation on the first call and checks on it in later ones. The result is true only once
// the mipmaps can be used, so the caller can repeat the call each frame until then.
bool GLMipmapLoader::genMipmaps(const std::shared_ptr<GLTexture>& texture, RunMode mode) {
    if (!texture)
        return false;
    if (texture->getMipmapMode() == MipmapMode::None) {
        // Leaving mode None first keeps a second call from starting the same work again.
        texture->setMipmapMode(MipmapMode::GenerationPending);
        texture->setMipmapCount(texture->calculateMaxMipmapLevelCount());
        if (mode == RunMode::AsyncGpuWait || mode == RunMode::AsyncPoll)
            asyncGenMipmaps(texture);
        else
            texture->genMipmaps();
    } else if (auto found = pending.find(texture); found != pending.end() && ready(found->second)) {
        // A caller that asks for a synchronous run while a queued one is finished gets the GPU
        // wait, since the work is already submitted.
        if (retire(texture, found->second, mode == RunMode::AsyncPoll ? RunMode::AsyncPoll : RunMode::AsyncGpuWait))
            pending.erase(found);
    }
    const auto now = texture->getMipmapMode();
    return now == MipmapMode::Mipmapped || now == MipmapMode::MipmappedGenerated;
}

void GLMipmapLoader::asyncGenMipmaps(const std::shared_ptr<GLTexture>& texture) {
    auto promise = std::make_shared<std::promise<Fence>>();
    // Entered before the job is queued, so the future is already in the table however soon the job
    // finishes.
    pending[texture] = promise->get_future().share();
    auto manager = ResourceManager::weakInstance().lock();
    if (!manager) {
        // The error makes the future ready at once, so the entry is dropped at the next check
        // instead of staying forever.
        promise->set_exception(std::make_exception_ptr(Exception("no texture-loading thread")));
        return;
    }
    // The job does not keep the texture alive: if the table entry and other owners are gone before
    // it runs, it ends with an error.
    std::weak_ptr<GLTexture> weak = texture;
    manager->runAsyncInTextureLoadingQueue([weak, promise] {
        // The promise is always settled, so the entry is retired.
        try {
            std::shared_ptr<GLTexture> locked = weak.lock();
            if (!locked) {
                promise->set_exception(std::make_exception_ptr(Exception("texture released before generation")));
                return;
            }
            Fence fence = generateOnLoadingThread(*locked);
            if (!fence) {
                promise->set_exception(
                    std::make_exception_ptr(Exception("the loading context cannot generate mipmaps for this texture")));
                return;
            }
            promise->set_value(std::move(fence));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
}

// Finishes generations that nobody asks about again. It only polls, so unfinished ones stay for
// the next frame, while failed ones are dropped.
void GLMipmapLoader::endFrame() {
    for (auto it = pending.begin(); it != pending.end();) {
        if (!ready(it->second)) {
            ++it;
            continue;
        }
        const Fence fence = fenceOf(it->second);
        if (!fence) {
            it = pending.erase(it);
        } else if (fence->clientWait(0)) {
            fence->remove();
            it->first->setMipmapMode(MipmapMode::Mipmapped);
            // erase returns the entry after the removed one, so the loop continues without
            // skipping any.
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace BV::Diorel::Rendering
