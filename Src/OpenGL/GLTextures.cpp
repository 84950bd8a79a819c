/*
 * Creates, fills, configures and deletes 2D textures and renderbuffers that are known only by
 * their GL names. Uncompressed uploads translate a colour space and data type into GL formats
 * through one table, compressed ones through a second, and storage allocations for textures are
 * reported to the performance monitor. The helpers that bind a texture for their own use do so on
 * unit 0 and leave that unit active with nothing bound, so a caller's own binding there is lost. A
 * separate set of marks records which textures had their filtering changed, until a reader takes
 * the mark. The GL calls need a current context.
 */
#include "Src/OpenGL/GLTextures.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Geometry/Glh.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Common/Log.h"
#include "Src/Common/Performance/PerformanceMonitor.h"
#include "Src/Common/StringFormat.h"
#include "Src/OpenGL/OpenGLCaps.h"

#include <epoxy/gl.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace BV::OpenGL {

namespace {

// Packs the colour space into the upper 32 bits and the GL type into the lower 32. Colour space
// value 2 with GL_FLOAT (0x1406) gives 0x0000000200001406. Going through uint32_t keeps a negative
// enum value from spreading into the other bits.
std::uint64_t formatKey(ColorSpace cs, std::uint32_t glType) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(cs)) << 32) | glType;
}

// The first field is how GL stores the texels; the second describes the channels of the pixels
// handed in.
struct FormatRow {
    std::uint32_t internalFormat;
    std::uint32_t format;
};

// The table is a local static, so it is built on the first call and can be used from other static
// initialisers. Integer colour spaces need the GL_RGBA_INTEGER format, as GL rejects GL_RGBA
// pixels for an integer texture.
const std::unordered_map<std::uint64_t, FormatRow>& colorSpaceTable() {
    static const std::unordered_map<std::uint64_t, FormatRow> table{
        {formatKey(ColorSpace::Grayscale, GL_UNSIGNED_BYTE), {GL_LUMINANCE, GL_LUMINANCE}},
        {formatKey(ColorSpace::Red, GL_UNSIGNED_BYTE), {GL_R8, GL_RED}},
        {formatKey(ColorSpace::Red, GL_HALF_FLOAT), {GL_R16F, GL_RED}},
        {formatKey(ColorSpace::Red, GL_FLOAT), {GL_R32F, GL_RED}},
        {formatKey(ColorSpace::RY, GL_UNSIGNED_BYTE), {GL_RG8, GL_RG}},
        {formatKey(ColorSpace::RY, GL_HALF_FLOAT), {GL_RG16F, GL_RG}},
        {formatKey(ColorSpace::RY, GL_FLOAT), {GL_RG32F, GL_RG}},
        {formatKey(ColorSpace::RGB, GL_UNSIGNED_BYTE), {GL_RGB8, GL_RGB}},
        {formatKey(ColorSpace::RGB, GL_HALF_FLOAT), {GL_RGB16F, GL_RGB}},
        {formatKey(ColorSpace::RGB, GL_FLOAT), {GL_RGB32F, GL_RGB}},
        {formatKey(ColorSpace::RGBA, GL_UNSIGNED_BYTE), {GL_RGBA8, GL_RGBA}},
        {formatKey(ColorSpace::RGBA, GL_HALF_FLOAT), {GL_RGBA16F, GL_RGBA}},
        {formatKey(ColorSpace::RGBA, GL_FLOAT), {GL_RGBA32F, GL_RGBA}},
        {formatKey(ColorSpace::RGBA, GL_UNSIGNED_INT_2_10_10_10_REV), {GL_RGB10_A2, GL_RGBA}},
        {formatKey(ColorSpace::RGBAInteger, GL_UNSIGNED_SHORT), {GL_RGBA16UI, GL_RGBA_INTEGER}},
        {formatKey(ColorSpace::RGBAInteger, GL_UNSIGNED_INT), {GL_RGBA32UI, GL_RGBA_INTEGER}},
        {formatKey(ColorSpace::RGBAInteger, GL_SHORT), {GL_RGBA16I, GL_RGBA_INTEGER}},
        {formatKey(ColorSpace::RGBAInteger, GL_INT), {GL_RGBA32I, GL_RGBA_INTEGER}},
        {formatKey(ColorSpace::RGBAInteger, GL_UNSIGNED_INT_2_10_10_10_REV), {GL_RGB10_A2UI, GL_RGBA_INTEGER}},
        {formatKey(ColorSpace::DepthStencil, GL_UNSIGNED_INT_24_8), {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL}},
    };
    return table;
}

// Built during static initialisation, read-only afterwards.
const auto& FORMAT_TABLE_AT_START = colorSpaceTable();

