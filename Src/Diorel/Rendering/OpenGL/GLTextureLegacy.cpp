/*
 * Presents an engine texture through the native texture interface, either one passed in or one
 * created here. The GL name belongs to the engine texture, which a shared pointer keeps alive;
 * wrap copies its name, size and target into the shared fields. Uploads go through the engine's
 * helper and then unbind through the render context, so that its cache agrees with GL. Readback
 * uses a framebuffer created on first need.
 */
#include "Src/Diorel/Rendering/OpenGL/internal/GLTextureLegacy.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLFramebuffer.h"
#include "Src/OpenGL/GLTextures.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

#include <epoxy/gl.h>

namespace BV::Diorel::Rendering {

GLTextureLegacy::GLTextureLegacy(std::shared_ptr<TextureBase> wrapped, Format value, MipmapMode mode)
    : texture(std::move(wrapped)) {
    if (!texture)
        throw Exception("GLTextureLegacy needs an engine texture");
    setFormat(value);
    mipmapMode = mode;
    wrap();
}

// The format is checked before anything is created, so a refused one costs no GL texture. Accepted
// values are 1, 3, 7 and 16 to 21, all of which have an engine colour space.
GLTextureLegacy::GLTextureLegacy(int textureWidth, int textureHeight, Format value, MipmapMode mode) {
    const auto code = static_cast<std::uint32_t>(value);
    if (!(code == 1 || code == 3 || code == 7 || (code >= 16 && code <= 21)))
        throw Exception("Only RGBA and Depth format is now supported");
    const auto [colorSpace, type] = toBVTextureFormat(value);
    texture = std::make_shared<TextureOpenGL>(textureWidth, textureHeight, 0, colorSpace, type);
    setFormat(value);
    mipmapMode = mode;
    wrap();
}

// Defaulted here, where GLFramebuffer is a complete type, which a unique_ptr needs in order to
// delete it. No glDeleteTextures call belongs here, because the engine texture owns the name.
GLTextureLegacy::~GLTextureLegacy() = default;

// Takes a snapshot: a later change of the engine texture's name or size would not show up here.
// The array size is 0, whereas a 2D GLTextureDiorel reports 1.
void GLTextureLegacy::wrap() {
    textureID = texture->getTextureId();
    width = static_cast<std::uint32_t>(texture->getWidth());
    height = static_cast<std::uint32_t>(texture->getHeight());
    target = texture->getTarget();
    mipmapCount = 1;
    arraySize = 0;
    samples = 1;
    // The engine texture left its target unbound; tell the cache so.
    unbindOnTextureUnit();
}

// Uses the engine texture's own unit, which need not be unit 0.
void GLTextureLegacy::unbindOnTextureUnit() { renderContext->bindTexture(target, 0, texture->getTextureUnit()); }

// The upload is described to the helper as unsigned bytes, hence the limit to the two 8-bit
// formats.
void GLTextureLegacy::update(const void* data, unsigned level) {
    if (format != Format::R8 && format != Format::RGBA8)
        throw Exception("Only RGBA or R8 colorspace is now supported");
    if (level != 0)
        throw Exception("Legacy texture only supports base level");
    BV::OpenGL::uploadTexture2DData(textureID, target, BV::OpenGL::UploadFlags::UPDATE, static_cast<int>(width),
                                    static_cast<int>(height), texture->getDataColorSpace(),
                                    BV::OpenGL::TextureDataType::UnsignedByte,
                                    BV::OpenGL::TextureDataType::UnsignedByte, data, 0, 0, 0);
    unbindOnTextureUnit();
}

// The unnamed z and depth arguments are ignored, since the texture is 2D. A region must fit
// completely: on a texture 100 wide, x = 60 with width 50 reaches 110 and throws.
void GLTextureLegacy::update(unsigned x, unsigned y, unsigned, unsigned regionWidth, unsigned regionHeight, unsigned,
                             const void* data, unsigned level) {
    if (format != Format::R8 && format != Format::RGBA8)
        throw Exception("Only RGBA or R8 format is now supported");
    if (level != 0)
        throw Exception("Legacy texture only supports base level");
    if (x + regionWidth > width || y + regionHeight > height)
        throw Exception("Legacy texture region lies outside the texture");
    BV::OpenGL::uploadTexture2DData(
        textureID, target, BV::OpenGL::UploadFlags::UPDATE, static_cast<int>(regionWidth),
        static_cast<int>(regionHeight), texture->getDataColorSpace(), BV::OpenGL::TextureDataType::UnsignedByte,
        BV::OpenGL::TextureDataType::UnsignedByte, data, static_cast<int>(x), static_cast<int>(y), 0);
    unbindOnTextureUnit();
}

// Unlike GLTextureDiorel, this sends each value without comparing it to a cached one. The texture
// must already be bound, and filter changes are also reported to the engine's texture code.
void GLTextureLegacy::texParameteri(int pname, int value) {
    validateTexParameteri(pname);
    if (pname == GL_TEXTURE_MIN_FILTER || pname == GL_TEXTURE_MAG_FILTER)
        BV::OpenGL::noteTextureFilteringChanged(textureID);
    glTexParameteri(target, static_cast<GLenum>(pname), value);
}

void GLTextureLegacy::texParameterfv(int pname, std::span<const float> values) {
    validateTexParameterfv(pname);
    if (values.size() != 4)
        fail("Incorrect float array length.");
    glTexParameterfv(target, static_cast<GLenum>(pname), values.data());
}

void GLTextureLegacy::initFBO() { readFramebuffer = std::make_unique<GLFramebuffer>(); }

// Reads the texture into image by attaching it to a private framebuffer. The previous framebuffer
// is queried from GL first so that it can be bound again at the end.
void GLTextureLegacy::readToImageSync(std::shared_ptr<ImageObjC>& image) {
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    if (!readFramebuffer)
        initFBO();
    readFramebuffer->bind();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, textureID, 0);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    const ColorSpace colorSpace = texture->getColorSpace();
    // An image of matching size and colour space is refilled in place, so others holding it see
    // the new pixels. Otherwise the pointer is replaced and they keep the old image.
    if (image && image->width == static_cast<int>(width) && image->height == static_cast<int>(height) &&
        image->colorSpace == colorSpace)
        image->loadFromTexture(texture.get(), colorSpace, true);
    else
        image = std::make_shared<ImageObjC>(texture.get(), colorSpace, true);
    // Detached because the framebuffer is kept for later reads and should not go on referring to
    // the texture. The rebind then goes through the cache, so the context's record matches GL.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
    GLFramebuffer::bindThroughCache(renderContext, GL_FRAMEBUFFER, static_cast<std::uint32_t>(previous));
}

}  // namespace BV::Diorel::Rendering
