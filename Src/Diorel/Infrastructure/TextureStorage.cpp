/*
 * Turns a path or an open file into a TextureFuture by passing one shared LoadJob through two
 * steps. load() reads the header facts, creates the native texture and its future, then starts
 * readStep, on the calling thread for compressed images and on a worker for others. readStep hands
 * uploadStep to the installed loading queue, and whichever step ends the load settles the job's
 * promise, which is what the future reports. The caches hold futures weakly, so dropping the last
 * holder frees the texture and lets pending steps give up early. The loading queue is process-wide
 * and guarded by a mutex; the caches have no lock.
 */
#include "Src/Diorel/Infrastructure/TextureStorage.h"

#include <mutex>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/IO/InputFile.h"
#include "Src/Common/Log.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Graphics/CompressedFormats.h"
#include "Src/Diorel/Graphics/IImageToTextureUploader.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Image/ImageGPUCompressed.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/PlatformSpecific/OpenGLContext.h"
#include "Src/OpenGL/TextureLoading/TextureLoader.h"

namespace BV::Diorel::Infrastructure {

using Graphics::INativeTexture;
using Rendering::TextureCreationDescriptor;

namespace {
constexpr const char* NO_OWNERS = "[TextureCache] Skipping texture loading as no owners are left";
constexpr const char* NO_RESOURCE_MANAGER = "ResourceManager is already destroyed";

// The mutex and the queue are function-local statics, so they are built on first use and can be
// reached safely during static initialisation elsewhere.
std::mutex& queueMutex() {
    static std::mutex mutex;
    return mutex;
}
TextureStorage::LoadingQueue& loadingQueue() {
    static TextureStorage::LoadingQueue queue;
    return queue;
}

// What the steps of one load share; they never touch a provider.
struct LoadJob {
    // Owned by the job, and each step captures the job by shared_ptr, so loader and promise
    // survive the hop from worker to upload queue even if the TextureStorage caller has moved on.
    std::unique_ptr<TextureLoader> loader;
    std::promise<std::weak_ptr<INativeTexture>> promise;
    std::string path;
    // Weak on purpose: the strong reference sits in the TextureFuture, so a load in progress does
    // not keep an unwanted texture alive.
    std::weak_ptr<INativeTexture> texture;
    // Not owned; it has to outlive the job's upload step, which may run long after load()
    // returned.
    const Rendering::IImageToTextureUploader* uploader = nullptr;
    TextureLoader::DataFormat type = TextureLoader::DataFormat::Standard2D;
    uint32_t width = 0, height = 0, depth = 1, arrayCount = 1;
    bool fileHasMipmaps = false;
    // Engine-clock seconds: when the pixels began to be read, and how long reading and
    // uploading took.
    double startTime = 0.0;
    double uploadDuration = 0.0;

