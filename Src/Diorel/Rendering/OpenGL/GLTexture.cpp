/*
 * Chooses a concrete texture class for a creation descriptor and holds the GL work those classes
 * share. The kind-specific constructors fill in the size, target, mip count and format triple,
 * then hand the object to init, which sets sampling defaults and allocates storage by one of two
 * routes, depending on what the context supports. The format table behind formatInfo feeds all of
 * this: it supplies the GL enums for the upload calls and the texel size used to walk the caller's
 * data. Binding goes through GLRenderContext on unit 0, and init leaves the texture bound there
 * for its caller to release.
 */
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Performance/PerformanceMonitor.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLFramebufferTexture.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLRenderBuffer.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLTextureDiorel.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLTextureLegacy.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/OpenGL/FrameBuffer/GLFormats.h"
#include "Src/OpenGL/OpenGLCaps.h"
#include "Src/Diorel/Rendering/Effects/TextureProcessGPU.h"
#include "Src/PlatformSpecific/ObjectiveC/PixelBufferTexture/BVPixelBufferTexture.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace BV::Diorel::Rendering {

namespace {

using Format = GLTexture::Format;
using DataType = BV::OpenGL::TextureDataType;

// Highest format value. The tables have one row more, so that a format's value indexes them
// directly and row 0 stands for the unknown format. A new format needs this count, a row in
// ENGINE_FORMATS and, if compressed, the range in isCompressed to change together; a row left out
// is silently zero-filled.
constexpr std::uint32_t FORMAT_COUNT = 21;

// Engine-side description of one format. Channels times bytesPerChannel has to give the size of a
// whole texel, so packed types are split to fit that product: the 2_10_10_10 rows say 4 x 1 and
// depth-stencil says 1 x 4, both 4 bytes.
struct EngineFormat {
    ColorSpace colorSpace;
    DataType dataType;
    std::uint32_t channels;
    std::uint32_t bytesPerChannel;
};

// Rows 1-8 and 16-21; the compressed rows 9-15 have no engine colour space.
constexpr EngineFormat ENGINE_FORMATS[FORMAT_COUNT + 1] = {
    {ColorSpace::Undefined, DataType::UnsignedByte, 0, 0},
    {ColorSpace::Red, DataType::UnsignedByte, 1, 1},
    {ColorSpace::RY, DataType::UnsignedByte, 2, 1},
    {ColorSpace::RGBA, DataType::UnsignedByte, 4, 1},
    {ColorSpace::Red, DataType::Float, 1, 4},
    {ColorSpace::RY, DataType::Float, 2, 4},
    {ColorSpace::RGBA, DataType::Float, 4, 4},
    {ColorSpace::DepthStencil, DataType::UnsignedInt24_8, 1, 4},
    {ColorSpace::Grayscale, DataType::UnsignedByte, 1, 1},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {ColorSpace::RGBAInteger, DataType::UnsignedShort, 4, 2},
    {ColorSpace::RGBAInteger, DataType::UnsignedInt, 4, 4},
    {ColorSpace::RGBAInteger, DataType::Short, 4, 2},
    {ColorSpace::RGBAInteger, DataType::Int, 4, 4},
    {ColorSpace::RGBAInteger, DataType::UnsignedInt2_10_10_10Rev, 4, 1},
    {ColorSpace::RGBA, DataType::UnsignedInt2_10_10_10Rev, 4, 1},
};

bool isCompressed(std::uint32_t format) { return format >= 9 && format <= 15; }

// Built on the first call and kept from then on. Static initialisation runs the lambda once even
// if several threads arrive together, and the returned reference stays valid.
const std::array<GLTexture::FormatInfo, FORMAT_COUNT + 1>& formatTable() {
    static const auto table = [] {
        std::array<GLTexture::FormatInfo, FORMAT_COUNT + 1> rows{};
        for (std::uint32_t format = 1; format <= FORMAT_COUNT; ++format) {
            GLTexture::FormatInfo& row = rows[format];
            if (isCompressed(format)) {
                // Compressed values are offset by 9 to reach the engine's compressed enum, so
                // format 12 becomes value 3. Such a row has zero channels, which makes
                // bytesPerTexel return 0, and it carries no pixel format or data type.
                const auto descriptor = BV::OpenGL::getTextureFormats(static_cast<ImageCompressedFormat>(format - 9));
                row = {descriptor.internalFormat, 0, 0, 0, 1};
                continue;
            }
            const EngineFormat& engine = ENGINE_FORMATS[format];
            const auto descriptor = BV::OpenGL::getTextureFormats(engine.colorSpace, engine.dataType);
            row = {descriptor.internalFormat, descriptor.format, descriptor.type, engine.channels,
                   engine.bytesPerChannel};
        }
        return rows;
    }();
    return table;
}

// Next mip size, rounded down but not below 1, as GL defines it: 5 gives 2, then 1, then 1 again.
// The floor matters for non-square textures, where one side reaches 1 before the other.
std::uint32_t halve(std::uint32_t size) { return std::max(size / 2, 1u); }

// This is also the order in which the six faces must follow each other in the initial data of a
// cube map.
constexpr std::uint32_t CUBE_FACES[6] = {
    GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_Y,
    GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
};

// Takes the limit from the shared resolver when there is one. Otherwise it asks the current render
// context, which must then exist because it is dereferenced directly.
std::int32_t maxTextureSize() {
    auto& resources = Infrastructure::SharedResources::current();
    if (const Resolver* resolver = resources.getResolver())
        return resolver->getCaps().maxTextureSize;
    return GLRenderContext::getCurrent()->getShaderProfile().maxTextureSize;
}

// The wrapper takes over the shared pointer, so the render buffer lives at least as long as the
// texture object that presents it.
Graphics::INativeTexture* renderBufferTexture(const TextureCreationDescriptor& descriptor) {
    auto buffer =
        std::make_shared<GLRenderBuffer>(descriptor.width, descriptor.height, descriptor.format, descriptor.samples);
    return new GLFramebufferTexture(std::move(buffer));
}

}  // namespace

