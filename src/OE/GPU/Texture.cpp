/*
 * Turns a format and data type, or an OpenCV matrix, into an OpenGL 2D texture with one mip level.
 * The constructor picks the upload formats, creates and binds the texture on unit 0, sets filters,
 * uploads and unbinds. Later uploads and filter changes act on whatever GL_TEXTURE_2D is bound to
 * the active unit, so Bind must come first. boundUnit remembers that unit for Unbind, with -1
 * meaning not bound.
 */
#include "src/OE/GPU/Texture.h"

#include <epoxy/gl.h>

#include <opencv2/core.hpp>
#include <stdexcept>

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/GPU/GLInfo.h"

namespace OE::GPU {

namespace {

// One table entry: the three format arguments of glTexImage2D and the default for colorRenderable.
// Integer textures need the _INTEGER pixel formats, as OpenGL rejects a mix of integer and
// normalised ones.
struct GLFormat {
    GLenum internalFormat;
    GLenum pixelFormat;
    GLenum pixelType;
    bool renderable;
};

// Rows: data type; columns: R, RG, RGBA.
const GLFormat COLOUR_FORMATS[7][3] = {
    {{GL_R8, GL_RED, GL_UNSIGNED_BYTE, true},
     {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, true},
     {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true}},
    {{GL_R16I, GL_RED_INTEGER, GL_SHORT, true},
     {GL_RG16I, GL_RG_INTEGER, GL_SHORT, true},
     {GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, true}},
    {{GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, true},
     {GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT, true},
     {GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, true}},
    {{GL_R32I, GL_RED_INTEGER, GL_INT, true},
     {GL_RG32I, GL_RG_INTEGER, GL_INT, true},
     {GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, true}},
    {{GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, true},
     {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, true},
     {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, true}},
    {{GL_R16F, GL_RED, GL_HALF_FLOAT, false},
     {GL_RG16F, GL_RG, GL_HALF_FLOAT, false},
     {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, false}},
    {{GL_R32F, GL_RED, GL_FLOAT, false}, {GL_RG32F, GL_RG, GL_FLOAT, false}, {GL_RGBA32F, GL_RGBA, GL_FLOAT, false}},
};

// Maps everything except Nearest to GL_LINEAR, so callers ask known() first.
GLint glFilter(Texture::FilterType filter) { return filter == Texture::Nearest ? GL_NEAREST : GL_LINEAR; }
bool known(Texture::FilterType filter) { return filter == Texture::Linear || filter == Texture::Nearest; }

}  // namespace

Texture::Texture(std::int32_t w, std::int32_t h, Format f, DataType type, const void* data, FilterType filter)
    : width(w), height(h), format(f), dataType(type), minFilter(filter), magFilter(filter) {
    // These defaults stay in force when the format or data type lies outside the table.
    internalFormat = GL_RGBA;
    pixelFormat = GL_RGBA;
    pixelType = GL_UNSIGNED_BYTE;
    // The range check guards the array index below. Depth passes it with value 3, one past the
    // last colour column, and so has to be handled before the lookup.
    const bool tabled =
        GLInfo::GetVersion() != 0 && format >= R && format <= Depth && dataType >= UnsignedByte && dataType <= Float;
    if (tabled && format == Depth) {
        switch (dataType) {
            case UnsignedShort:
                internalFormat = GL_DEPTH_COMPONENT16;
                pixelType = GL_UNSIGNED_SHORT;
                break;
            case UnsignedInt:
                internalFormat = GL_DEPTH_COMPONENT24;
                pixelType = GL_UNSIGNED_INT;
                break;
            case Float:
                internalFormat = GL_DEPTH_COMPONENT32F;
                pixelType = GL_FLOAT;
                break;
            default:
                if (Logger::isLevelEnabled(LogLevel::ERROR))
                    Logger::log(LogLevel::ERROR, "src/OE/GPU/Texture", "Texture", __LINE__,
                                formatToString("invalid texture format: %d %d\n", static_cast<int>(Depth),
                                               static_cast<int>(dataType)));
                // Leaves before InitAndBind, so textureId stays 0 and boundUnit -1; the destructor
                // and Unbind then do nothing.
                return;
        }
        pixelFormat = GL_DEPTH_COMPONENT;
    } else if (tabled) {
        // HalfFloat with RG, for example, reads row 5, column 1: GL_RG16F, GL_RG, GL_HALF_FLOAT.
        const GLFormat& chosen = COLOUR_FORMATS[dataType][format];
        internalFormat = chosen.internalFormat;
        pixelFormat = chosen.pixelFormat;
        pixelType = chosen.pixelType;
        // For half floats the extension answer replaces the table's false.
        colorRenderable =
            dataType == HalfFloat ? GLInfo::HasExtension_GL_EXT_color_buffer_half_float() : chosen.renderable;
    }
    InitAndBind();
    // OpenGL's default minifying filter expects mipmaps, and just level 0 is uploaded here; a
    // plain linear or nearest filter keeps the texture complete.
    if (known(filter)) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, glFilter(filter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, glFilter(filter));
    }
    Upload(data);
    Unbind();
}

