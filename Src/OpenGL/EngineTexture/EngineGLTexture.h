#pragma once
// A native texture over an engine GL texture. Textures with transform use it
// where the OpenGL back end's texture source is not installed or cannot serve
// (no context to make its resolver on, formats its pool does not hold).

#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/OpenGL/EngineTexture/IGLTexture.h"

#include <memory>

namespace BV {
class TextureBase;
}

namespace BV::Graphics {

class EngineGLTexture : public INativeTexture, public IGLTexture {
public:
    EngineGLTexture(std::shared_ptr<TextureBase> texture, Format format);

    int getResourceType() const override { return 0; }
    int getTextureType() const override { return 0; }  // 2D
    unsigned getWidth() const override;
    unsigned getHeight() const override;
    unsigned getDepth() const override { return 1; }
    unsigned getMipmapCount() const override { return 1; }
    unsigned getArraySize() const override { return 1; }
    Format getFormat() const override { return format_; }
    unsigned getSamples() const override { return 1; }
    MipmapMode getMipmapMode() const override { return MipmapMode::None; }
    // Whole-level updates of 8-bit textures; other updates are not supported here.
    void update(const void* data, unsigned level) override;
    void update(unsigned x, unsigned y, unsigned z, unsigned width, unsigned height, unsigned depth, const void* data,
                unsigned level) override;
    void invalidateMipmaps() override {}

    unsigned getTextureID() const override;
    const std::shared_ptr<TextureBase>& getTexture() const { return texture_; }
    std::shared_ptr<TextureBase> getEngineTexture() const override { return texture_; }

private:
    std::shared_ptr<TextureBase> texture_;
    Format format_;
};

}  // namespace BV::Graphics
