/*
 * Hands out shared textures by name and keeps a weak entry for each registered one, so a second
 * request finds the first texture while it is still in use. Textures come from files, from images
 * mapped under a generated name, or from createTexture; registerTexture gives the handle a deleter
 * that takes the entry out again. Jobs for the loading pool run with a GL context of their own
 * that shares with a drawing one. EffectResourceManager forwards its loads to the engine context's
 * instance together with its own counter.
 */
#include "Src/OpenGL/Textures/ResourceManager.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Common/Randomizer.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Image/ImagePaths.h"
#include "Src/OpenGL/GLTextures.h"
#include "Src/OpenGL/Textures/internal/AsyncLoadableTexture.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/PlatformSpecific/OpenGLContext.h"

#include <memory>
#include <random>
#include <utility>

namespace BV {

namespace {
constexpr const char* MAPPED_IMAGE_EXTENSION = "mappedimage";
}

ResourceManager* ResourceManager::Instance() {
    auto& slot = BrevantCoreContext::getContext(true)->resourceManagerSlot();
    // Should the constructor throw, the slot stays empty and the next call tries again.
    if (!slot)
        slot = std::make_shared<ResourceManager>();
    return slot.get();
}

std::weak_ptr<ResourceManager> ResourceManager::weakInstance() {
    // Called for its effect on the slot: without it the weak pointer could be taken from an empty
    // slot and would never lock.
    Instance();
    return BrevantCoreContext::getContext(true)->resourceManagerSlot();
}

ResourceManager::ResourceManager() {
    Threading::ThreadPool::Config config;
    config.idleTimeout = 2.0;
    loadingPool = Threading::ThreadPool::createThreadPool(1, "BVResourceLoader", loadingPriority, config,
                                                          [] { OpenGL::releaseOpenGLThread(); });
    // Without a current context the loading context would share nothing with the drawing
    // contexts: it is made later, by the first caller that has one.
    initializeTextureLoadingContext();
}

void ResourceManager::initializeTextureLoadingContext() {
    if (loadingContext)
        return;
    if (!OpenGL::getOpenGLContext())
        return;  // nothing to share with yet
    BV_LOG_INFO("CORE: [ResourceManager] Creating texture loading context\n");
    // Sharing with the caller's current context is what makes textures uploaded on the loading
    // thread usable for drawing.
    OpenGL::Context created = OpenGL::createOpenGLContext(OpenGL::getOpenGLContext());
    if (!created)
        throw Exception("[ResourceManager] Cannot create the texture loading context");
    loadingContext = std::shared_ptr<Platform::GL::ContextRecord>(
        created, [](Platform::GL::ContextRecord* context) { OpenGL::deleteOpenGLContext(context); });
}

ResourceManager::~ResourceManager() {
    if (loadingContext) {
        std::shared_ptr<Platform::GL::ContextRecord> context = std::move(loadingContext);
        // The context is let go on the pool's own thread, where it may still be current, hence the
        // release before the reset. The lambda refers to a local, so this call has to stay
        // synchronous.
        loadingPool->runSync([&context] {
            BV_LOG_INFO("CORE: [ResourceManager] Texture loading context is deleted\n");
            OpenGL::releaseOpenGLThread();
            context.reset();
        });
    }
    loadingPool.reset();
    mappedImages.clear();
    textures.clear();
}

std::string ResourceManager::normalizeFilename(const std::string& name) {
    // A mapped image is known by its bare file name, so "dir/abc.mappedimage" and
    // "abc.mappedimage" share one key. Other paths stay whole, and two spellings of one path are
    // two keys.
    return getPathExtension(name) == MAPPED_IMAGE_EXTENSION ? getPathFileName(name) : name;
}

SharedTexture ResourceManager::registerTexture(const std::string& key, std::unique_ptr<TextureBase> texture,
                                               bool logRelease) {
    // The name is held as a std::string of its own, not a const copy of `key`: the handle moves
    // the deleter into its block where nothing may throw, and a const string would be copied.
    auto release = [this, alive = std::weak_ptr<void>(lifetime), name = std::string(key),
                    logRelease](TextureBase* released) {
        // A handle may outlive the manager; once lifetime has expired, the map is no longer
        // touched and the texture is just deleted.
        if (!alive.expired())
            textures.erase(name);
        delete released;
        if (logRelease)
            BV_LOG_DEBUG("[ResourceManager] Deallocate texture for %s\n", name.c_str());
    };
    // From here the handle owns the texture: should its own block fail, the handle releases it
    // itself, once. The deleter is moved in, as a copy that failed would leak the texture.
    SharedTexture handle(texture.release(), std::move(release));
    textures[key] = handle;
    return handle;
}

SharedTexture ResourceManager::loadTexture(const std::string& name, bool linear, bool flipVertically,
                                           const std::weak_ptr<LoadingCounter>& counter) {
    const std::string key = normalizeFilename(name);
    // A texture already registered is returned as it is: linear, flipVertically and counter have
    // no effect on it.
    if (auto found = textures.find(key); found != textures.end())
        return found->second.lock();
    if (getPathExtension(key) == MAPPED_IMAGE_EXTENSION) {
        // A mapped image serves one upload. While its texture lives, the lookup above finds it;
        // after the last handle is gone the name is in neither map, and loading it again gives
        // null until an image is put under it anew.
        auto mapped = mappedImages.find(key);
        // A name mapped to no image has nothing to upload: the same as a missing one.
        if (mapped == mappedImages.end() || !mapped->second) {
            BV_LOG_ERROR("[ResourceManager] Trying to access a non-existant mappedImage: %s\n", key.c_str());
            return nullptr;
        }
        auto created = std::make_unique<TextureOpenGL>(mapped->second.get());
        // A mapped image is a generated picture drawn at any scale: always filtered linearly.
        OpenGL::setTextureParams(created->getId(), false, true);
        SharedTexture handle = registerTexture(key, std::move(created), true);
        // Only now that a registered texture holds its pixels: a failure before leaves the image mapped.
        mappedImages.erase(mapped);
        return handle;
    }
    if (!FileUtils::checkFileExist(key)) {
        BV_LOG_WARNING("[ResourceManager] File not found or invalid: %s\n", key.c_str());
        return nullptr;
    }
    BV_LOG_DEBUG("[ResourceManager] Allocate texture for %s\n", key.c_str());
    return registerTexture(key,
                           std::make_unique<AsyncLoadableTexture<TextureOpenGL>>(key, linear, flipVertically, counter,
                                                                                 loadingPriority, true),
                           true);
}

SharedTexture ResourceManager::loadTexture(const std::string& path, bool linear, bool flipVertically) {
    // Stands outside the registry: two calls with one path give two textures, isTextureLoaded does
    // not see them, and no counter is passed along.
    return std::make_shared<AsyncLoadableTexture<TextureOpenGL>>(path, linear, flipVertically, std::nullopt,
                                                                 Threading::ThreadPriority::Default, true);
}

SharedTexture ResourceManager::createTexture(const std::string& name, const Size<int>& size) {
    if (auto found = textures.find(name); found != textures.end()) {
        if (SharedTexture alive = found->second.lock()) {
            // The texture is shared, so whoever else holds it sees the new size too.
            alive->resize(size);
            return alive;
        }
        // Being released right now: its entry goes with it; make a fresh one.
    }
    return registerTexture(name,
                           std::make_unique<TextureOpenGL>(size.width, size.height, 0, ColorSpace::RGBA,
                                                           OpenGL::TextureDataType::UnsignedByte),
                           false);
}

// Tells whether an entry exists, which it does from registration on, not whether the pixels have
// arrived.
bool ResourceManager::isTextureLoaded(const std::string& name) const { return textures.count(name) != 0; }

bool ResourceManager::empty() const { return textures.empty(); }

void ResourceManager::joinTexturesLoading() {
    for (auto& [name, weak] : textures)
        if (SharedTexture texture = weak.lock())
            texture->getTextureId();
}

std::string ResourceManager::generateMapName() const {
    static constexpr char ALPHABET[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Both bounds are included: indices 0 to 61 cover the 62 characters and leave out the closing
    // zero.
    std::uniform_int_distribution<int> pick(0, 61);
    std::string name;
    // Textures are checked as well, because a mapped image leaves mappedImages once uploaded while
    // its name is still in use.
    do {
        name.clear();
        for (int i = 0; i < 10; ++i)
            name += ALPHABET[pick(Randomizer::getDefaultGenerator())];
        name += ".";
        name += MAPPED_IMAGE_EXTENSION;
    } while (mappedImages.count(name) != 0 || textures.count(name) != 0);
    return name;
}

std::string ResourceManager::mapImage(std::shared_ptr<ImageObjC> image) {
    std::string name = generateMapName();
    mappedImages[name] = std::move(image);
    return name;
}

std::shared_ptr<ImageObjC> ResourceManager::getMappedImage(const std::string& name) const {
    auto found = mappedImages.find(name);
    return found == mappedImages.end() ? nullptr : found->second;
}

void ResourceManager::updateImageMap(const std::string& name, const std::shared_ptr<ImageObjC>& image) {
    // A live texture under this name gets the new pixels in place, so its holders keep their
    // handles; without an entry, the image waits in mappedImages for loadTexture.
    if (auto found = textures.find(name); found != textures.end()) {
        if (SharedTexture texture = found->second.lock()) {
            if (!image)
                return;  // nothing to load; the texture keeps its pixels
            texture->loadImage(image.get());
            OpenGL::setTextureParams(texture->getId(), false, true);
            return;
        }
    }
    if (textures.count(name) == 0)
        mappedImages[name] = image;
}

void ResourceManager::clearMappedImages() { mappedImages.clear(); }

void ResourceManager::runAsyncInTextureLoadingQueue(Threading::ThreadPoolJob&& job) {
    initializeTextureLoadingContext();
    // The job keeps a reference of its own, so the context lasts until it has run, even if the
    // manager has dropped its one.
    std::shared_ptr<Platform::GL::ContextRecord> context = loadingContext;
    loadingPool->runAsync([job = std::move(job), context]() mutable {
        OpenGL::setOpenGLContext(context.get());
        try {
            job();
        } catch (const std::exception& error) {
            BV_LOG_ERROR("Texture loading job finished with error: %s.\n", error.what());
        } catch (...) {
        }
        // Destroys what the job captured while the context is still current, since those objects
        // may free GL resources; the release must come after.
        job = Common::Task();
        OpenGL::releaseOpenGLThread();
    });
}

EffectResourceManager::EffectResourceManager() : counter(std::make_shared<LoadingCounter>()) {}

SharedTexture EffectResourceManager::loadTexture(const std::string& path, bool linear, bool flipVertically) {
    // A texture registered earlier comes back without being tied to this counter, so
    // areAllResourcesLoaded says nothing about it.
    return ResourceManager::Instance()->loadTexture(path, linear, flipVertically, counter);
}

bool EffectResourceManager::areAllResourcesLoaded() const { return counter->count.load() == 0; }

}  // namespace BV
