#pragma once
// The render back end's factory: a lens context's shared resources keep one
// and make everything back-end specific through it. Factory results are owned
// by the caller unless said otherwise.

#include "Src/Common/Graphics/INativeTexture.h"

#include <memory>
#include <string>

namespace BV {
class TextureBase;
}

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Rendering {
struct ResolverCaps;
struct TextureCreationDescriptor;
class INativeBuffer;
enum class NativeBufferType : std::uint32_t;
class INativeShaderLibrary;
class IImageToTextureUploader;
class IGraphics;
class IRenderer;
class RenderObject;
}  // namespace BV::Diorel::Rendering

namespace BV::Diorel {

class Resolver {
public:
    virtual ~Resolver() = default;

    // The back end's renderer; null from a back end without one.
    virtual std::unique_ptr<Rendering::IRenderer> createRenderStrategy() const;
    virtual Graphics::INativeTexture* createPlatformTexture(const std::shared_ptr<TextureBase>& texture,
                                                            Graphics::INativeTexture::Format format) const = 0;
    // Null when the back end cannot make a texture of that type.
    virtual Graphics::INativeTexture* createPlatformTexture(
        const Rendering::TextureCreationDescriptor& descriptor) const = 0;
    // The back end's library of one shader source; the variants of its permutation keys come
    // from it. A back end without programs refuses.
    virtual std::shared_ptr<Rendering::INativeShaderLibrary> createPlatformShaderLibrary(
        const std::shared_ptr<const std::string>& source) const;
    // A new empty render object of the back end, for the GPU side of a mesh.
    virtual Rendering::RenderObject* createMeshRenderObject() const = 0;
    // The scene's graphics service; null from a back end without one.
    virtual std::unique_ptr<Rendering::IGraphics> createPlatformGraphics(Scene* scene) const;
    // One per process; null from a back end without one.
    virtual Rendering::IImageToTextureUploader* getImageToTextureUploader() const { return nullptr; }
    virtual Rendering::INativeBuffer* createPlatformBuffer(Rendering::NativeBufferType type) const = 0;
    virtual const Rendering::ResolverCaps& getCaps() const = 0;
};

}  // namespace BV::Diorel