// The header gives target no default, so it is set here; derived constructors overwrite it once
// they know the real kind.
GLTexture::GLTexture() : target(GL_TEXTURE_2D) {}

// The order of the tests decides the class. Array, 3D and cube textures leave in the switch, so
// the render buffer, sharing and pixel buffer rules below concern plain 2D textures alone. A 2D
// request that matches none of them becomes a GLTextureDiorel. The result comes from a plain new
// and is not recorded here, so its lifetime is up to the caller.
Graphics::INativeTexture* GLTexture::create(const TextureCreationDescriptor& descriptor) {
    const std::int32_t maximum = maxTextureSize();
    if (descriptor.width > static_cast<std::uint32_t>(maximum) ||
        descriptor.height > static_cast<std::uint32_t>(maximum))
        throw Exception(string_format("Texture creation: width or height exceeds max allowed, %d %d max is %d",
                                      static_cast<int>(descriptor.width), static_cast<int>(descriptor.height),
                                      maximum));
    switch (descriptor.textureType) {
        case TextureCreationDescriptor::Texture2DArray:
        case TextureCreationDescriptor::Texture3D:
            if (!BV::OpenGL::caps()->texture3DAndArrays)
                return nullptr;
            return new GLTextureDiorel(descriptor);
        case TextureCreationDescriptor::Texture2D: break;
        // Cube maps come here, and so does an unrecognised type, which the GLTextureDiorel
        // constructor rejects with an exception.
        default: return new GLTextureDiorel(descriptor);
    }
    // A depth-stencil render target falls back to a render buffer when the context cannot attach a
    // depth-stencil texture. This applies at a sample count of 1 too, hence a test separate from
    // the one below.
    if (descriptor.format == Format::Depth24Stencil8 && (descriptor.hints & TextureCreationHints::RenderTarget) &&
        !BV::OpenGL::caps()->depthStencilTextures)
        return renderBufferTexture(descriptor);
    if (descriptor.samples >= 2)
        return renderBufferTexture(descriptor);
    // Sharing takes effect only without mipmaps; a Shared request with another mipmap mode moves
    // on to the tests below. GLTextureLegacy accepts fewer formats than GLTextureDiorel and throws
    // for the others.
    if ((descriptor.hints & TextureCreationHints::Shared) && descriptor.mipmapMode == MipmapMode::None) {
        // Counts of 2 and more have already returned as render buffers, so the value that can
        // still trip this is 0.
        mAssert(descriptor.samples == 1, "Multisampled textures should not be shared.");
        return new GLTextureLegacy(static_cast<int>(descriptor.width), static_cast<int>(descriptor.height),
                                   descriptor.format, MipmapMode::None);
    }
    if ((descriptor.hints & TextureCreationHints::PixelBuffer) && descriptor.mipmapMode == MipmapMode::Single) {
        mAssert(descriptor.samples == 1, "Multisampled textures should not be shared.");
        auto surface = std::make_shared<PixelBufferTexture>(
            static_cast<int>(descriptor.width), static_cast<int>(descriptor.height), toBVColorspace(descriptor.format));
        return new GLTextureLegacy(std::move(surface), descriptor.format, MipmapMode::Single);
    }
    return new GLTextureDiorel(descriptor);
}

