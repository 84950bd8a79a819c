#pragma once
// The GPU resources every scene of one render back end shares: the back end's resolver,
// the predefined textures, the texture cache and pool, the shader source cache, and the
// process-wide current slot.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/Diorel/Primitives/VertexLayout.h"

#include "Src/Diorel/Infrastructure/ShaderSourceCache.h"

namespace BV::Diorel {
class Resolver;
}

namespace BV::Graphics {
class INativeTexture;
}

namespace BV::Diorel::Infrastructure {

class TextureStorage;
class TexturePool;
}  // namespace BV::Diorel::Infrastructure

namespace BV::Diorel::Rendering {
class FXAAMaskedEffect;
class GaussianBlurEffect;
class GrayscaleConverter;
class IRenderer;
class ScreenTextureEffect;
class ScreenTextureShader;
struct SharedEffects;
}  // namespace BV::Diorel::Rendering
namespace BV::Diorel::Resources {
class RenderObjectProvider;
}
namespace BV::Diorel::Primitives {
class Material;
class Texture;
}  // namespace BV::Diorel::Primitives
namespace BV::Diorel::Resources {
class MeshRenderObjectProvider;
}
namespace BV::Diorel::Infrastructure {
class MipPassCache;
}

namespace BV::Diorel::Infrastructure {

// Blank is a 4x4 magenta and black checkerboard; the solid ones are 1x1.
enum class PredefinedTexture : uint8_t {
    Blank = 0,
    Blank2DArray = 1,
    Blank3D = 2,
    BlankCubemap = 3,
    SolidBlack = 4,
    SolidWhite = 5,
    TransparentBlack = 6,
    TransparentWhite = 7,
};
inline constexpr std::size_t PREDEFINED_TEXTURE_COUNT = 8;

class SharedResources {
public:
    SharedResources();
    // With a resolver, makes the predefined textures at once.
    explicit SharedResources(std::shared_ptr<Resolver> resolver);
    virtual ~SharedResources();
    // Trims the texture pool to 3 free textures (its capacity stays) and empties the
    // shader source cache.
    virtual void clearCaches();

    // The back end's resolver; null for resources made without one.
    Resolver* getResolver() const { return resolver_.get(); }
    // The resolver of the current set; fails with "resolver cannot be nullptr" when the
    // current set has none.
    static Resolver& currentResolver();
    // Gives resources made before the back end was installed its resolver; nothing made
    // without one holds GPU objects, so the texture pool is made again and the predefined
    // textures are made then.
    void adoptResolver(std::shared_ptr<Resolver> resolver);
    // The shader texts of this back end, read once per file.
    ShaderSourceCache& getShaderSourceCache() { return *shaderSourceCache_; }
    // Made by the resolver on first request; an index of 8 or more throws
    // "Out of range predefined texture requested"; null from a back end that makes none.
    std::shared_ptr<Graphics::INativeTexture> getPredefinedNativeTexture(PredefinedTexture index);
    // The predefined texture as a script texture named after it, made on first request;
    // the same range check. Defined with the providers (Resources/PredefinedTextures.cpp).
    std::shared_ptr<Primitives::Texture> getPredefinedTexture(PredefinedTexture index);
    // The material broken passes are drawn with: "std_flat.glsl" over whatever the Blank
    // script texture slot holds when it is made.
    const std::shared_ptr<Primitives::Material>& blankMaterial();
    // The material of debug drawing: "debug.glsl" without depth test or write.
    const std::shared_ptr<Primitives::Material>& debugRenderMaterial();
    MipPassCache& mipPassCache();
    TextureStorage& textureCache() const;
    TexturePool& texturePool() const { return *texturePool_; }
    // A small number naming a vertex layout for the life of these resources: 1, 2, 3 ... in
    // order of first request; equal layouts share one.
    int getVertexLayoutID(const Primitives::VertexLayout& layout);
    // The back end's renderer, made on first request; null from a back end without one.
    // Defined by the renderer (Rendering/Infrastructure/SharedRenderer.cpp).
    Rendering::IRenderer* getRenderer();
    // Lets the renderer and its GL objects go while their context is current; the next
    // request makes a new one for the context current then.
    void releaseRenderer();

    // The full-screen rectangle and effects of this back end, made with a set that has a
    // resolver (else on first request) and kept as long as these resources; defined by the
    // renderer (Rendering/Effects).
    Resources::RenderObjectProvider* screenRectangle();
    Rendering::ScreenTextureEffect& flatTextureEffect();
    Rendering::GaussianBlurEffect& gaussianBlurEffect();
    Rendering::FXAAMaskedEffect& fxaaMaskedEffect();
    Rendering::GrayscaleConverter& grayscaleConverter();
    // The engine's screen-texture program, plain or with red and blue swapped, made on first
    // request from the shader cache of the OpenGL context current then; defined by the OpenGL
    // renderer (Rendering/OpenGL). Fails with "no OpenGL context attached" without one.
    std::shared_ptr<Rendering::ScreenTextureShader> flatTextureShader();
    std::shared_ptr<Rendering::ScreenTextureShader> swapRbTextureShader();

    // What the renderer's package makes of every set with a resolver when it is made (the
    // effects, the screen rectangle, the grayscale converter): it is above this package.
    using Initialiser = void (*)(SharedResources& resources);
    static void setInitialiser(Initialiser initialiser);

    // This thread's current set, else null.
    static SharedResources* currentOrNull();
    // The current set, else the OpenGL set of the scene framework's context;
    // fails with "sharedResources cannot be nullptr here" when there is neither.
    static SharedResources& current();
    // The shader folders of the current set's back end, in order: where shader includes
    // are looked up (the renderer installs this as the engine's shader folder source).
    static std::vector<std::string> currentShaderFolders();

    // Makes the given resources this thread's current ones until `clearCurrent`; never
    // nested on one thread ("Current Resolver is already set.").
    static void makeCurrent(SharedResources& resources);
    static void clearCurrent();

    // The same for a scope.
    class Session {
    public:
        explicit Session(SharedResources& resources) { makeCurrent(resources); }
        ~Session() { clearCurrent(); }
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;
    };

private:
    bool initialised_ = false;
    std::shared_ptr<Resolver> resolver_;
    std::array<std::shared_ptr<Primitives::Texture>, PREDEFINED_TEXTURE_COUNT> predefinedTextures_;
    std::array<std::shared_ptr<Graphics::INativeTexture>, PREDEFINED_TEXTURE_COUNT> predefinedNativeTextures_;
    std::shared_ptr<Primitives::Material> debugRenderMaterial_;
    std::shared_ptr<Primitives::Material> blankMaterial_;
    std::unique_ptr<MipPassCache> mipPassCache_;
    std::unique_ptr<TextureStorage> textureCache_;
    std::shared_ptr<TexturePool> texturePool_;
    std::unordered_map<Primitives::VertexLayout, int> vertexLayoutIds_;
    std::unique_ptr<ShaderSourceCache> shaderSourceCache_ = std::make_unique<ShaderSourceCache>();
    // Shared pointers: the renderer's code makes them, and with them how they are deleted.
    std::shared_ptr<Rendering::IRenderer> renderer_;
    std::shared_ptr<Rendering::SharedEffects> effects_;
    std::shared_ptr<Rendering::ScreenTextureShader> flatTextureShader_;
    std::shared_ptr<Rendering::ScreenTextureShader> swapRbTextureShader_;
    Rendering::SharedEffects& effects();
    // Makes the predefined native textures, then what the installed initialiser makes;
    // once per set.
    void initialize();
};

}  // namespace BV::Diorel::Infrastructure
