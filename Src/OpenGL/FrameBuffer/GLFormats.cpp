/*
 * Answers questions about GL texture formats from one constant table keyed by the numeric GL
 * value. Each query turns its argument into that number, lets factsOf find the row and returns one
 * field of it, so all queries agree on which formats are known. GL_RGBA and unlisted values get
 * fixed rows of their own outside the table. Nothing here calls GL, so the answers do not depend
 * on a context or driver. The remaining functions name groups and data types and copy format
 * triples between two structs.
 */
#include "Src/OpenGL/FrameBuffer/GLFormats.h"

#include <unordered_map>

namespace BV {

namespace {

// One row of the table. The rows are filled by position, and the four flags are all bool, so
// changing the order of the fields would still compile while silently changing the meaning of
// every row.
struct FormatFacts {
    std::string_view name;
    GLFormatDataType dataType;
    GLFormatGroup group;
    // In order: usable with immutable storage, usable with texImage, usable as a render target,
    // usable with linear filtering. R32F, for example, is true, true, false, false: it can be
    // allocated either way but is listed as neither renderable nor filterable.
    bool storage, image, renderable, filterable;
};

// Built on the first call and then only read. The language makes initialisation of a local static
// happen once even when several threads arrive together, and it also lets static initialisers
// elsewhere call the queries before this file's own globals are set up.
const std::unordered_map<std::uint32_t, FormatFacts>& formatTable() {
    using T = GLFormatDataType;
    using G = GLFormatGroup;
    // The keys are the numeric values of GLSizedInternalFormat and have to stay in step with it,
    // since the compiler does not compare the two. A member added there without a row here would
    // be treated as an unlisted value. The names are literals, so the stored views never dangle.
    // Block-compressed formats have UNKNOWN as data type, because their data has no per-component
    // type.
    static const std::unordered_map<std::uint32_t, FormatFacts> table{
        {0, {"UNKNOWN", T::UNKNOWN, G::UNKNOWN, false, false, false, false}},
        {6403, {"DEPRECATED_R8", T::UNSIGNED_BYTE, G::R, false, true, true, false}},
        {6407, {"DEPRECATED_RGB8", T::UNSIGNED_BYTE, G::RGB, false, true, true, false}},
        {6409, {"DEPRECATED_LUMINANCE", T::UNSIGNED_BYTE, G::DEPRECATED_LUMINANCE, false, true, true, false}},
        {6410,
         {"DEPRECATED_LUMINANCE_ALPHA", T::UNSIGNED_BYTE, G::DEPRECATED_LUMINANCE_ALPHA, false, true, false, false}},
        {32831, {"DEPRECATED_LUMINANCE4", T::UNSIGNED_BYTE, G::DEPRECATED_LUMINANCE, false, true, false, false}},
        {32832, {"DEPRECATED_LUMINANCE8", T::UNSIGNED_BYTE, G::DEPRECATED_LUMINANCE, false, true, false, false}},
        {32833, {"DEPRECATED_LUMINANCE12", T::UNSIGNED_SHORT, G::DEPRECATED_LUMINANCE, false, true, false, false}},
        {32834, {"DEPRECATED_LUMINANCE16", T::UNSIGNED_SHORT, G::DEPRECATED_LUMINANCE, false, true, false, false}},
        {32835,
         {"DEPRECATED_LUMINANCE4_ALPHA4", T::UNSIGNED_BYTE, G::DEPRECATED_LUMINANCE_ALPHA, false, true, false, false}},
        {32836,
         {"DEPRECATED_LUMINANCE6_ALPHA2", T::UNSIGNED_BYTE, G::DEPRECATED_LUMINANCE_ALPHA, false, true, false, false}},
        {32837,
         {"DEPRECATED_LUMINANCE8_ALPHA8", T::UNSIGNED_BYTE, G::DEPRECATED_LUMINANCE_ALPHA, false, true, false, false}},
        {32838,
         {"DEPRECATED_LUMINANCE12_ALPHA4", T::UNSIGNED_BYTE, G::DEPRECATED_LUMINANCE_ALPHA, false, true, false, false}},
        {32839,
         {"DEPRECATED_LUMINANCE12_ALPHA12", T::UNSIGNED_SHORT, G::DEPRECATED_LUMINANCE_ALPHA, false, true, false,
          false}},
        {32840,
         {"DEPRECATED_LUMINANCE16_ALPHA16", T::UNSIGNED_SHORT, G::DEPRECATED_LUMINANCE_ALPHA, false, true, false,
          false}},
        {32841, {"DEPRECATED_INTENSITY", T::UNSIGNED_BYTE, G::DEPRECATED_INTENSITY, false, true, false, false}},
        {32842, {"DEPRECATED_INTENSITY4", T::UNSIGNED_BYTE, G::DEPRECATED_INTENSITY, false, true, false, false}},
        {32843, {"DEPRECATED_INTENSITY8", T::UNSIGNED_BYTE, G::DEPRECATED_INTENSITY, false, true, false, false}},
        {32844, {"DEPRECATED_INTENSITY12", T::UNSIGNED_SHORT, G::DEPRECATED_INTENSITY, false, true, false, false}},
        {32845, {"DEPRECATED_INTENSITY16", T::UNSIGNED_SHORT, G::DEPRECATED_INTENSITY, false, true, false, false}},
        {32849, {"RGB8", T::UNSIGNED_BYTE, G::RGB, true, true, true, true}},
        {32854, {"RGBA4", T::UNSIGNED_BYTE, G::RGBA, true, true, true, true}},
        {32855, {"RGB5_A1", T::UNSIGNED_BYTE, G::RGBA, true, true, true, true}},
        {32856, {"RGBA8", T::UNSIGNED_BYTE, G::RGBA, true, true, true, true}},
        {32857, {"RGB10_A2", T::UNSIGNED_INT_2_10_10_10_REV, G::RGBA, true, true, true, true}},
        {33189, {"DEPTH16", T::UNSIGNED_SHORT, G::DEPTH, true, true, true, false}},
        {33190, {"DEPTH24", T::UNSIGNED_INT, G::DEPTH, true, true, true, false}},
        {33321, {"R8", T::UNSIGNED_BYTE, G::R, true, true, true, true}},
        {33323, {"RG8", T::UNSIGNED_BYTE, G::RG, true, true, true, true}},
        {33325, {"R16F", T::HALF_FLOAT, G::R, true, true, false, true}},
        {33326, {"R32F", T::FLOAT, G::R, true, true, false, false}},
        {33327, {"RG16F", T::HALF_FLOAT, G::RG, true, true, false, true}},
        {33328, {"RG32F", T::FLOAT, G::RG, true, true, false, false}},
        {33329, {"R8I", T::BYTE, G::R_INTEGER, true, true, true, false}},
        {33330, {"R8UI", T::UNSIGNED_BYTE, G::R_INTEGER, true, true, true, false}},
        {33331, {"R16I", T::SHORT, G::R_INTEGER, true, true, true, false}},
        {33332, {"R16UI", T::UNSIGNED_SHORT, G::R_INTEGER, true, true, true, false}},
        {33333, {"R32I", T::INT, G::R_INTEGER, true, true, true, false}},
        {33334, {"R32UI", T::UNSIGNED_INT, G::R_INTEGER, true, true, true, false}},
        {33335, {"RG8I", T::BYTE, G::RG_INTEGER, true, true, true, false}},
        {33336, {"RG8UI", T::UNSIGNED_BYTE, G::RG_INTEGER, true, true, true, false}},
        {33337, {"RG16I", T::SHORT, G::RG_INTEGER, true, true, true, false}},
        {33338, {"RG16UI", T::UNSIGNED_SHORT, G::RG_INTEGER, true, true, true, false}},
        {33339, {"RG32I", T::INT, G::RG_INTEGER, true, true, true, false}},
        {33340, {"RG32UI", T::UNSIGNED_INT, G::RG_INTEGER, true, true, true, false}},
        {34041, {"DEPRECATED_DEPTH24_STENCIL8", T::UNSIGNED_INT_24_8, G::DEPTH_STENCIL, false, true, true, false}},
        {34836, {"RGBA32F", T::FLOAT, G::RGBA, true, true, false, false}},
        {34837, {"RGB32F", T::FLOAT, G::RGB, true, true, false, false}},
        {34842, {"RGBA16F", T::HALF_FLOAT, G::RGBA, true, true, false, true}},
        {34843, {"RGB16F", T::HALF_FLOAT, G::RGB, true, true, false, true}},
        {35056, {"DEPTH24_STENCIL8", T::UNSIGNED_INT_24_8, G::DEPTH_STENCIL, true, true, true, false}},
        {35898, {"R11F_G11F_B10F", T::UNSIGNED_INT_10F_11F_11F_REV, G::RGB, true, true, false, true}},
        {35901, {"RGB9_E5", T::UNSIGNED_INT_5_9_9_9_REV, G::RGB, true, true, false, true}},
        {35905, {"SRGB8", T::UNSIGNED_BYTE, G::RGB, true, true, false, true}},
        {35907, {"SRGB8_ALPHA8", T::UNSIGNED_BYTE, G::RGBA, true, true, true, true}},
        {36012, {"DEPTH32F", T::FLOAT, G::DEPTH, true, true, true, false}},
        {36013, {"DEPTH32F_STENCIL8", T::FLOAT_32_UNSIGNED_INT_24_8_REV, G::DEPTH_STENCIL, true, true, true, false}},
        {36194, {"RGB565", T::UNSIGNED_BYTE, G::RGB, true, true, true, true}},
        {36208, {"RGBA32UI", T::UNSIGNED_INT, G::RGBA_INTEGER, true, true, true, false}},
        {36209, {"RGB32UI", T::UNSIGNED_INT, G::RGB_INTEGER, true, true, false, false}},
        {36214, {"RGBA16UI", T::UNSIGNED_SHORT, G::RGBA_INTEGER, true, true, true, false}},
        {36215, {"RGB16UI", T::UNSIGNED_SHORT, G::RGB_INTEGER, true, true, false, false}},
        {36220, {"RGBA8UI", T::UNSIGNED_BYTE, G::RGBA_INTEGER, true, true, true, false}},
        {36221, {"RGB8UI", T::UNSIGNED_BYTE, G::RGB_INTEGER, true, true, false, false}},
        {36226, {"RGBA32I", T::INT, G::RGBA_INTEGER, true, true, true, false}},
        {36227, {"RGB32I", T::INT, G::RGB_INTEGER, true, true, false, false}},
        {36232, {"RGBA16I", T::SHORT, G::RGBA_INTEGER, true, true, true, false}},
        {36233, {"RGB16I", T::SHORT, G::RGB_INTEGER, true, true, false, false}},
        {36238, {"RGBA8I", T::BYTE, G::RGBA_INTEGER, true, true, true, false}},
        {36239, {"RGB8I", T::BYTE, G::RGB_INTEGER, true, true, false, false}},
        {36756, {"R8_SNORM", T::BYTE, G::R, true, true, false, true}},
        {36757, {"RG8_SNORM", T::BYTE, G::RG, true, true, false, true}},
        {36758, {"RGB8_SNORM", T::BYTE, G::RGB, true, true, false, true}},
        {36759, {"RGBA8_SNORM", T::BYTE, G::RGBA, true, true, false, true}},
        {36975, {"RGB10_A2UI", T::UNSIGNED_INT_2_10_10_10_REV, G::RGBA_INTEGER, true, true, true, false}},
        {37488, {"COMPRESSED_R11_EAC", T::UNKNOWN, G::R, true, true, false, false}},
        {37489, {"COMPRESSED_SIGNED_R11_EAC", T::UNKNOWN, G::R, true, true, false, false}},
        {37490, {"COMPRESSED_RG11_EAC", T::UNKNOWN, G::RG, true, true, false, false}},
        {37491, {"COMPRESSED_SIGNED_RG11_EAC", T::UNKNOWN, G::RG, true, true, false, false}},
        {37492, {"COMPRESSED_RGB8_ETC2", T::UNKNOWN, G::RGB, true, true, false, false}},
        {37493, {"COMPRESSED_SRGB8_ETC2", T::UNKNOWN, G::RGB, true, true, false, false}},
        {37494, {"COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2", T::UNKNOWN, G::RGBA, true, true, false, false}},
        {37495, {"COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2", T::UNKNOWN, G::RGBA, true, true, false, false}},
        {37496, {"COMPRESSED_RGBA8_ETC2_EAC", T::UNKNOWN, G::RGBA, true, true, false, false}},
        {37497, {"COMPRESSED_SRGB8_ALPHA8_ETC2_EAC", T::UNKNOWN, G::RGBA, true, true, false, false}},
    };
    return table;
}

// GL_RGBA has no member but is a valid image and render format.
constexpr std::uint32_t UNSIZED_RGBA = 6408;
// Storage is false because immutable storage needs a sized format, and 6408 names only the base
// format. It can still be allocated with texImage and rendered to, with bytes as its component
// type.
const FormatFacts UNSIZED_RGBA_FACTS{"",   GLFormatDataType::UNSIGNED_BYTE, GLFormatGroup::RGBA, false, true, true,
                                     false};
// Shared answer for every number without a row. It differs from the row for 0 only in its name: 0
// is a real member and prints as UNKNOWN.
const FormatFacts UNKNOWN_FACTS{"<ERROR>", GLFormatDataType::UNKNOWN, GLFormatGroup::UNKNOWN, false, false, false,
                                false};

// The returned reference is to an object with static lifetime, so callers may keep it. For
// example, 32856 finds the RGBA8 row, 6408 returns before the lookup, and 12345 has no row and
// gives UNKNOWN_FACTS. There is no failure path, so callers need no check of their own.
const FormatFacts& factsOf(std::uint32_t value) {
    if (value == UNSIZED_RGBA)
        return UNSIZED_RGBA_FACTS;
    const auto& table = formatTable();
    const auto found = table.find(value);
    // Uses find rather than operator[], which would not compile on a const map and on a mutable
    // one would insert a row for each unknown number.
    return found == table.end() ? UNKNOWN_FACTS : found->second;
}

// A scoped enum does not convert to its number implicitly. The cast keeps the value even when it
// matches no member, which is how 6408 can arrive through the enum overloads.
std::uint32_t raw(GLSizedInternalFormat format) { return static_cast<std::uint32_t>(format); }

}  // namespace

// The type describes client pixel data, not the bits stored per component: RGBA4 keeps four bits
// for each component yet gives UNSIGNED_BYTE. Do not derive the texture's memory size from it.
GLFormatDataType getFormatDataType(GLSizedInternalFormat format) { return factsOf(raw(format)).dataType; }
// Integer formats have their own groups, as GL does not accept a plain base format for them: RGBA8
// gives RGBA, while RGBA8UI gives RGBA_INTEGER.
GLFormatGroup getFormatGroup(GLSizedInternalFormat format) { return factsOf(raw(format)).group; }
// In the table this is false just for UNKNOWN and the DEPRECATED_ rows, so a caller holding one of
// those has to allocate with texImage instead.
bool isStorageFormatSupported(GLSizedInternalFormat format) { return factsOf(raw(format)).storage; }
// Takes the raw number for callers without the enum. A negative value wraps to a large unsigned
// one, for example -1 to 4294967295, which has no row and so gives false.
bool isStorageFormatSupported(int format) { return factsOf(static_cast<std::uint32_t>(format)).storage; }
// True for every row but UNKNOWN, and for 6408, so in effect it tests whether the format is known
// at all.
bool isValidImageFormat(GLSizedInternalFormat format) { return factsOf(raw(format)).image; }
// Same flag as isValidImageFormat under another name, for a raw number.
bool isImageFormatSupported(int format) { return factsOf(static_cast<std::uint32_t>(format)).image; }
// A fixed answer, not a question to the driver: RGBA16F gives false even where an extension lets
// the context render to it.
bool isFormatRenderable(GLSizedInternalFormat format) { return factsOf(raw(format)).renderable; }
// Among the float formats the 16-bit ones are filterable and the 32-bit ones are not: RG16F gives
// true, RG32F false. Integer and depth formats give false as well.
bool isFormatFilterable(GLSizedInternalFormat format) { return factsOf(raw(format)).filterable; }

std::string_view toString(GLSizedInternalFormat format) {
    const std::uint32_t value = raw(format);
    // 6408 has facts but is no member of the enum, so it is answered here like any other
    // non-member instead of with the name field of its row.
    if (value == UNSIZED_RGBA)
        return "<ERROR>";
    return factsOf(value).name;
}

// There is no default case, so compilers that check switches over enums can warn when a new member
// lacks a name.
std::string_view toString(GLFormatGroup group) {
    switch (group) {
        case GLFormatGroup::UNKNOWN: return "UNKNOWN";
        case GLFormatGroup::DEPTH: return "DEPTH";
        case GLFormatGroup::R: return "R";
        case GLFormatGroup::RGB: return "RGB";
        case GLFormatGroup::RGBA: return "RGBA";
        case GLFormatGroup::DEPRECATED_LUMINANCE: return "DEPRECATED_LUMINANCE";
        case GLFormatGroup::DEPRECATED_LUMINANCE_ALPHA: return "DEPRECATED_LUMINANCE_ALPHA";
        case GLFormatGroup::DEPRECATED_INTENSITY: return "DEPRECATED_INTENSITY";
        case GLFormatGroup::RG: return "RG";
        case GLFormatGroup::RG_INTEGER: return "RG_INTEGER";
        case GLFormatGroup::DEPTH_STENCIL: return "DEPTH_STENCIL";
        case GLFormatGroup::R_INTEGER: return "R_INTEGER";
        case GLFormatGroup::RGB_INTEGER: return "RGB_INTEGER";
        case GLFormatGroup::RGBA_INTEGER: return "RGBA_INTEGER";
    }
    // Reached only by a number cast to the enum that matches no member, such as 6404.
    return "<ERROR>";
}

// Built like the group overload. Members share names with GL constants but leave out the GL_
// prefix, so the text is for messages and not for looking up GL symbols.
std::string_view toString(GLFormatDataType type) {
    switch (type) {
        case GLFormatDataType::UNKNOWN: return "UNKNOWN";
        case GLFormatDataType::BYTE: return "BYTE";
        case GLFormatDataType::UNSIGNED_BYTE: return "UNSIGNED_BYTE";
        case GLFormatDataType::SHORT: return "SHORT";
        case GLFormatDataType::UNSIGNED_SHORT: return "UNSIGNED_SHORT";
        case GLFormatDataType::INT: return "INT";
        case GLFormatDataType::UNSIGNED_INT: return "UNSIGNED_INT";
        case GLFormatDataType::FLOAT: return "FLOAT";
        case GLFormatDataType::HALF_FLOAT: return "HALF_FLOAT";
        case GLFormatDataType::UNSIGNED_INT_2_10_10_10_REV: return "UNSIGNED_INT_2_10_10_10_REV";
        case GLFormatDataType::UNSIGNED_INT_24_8: return "UNSIGNED_INT_24_8";
        case GLFormatDataType::UNSIGNED_INT_10F_11F_11F_REV: return "UNSIGNED_INT_10F_11F_11F_REV";
        case GLFormatDataType::UNSIGNED_INT_5_9_9_9_REV: return "UNSIGNED_INT_5_9_9_9_REV";
        case GLFormatDataType::FLOAT_32_UNSIGNED_INT_24_8_REV: return "FLOAT_32_UNSIGNED_INT_24_8_REV";
    }
    return "<ERROR>";
}

// Copies the three numbers by position without checking them against the table; an unknown format
// passes through unchanged.
OpenGL::TextureFormatDescriptor convertToLegacyFormatDescriptor(const GLCompositeFormat& format) {
    return {format.internalFormat, format.format, format.type};
}

// The order must follow the member order of GLCompositeFormat. Its members share one type, so a
// swapped pair would compile and give GL the wrong arguments.
GLCompositeFormat convertToCompositeFormat(const OpenGL::TextureFormatDescriptor& format) {
    return {format.internalFormat, format.format, format.type};
}

}  // namespace BV