// The active unit is not restored afterwards.
void bindOnUnit0(std::uint32_t target, std::uint32_t texture) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(target, texture);
}

// A mipmap filter on a texture without its full chain of levels makes it incomplete for sampling,
// so useMipmaps has to agree with the levels that exist.
GLint minFilterFor(bool useMipmaps, bool linear) {
    if (useMipmaps)
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    return linear ? GL_LINEAR : GL_NEAREST;
}

}  // namespace

std::uint32_t getOpenGLTextureDataTypeForType(TextureDataType type) {
    switch (type) {
        case TextureDataType::UnsignedByte: return GL_UNSIGNED_BYTE;
        case TextureDataType::HalfFloat: return GL_HALF_FLOAT;
        case TextureDataType::Float: return GL_FLOAT;
        case TextureDataType::UnsignedInt24_8: return GL_UNSIGNED_INT_24_8;
        case TextureDataType::UnsignedShort: return GL_UNSIGNED_SHORT;
        case TextureDataType::UnsignedInt: return GL_UNSIGNED_INT;
        case TextureDataType::Short: return GL_SHORT;
        case TextureDataType::Int: return GL_INT;
        case TextureDataType::UnsignedInt2_10_10_10Rev: return GL_UNSIGNED_INT_2_10_10_10_REV;
    }
    // Reached for a value outside the enumeration. The 0 returned matches no table key, so the
    // format look-up then throws.
    BV_LOG_ERROR("Unknown texture data type %d\n", static_cast<int>(type));
    return 0;
}

// Looks for the exact pair and tries no near match. RGBA with HalfFloat gives GL_RGBA16F, GL_RGBA
// and GL_HALF_FLOAT; Grayscale with Float has no row, so it is logged and thrown.
TextureFormatDescriptor getTextureFormats(ColorSpace colorSpace, TextureDataType type) {
    (void)FORMAT_TABLE_AT_START;
    const std::uint32_t glType = getOpenGLTextureDataTypeForType(type);
    (void)getGLESVersion();
    const auto& table = colorSpaceTable();
    const auto found = table.find(formatKey(colorSpace, glType));
    if (found == table.end()) {
        const std::string message = string_format("Error: Unknown combination of colorspace and type %d %ux\n",
                                                  static_cast<int>(colorSpace), glType);
        BV_LOG_ERROR("%s\n", message.c_str());
        throw Exception(message);
    }
    return {found->second.internalFormat, found->second.format, glType};
}

// The enum value is used directly as the index, so the rows must keep the order of the
// enumerators, and the upper bound of 6 must move with the table. Format and type come back as 0
// because a compressed upload takes neither.
TextureFormatDescriptor getTextureFormats(ImageCompressedFormat format) {
    static const std::uint32_t TABLE[] = {GL_ETC1_RGB8_OES,
                                          GL_COMPRESSED_RGB8_ETC2,
                                          GL_COMPRESSED_SRGB8_ETC2,
                                          GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2,
                                          GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2,
                                          GL_COMPRESSED_RGBA8_ETC2_EAC,
                                          GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC};
    const auto index = static_cast<std::int32_t>(format);
    if (index < 0 || index > 6) {
        const std::string message = "Error: Unknown texture compressed format\n";
        BV_LOG_ERROR("%s\n", message.c_str());
        throw Exception(message);
    }
    return {TABLE[index], 0, 0};
}

std::uint32_t createTexture2D(int width, int height, TextureFiltering filtering, ColorSpace colorSpace,
                              TextureDataType type) {
    // Integer textures cannot be filtered linearly, and OpenGL ES does not promise it for 32-bit
    // float or depth textures. Linear filtering there could leave the texture incomplete, so the
    // caller's choice is overridden: Linear with RGBA Float becomes Nearest.
    if (colorSpace == ColorSpace::DepthStencil || colorSpace == ColorSpace::RGBAInteger ||
        type == TextureDataType::Float)
        filtering = TextureFiltering::Nearest;
    // Linear filtering of half floats depends on the context, hence the capability test.
    if (type == TextureDataType::HalfFloat && !caps()->textureHalfFloatLinear)
        filtering = TextureFiltering::Nearest;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    bindOnUnit0(GL_TEXTURE_2D, texture);
    const GLint filter = filtering == TextureFiltering::Linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // OpenGL ES 2 requires edge clamping for textures whose sides are not powers of two.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    try {
        // Null pixels reserve storage only; the contents are undefined until something is uploaded
        // or drawn.
        uploadTexture2DData(texture, GL_TEXTURE_2D, UploadFlags::ALREADY_BOUND, width, height, colorSpace, type, type,
                            nullptr, 0, 0, 0);
    } catch (...) {
        // An unsupported format throws after the name was generated, so the name is deleted here
        // before the exception goes on.
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &texture);
        throw;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// The other two uncompressed overloads end up here. With ALREADY_BOUND the texture must be bound