// Wraps an existing engine texture instead of allocating one. The format is taken as given and not
// compared with the texture, so the caller must pass the one that matches it.
Graphics::INativeTexture* GLTexture::create(const std::shared_ptr<TextureBase>& texture, Format format) {
    return new GLTextureLegacy(texture, format, MipmapMode::None);
}

// Rejects 0, values above 21 and the compressed range, whose rows hold only placeholders. Value 3,
// for example, gives RGBA with UnsignedByte.
std::pair<ColorSpace, BV::OpenGL::TextureDataType> GLTexture::toBVTextureFormat(Format format) {
    const auto value = static_cast<std::uint32_t>(format);
    if (value < 1 || value > FORMAT_COUNT || isCompressed(value))
        throw Exception("unknown format");
    return {ENGINE_FORMATS[value].colorSpace, ENGINE_FORMATS[value].dataType};
}

const GLTexture::FormatInfo& GLTexture::formatInfo(Format format) {
    const auto value = static_cast<std::uint32_t>(format);
    if (value < 1 || value > FORMAT_COUNT)
        throw Exception("unknown format");
    const FormatInfo& row = formatTable()[value];
    // A zero internal format means the engine's lookup had no GL equivalent to offer. Throwing
    // here keeps that zero from reaching an allocation call.
    if (row.internalFormat == 0)
        throw Exception("Format is not mapped for this platform : " + std::to_string(value));
    return row;
}

// GL rounds the start of each source row up to this alignment, so the largest of 8, 4, 2 and 1
// that divides the row length describes tightly packed rows. A 5-texel RGBA8 row is 20 bytes and
// gets 4, a 6-byte row gets 2, and a 3-byte row gets 1; with 4 there, GL would skip a byte after
// each row.
int GLTexture::unpackAlignmentFor(std::uint32_t rowBytes) {
    if (rowBytes % 8 == 0)
        return 8;
    if (rowBytes % 4 == 0)
        return 4;
    return rowBytes % 2 == 0 ? 2 : 1;
}

// Keeps format and the cached triple in step. Uploads read the triple while bytesPerTexel looks up
// format, so changing one without the other would make the byte offsets disagree with what GL
// reads.
void GLTexture::setFormat(Format value) {
    format = value;
    const FormatInfo& row = formatInfo(value);
    internalFormat = row.internalFormat;
    pixelsFormat = row.pixelsFormat;
    dataType = row.dataType;
}

int GLTexture::getTextureType() const {
    switch (target) {
        case GL_TEXTURE_2D:
        case GL_TEXTURE_RECTANGLE: return 0;  // a 2D picture addressed in texels
        case GL_TEXTURE_2D_ARRAY: return 1;
        case GL_TEXTURE_3D: return 2;
        case GL_TEXTURE_CUBE_MAP: return 3;
        default: fail("Shouldn't come here.");
    }
}

