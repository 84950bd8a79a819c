/*
 * Enumerators carry the numeric GL constants, so a cast is enough to move between them and GL
 * calls. The sized format is the key: the queries take it, or its raw number, and give back a
 * group, a data type or a yes or no. They read constant data, so they need no current context and
 * may be called from several threads. GLCompositeFormat holds the three raw numbers that a texture
 * upload needs.
 */
#pragma once
// The GL format vocabulary: sized internal formats, their base-format groups
// and component types, their names, and what each can be used for (immutable
// storage, texImage, rendering, filtering). The texture classes test these
// before they choose how to allocate or sample a texture.

#include "Src/OpenGL/GLTextures.h"

#include <cstdint>
#include <string_view>

namespace BV {

// Plain numbers rather than the enums below, so it can also hold values without a member, such as
// 6408 as an internal format. All zero means that nothing has been set. The conversion functions
// fill it by position, so keep the member order.
struct GLCompositeFormat {
    std::uint32_t internalFormat = 0;
    std::uint32_t format = 0;
    std::uint32_t type = 0;
};

// Some numbers also occur in GLSizedInternalFormat with another meaning: 6403 is R here and
// DEPRECATED_R8 there. The scoped enums stop the two from being mixed without a cast.
enum class GLFormatGroup : std::uint32_t {
    UNKNOWN = 0,
    DEPTH = 6402,
    R = 6403,
    RGB = 6407,
    RGBA = 6408,
    DEPRECATED_LUMINANCE = 6409,
    DEPRECATED_LUMINANCE_ALPHA = 6410,
    DEPRECATED_INTENSITY = 32841,
    RG = 33319,
    RG_INTEGER = 33320,
    DEPTH_STENCIL = 34041,
    R_INTEGER = 36244,
    RGB_INTEGER = 36248,
    RGBA_INTEGER = 36249,
};

enum class GLFormatDataType : std::uint32_t {
    UNKNOWN = 0,
    BYTE = 5120,
    UNSIGNED_BYTE = 5121,
    SHORT = 5122,
    UNSIGNED_SHORT = 5123,
    INT = 5124,
    UNSIGNED_INT = 5125,
    FLOAT = 5126,
    HALF_FLOAT = 5131,
    // From here on one element packs several components, so pixel size is not component count
    // times type size: 2 + 10 + 10 + 10 bits make one 32-bit word for all four components.
    UNSIGNED_INT_2_10_10_10_REV = 33640,
    UNSIGNED_INT_24_8 = 34042,
    UNSIGNED_INT_10F_11F_11F_REV = 35899,
    UNSIGNED_INT_5_9_9_9_REV = 35902,
    // Two 32-bit words per pixel: a float depth, then a word whose low 8 bits are the stencil.
    FLOAT_32_UNSIGNED_INT_24_8_REV = 36269,
};

// A new member also needs a row in formatTable, or the queries treat it as unknown.
enum class GLSizedInternalFormat : std::uint32_t {
    UNKNOWN = 0,
    DEPRECATED_R8 = 6403,
    DEPRECATED_RGB8 = 6407,
    DEPRECATED_LUMINANCE = 6409,
    DEPRECATED_LUMINANCE_ALPHA = 6410,
    DEPRECATED_LUMINANCE4 = 32831,
    DEPRECATED_LUMINANCE8 = 32832,
    DEPRECATED_LUMINANCE12 = 32833,
    DEPRECATED_LUMINANCE16 = 32834,
    DEPRECATED_LUMINANCE4_ALPHA4 = 32835,
    DEPRECATED_LUMINANCE6_ALPHA2 = 32836,
    DEPRECATED_LUMINANCE8_ALPHA8 = 32837,
    DEPRECATED_LUMINANCE12_ALPHA4 = 32838,
    DEPRECATED_LUMINANCE12_ALPHA12 = 32839,
    DEPRECATED_LUMINANCE16_ALPHA16 = 32840,
    DEPRECATED_INTENSITY = 32841,
    DEPRECATED_INTENSITY4 = 32842,
    DEPRECATED_INTENSITY8 = 32843,
    DEPRECATED_INTENSITY12 = 32844,
    DEPRECATED_INTENSITY16 = 32845,
    RGB8 = 32849,
    RGBA4 = 32854,
    RGB5_A1 = 32855,
    RGBA8 = 32856,
    RGB10_A2 = 32857,
    DEPTH16 = 33189,
    DEPTH24 = 33190,
    R8 = 33321,
    RG8 = 33323,
    R16F = 33325,
    R32F = 33326,
    RG16F = 33327,
    RG32F = 33328,
    R8I = 33329,
    R8UI = 33330,
    R16I = 33331,
    R16UI = 33332,
    R32I = 33333,
    R32UI = 33334,
    RG8I = 33335,
    RG8UI = 33336,
    RG16I = 33337,
    RG16UI = 33338,
    RG32I = 33339,
    RG32UI = 33340,
    DEPRECATED_DEPTH24_STENCIL8 = 34041,
    RGBA32F = 34836,
    RGB32F = 34837,
    RGBA16F = 34842,
    RGB16F = 34843,
    DEPTH24_STENCIL8 = 35056,
    R11F_G11F_B10F = 35898,
    RGB9_E5 = 35901,
    SRGB8 = 35905,
    SRGB8_ALPHA8 = 35907,
    DEPTH32F = 36012,
    DEPTH32F_STENCIL8 = 36013,
    RGB565 = 36194,
    RGBA32UI = 36208,
    RGB32UI = 36209,
    RGBA16UI = 36214,
    RGB16UI = 36215,
    RGBA8UI = 36220,
    RGB8UI = 36221,
    RGBA32I = 36226,
    RGB32I = 36227,
    RGBA16I = 36232,
    RGB16I = 36233,
    RGBA8I = 36238,
    RGB8I = 36239,
    R8_SNORM = 36756,
    RG8_SNORM = 36757,
    RGB8_SNORM = 36758,
    RGBA8_SNORM = 36759,
    RGB10_A2UI = 36975,
    COMPRESSED_R11_EAC = 37488,
    COMPRESSED_SIGNED_R11_EAC = 37489,
    COMPRESSED_RG11_EAC = 37490,
    COMPRESSED_SIGNED_RG11_EAC = 37491,
    COMPRESSED_RGB8_ETC2 = 37492,
    COMPRESSED_SRGB8_ETC2 = 37493,
    COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2 = 37494,
    COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2 = 37495,
    COMPRESSED_RGBA8_ETC2_EAC = 37496,
    COMPRESSED_SRGB8_ALPHA8_ETC2_EAC = 37497,
};

// Values outside the enumeration give UNKNOWN and false, except GL_RGBA (6408).
GLFormatDataType getFormatDataType(GLSizedInternalFormat format);
GLFormatGroup getFormatGroup(GLSizedInternalFormat format);
bool isStorageFormatSupported(GLSizedInternalFormat format);
// For raw GL numbers. A scoped enum never converts to int, so the overloads cannot be confused.
bool isStorageFormatSupported(int format);
bool isValidImageFormat(GLSizedInternalFormat format);
bool isImageFormatSupported(int format);
bool isFormatRenderable(GLSizedInternalFormat format);
bool isFormatFilterable(GLSizedInternalFormat format);

// The member's name; "<ERROR>" for any other value.
std::string_view toString(GLSizedInternalFormat format);
// The views returned by the toString overloads point at literals and stay valid for the whole run.
std::string_view toString(GLFormatGroup group);
std::string_view toString(GLFormatDataType type);

OpenGL::TextureFormatDescriptor convertToLegacyFormatDescriptor(const GLCompositeFormat& format);
GLCompositeFormat convertToCompositeFormat(const OpenGL::TextureFormatDescriptor& format);

}  // namespace BV
