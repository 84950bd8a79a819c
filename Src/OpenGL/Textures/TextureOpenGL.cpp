/*
 * Manages a 2D GL texture whose colour space and data type together choose its storage format. The
 * constructors either allocate storage or take over a given name, the loadData overloads end in
 * one upload path, and readData4 and resize look the format up again from the same two fields.
 * Those fields must therefore keep matching the real storage. Uploads and resizes bind through the
 * cached context state, set byte alignment to 1 and unbind again, also when the GL work throws.
 */
#include "Src/OpenGL/Textures/TextureOpenGL.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Common/Performance/PerformanceMonitor.h"
#include "Src/Image/BVImageBase.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"

#include <epoxy/gl.h>

namespace BV {

namespace {
// A float colour space overrules the type passed in: RGBAHalfFloat with UnsignedByte gives
// HalfFloat storage, while RGBA with UnsignedByte stays as it is.
OpenGL::TextureDataType storageTypeFor(ColorSpace cs, OpenGL::TextureDataType type) {
    if (cs == ColorSpace::RGBAHalfFloat)
        return OpenGL::TextureDataType::HalfFloat;
    if (cs == ColorSpace::RGBAFloat)
        return OpenGL::TextureDataType::Float;
    return type;
}

// The format table knows four-channel float storage only as RGBA with a float
// data type; the float colour spaces are RGBA of that type.
ColorSpace glColorSpace(ColorSpace cs) {
    return cs == ColorSpace::RGBAHalfFloat || cs == ColorSpace::RGBAFloat ? ColorSpace::RGBA : cs;
}
}  // namespace

TextureOpenGL::TextureOpenGL(int w, int h, unsigned texture, ColorSpace cs, OpenGL::TextureDataType type)
    : TextureBase(w, h, cs), dataType(type), ownsTexture(texture == 0) {
    if (texture != 0) {
        textureId = texture;
        return;
    }
    dataType = storageTypeFor(cs, type);
    create();
}

TextureOpenGL::TextureOpenGL(const Image* image)
    : TextureBase(image->width, image->height, image->colorSpace),
      dataType(storageTypeFor(image->colorSpace, OpenGL::TextureDataType::UnsignedByte)),
      ownsTexture(true) {
    create();
    try {
        loadImage(image);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the new texture is deleted by
        // hand.
        OpenGL::removeTexture2D(textureId);
        throw;
    }
}

// ownsTexture is false here, so a name set later through adoptTexture is not deleted by this
// class's destructor; its lifetime is the subclass's matter.
TextureOpenGL::TextureOpenGL(Empty)
    : TextureBase(0, 0, ColorSpace::Undefined), dataType(OpenGL::TextureDataType::UnsignedByte), ownsTexture(false) {}

void TextureOpenGL::create() {
    textureId =
        OpenGL::createTexture2D(width, height, OpenGL::TextureFiltering::Nearest, glColorSpace(colorSpace), dataType);
}

TextureOpenGL::~TextureOpenGL() {
    if (ownsTexture)
        OpenGL::removeTexture2D(textureId);
}

void* TextureOpenGL::lock() {
    // Alignment 1 stops GL padding rows: with the default of 4, a three-byte row would take four
    // bytes and break the packed-row arithmetic of readData4. That method relies on lock having
    // run, as readData ensures.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    return nullptr;
}

void TextureOpenGL::readData4(void* buffer, std::size_t bytesPerRow, int firstRow, int rowCount) {
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    if (!buffer || rowCount <= 0)
        return;
    const OpenGL::TextureFormatDescriptor formats = OpenGL::getTextureFormats(glColorSpace(colorSpace), dataType);
    // glReadPixels writes packed rows of the storage's real pixel size (16
    // bytes for float RGBA, where getBytesPerRow counts channels) before they
    // are re-spaced: a narrower stride would overrun the caller's buffer.
    const int storageBytes = PerformanceMonitor::bytesPerPixel(formats.internalFormat);
    const auto packedRow = storageBytes > 0 ? static_cast<std::size_t>(storageBytes) * static_cast<std::size_t>(width)
                                            : static_cast<std::size_t>(getBytesPerRow());
    // A float RGBA row 100 pixels wide needs 100 * 16 = 1600 bytes, so a stride of 1664 passes and
    // one of 400 throws before GL writes anything.
    if (bytesPerRow < packedRow)
        throw Exception("TextureOpenGL: bytes per row smaller than a texture row");
    glReadPixels(0, firstRow, width, rowCount, formats.format, formats.type, buffer);
    // GL has put the rows back to back at the start of the buffer; they are now spread to the
    // caller's stride within that same buffer, so source and destination overlap.
    ImageBase::copyDataPreservingBytesPerRow(static_cast<unsigned char*>(buffer),
                                             static_cast<const unsigned char*>(buffer), bytesPerRow, packedRow,
                                             static_cast<std::size_t>(rowCount));
}

void TextureOpenGL::loadImage(const Image* image) {
    dataType = OpenGL::TextureDataType::UnsignedByte;
    loadData(image->data, image->width, image->height, image->colorSpace, OpenGL::TextureDataType::UnsignedByte);
}

void TextureOpenGL::loadData(const void* pixels) { loadData(pixels, width, height, colorSpace, dataType); }

void TextureOpenGL::loadData(const void* pixels, OpenGL::TextureDataType type) {
    loadData(pixels, width, height, colorSpace, type);
}

void TextureOpenGL::loadData(const void* pixels, int w, int h, ColorSpace cs, OpenGL::TextureDataType type) {
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    renderContext->bindTexture(GL_TEXTURE_2D, textureId, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Compared before the fields take the new values; afterwards the shapes would match for every
    // upload.
    const bool sameShape = w == width && h == height && cs == colorSpace;
    // Float pixels may also update half-float storage, as GL converts them on upload. A 64x64
    // float upload into 64x64 half-float storage thus gets UPDATE, while a 32x64 one does not.
    const bool compatibleType =
        type == dataType || (type == OpenGL::TextureDataType::Float && dataType == OpenGL::TextureDataType::HalfFloat);
    const unsigned flags =
        OpenGL::UploadFlags::ALREADY_BOUND | (sameShape && compatibleType ? OpenGL::UploadFlags::UPDATE : 0u);
    colorSpace = cs;
    try {
        OpenGL::uploadTexture2DData(textureId, GL_TEXTURE_2D, flags, w, h, glColorSpace(cs), dataType, type, pixels, 0,
                                    0, 0);
    } catch (...) {
        renderContext->bindTexture(GL_TEXTURE_2D, 0, 0);
        throw;
    }
    renderContext->bindTexture(GL_TEXTURE_2D, 0, 0);
    width = w;
    height = h;
}

void TextureOpenGL::resize(const Size<int>& size) {
    // An equal size returns early and keeps the pixels; any other size gets new storage with
    // undefined contents, as no pixels are passed.
    if (size.width == width && size.height == height)
        return;
    // The storage keeps the texture's data type: read-back and later updates
    // take their format from dataType, so unsigned-byte storage under a float
    // dataType would be read in the wrong format.
    const OpenGL::TextureFormatDescriptor formats = OpenGL::getTextureFormats(glColorSpace(colorSpace), dataType);
    renderContext->bindTexture(GL_TEXTURE_2D, textureId, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    try {
        renderContext->texImage2D(GL_TEXTURE_2D, 0, static_cast<int>(formats.internalFormat), size.width, size.height,
                                  formats.format, formats.type, nullptr);
    } catch (...) {
        renderContext->bindTexture(GL_TEXTURE_2D, 0, 0);
        throw;
    }
    PerformanceMonitor::instance().onGlTextureMemoryAllocated(textureId, size.width, size.height, 1,
                                                              formats.internalFormat, false);
    // The recorded size changes only once the new storage exists, so a throw above leaves the old
    // one.
    resizeTexture(size.width, size.height);
    renderContext->bindTexture(GL_TEXTURE_2D, 0, 0);
}

}  // namespace BV
