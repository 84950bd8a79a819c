#pragma once
// Where textures with transform take their native textures from: the scene framework's
// texture pool and resolver. The OpenGL render back end, which sits above this layer,
// installs it; where it is not installed, or cannot serve, the engine's own GL textures
// (EngineGLTexture) stand in.

#include "Src/Common/Graphics/INativeTexture.h"

#include <memory>

namespace BV {
class TextureBase;
}

namespace BV::Graphics {

class INativeTextureSource {
public:
    virtual ~INativeTextureSource() = default;

    // A pooled texture of the size and format (one released earlier under an equal key is
    // reused); null when the source cannot serve it now.
    virtual std::shared_ptr<INativeTexture> pooledTexture(unsigned width, unsigned height,
                                                          INativeTexture::Format format) const = 0;
    // The back end's texture over an engine texture; null when the source cannot serve now.
    virtual std::shared_ptr<INativeTexture> platformTexture(const std::shared_ptr<TextureBase>& texture,
                                                            INativeTexture::Format format) const = 0;

    // The process's source; installing null removes it.
    static void install(std::shared_ptr<const INativeTextureSource> source);
    static std::shared_ptr<const INativeTextureSource> installed();
};

}  // namespace BV::Graphics