// Needs the name, target, size, mip count and format triple to be set already; only the name is
// checked. The parameter calls act on whatever is bound, so the bind has to come first.
void GLTexture::init(GLRenderContext* context, GLTexture& texture, const void* data) {
    if (texture.textureID == 0)
        fail("failed to init unallocated texture");
    context->bindTexture(texture.target, texture.textureID, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignmentFor(texture.bytesPerTexel() * texture.width));
    // GL's own default minification filter samples between mip levels, which a single-level
    // texture does not have. GLTextureDiorel skips parameter calls that match its cached values,
    // so the values set here must agree with the ones that cache starts from.
    glTexParameteri(texture.target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(texture.target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(texture.target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(texture.target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (texture.target == GL_TEXTURE_3D)
        glTexParameteri(texture.target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(texture.target, GL_TEXTURE_BASE_LEVEL, 0);
    // Limits sampling to the levels that get allocated: a chain of 9 levels gives a maximum level
    // of 8. GL's default is far higher and would leave a partial chain incomplete.
    glTexParameteri(texture.target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(texture.mipmapCount) - 1);
    // Immutable storage needs both the context feature and a sized internal format it accepts;
    // otherwise levels are defined one by one.
    if (context->getShaderProfile().texStorageSupported &&
        isStorageFormatSupported(static_cast<GLSizedInternalFormat>(texture.internalFormat)))
        initAsES3(context, texture, data);
    else
        initAsES2(context, texture, data);
}

namespace {

// Levels that the initial data covers: all of them in mode 3, else the base.
std::uint32_t suppliedLevels(const GLTexture& texture) {
    return texture.getMipmapMode() == GLTexture::MipmapMode::MipmappedGenerated ? texture.getMipmapCount() : 1;
}

}  // namespace

// Allocates the whole mip chain in one call, then fills it with sub-image uploads. Storage made
// this way is immutable, so its size and format cannot be redefined afterwards. Null data leaves
// the contents undefined.
void GLTexture::initAsES3(GLRenderContext* context, GLTexture& texture, const void* data) {
    const auto levels = static_cast<int>(texture.mipmapCount);
    switch (texture.target) {
        case GL_TEXTURE_2D:
        case GL_TEXTURE_CUBE_MAP:
            context->texStorage2D(texture.target, levels, texture.internalFormat, static_cast<int>(texture.width),
                                  static_cast<int>(texture.height));
            break;
        case GL_TEXTURE_3D:
            context->texStorage3D(texture.target, levels, texture.internalFormat, static_cast<int>(texture.width),
                                  static_cast<int>(texture.height), static_cast<int>(texture.depth));
            break;
        case GL_TEXTURE_2D_ARRAY:
            mAssert(static_cast<std::int32_t>(texture.arraySize) <= context->getShaderProfile().maxArrayTextureLayers,
                    "");
            context->texStorage3D(texture.target, levels, texture.internalFormat, static_cast<int>(texture.width),
                                  static_cast<int>(texture.height), static_cast<int>(texture.arraySize));
            break;
        default: fail("Unkown texture type");
    }
    if (!data)
        return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t w = texture.width, h = texture.height, d = texture.depth;
    const std::uint32_t texel = texture.bytesPerTexel();
    const std::uint32_t supplied = suppliedLevels(texture);
    for (std::uint32_t level = 0; level < supplied; ++level) {
        // Widened before multiplying, because 32768 x 32768 texels of 4 bytes is 2^32 and would
        // wrap to 0 in 32 bits. Levels are packed back to back: an RGBA8 chain of 8x4, 4x2 and 2x1
        // starts at offsets 0, 128 and 160.
        const std::size_t image = std::size_t(w) * h * texel;
        switch (texture.target) {
            case GL_TEXTURE_2D:
                context->texSubImage2D(texture.target, static_cast<int>(level), 0, 0, static_cast<int>(w),
                                       static_cast<int>(h), texture.pixelsFormat, texture.dataType, bytes);
                bytes += image;
                break;
            case GL_TEXTURE_CUBE_MAP:
                for (std::uint32_t face : CUBE_FACES) {
                    context->texSubImage2D(face, static_cast<int>(level), 0, 0, static_cast<int>(w),
                                           static_cast<int>(h), texture.pixelsFormat, texture.dataType, bytes);
                    bytes += image;
                }
                break;
            default: {
                // A 3D texture loses depth with each level, but an array keeps its layers: 4
                // slices shrink to 2 and 1, while 4 layers stay 4 throughout.
                const std::uint32_t layers = texture.target == GL_TEXTURE_3D ? d : texture.arraySize;
                context->texSubImage3D(texture.target, static_cast<int>(level), 0, 0, 0, static_cast<int>(w),
                                       static_cast<int>(h), static_cast<int>(layers), texture.pixelsFormat,
                                       texture.dataType, bytes);
                bytes += image * layers;
            }
        }
        w = halve(w);
        h = halve(h);
        d = halve(d);
    }
}

// Defines each level with its own call, passing null for levels without data so that they still
// get storage. With null data the supplied count is 0, and the byte pointer is neither read nor
// advanced.
void GLTexture::initAsES2(GLRenderContext* context, GLTexture& texture, const void* data) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t w = texture.width, h = texture.height, d = texture.depth;
    const std::uint32_t texel = texture.bytesPerTexel();
    const std::uint32_t supplied = data ? suppliedLevels(texture) : 0;
    const auto internal = static_cast<int>(texture.internalFormat);
    for (std::uint32_t level = 0; level < texture.mipmapCount; ++level) {
        const bool withData = level < supplied;
        const std::size_t image = std::size_t(w) * h * texel;
        const void* levelData = withData ? bytes : nullptr;
        switch (texture.target) {
            case GL_TEXTURE_2D:
                context->texImage2D(texture.target, static_cast<int>(level), internal, static_cast<int>(w),
                                    static_cast<int>(h), texture.pixelsFormat, texture.dataType, levelData);
                if (withData)
                    bytes += image;
                break;
            case GL_TEXTURE_CUBE_MAP:
                for (std::uint32_t face : CUBE_FACES) {
                    // The pointer is taken afresh for each face because bytes moves on inside this
                    // loop; levelData still points at the first face of the level.
                    context->texImage2D(face, static_cast<int>(level), internal, static_cast<int>(w),
                                        static_cast<int>(h), texture.pixelsFormat, texture.dataType,
                                        withData ? bytes : nullptr);
                    if (withData)
                        bytes += image;
                }
                break;
            case GL_TEXTURE_3D:
            case GL_TEXTURE_2D_ARRAY: {
                const std::uint32_t layers = texture.target == GL_TEXTURE_3D ? d : texture.arraySize;
                context->texImage3D(texture.target, static_cast<int>(level), internal, static_cast<int>(w),
                                    static_cast<int>(h), static_cast<int>(layers), texture.pixelsFormat,
                                    texture.dataType, levelData);
                if (withData)
                    bytes += image * layers;
                break;
            }
            default: fail("Unkown texture type");
        }
        w = halve(w);
        h = halve(h);
        d = halve(d);
    }
}

// Does nothing, and leaves the mode unchanged, when the context cannot generate mipmaps for this
// size and format. Otherwise the texture is bound on unit 0 for the call and the earlier binding
// is put back.
void GLTexture::genMipmaps() {
    if (!renderContext->canGenerateMipmap(static_cast<int>(width), static_cast<int>(height), format))
        return;
    const auto previous = renderContext->tryGetBoundTexture(0);
    mipmapMode = MipmapMode::Mipmapped;
    renderContext->bindTexture(target, textureID, 0);
    glHint(GL_GENERATE_MIPMAP_HINT, GL_NICEST);
    // Checking before the call as well keeps errors raised earlier apart from those reported under
    // the generateMipmap message.
    errorCheck(true, EmptyErrorProvider{}, __FILE__, __LINE__);
    glGenerateMipmap(target);
    errorCheck(
        true, [] { return std::string("[Diorel] generateMipmap error"); }, __FILE__, __LINE__);
    // The pair holds the name first and the target second, the reverse of bindTexture's order.
    // With no known earlier binding, this texture stays bound.
    if (previous)
        renderContext->bindTexture(previous->second, previous->first, 0);
    PerformanceMonitor::instance().onGlTexture2DMipmapsGenerated(textureID);
}

// Only the generated state is dropped. Single and MipmappedGenerated describe how the texture was
// set up and are kept, as is the level count.
void GLTexture::invalidateMipmaps() {
    if (mipmapMode == MipmapMode::Mipmapped)
        mipmapMode = MipmapMode::None;
}

void GLTexture::validateTexParameteri(int pname) {
    mAssert(pname == GL_TEXTURE_MAG_FILTER || pname == GL_TEXTURE_MIN_FILTER || pname == GL_TEXTURE_WRAP_S ||
                pname == GL_TEXTURE_WRAP_T || pname == GL_TEXTURE_WRAP_R,
            "Only min,mag,wrap_s/t/r is allowed to be pname parameter for GLTexture derived texParameteri function");
}

void GLTexture::validateTexParameterfv(int pname) {
    mAssert(pname == GL_TEXTURE_BORDER_COLOR,
            "Only texture_border_color is allowed to be pname parameter for GLTexture derived texParameterfv "
            "function");
}

}  // namespace BV::Diorel::Rendering
