/*
 * Loads an image file into a GL texture in background steps and blocks only when the result is
 * needed. The constructor takes the size from the loader at once; a worker then reads the pixels
 * and queues the upload on the resource manager's loading pool, so the outcome is a future inside
 * a future. The first getTextureId, lock or destruction goes through resolve, which waits for both
 * and adopts the uploaded name. A LoadingTicket shared by the steps keeps an outside counter
 * raised until the load ends or is abandoned.
 */
#include "Src/OpenGL/Textures/internal/AsyncLoadableTexture.h"

#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/OpenGL/GLTextures.h"
#include "Src/OpenGL/Textures/ResourceManager.h"
#include "Src/OpenGL/TextureLoading/TextureLoader.h"
#include "Src/PlatformSpecific/OpenGLContext.h"

namespace BV {

LoadingTicket::LoadingTicket(std::optional<std::weak_ptr<LoadingCounter>> counter) : counter_(std::move(counter)) {
    // Without a counter, or with one whose owner is already gone, the ticket stays unraised and
    // release does nothing.
    if (!counter_)
        return;
    if (auto owner = counter_->lock()) {
        owner->count.fetch_add(1);
        raised_ = true;
    }
}

void LoadingTicket::release() {
    // The exchange lets one caller through, so the count drops once however many steps call
    // release. A raised ticket also implies that counter_ holds a value, which the dereference
    // below relies on.
    if (!raised_.exchange(false))
        return;
    if (auto owner = counter_->lock())
        owner->count.fetch_sub(1);
}

// A ticket made without a counter has no owner to lose, so its load is not cancelled on this
// ground.
bool LoadingTicket::ownerGone() const { return counter_ && counter_->expired(); }

using Upload = AsyncLoadableTexture<TextureOpenGL>::Upload;

AsyncLoadableTexture<TextureOpenGL>::AsyncLoadableTexture(const std::string& path, bool linearFilter,
                                                          bool flipVertically,
                                                          std::optional<std::weak_ptr<LoadingCounter>> counter,
                                                          Threading::ThreadPriority priority, bool)
    : TextureOpenGL(Empty{}), linear(linearFilter) {
    // The scope's name as recorded sessions carry it.
    static constexpr char SCOPE_NAME[] =
        "BV::AsyncLoadableTexture<BV::TextureOpenGL>::AsyncLoadableTexture(const std::string &, const bool, const bool, "
        "stdx::optional<std::weak_ptr<LoadingCounter> >, Threading::ThreadPriority, bool) [T = BV::TextureOpenGL]";
    ProfilingMarkerScope scope(ProfilingFilter::NativeCPU->isEnabled(), SCOPE_NAME);
    scope.begin();
    BV_LOG_DEBUG("CORE: Loading asyncTexture %s\n", path.c_str());
    // Raised now; lowered by the upload, or by whichever step stops the load
    // (the ticket's destructor covers a loader that cannot read the header).
    auto ticket = std::make_shared<LoadingTicket>(std::move(counter));
    auto loader = std::make_shared<TextureLoader>(path, false, false, false);
    if (loader->hasDecoder())
        loader->setFlipVertically(flipVertically);
    setSize(loader->getWidth(), loader->getHeight(), ColorSpace::RGBA);
    ResourceManager::Instance()->initializeTextureLoadingContext();
    // Held weakly so that queued work does not keep the manager alive.
    std::weak_ptr<ResourceManager> manager = ResourceManager::weakInstance();
    pendingLoad = Threading::ThreadPool::sharedWorkerPool(priority)->runAsyncFuture([loader, ticket, manager]() {
        if (ticket->ownerGone() || !loader->readData()) {
            ticket->release();
            // An invalid inner future marks a load that stopped early; resolve tests valid()
            // before waiting on it.
            return std::future<Upload>();
        }
        auto owner = manager.lock();
        if (!owner) {
            ticket->release();
            return std::future<Upload>();
        }
        std::weak_ptr<Platform::GL::ContextRecord> weakContext = owner->getLoadingContext();
        return owner->getLoadingPool()->runAsyncFuture([loader, ticket, weakContext]() -> Upload {
            auto context = weakContext.lock();
            if (!context) {
                ticket->release();
                return {0, false};
            }
            OpenGL::setOpenGLContext(context.get());
            if (ticket->ownerGone()) {
                ticket->release();
                return {0, false};
            }
            // The error is parked so that the ticket is lowered and the context let go before it
            // travels through the future to resolve.
            std::exception_ptr failure;
            unsigned name = 0;
            try {
                name = loader->uploadToGPU();
            } catch (...) {
                failure = std::current_exception();
            }
            ticket->release();
            OpenGL::releaseOpenGLThread();
            if (failure)
                std::rethrow_exception(failure);
            return {name, loader->getMipLevelCount() > 0};
        });
    });
}

void AsyncLoadableTexture<TextureOpenGL>::resolve() {
    if (resolved)
        return;
    // Set before waiting: if a get below throws, later calls, the destructor's included, return at
    // once instead of failing again.
    resolved = true;
    if (!pendingLoad.valid())
        return;
    std::future<std::future<Upload>> load = std::move(pendingLoad);
    std::future<Upload> upload = load.get();
    if (!upload.valid())
        return;
    const Upload uploaded = upload.get();
    adoptTexture(uploaded.first, uploaded.second);
    if (uploaded.first != 0)
        OpenGL::setTextureParams(uploaded.first, false, linear);
}

unsigned AsyncLoadableTexture<TextureOpenGL>::getTextureId() {
    resolve();
    return TextureOpenGL::getTextureId();
}

void* AsyncLoadableTexture<TextureOpenGL>::lock() {
    resolve();
    return TextureOpenGL::lock();
}

AsyncLoadableTexture<TextureOpenGL>::~AsyncLoadableTexture() {
    // Waiting here lets a finished upload be adopted, so that its name is known to the removal
    // below.
    try {
        resolve();
    } catch (...) {
        BV_LOG_WARNING("[AsyncLoadableTexture] Caught exception in desctructor");
    }
    OpenGL::removeTexture2D(textureId);
}

}  // namespace BV
