#pragma once
// The process's Metal context: the device every Metal class of the back end
// uses, capability bits, a cache of shader libraries by source text and the
// Metal statistics the scene statistics read each frame.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Core/Object.h"
#include "Src/OpenGL/LRUCache.h"

namespace Mtl {
class Device;
}

namespace BV::Diorel::Rendering {

class MtlShaderLibrary;

class MtlContext {
public:
    enum class Caps : std::uint32_t { FramebufferFetch = 0 };

    struct Stats {
        std::uint32_t shaderLibraryRequests = 0;
        std::uint32_t shaderLibraryHits = 0;
        double shaderLibraryTime = 0.0;
        double pipelineStateTime = 0.0;
    };

    // Holds the least recently used libraries by source text; a look-up creates nothing (a
    // miss answers null). Storing an empty value throws "[Diorel Cache] cache cannot put
    // nullptr value!"; an existing key is overwritten (logged).
    class RuntimeCache final : public Object {
    public:
        static constexpr std::uint32_t CAPACITY = 4096;
        explicit RuntimeCache(std::uint32_t capacity = CAPACITY) : cache(capacity) {}
        std::shared_ptr<MtlShaderLibrary>& get(const std::string& key) { return cache.get(key); }
        void putInternal(const std::string& key, std::shared_ptr<MtlShaderLibrary> value) {
            cache.putInternal(key, std::move(value));
        }
        std::size_t size() const { return cache.size(); }

    private:
        class Libraries final
            : public Infrastructure::Cache<std::string, std::shared_ptr<MtlShaderLibrary>, std::hash<std::string>> {
        public:
            using Cache::Cache;

        protected:
            std::shared_ptr<MtlShaderLibrary> create(const std::string&) override { return nullptr; }
        };
        Libraries cache;
    };

    MtlContext();
    ~MtlContext();
    MtlContext(const MtlContext&) = delete;
    MtlContext& operator=(const MtlContext&) = delete;

    // The context of the process, made on first use.
    static MtlContext& current();
    // The context once something asked for it; null before (asking makes the device).
    static MtlContext* currentIfMade();
    // Makes this context the one every scene-framework context hands out
    // (`DiorelContext::getMtlContext`). Engine contexts are per GL context and
    // per thread, while the Metal back end's completion threads must meet the
    // same device and library cache: the context stays the process's one.
    static void registerWithSceneFramework();

    const std::shared_ptr<Mtl::Device>& getMtlDevice() const { return device; }
    std::shared_ptr<MtlShaderLibrary> getShaderLibrary(const std::shared_ptr<const std::string>& source);
    bool isSupported(Caps capability) const { return caps[static_cast<std::size_t>(capability)]; }
    Stats* getStats() { return &stats; }
    RuntimeCache& getLibraryCache() { return libraryCache; }

private:
    Stats stats;
    RuntimeCache libraryCache;
    std::shared_ptr<Mtl::Device> device;
    std::vector<bool> caps;
};

}  // namespace BV::Diorel::Rendering
