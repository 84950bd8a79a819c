#pragma once
// Creation, upload, configuration and deletion of plain 2D textures and render
// buffers, and the tables from the engine's pixel descriptions (colour space
// and component type, or compressed format) to the OpenGL enumerations.
// Every call needs a current OpenGL context.

#include "Src/Image/Formats/ColorSpaceTypes.h"
#include "Src/Image/Formats/ImageCompressedFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace BV {

template <class T>
struct Size;
template <class T>
struct Rect;

namespace OpenGL {

enum class TextureDataType : std::int32_t {
    UnsignedByte = 0,
    HalfFloat = 1,
    Float = 2,
    UnsignedInt24_8 = 3,
    UnsignedShort = 4,
    UnsignedInt = 5,
    Short = 6,
    Int = 7,
    UnsignedInt2_10_10_10Rev = 8,
};

enum class TextureFiltering : std::int32_t { Linear = 0, Nearest = 1 };

struct TextureFormatDescriptor {
    std::uint32_t internalFormat = 0;
    std::uint32_t format = 0;
    std::uint32_t type = 0;
};

// Upload flag bits.
namespace UploadFlags {
constexpr unsigned UPDATE = 1;         // replace the pixels of the existing image
constexpr unsigned ALREADY_BOUND = 2;  // bound on unit 0 already: neither bind nor unbind
}  // namespace UploadFlags

// Unknown values log "Unknown texture data type %d" and give 0.
std::uint32_t getOpenGLTextureDataTypeForType(TextureDataType type);
// Throws BV::Exception for a pair without a table row.
TextureFormatDescriptor getTextureFormats(ColorSpace colorSpace, TextureDataType type);
TextureFormatDescriptor getTextureFormats(ImageCompressedFormat format);

std::uint32_t createTexture2D(int width, int height, TextureFiltering filtering, ColorSpace colorSpace,
                              TextureDataType type);
void uploadTexture2DData(std::uint32_t texture, std::uint32_t target, unsigned flags, int width, int height,
                         ColorSpace colorSpace, TextureDataType internalType, TextureDataType dataType,
                         const void* pixels, int xOffset, int yOffset, int level);
void uploadTexture2DData(std::uint32_t texture, unsigned flags, int width, int height, ColorSpace colorSpace,
                         TextureDataType type, const void* pixels, int xOffset, int yOffset, int level);
void uploadTexture2DData(std::uint32_t texture, unsigned flags, int width, int height, ColorSpace colorSpace,
                         TextureDataType internalType, TextureDataType dataType, const void* pixels, int xOffset,
                         int yOffset, int level);
void uploadCompressedTexture2DData(std::uint32_t texture, unsigned flags, int width, int height,
                                   ImageCompressedFormat format, const void* data, int byteSize, int level);
void removeTexture2D(std::uint32_t& texture);
// Binds directly, bypassing the state cache.
void bindTexture(unsigned unit, std::uint32_t texture);
void setTextureParams(std::uint32_t texture, bool useMipmaps, bool linear);
// Engine code that changes a texture's minifying or magnifying filter marks
// it here (the functions of this file do so themselves), so that a pool can
// restore the filters of a texture coming back only when they changed.
void noteTextureFilteringChanged(std::uint32_t texture);
// Whether the filters were marked as changed since the last call; clears the mark.
bool takeTextureFilteringChanged(std::uint32_t texture);
void setTextureUseMipmaps(std::uint32_t texture, bool useMipmaps, bool linear);
bool isTextureUseMipmaps(std::uint32_t texture);
void setTextureClamp(std::uint32_t texture, bool clamp);

std::uint32_t getRenderBufferFormat(bool depthStencil);
std::uint32_t createRenderBuffer(int width, int height, bool depthStencil);
std::uint32_t createRenderBufferMS(int samples, int width, int height, bool depthStencil);
void RenderbufferStorageMultisample(int samples, std::uint32_t internalFormat, int width, int height);
void RenderbufferStorageMultisampleEXT(int samples, std::uint32_t internalFormat, int width, int height);
// DiscardFramebufferEXT lives with the capability checks (OpenGLCaps.h).
void removeRenderBuffer(std::uint32_t name);

}  // namespace OpenGL
}  // namespace BV
