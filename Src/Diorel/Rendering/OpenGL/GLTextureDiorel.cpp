/*
 * Implements the texture kind that creates and deletes its own GL name, for 2D, array, 3D and cube
 * targets. The constructor turns a descriptor into the shared fields and normally allocates at
 * once; with DoNotAllocate the name stays 0 until allocate or the first update creates it. Updates
 * bind the texture on unit 0 and release it again, while the parameter setters change whatever is
 * bound and skip values they have already sent. The destructor also clears the context's binding
 * cache.
 */
#include "Src/Diorel/Rendering/OpenGL/internal/GLTextureDiorel.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Performance/PerformanceMonitor.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"

#include <epoxy/gl.h>

#include <algorithm>

namespace BV::Diorel::Rendering {

namespace {
std::uint32_t halve(std::uint32_t size) { return std::max(size / 2, 1u); }

// The six GL face enums are consecutive, so adding a face index from 0 to 5 yields the upload
// target.
constexpr std::uint32_t CUBE_FACE_0 = GL_TEXTURE_CUBE_MAP_POSITIVE_X;
}  // namespace

// The descriptor's depth has two meanings: the slice count of a 3D texture and the layer count of
// an array. For 2D and cube textures it must be exactly 1, and the cube's six faces are not
// counted in arraySize.
GLTextureDiorel::GLTextureDiorel(const TextureCreationDescriptor& descriptor) {
    mAssert(descriptor.width != 0, "width cannot be 0");
    mAssert(descriptor.height != 0, "height cannot be 0");
    setFormat(descriptor.format);
    width = descriptor.width;
    height = descriptor.height;
    const auto& profile = renderContext->getShaderProfile();
    switch (descriptor.textureType) {
        case TextureCreationDescriptor::Texture2D:
            if (descriptor.depth != 1)
                throw Exception("Invalid texture depth for texture 2D.");
            target = GL_TEXTURE_2D;
            depth = 1;
            arraySize = 1;
            break;
        case TextureCreationDescriptor::Texture2DArray:
            if (descriptor.depth == 0)
                throw Exception("Invalid array size 0 for texture 2d array.");
            depth = 1;
            arraySize = descriptor.depth;
            target = GL_TEXTURE_2D_ARRAY;
            break;
        case TextureCreationDescriptor::Texture3D:
            if (descriptor.depth == 0)
                throw Exception("Invalid texture depth 0 for texture 3D.");
            depth = descriptor.depth;
            arraySize = 1;
            target = GL_TEXTURE_3D;
            break;
        case TextureCreationDescriptor::TextureCube:
            if (descriptor.depth != 1)
                throw Exception("Invalid texture depth " + std::to_string(descriptor.depth) + " for texture cube map.");
            target = GL_TEXTURE_CUBE_MAP;
            depth = 1;
            arraySize = 1;
            break;
        default: throw Exception("Invalid texture type.");
    }
    // GLTexture::create returns null when the caps lack these types; here the context's own
    // profile is asked and a refusal is an exception.
    if ((target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_3D) && !profile.texture3DAndArrays)
        throw Exception("Invalid texture type.");
    samples = descriptor.samples;
    mipmapMode = descriptor.mipmapMode;
    // A render target on a context without mipmapped targets gets a single level, though
    // mipmapMode keeps the requested value. The level calculation takes no arguments, so size and
    // mode must be stored before it runs.
    if (mipmapMode != MipmapMode::Single && (descriptor.hints & TextureCreationHints::RenderTarget) &&
        !profile.renderTargetMipmaps)
        mipmapCount = 1;
    else
        mipmapCount = calculateMipmapLevelCountByMipmapMode();
    // No GL name exists after this return, so parameter setters fail until allocate or update has
    // run. Initial data is refused because there is no storage to receive it.
    if (descriptor.hints & TextureCreationHints::DoNotAllocate) {
        if (descriptor.data)
            throw Exception("Cannot upload image to texture since TextureCreationHints::DoNotAllocate flag set.");
        return;
    }
    createName();
    // A destructor does not run for an object whose constructor throws, so the name has to be
    // deleted here or it would leak.
    try {
        init(renderContext, *this, descriptor.data);
    } catch (...) {
        glDeleteTextures(1, &textureID);
        renderContext->bindTexture(target, 0, 0);
        throw;
    }
    renderContext->bindTexture(target, 0, 0);
}

GLTextureDiorel::~GLTextureDiorel() {
    if (textureID == 0)
        return;
    glDeleteTextures(1, &textureID);
    // GL may hand a deleted name out again. If the cache still listed it as bound, binding a new
    // texture with the same name could be skipped as redundant; marking the unit unknown prevents
    // that.
    if (renderContext->stateCachingEnabled) {
        for (int unit = 0; unit < GLState::TEXTURE_UNITS; ++unit) {
            if (renderContext->boundTextures[unit] == textureID) {
                renderContext->boundTextures[unit] = GLState::UNKNOWN;
                renderContext->boundTextureTargets[unit] = 0;
            }
        }
    }
    PerformanceMonitor::instance().onGlTextureMemoryReleased(textureID);
}

void GLTextureDiorel::createName() {
    if (textureID == 0)
        renderContext->genTextures(1, &textureID);
}

// Does nothing once a name exists, so data passed then is ignored; use update for that. After a
// real allocation the texture is still bound on unit 0.
void GLTextureDiorel::allocate(const void* data) {
    if (textureID != 0)
        return;
    createName();
    init(renderContext, *this, data);
}

// Replaces a whole level by working out its size and passing it to the region overload. Level 2 of
// a 64x32 texture becomes a 16x8 region. For a cube map the data must hold all six faces, and for
// an array all layers.
void GLTextureDiorel::update(const void* data, unsigned level) {
    std::uint32_t w = width, h = height, d = depth;
    for (unsigned i = 0; i < level; ++i) {
        w = halve(w);
        h = halve(h);
        d = halve(d);
    }
    std::uint32_t regionDepth;
    switch (target) {
        case GL_TEXTURE_2D: regionDepth = 1; break;
        case GL_TEXTURE_3D: regionDepth = d; break;
        case GL_TEXTURE_CUBE_MAP: regionDepth = 6; break;
        case GL_TEXTURE_2D_ARRAY: regionDepth = arraySize; break;
        default: fail("Unkown texture type");
    }
    update(0, 0, 0, w, h, regionDepth, data, level);
}

// What z and regionDepth select depends on the target: slices of a 3D texture, layers of an array
// or faces of a cube map. A texture without a name is allocated empty first, so a partial update
// leaves the rest undefined.
void GLTextureDiorel::update(unsigned x, unsigned y, unsigned z, unsigned regionWidth, unsigned regionHeight,
                             unsigned regionDepth, const void* data, unsigned level) {
    if (textureID == 0)
        allocate(nullptr);
    renderContext->bindTexture(target, textureID, 0);
    const std::uint32_t texel = bytesPerTexel();
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignmentFor(texel * regionWidth));
    // This format on GLES 2.0 is uploaded by redefining the level instead of patching it. The
    // region must therefore start at the origin and match the base width and height.
    if (format == Format::RGBA32F && renderContext->getGLESVersion() == 2000) {
        if (x != 0 || y != 0 || z != 0 || regionWidth != width || regionHeight != height || regionDepth > 1)
            fail("Invalid texture size");
        renderContext->texImage2D(target, static_cast<int>(level), static_cast<int>(internalFormat),
                                  static_cast<int>(regionWidth), static_cast<int>(regionHeight), pixelsFormat, dataType,
                                  data);
    } else if (target == GL_TEXTURE_2D) {
        if (z != 0)
            fail("Invalid texture depth");
        renderContext->texSubImage2D(target, static_cast<int>(level), static_cast<int>(x), static_cast<int>(y),
                                     static_cast<int>(regionWidth), static_cast<int>(regionHeight), pixelsFormat,
                                     dataType, data);
    } else if (target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_3D) {
        if (!renderContext->getShaderProfile().texture3DAndArrays)
            fail("Need es 3.0 for texture 2D array and texture 3D");
        renderContext->texSubImage3D(target, static_cast<int>(level), static_cast<int>(x), static_cast<int>(y),
                                     static_cast<int>(z), static_cast<int>(regionWidth), static_cast<int>(regionHeight),
                                     static_cast<int>(regionDepth), pixelsFormat, dataType, data);
    } else if (target == GL_TEXTURE_CUBE_MAP) {
        const std::size_t face = std::size_t(regionWidth) * regionHeight * texel;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // Data starts at the first requested face, not at face 0. With z = 2 and regionDepth = 2,
        // face 2 reads from offset 0 and face 3 from one face size further on.
        for (unsigned index = z; index < z + regionDepth; ++index) {
            if (index > 5)
                fail("Invalid depth index for cubemap");
            renderContext->texSubImage2D(CUBE_FACE_0 + index, static_cast<int>(level), static_cast<int>(x),
                                         static_cast<int>(y), static_cast<int>(regionWidth),
                                         static_cast<int>(regionHeight), pixelsFormat, dataType,
                                         bytes ? bytes + face * (index - z) : nullptr);
        }
    } else {
        fail("Unknown texture type");
    }
    renderContext->bindTexture(target, 0, 0);
}

