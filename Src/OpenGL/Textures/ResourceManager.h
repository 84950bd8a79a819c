#pragma once
// The engine's cache of textures by name, one per engine context: every user
// of a file gets the same texture while any user holds it; file textures load
// asynchronously (decoded on a worker pool, uploaded on the "BVResourceLoader"
// thread with a GL context of its own). Mapped images are CPU images
// registered under generated "*.mappedimage" names that a lens can use like
// texture files. The maps are used on the processing thread only.

#include "Src/Common/Base/Callable.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Common/Threading/ThreadPoolTask.h"
#include "Src/Common/Threading/ThreadPriority.h"
#include "Src/OpenGL/Textures/TextureBase.h"

#include <map>
#include <memory>
#include <string>

namespace Platform::GL {
struct ContextRecord;
}

namespace BV {

class ImageObjC;
struct LoadingCounter;
namespace Threading {
class ThreadPool;
}

class ResourceManager {
public:
    static ResourceManager* Instance();
    static std::weak_ptr<ResourceManager> weakInstance();

    // Needs a current OpenGL context: the loading context shares with it.
    ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;
    ~ResourceManager();

    void initializeTextureLoadingContext();

    SharedTexture loadTexture(const std::string& name, bool linear, bool flipVertically,
                              const std::weak_ptr<LoadingCounter>& counter);
    // An uncached asynchronous texture.
    static SharedTexture loadTexture(const std::string& path, bool linear, bool flipVertically);
    SharedTexture createTexture(const std::string& name, const Size<int>& size);
    bool isTextureLoaded(const std::string& name) const;
    bool empty() const;
    // Waits until every registered texture's load has finished.
    void joinTexturesLoading();

    std::string mapImage(std::shared_ptr<ImageObjC> image);
    std::string generateMapName() const;
    std::shared_ptr<ImageObjC> getMappedImage(const std::string& name) const;
    void updateImageMap(const std::string& name, const std::shared_ptr<ImageObjC>& image);
    void clearMappedImages();

    // Runs the job on the loading thread with the loading context current; a
    // std::exception it throws is logged.
    void runAsyncInTextureLoadingQueue(Threading::ThreadPoolJob&& job);

    static std::string normalizeFilename(const std::string& name);

    // For the textures' jobs.
    const std::shared_ptr<Threading::ThreadPool>& getLoadingPool() const { return loadingPool; }
    std::weak_ptr<Platform::GL::ContextRecord> getLoadingContext() const { return loadingContext; }

private:
    SharedTexture registerTexture(const std::string& key, std::unique_ptr<TextureBase> texture, bool logRelease);

    std::map<std::string, std::weak_ptr<TextureBase>> textures;
    // Textures may outlive the manager; their release only touches the cache
    // while this token is alive.
    std::shared_ptr<void> lifetime = std::make_shared<char>();
    std::map<std::string, std::shared_ptr<ImageObjC>> mappedImages;
    std::shared_ptr<Threading::ThreadPool> loadingPool;
    Threading::ThreadPriority loadingPriority = Threading::ThreadPriority::UserInitiated;
    std::shared_ptr<Platform::GL::ContextRecord> loadingContext;
};

class IEffectResourceManager {
public:
    virtual SharedTexture loadTexture(const std::string& path, bool linear, bool flipVertically) = 0;
    virtual bool areAllResourcesLoaded() const = 0;
    virtual ~IEffectResourceManager() = default;
};

// A lens effect's front to the resource manager, counting its pending loads.
class EffectResourceManager : public IEffectResourceManager {
public:
    EffectResourceManager();
    SharedTexture loadTexture(const std::string& path, bool linear, bool flipVertically) override;
    bool areAllResourcesLoaded() const override;

private:
    std::shared_ptr<LoadingCounter> counter;
};

}  // namespace BV