// to target on the active unit, and it stays bound; otherwise this call binds it and clears the
// binding afterwards, also when a format look-up throws.
void uploadTexture2DData(std::uint32_t texture, std::uint32_t target, unsigned flags, int width, int height,
                         ColorSpace colorSpace, TextureDataType internalType, TextureDataType dataType,
                         const void* pixels, int xOffset, int yOffset, int level) {
    const bool bind = (flags & UploadFlags::ALREADY_BOUND) == 0;
    if (bind)
        bindOnUnit0(target, texture);
    try {
        const TextureFormatDescriptor descriptor = getTextureFormats(colorSpace, internalType);
        const std::uint32_t glType = getOpenGLTextureDataTypeForType(dataType);
        // Writing into existing storage needs the UPDATE flag and either byte texels or a version
        // of at least 3000. UPDATE on a HalfFloat texture at version 2000 therefore specifies the
        // image anew at width by height.
        const bool inPlace = (flags & UploadFlags::UPDATE) != 0 &&
                             (internalType == TextureDataType::UnsignedByte || getGLESVersion() >= 3000);
        if (inPlace) {
            glTexSubImage2D(target, 0, xOffset, yOffset, width, height, descriptor.format, glType, pixels);
        } else {
            glTexImage2D(target, level, static_cast<GLint>(descriptor.internalFormat), width, height, 0,
                         descriptor.format, glType, pixels);
            // Reported only on this branch, since an in-place update allocates nothing.
            PerformanceMonitor::instance().onGlTextureMemoryAllocated(texture, width, height, 1,
                                                                      descriptor.internalFormat, false);
        }
    } catch (...) {
        if (bind)
            glBindTexture(target, 0);
        throw;
    }
    if (bind)
        glBindTexture(target, 0);
}

void uploadTexture2DData(std::uint32_t texture, unsigned flags, int width, int height, ColorSpace colorSpace,
                         TextureDataType type, const void* pixels, int xOffset, int yOffset, int level) {
    uploadTexture2DData(texture, GL_TEXTURE_2D, flags, width, height, colorSpace, type, type, pixels, xOffset, yOffset,
                        level);
}

// Storage and pixel types may differ: HalfFloat storage with Float pixels in RGBA gives GL_RGBA16F
// filled from GL_FLOAT data.
void uploadTexture2DData(std::uint32_t texture, unsigned flags, int width, int height, ColorSpace colorSpace,
                         TextureDataType internalType, TextureDataType dataType, const void* pixels, int xOffset,
                         int yOffset, int level) {
    uploadTexture2DData(texture, GL_TEXTURE_2D, flags, width, height, colorSpace, internalType, dataType, pixels,
                        xOffset, yOffset, level);
}

void uploadCompressedTexture2DData(std::uint32_t texture, unsigned flags, int width, int height,
                                   ImageCompressedFormat format, const void* data, int byteSize, int level) {
    // Resolved before binding, so an unknown format throws with the GL state untouched.
    const TextureFormatDescriptor descriptor = getTextureFormats(format);
    const bool bind = (flags & UploadFlags::ALREADY_BOUND) == 0;
    if (bind)
        bindOnUnit0(GL_TEXTURE_2D, texture);
    // GL checks byteSize against the dimensions and format: a 64 by 64 GL_COMPRESSED_RGB8_ETC2
    // image has 16 by 16 blocks of 8 bytes, which makes 2048.
    glCompressedTexImage2D(GL_TEXTURE_2D, level, descriptor.internalFormat, width, height, 0, byteSize, data);
    PerformanceMonitor::instance().onGlTextureMemoryAllocated(texture, byteSize, false);
    if (bind)
        glBindTexture(GL_TEXTURE_2D, 0);
}

// Zeroes the caller's variable, so a second call does nothing. The release is reported before the
// deletion, while the name still belongs to this texture.
void removeTexture2D(std::uint32_t& texture) {
    if (texture != 0) {
        PerformanceMonitor::instance().onGlTextureMemoryReleased(texture);
        glDeleteTextures(1, &texture);
    }
    texture = 0;
}

// The unit is an index, so 3 selects GL_TEXTURE3. Both the unit and the binding stay in place for
// the draw calls that follow.
void bindTexture(unsigned unit, std::uint32_t texture) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
}

namespace {
// One bit per texture name for the names GL hands out first (it counts up
// from 1); the rare larger names go to a locked set.
constexpr std::uint32_t TRACKED_NAMES = 1u << 16;
// 65536 names at 64 per word take 1024 words, and static storage starts them all cleared.
std::atomic<std::uint64_t> filteringChangedBits[TRACKED_NAMES / 64];
// Guards filteringChangedLarge; the bit words rely on atomics alone.
std::mutex filteringChangedMutex;
std::unordered_set<std::uint32_t> filteringChangedLarge;
}  // namespace

