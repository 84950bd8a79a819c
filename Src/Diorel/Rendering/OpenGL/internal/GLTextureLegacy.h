#pragma once
// A 2D GL texture over an engine texture (given, or created for it), readable
// into a CPU image through its own frame buffer.

#include "Src/Diorel/Graphics/IReadableTexture.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"

#include <memory>

namespace BV {
class ImageObjC;
}

namespace BV::Diorel::Rendering {

class GLFramebuffer;

class GLTextureLegacy : public GLTexture, public Graphics::IReadableTexture {
public:
    GLTextureLegacy(std::shared_ptr<TextureBase> texture, Format format, MipmapMode mode);
    // Creates an engine texture of formats 1, 3, 7 or 16-21.
    GLTextureLegacy(int width, int height, Format format, MipmapMode mode);
    ~GLTextureLegacy() override;

    // Whole base level or a region of it; 8-bit red or RGBA only.
    void update(const void* data, unsigned level) override;
    void update(unsigned x, unsigned y, unsigned z, unsigned width, unsigned height, unsigned depth, const void* data,
                unsigned level) override;
    void texParameteri(int pname, int value) override;
    void texParameterfv(int pname, std::span<const float> values) override;

    // Fills the image when it matches the texture's size and colour space,
    // else replaces it with a new one read from the texture.
    void readToImageSync(std::shared_ptr<ImageObjC>& image) override;
    void initFBO();

    const std::shared_ptr<TextureBase>& getTexture() const { return texture; }
    std::shared_ptr<TextureBase> getEngineTexture() const override { return texture; }

private:
    void wrap();
    void unbindOnTextureUnit();

    std::shared_ptr<TextureBase> texture;
    std::unique_ptr<GLFramebuffer> readFramebuffer;
};

}  // namespace BV::Diorel::Rendering