// glTexParameteri acts on the texture bound to the active unit and nothing is bound here, so the
// caller must have bound this one. Otherwise another texture changes while this object's cache
// records the value as its own.
void GLTextureDiorel::texParameteri(int pname, int value) {
    if (textureID == 0)
        fail("texture is not allocated yet");
    validateTexParameteri(pname);
    std::int32_t* cached;
    switch (pname) {
        case GL_TEXTURE_MIN_FILTER: cached = &minFilter; break;
        case GL_TEXTURE_MAG_FILTER: cached = &magFilter; break;
        case GL_TEXTURE_WRAP_S: cached = &wrapS; break;
        case GL_TEXTURE_WRAP_T: cached = &wrapT; break;
        case GL_TEXTURE_WRAP_R: cached = &wrapR; break;
        default: fail("Unknown texture parameter");
    }
    if (*cached == value)
        return;
    glTexParameteri(target, static_cast<GLenum>(pname), value);
    *cached = value;
}

void GLTextureDiorel::texParameterfv(int pname, std::span<const float> values) {
    if (textureID == 0)
        fail("texture is not allocated yet");
    validateTexParameterfv(pname);
    if (pname != GL_TEXTURE_BORDER_COLOR)
        fail("Unknown texture parameter");
    // Must precede the compare and the copy, which run over the length of values against the
    // border colour, and the GL call, which reads four floats.
    if (values.size() != 4)
        fail("Incorrect float array length.");
    // NaN never compares equal, so it is always sent.
    if (std::equal(values.begin(), values.end(), borderColor.begin()))
        return;
    glTexParameterfv(target, static_cast<GLenum>(pname), values.data());
    std::copy(values.begin(), values.end(), borderColor.begin());
}

}  // namespace BV::Diorel::Rendering
