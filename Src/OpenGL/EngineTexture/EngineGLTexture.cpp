/*
 * Presents an engine texture through the native texture interface by forwarding size, id and
 * uploads to the shared texture it holds, which keeps that texture alive as long as the wrapper.
 */
#include "Src/OpenGL/EngineTexture/EngineGLTexture.h"

#include "Src/Common/Exceptions.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"

namespace BV::Graphics {

EngineGLTexture::EngineGLTexture(std::shared_ptr<TextureBase> texture, Format format)
    : texture_(std::move(texture)), format_(format) {
    if (!texture_)
        throw Exception("[TextureWithTransform] no texture to wrap");
}

unsigned EngineGLTexture::getWidth() const { return static_cast<unsigned>(texture_->getWidth()); }
unsigned EngineGLTexture::getHeight() const { return static_cast<unsigned>(texture_->getHeight()); }
unsigned EngineGLTexture::getTextureID() const { return texture_->getId(); }

// The cast finds the type whose loadData takes the pixels; another engine texture type, or a level
// above 0, throws before anything is written.
void EngineGLTexture::update(const void* data, unsigned level) {
    auto* texture = dynamic_cast<TextureOpenGL*>(texture_.get());
    if (!texture || level != 0)
        throw NotImplementedException();
    texture->loadData(data);
}

void EngineGLTexture::update(unsigned x, unsigned y, unsigned, unsigned width, unsigned height, unsigned,
                             const void* data, unsigned level) {
    // The rectangle may touch the far edge: in a texture 64 wide, x 32 with width 32 passes and
    // width 33 throws.
    if (level != 0 || x + width > getWidth() || y + height > getHeight())
        throw Exception("[EngineGLTexture] update outside the texture");
    OpenGL::uploadTexture2DData(getTextureID(), OpenGL::UploadFlags::UPDATE, static_cast<int>(width),
                                static_cast<int>(height), texture_->getColorSpace(),
                                OpenGL::TextureDataType::UnsignedByte, data, static_cast<int>(x), static_cast<int>(y),
                                0);
}

}  // namespace BV::Graphics
