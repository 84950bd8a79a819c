#pragma once
// Program sources (one text holding both stages, selected by VERTEX_SHADER /
// FRAGMENT_SHADER) to linked, shared GL programs. A raw key over the
// unprocessed text answers a repeated request with no preprocessing and no GL
// call; a program key over the two preprocessed stages shares one program
// between sources that preprocess alike. The on-disk binary cache is off here.

#include "Src/OpenGL/LRUCache.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace BV {

class GLRenderContext;
namespace Diorel::Rendering {
class GLShader;
}

class GLShaderCache {
public:
    using SharedGLShader = std::shared_ptr<Diorel::Rendering::GLShader>;

    // The program objects the cache hands out are the render back end's (they belong to its
    // render context): the back end installs how one is made over a linked program and
    // how one is made current. Without it no program can be handed out.
    class IProgramFactory {
    public:
        virtual ~IProgramFactory() = default;
        // Takes ownership of the linked program; the object made is bound.
        virtual SharedGLShader make(std::uint32_t program) const = 0;
        virtual void bind(Diorel::Rendering::GLShader& shader) const = 0;
        // The GL program the object holds.
        virtual std::uint32_t programOf(const Diorel::Rendering::GLShader& shader) const = 0;
    };
    // Null removes the installed factory.
    static void registerProgramFactory(const IProgramFactory* factory);

    struct CacheKey {
        std::uint64_t hash = 0;
        std::uint64_t length = 0;
        bool operator==(const CacheKey& other) const { return hash == other.hash && length == other.length; }
        struct Hasher {
            std::size_t operator()(const CacheKey& key) const { return static_cast<std::size_t>(key.hash); }
        };
    };

    class ShaderSourceContainer {
    public:
        explicit ShaderSourceContainer(std::string source);
        virtual ~ShaderSourceContainer() = default;

        CacheKey rawKey;
        CacheKey programKey;
        std::string source;
        std::string vertexSource;
        std::string fragmentSource;
        bool preprocessed = false;
    };

    static constexpr std::uint32_t CAPACITY = 4096;

    explicit GLShaderCache(GLRenderContext* context);
    ~GLShaderCache();

    // Never empty on return. Throws Diorel::ShaderException on compile or link
    // failure and passes on the preprocessor's exceptions.
    SharedGLShader getInternal(const std::string& source);
    SharedGLShader createNewShader(const ShaderSourceContainer* container);
    std::uint32_t tryGetFromBinary(const CacheKey& key) const;
    std::uint32_t compileNewProgram(const ShaderSourceContainer* container);
    void saveProgramBinary(std::uint32_t program, const CacheKey& key) const;
    std::uint32_t createShader(std::string_view source, std::uint32_t type);
    std::uint32_t createProgramWithShaders(std::uint32_t vertexShader, std::uint32_t fragmentShader) const;
    std::string getLog(std::uint32_t object) const;
    std::string parseCompilerError(std::string_view source, std::string_view log) const;

    // Keys and the binary file format.
    static std::uint64_t textHash(std::string_view text);
    static CacheKey rawKeyOf(std::string_view source);
    static CacheKey programKeyOf(std::string_view vertexSource, std::string_view fragmentSource);
    static std::string binaryFileName(const CacheKey& key);
    // Whether a binary file's bytes are whole and of the supported version.
    static bool isAcceptableBinaryFile(const std::vector<std::uint8_t>& bytes);

private:
    // Holds the programs by key. A look-up of a program not compiled yet finds nothing; the
    // caller compiles and stores it.
    class RuntimeCache {
    public:
        RuntimeCache(std::uint32_t capacity, bool throwOnDuplicatePut) : cache_(capacity, throwOnDuplicatePut) {}
        SharedGLShader& get(const CacheKey& key) { return cache_.get(key); }
        void putInternal(const CacheKey& key, SharedGLShader&& shader) { cache_.putInternal(key, std::move(shader)); }

    private:
        class Programs final : public Diorel::Infrastructure::Cache<CacheKey, SharedGLShader, CacheKey::Hasher> {
        public:
            using Cache::Cache;

        protected:
            SharedGLShader create(const CacheKey&) override { return nullptr; }
        };
        Programs cache_;
    };

    GLRenderContext* renderContext_;
    std::uint32_t binaryCacheMode_ = 0;
    std::unique_ptr<RuntimeCache> programs_;

public:
    // Read by the scene statistics before and after each frame; never reset here.
    std::uint32_t compiledCount = 0;
    std::uint32_t memoryHitCount = 0;
    std::uint32_t binaryLoadCount = 0;
    double totalGetTime = 0.0;
};

}  // namespace BV
