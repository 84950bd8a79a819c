/*
 * Fills a texture object that has no GL storage yet from an image in memory. One overload leaves
 * allocation to the shared loader and adopts the name it returns; the other checks the described
 * levels against the texture and the image, allocates the storage itself and uploads level by
 * level. Both work on the calling thread's current render context and need a GLTextureDiorel.
 */
#include "Src/Diorel/Rendering/OpenGL/internal/GLImageToTextureUploader.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLTextureDiorel.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/GPUUploadableImage.h"
#include "Src/OpenGL/OpenGLCaps.h"
#include "Src/OpenGL/TextureLoading/TextureLoader.h"

#include <epoxy/gl.h>

#include <algorithm>

namespace BV::Diorel::Rendering {

namespace {

GLTextureDiorel& diorelTexture(const std::shared_ptr<Graphics::INativeTexture>& texture) {
    auto* gl = dynamic_cast<GLTextureDiorel*>(texture.get());
    if (!gl)
        fail("GLTextureDiorel nullptr");
    return *gl;
}

// Rounds down but never below 1, so a size of 5 goes 2, 1, 1 and a narrow texture keeps a valid
// side on its last levels.
std::uint32_t halve(std::uint32_t size) { return std::max(size / 2, 1u); }

// Bytes of one texel as the image stores it.
std::size_t imageTexelBytes(const GPUUploadableImage& image, const GLTexture& texture) {
    if (const ImageBase* plain = image.imageBase(); plain && plain->bytesPerPixel > 0)
        return static_cast<std::size_t>(plain->bytesPerPixel);
    return texture.bytesPerTexel();
}

// The shared upload binds on unit 0 past the context's binding cache and leaves
// nothing bound there: the cache is told so.
void syncUnitZero(GLRenderContext* context) {
    context->bindTexture(GL_TEXTURE_2D, 0, 0);
    OpenGL::checkErrors();
}

// Bytes the image holds; the multi-level upload never reads past them.
std::size_t imageBytes(const GPUUploadableImage& image) {
    if (const ImageBase* plain = image.imageBase())
        return plain->firstPlaneSize() + plain->additionalDataSize;
    return 0;
}

}  // namespace

void GLImageToTextureUploader::upload(const std::shared_ptr<Graphics::INativeTexture>& texture,
                                      const GPUUploadableImage& image, bool mipmapped) const {
    GLTextureDiorel& gl = diorelTexture(texture);
    // A mipmapped image holds its smaller levels in the same picture, making it one and a half
    // times as high as the base: an image height of 384 fits a texture height of 256.
    if (mipmapped && static_cast<std::uint32_t>(image.getHeight() * 2 / 3) != gl.getHeight())
        throw Exception("Texture height is wrong for mipmapped image");
    OpenGL::checkErrors();
    // An existing name would be overwritten below and its GL texture lost.
    if (gl.getTextureID() != 0)
        fail("texture shouldn't be allocated at this time");
    GLRenderContext* context = GLRenderContext::getCurrent();
    const int width = static_cast<int>(gl.getWidth()), height = static_cast<int>(gl.getHeight());
    const int levels = mipmapped ? image.getMipmapLevels(width, height) : 0;
    std::uint32_t name = 0;
    try {
        // The binding cache is corrected on failure as well, before the exception goes on, as the
        // loader may already have bound unit 0.
        name = TextureLoader::uploadToGPU(image, width, height, levels);
    } catch (...) {
        syncUnitZero(context);
        throw;
    }
    syncUnitZero(context);
    gl.setTextureID(name);
    gl.setTextureTarget(GL_TEXTURE_2D);
    const auto mode = gl.getMipmapMode();
    // Only the base level was supplied, so the lower levels of a texture that has them no longer
    // match it. The two excluded modes are left alone.
    if (!mipmapped && mode != Graphics::INativeTexture::MipmapMode::Single &&
        mode != Graphics::INativeTexture::MipmapMode::MipmappedGenerated)
        gl.invalidateMipmaps();
    OpenGL::checkErrors();
}

void GLImageToTextureUploader::upload(const std::shared_ptr<Graphics::INativeTexture>& texture,
                                      const GPUUploadableImage& image, const MultiplePlanesInfo& planes) const {
    GLTextureDiorel& gl = diorelTexture(texture);
    if (planes.width != gl.getWidth())
        fail("Base width is not equal to texture width");
    if (planes.height != gl.getHeight())
        fail("Base height is not equal to texture height");
    if (planes.depth != gl.getDepth())
        fail("Base depth is not equal to texture depth");
    if (planes.arrayCount != gl.getArraySize())
        fail("Array count is not equal to texture array size");
    // Levels past the texture's storage, or past the image's bytes, would be
    // written outside what GL allocated or read outside the image.
    if (planes.lastLevel >= gl.getMipmapCount())
        fail("Last level is beyond the texture's mipmap levels");
    // Used both for the size check and for stepping through the data, so the two agree on where a
    // level starts.
    const std::size_t texel = imageTexelBytes(image, gl);
    std::size_t needed = 0;
    {
        std::uint32_t w = planes.width, h = planes.height, d = planes.depth;
        for (std::uint32_t level = 0; level <= planes.lastLevel; ++level) {
            // Adds up tightly packed levels. With 4 bytes a texel, a 4 by 4 base and lastLevel 2,
            // this is 64 + 16 + 4 = 84 bytes.
            needed += texel * w * h * d * planes.arrayCount;
            w = halve(w);
            h = halve(h);
            d = halve(d);
        }
    }
    const std::size_t available = imageBytes(image);
    // Zero means that the image cannot tell its size, and the check is then skipped.
    if (available != 0 && needed > available)
        fail("Image holds fewer bytes than its levels need");
    OpenGL::checkErrors();
    GLRenderContext* context = GLRenderContext::getCurrent();
    std::uint32_t name = 0;
    context->genTextures(1, &name);
    // The name is stored before init, which receives the texture object and no pixel data; the
    // levels follow in the loop.
    gl.setTextureID(name);
    GLTexture::init(context, gl, nullptr);
    const auto* data = static_cast<const std::uint8_t*>(image.getDataPtr());
    std::uint32_t w = planes.width, h = planes.height, d = planes.depth;
    for (std::uint32_t level = 0; level <= planes.lastLevel; ++level) {
        gl.update(data, level);
        // Steps over all slices and array layers of this level to the first byte of the next,
        // using the sizes before they are halved.
        data += texel * w * h * d * planes.arrayCount;
        w = halve(w);
        h = halve(h);
        d = halve(d);
    }
    const auto mode = gl.getMipmapMode();
    if (mode != Graphics::INativeTexture::MipmapMode::Single &&
        mode != Graphics::INativeTexture::MipmapMode::MipmappedGenerated && planes.lastLevel < gl.getMipmapCount())
        gl.invalidateMipmaps();
    OpenGL::checkErrors();
}

}  // namespace BV::Diorel::Rendering