    // A promise can be settled only once and a second attempt throws, so callers return right
    // after this.
    void failWith(const std::string& message) { promise.set_exception(std::make_exception_ptr(Exception(message))); }
    // When it returns true the promise already carries the error, so the calling step must stop
    // without settling it again.
    bool ownerGone() {
        if (!texture.expired())
            return false;
        BV_LOG_DEBUG("%s\n", NO_OWNERS);
        failWith(NO_OWNERS);
        return true;
    }
};

void uploadStep(const std::shared_ptr<LoadJob>& job) {
    if (job->ownerGone())
        return;
    // The strong reference keeps the texture alive through the upload, even if the last future is
    // dropped meanwhile.
    auto texture = job->texture.lock();
    try {
        if (!job->uploader)
            throw Exception("The render back end has no image uploader");
        // Plain 2D images need only the mipmap flag; arrays, volumes and cubemaps also pass their
        // plane layout and level count.
        if (job->type == TextureLoader::DataFormat::Standard2D)
            job->uploader->upload(texture, job->loader->getImage(), job->fileHasMipmaps);
        else
            job->uploader->upload(texture, job->loader->getImage(),
                                  Rendering::MultiplePlanesInfo{job->width, job->height, job->depth, job->arrayCount,
                                                                static_cast<uint32_t>(job->loader->getMipLevels())});
    } catch (...) {
        // Nothing may escape into the queue that runs this step, so the error is stored and
        // reaches the caller through TextureFuture::get().
        job->promise.set_exception(std::current_exception());
        return;
    }
    // Counted from the start of readStep, so time spent waiting in the queue is included: a read
    // begun at 2.0 and an upload finished at 2.5 give 0.5. It is written before the promise is
    // settled, so a thread woken by the future does not race with it.
    job->uploadDuration = TimeMachine::_getAbsoluteTime() - job->startTime;
    job->promise.set_value(job->texture);
}

void readStep(const std::shared_ptr<LoadJob>& job) {
    if (job->ownerGone())
        return;
    job->startTime = TimeMachine::_getAbsoluteTime();
    bool read = false;
    try {
        read = job->loader->readData();
    } catch (...) {
        job->promise.set_exception(std::current_exception());
        return;
    }
    // The loader can fail by returning false or by throwing; both end up as an error stored in the
    // future.
    if (!read)
        return job->failWith("Cannot read file: " + job->path);
    // Reading can take long enough for the holders to go away, and checking again saves a
    // pointless upload.
    if (job->ownerGone())
        return;
    TextureStorage::LoadingQueue queue;
    {
        // The queue is copied under the lock and called outside it, so a queue that runs its task
        // at once or installs another queue cannot deadlock, and a concurrent replacement cannot
        // destroy the function during the call.
        std::lock_guard lock(queueMutex());
        queue = loadingQueue();
    }
    // Fails the load both when no queue is installed and when the queue refuses the task. If an
    // accepted task is destroyed without running, the job's promise goes with it and waiters get a
    // broken-promise error instead of hanging.
    if (!queue || !queue([job] { uploadStep(job); })) {
        BV_LOG_DEBUG("%s\n", NO_RESOURCE_MANAGER);
        job->failWith(NO_RESOURCE_MANAGER);
    }
}

bool containsImageExtension(const std::string& path) {
    return path.find(".png") != std::string::npos || path.find(".jpg") != std::string::npos;
}
}  // namespace

// ----- TextureFuture

TextureStorage::TextureFuture::TextureFuture(std::future<std::weak_ptr<INativeTexture>> state,
                                             std::shared_ptr<INativeTexture> texture, uint32_t width, uint32_t height,
                                             uint32_t depth, uint32_t arrayCount, Format format)
    : width(width),
      height(height),
      depth(depth),
      arrayCount(arrayCount),
      format(format),
      texture_(std::move(texture)),
      state_(state.share()) {}

Resources::LoadStatus TextureStorage::TextureFuture::loadStatus() const {
    // A future without shared state must not be waited on, hence the check before wait_for; the
    // zero timeout makes this a poll that does not block.
    if (!state_.valid())
        return Resources::LoadStatus::Idle;
    return state_.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? Resources::LoadStatus::Loaded
                                                                                 : Resources::LoadStatus::Loading;
}

std::shared_ptr<INativeTexture> TextureStorage::TextureFuture::get() {
    if (loadStatus() != Resources::LoadStatus::Loaded)
        return nullptr;
    // The state is a shared_future, so this can be called repeatedly, unlike std::future::get().
    // The result is also null if the texture behind the weak pointer is gone.
    return state_.get().lock();
}

// Returns on success and on failure alike and leaves a stored error for get(). Do not call it on
// the thread that has to run the queued upload, as that upload could then never finish.
void TextureStorage::TextureFuture::wait() const {
    if (state_.valid())
        state_.wait();
}

// ----- TextureStorage

void TextureStorage::setTextureLoadingQueue(LoadingQueue queue) {
    std::lock_guard lock(queueMutex());
    loadingQueue() = std::move(queue);
}

TextureStorage::~TextureStorage() {
    // A load others still hold is finished first: its steps may still reach the back end.
    for (auto& [key, entry] : hashCache_) {
        // The locked pointer keeps the future alive until the wait below is over.
        if (auto future = entry.future.lock()) {
            BV_LOG_DEBUG(
                "[TextureCache] Deleting textureCache while texture is still owned, this might lead to performance "
                "degradation\n");
            future->wait();
        }
    }
}

TextureStorage::FuturePtr TextureStorage::getTexture(uint64_t hash, const std::string& path, const std::string& scope) {
    if (auto found = tryFindInCache(hash, path, scope))
        return found;
    // A file that cannot be opened throws here, before anything is cached. Later read or upload
    // errors live in the cached future, so others asking for the image while it is held get the
    // same error.
    auto future = load(path, false);
    addToCache(future, hash, path, scope);
    return future;
}

TextureStorage::FuturePtr TextureStorage::getTexture(const std::string& path, bool allowDownscale) {
    if (allowDownscale)
        return load(path, true);
    return getTexture(0, path);
}

TextureStorage::FuturePtr TextureStorage::lookUp(std::unordered_map<std::string, Entry>& cache,
                                                 const std::string& key) {
    auto it = cache.find(key);
    if (it == cache.end())
        return nullptr;
    // An expired entry is erased rather than left behind, because addToCache() does not overwrite:
    // the slot must be free for the reload that follows a miss.
    if (auto future = it->second.future.lock())
        return future;
    cache.erase(it);
    return nullptr;
}

namespace {
// Scope "lensA" with hash 42 gives "lensA#42". The decimal part contains no '#', so the last one
// splits the key and two different pairs cannot collide, even if a scope contains '#'.
std::string hashKey(uint64_t hash, const std::string& scope) { return scope + "#" + std::to_string(hash); }
}  // namespace

// The hash goes first because it can match an image stored under another path: "a.png" and "b.png"
// with hash 7 in one scope share a load. Hash 0 means none was given and goes straight to the
// path.
TextureStorage::FuturePtr TextureStorage::tryFindInCache(uint64_t hash, const std::string& path,
                                                         const std::string& scope) {
    if (hash != 0)
        if (auto found = lookUp(hashCache_, hashKey(hash, scope)))
            return found;
    return lookUp(pathCache_, path);
}

void TextureStorage::addToCache(const FuturePtr& future, uint64_t hash, const std::string& path,
                                const std::string& scope) {
    // try_emplace keeps an existing entry, so call this after tryFindInCache() has missed, as
    // getTexture() does.
    if (hash != 0)
        hashCache_.try_emplace(hashKey(hash, scope), Entry{future, hash, path});
    pathCache_.try_emplace(path, Entry{future, hash, path});
}

TextureStorage::FuturePtr TextureStorage::load(const std::string& path, bool allowDownscale) {
    auto file = IO::File::tryOpenRead(path);
    // For "img/face.png" the order is "img/face.png", "img/face.pvr", "img/face.webp"; the first
    // that opens wins.
    if (!file && containsImageExtension(path)) {
        auto dot = path.rfind('.');
        std::string base = dot == std::string::npos ? path : path.substr(0, dot);
        file = IO::File::tryOpenRead(base + ".pvr");
        if (!file)
            file = IO::File::tryOpenRead(base + ".webp");
    }
    if (!file)
        throw Exception("Unable to open file for texture loading " + path);
    return load(std::make_unique<IO::StandardInputFile>(std::move(*file)), allowDownscale);
}

TextureStorage::FuturePtr TextureStorage::load(std::unique_ptr<IO::IInputFile> file, bool allowDownscale) {
    SharedResources& resources = SharedResources::current();
    Resolver* resolver = &SharedResources::currentResolver();

    auto job = std::make_shared<LoadJob>();
    // The name must be taken before the file is moved into the loader below.
    job->path = file->getName();
    job->uploader = resolver->getImageToTextureUploader();
    job->loader = std::make_unique<TextureLoader>(std::move(file), allowDownscale);
    TextureLoader& loader = *job->loader;
    const GPUUploadableImage& image = loader.getImage();

    // Uncompressed images become RGBA8; compressed ones keep their own format translated to the
    // renderer's.
    Format format = Format::RGBA8;
    if (const ImageGPUCompressed* compressed = image.compressed())
        format = Rendering::toRenderingFormat(compressed->getCompressedFormat());
    job->fileHasMipmaps = loader.getMipLevels() > 0;
    job->type = loader.getDataFormat();
    job->width = static_cast<uint32_t>(loader.getWidth());
    job->height = static_cast<uint32_t>(loader.getHeight());
    job->depth = static_cast<uint32_t>(loader.getDepth());
    job->arrayCount = static_cast<uint32_t>(loader.getLayerCount());

    INativeTexture::MipmapMode mipmapMode = INativeTexture::MipmapMode::Single;
    // Levels stored in the file decide first; the render context is asked only for files without
    // them, and only when a GL context exists.
    if (job->fileHasMipmaps)
        mipmapMode = INativeTexture::MipmapMode::MipmappedGenerated;
    else if (GLRenderContext* context = OpenGL::getOpenGLContext() ? GLRenderContext::getCurrent() : nullptr;
             context && context->canGenerateMipmap(loader.getWidth(), loader.getHeight(), format))
        mipmapMode = INativeTexture::MipmapMode::None;

    TextureCreationDescriptor descriptor;
    descriptor.width = job->width;
    descriptor.height = job->height;
    descriptor.format = format;
    descriptor.hints = Rendering::TextureCreationHints::DoNotAllocate;
    descriptor.samples = 1;
    descriptor.mipmapMode = mipmapMode;
    // descriptor.depth has a different source per type: a 2D array with 4 layers gets depth 4 from
    // arrayCount, while volumes and cubemaps use the file's depth.
    switch (job->type) {
        case TextureLoader::DataFormat::Standard2D:
            descriptor.textureType = TextureCreationDescriptor::Texture2D;
            descriptor.depth = 1;
            // Must be set before readStep starts, since from then on the loader may be in use on
            // another thread.
            loader.setFlipVertically(!resolver->getCaps().noTextureFlip);
            break;
        case TextureLoader::DataFormat::Custom2DArray:
            descriptor.textureType = TextureCreationDescriptor::Texture2DArray;
            descriptor.depth = job->arrayCount;
            break;
        case TextureLoader::DataFormat::Custom3D:
            descriptor.textureType = TextureCreationDescriptor::Texture3D;
            descriptor.depth = job->depth;
            break;
        case TextureLoader::DataFormat::CustomCubemap:
            descriptor.textureType = TextureCreationDescriptor::TextureCube;
            descriptor.depth = job->depth;
            break;
        default: fail("Unkown texture type");
    }

    std::shared_ptr<INativeTexture> texture(resolver->createPlatformTexture(descriptor));
    // get_future() may be called only once per promise. The texture is copied in, not moved,
    // because the checks below still need it.
    auto future = std::make_shared<TextureFuture>(job->promise.get_future(), texture, job->width, job->height,
                                                  job->depth, job->arrayCount, format);
    if (!texture) {
        // The back end cannot make it: the blank texture stands in, successfully.
        job->promise.set_value(resources.getPredefinedNativeTexture(PredefinedTexture::Blank));
        return future;
    }
    job->texture = texture;
    if (image.compressed())
        readStep(job);  // nothing to decode
    else
        Threading::ThreadPool::sharedWorkerPool(priority_)->runAsync([job] { readStep(job); });
    return future;
}

}  // namespace BV::Diorel::Infrastructure
