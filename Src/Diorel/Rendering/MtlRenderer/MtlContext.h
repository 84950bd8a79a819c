#pragma once
// The process's Metal context: the device every Metal class of the back end
// uses, capability bits, a cache of shader libraries by source text and the
// Metal statistics the scene statistics read each frame.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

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

    // Least recently used libraries by source text; a look-up creates nothing.
    class RuntimeCache {
    public:
        static constexpr std::size_t CAPACITY = 4096;
        explicit RuntimeCache(std::size_t capacity = CAPACITY) : capacity(capacity) {}
        // The cached value (now the most recent), else null.
        std::shared_ptr<MtlShaderLibrary> get(const std::string& key);
        // "[Diorel Cache] cache cannot put nullptr value!" for an empty value; an existing
        // key is overwritten (logged); the least recently used entries beyond the capacity go.
        void putInternal(const std::string& key, std::shared_ptr<MtlShaderLibrary> value);
        std::size_t size() const { return entries.size(); }

    private:
        struct Entry {
            std::shared_ptr<MtlShaderLibrary> value;
            std::list<std::string>::iterator recency;
        };
        std::size_t capacity;
        std::list<std::string> recency;  // least recently used first
        std::unordered_map<std::string, Entry> entries;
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