void noteTextureFilteringChanged(std::uint32_t texture) {
    if (texture < TRACKED_NAMES) {
        // Name 130 falls in word 2, bit 2. The atomic OR keeps marks that other threads set for
        // neighbouring names in the same word. Relaxed order is enough for the mark itself but
        // publishes no other data.
        filteringChangedBits[texture / 64].fetch_or(std::uint64_t{1} << (texture % 64), std::memory_order_relaxed);
        return;
    }
    std::lock_guard lock(filteringChangedMutex);
    filteringChangedLarge.insert(texture);
}

// Reads and clears the mark in one go, so a mark is reported to a single caller even when several
// ask at once.
bool takeTextureFilteringChanged(std::uint32_t texture) {
    if (texture < TRACKED_NAMES) {
        const std::uint64_t bit = std::uint64_t{1} << (texture % 64);
        auto& word = filteringChangedBits[texture / 64];
        // A plain read first: an unmarked texture costs no atomic write.
        if ((word.load(std::memory_order_relaxed) & bit) == 0)
            return false;
        // Another thread may have taken the mark since the plain read, so the answer comes from
        // the old value that fetch_and returns.
        return (word.fetch_and(~bit, std::memory_order_relaxed) & bit) != 0;
    }
    std::lock_guard lock(filteringChangedMutex);
    return filteringChangedLarge.erase(texture) != 0;
}

// With useMipmaps the smaller levels are built from level 0, so the image has to be uploaded
// before this call. After a later change to level 0 they must be generated again.
void setTextureParams(std::uint32_t texture, bool useMipmaps, bool linear) {
    noteTextureFilteringChanged(texture);
    bindOnUnit0(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilterFor(useMipmaps, linear));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    // The hint is context state, not texture state, and stays set for later mipmap generation.
    glHint(GL_GENERATE_MIPMAP_HINT, GL_NICEST);
    if (useMipmaps) {
        glGenerateMipmap(GL_TEXTURE_2D);
        PerformanceMonitor::instance().onGlTexture2DMipmapsGenerated(texture);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Changes the minifying filter alone: no levels are generated and the magnifying filter is kept.
// Turning mipmaps on needs levels that already exist.
void setTextureUseMipmaps(std::uint32_t texture, bool useMipmaps, bool linear) {
    noteTextureFilteringChanged(texture);
    bindOnUnit0(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilterFor(useMipmaps, linear));
    glBindTexture(GL_TEXTURE_2D, 0);
}

bool isTextureUseMipmaps(std::uint32_t texture) {
    bindOnUnit0(GL_TEXTURE_2D, texture);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The four mipmap filters have consecutive values, 0x2700 to 0x2703, while GL_NEAREST and
    // GL_LINEAR lie below them. A texture whose filter was never set also answers true, because
    // GL's default is a mipmap filter.
    return filter >= GL_NEAREST_MIPMAP_NEAREST && filter <= GL_LINEAR_MIPMAP_LINEAR;
}

// Sets no filtering mark, since wrapping is separate from filtering.
void setTextureClamp(std::uint32_t texture, bool clamp) {
    bindOnUnit0(GL_TEXTURE_2D, texture);
    const GLint wrap = clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
}

std::uint32_t getRenderBufferFormat(bool depthStencil) { return depthStencil ? GL_DEPTH24_STENCIL8 : GL_RGBA; }

std::uint32_t createRenderBuffer(int width, int height, bool depthStencil) {
    return createRenderBufferMS(0, width, height, depthStencil);
}

// A sample count of zero or less gives ordinary single-sample storage, which is how
// createRenderBuffer uses it. The caller owns the returned name and frees it with
// removeRenderBuffer.
std::uint32_t createRenderBufferMS(int samples, int width, int height, bool depthStencil) {
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    if (samples > 0)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, getRenderBufferFormat(depthStencil), width, height);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, getRenderBufferFormat(depthStencil), width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return name;
}

// Acts on whichever renderbuffer is bound, so the caller binds it first.
void RenderbufferStorageMultisample(int samples, std::uint32_t internalFormat, int width, int height) {
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internalFormat, width, height);
}

void RenderbufferStorageMultisampleEXT(int, std::uint32_t internalFormat, int width, int height) {
    glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, width, height);
}

// The name is passed by value, so unlike with removeTexture2D the caller's copy keeps the old
// number and must be reset by the caller.
void removeRenderBuffer(std::uint32_t name) {
    if (name != 0)
        glDeleteRenderbuffers(1, &name);
}

}  // namespace BV::OpenGL
