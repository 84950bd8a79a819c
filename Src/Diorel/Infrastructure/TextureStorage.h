#pragma once
// The texture cache of a render back end's shared resources: loads lens image files into
// native textures asynchronously and shares one load among every provider asking for the
// same file (or the same content hash) while any of them holds its future. The size and
// format are known from the file header before a pixel is decoded; decoding runs on the
// shared worker pool, the upload on the texture-loading queue the back end installs.
// The caches are touched on the processing thread only.

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <unordered_map>

#include "Src/Common/Base/Callable.h"
#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Common/Threading/ThreadPriority.h"
#include "Src/Diorel/Primitives/LoadStatus.h"

namespace BV::IO {
class IInputFile;
}

namespace BV::Diorel::Infrastructure {

class TextureStorage {
public:
    using Format = Graphics::INativeTexture::Format;

    class TextureFuture {
    public:
        TextureFuture(std::future<std::weak_ptr<Graphics::INativeTexture>> state,
                      std::shared_ptr<Graphics::INativeTexture> texture, uint32_t width, uint32_t height,
                      uint32_t depth, uint32_t arrayCount, Format format);
        // Idle without a state, Loaded once ready (with a value or an error), else Loading.
        Resources::LoadStatus loadStatus() const;
        // The texture once ready (a stored error is rethrown), else null.
        std::shared_ptr<Graphics::INativeTexture> get();
        void wait() const;

        uint32_t width, height, depth, arrayCount;
        Format format;

    private:
        std::shared_ptr<Graphics::INativeTexture> texture_;
        std::shared_future<std::weak_ptr<Graphics::INativeTexture>> state_;
    };
    using FuturePtr = std::shared_ptr<TextureFuture>;

    // Runs an upload where a GL context able to upload is current; false when there is no
    // such queue (the engine's resource manager is gone).
    using LoadingQueue = std::function<bool(Common::Task&&)>;
    // Installed by the render back end.
    static void setTextureLoadingQueue(LoadingQueue queue);

    TextureStorage() = default;
    ~TextureStorage();
    TextureStorage(const TextureStorage&) = delete;
    TextureStorage& operator=(const TextureStorage&) = delete;

    // Shared by content hash (when not 0) and by path. A hash is lens data, so it is trusted
    // only within its `scope` (the lens that declared it): one lens cannot obtain another's
    // image by naming its hash.
    FuturePtr getTexture(uint64_t hash, const std::string& path, const std::string& scope = {});
    // A downscaling load is never shared.
    FuturePtr getTexture(const std::string& path, bool allowDownscale);

    FuturePtr tryFindInCache(uint64_t hash, const std::string& path, const std::string& scope = {});
    void addToCache(const FuturePtr& future, uint64_t hash, const std::string& path, const std::string& scope = {});

    // Opens the file (a missing ".png"/".jpg" tries ".pvr", then ".webp") and starts the load;
    // throws "Unable to open file for texture loading <path>" when none opens.
    FuturePtr load(const std::string& path, bool allowDownscale);
    FuturePtr load(std::unique_ptr<IO::IInputFile> file, bool allowDownscale);

    void setPriority(Threading::ThreadPriority priority) { priority_ = priority; }

private:
    struct Entry {
        std::weak_ptr<TextureFuture> future;
        uint64_t hash = 0;
        std::string path;
    };
    static FuturePtr lookUp(std::unordered_map<std::string, Entry>& cache, const std::string& key);

    // Keyed by the scope and the decimal hash, so both caches share one lookup.
    std::unordered_map<std::string, Entry> hashCache_;
    std::unordered_map<std::string, Entry> pathCache_;
    Threading::ThreadPriority priority_ = Threading::ThreadPriority::UserInitiated;
};

}  // namespace BV::Diorel::Infrastructure