Texture::~Texture() {
    // Deleting needs the OpenGL context to be current still.
    if (textureId != 0) {
        const GLuint name = textureId;
        glDeleteTextures(1, &name);
    }
}

void Texture::InitAndBind() {
    GLuint name = 0;
    glGenTextures(1, &name);
    textureId = name;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textureId);
    boundUnit = 0;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void Texture::Upload(const void* data) {
    // Rows are taken as tightly packed. With OpenGL's default alignment of 4, a row of 5
    // single-byte texels would be read as 8 bytes. The setting stays at 1 afterwards.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, pixelFormat, pixelType, data);
}

void Texture::Bind(int unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, textureId);
    boundUnit = unit;
}

// The unit comes from boundUnit, not from the argument. That unit is left active, and a second
// call returns at once.
void Texture::Unbind(int) {
    if (boundUnit < 0)
        return;
    glActiveTexture(GL_TEXTURE0 + boundUnit);
    glBindTexture(GL_TEXTURE_2D, 0);
    boundUnit = -1;
}

void Texture::SetMinFilter(FilterType filter) {
    // The field takes the value even if it is unknown; OpenGL's own setting then stays as it was.
    minFilter = filter;
    if (known(filter))
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, glFilter(filter));
}

void Texture::SetMagFilter(FilterType filter) {
    magFilter = filter;
    if (known(filter))
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, glFilter(filter));
}

void Texture::SetMinMagFilter(FilterType filter) {
    minFilter = filter;
    magFilter = filter;
    if (known(filter)) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, glFilter(filter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, glFilter(filter));
    }
}

std::unique_ptr<Texture> TextureOpenCV(const cv::Mat& mat) {
    Texture::DataType type;
    switch (mat.depth()) {
        case CV_8U: type = Texture::UnsignedByte; break;
        case CV_16U: type = Texture::UnsignedShort; break;
        case CV_16S: type = Texture::Short; break;
        case CV_32S: type = Texture::Int; break;
        case CV_32F: type = Texture::Float; break;
        default: throw std::runtime_error("Unsupported mat.depth()\n");
    }
    Texture::Format format;
    switch (mat.channels()) {
        case 1: format = Texture::R; break;
        case 2: format = Texture::RG; break;
        case 4: format = Texture::RGBA; break;
        default: throw std::runtime_error("Unsupported mat.channels()\n");
    }
    if (mat.isContinuous())
        return std::make_unique<Texture>(mat.cols, mat.rows, format, type, mat.data, Texture::Nearest);
    // A padded row step (a sub-matrix) tells OpenGL the row length in pixels.
    auto texture = std::make_unique<Texture>(mat.cols, mat.rows, format, type, nullptr, Texture::Nearest);
    // The constructor has unbound the texture, and Upload needs it bound to the active unit.
    texture->Bind(0);
    // A 5-wide window into an 11-wide CV_16SC2 matrix has a step of 44 bytes and 4-byte elements,
    // giving 11 pixels.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(mat.step[0] / mat.elemSize()));
    texture->Upload(mat.data);
    // Zero makes OpenGL use the texture's width again; a leftover row length would skew later
    // uploads of packed data.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    texture->Unbind();
    return texture;
}

}  // namespace OE::GPU
