#pragma once
// The engine's textures with transform taken from the scene framework's OpenGL resources:
// sized ones from their texture pool, wrappers of engine textures from their resolver.

#include "Src/OpenGL/EngineTexture/INativeTextureSource.h"

namespace BV::Diorel::Rendering::OpenGL {

class GLNativeTextureSource final : public Graphics::INativeTextureSource {
public:
    // Formats a colour draw fills that the pool's shared textures hold (8-bit red and RGBA,
    // RGB10A2); the others are left to the engine's own textures.
    static bool pools(Graphics::INativeTexture::Format format);

    std::shared_ptr<Graphics::INativeTexture> pooledTexture(unsigned width, unsigned height,
                                                            Graphics::INativeTexture::Format format) const override;
    std::shared_ptr<Graphics::INativeTexture> platformTexture(const std::shared_ptr<TextureBase>& texture,
                                                              Graphics::INativeTexture::Format format) const override;
};

}  // namespace BV::Diorel::Rendering::OpenGL
