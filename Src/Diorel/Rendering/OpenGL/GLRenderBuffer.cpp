/*
 * Allocates an OpenGL renderbuffer for colour or depth-stencil use, multisampled when the sample
 * count asks for it. The constructor picks the internal format, creates the name, allocates
 * storage and checks for GL errors; the destructor deletes the name. Both need a current GL
 * context.
 */
#include "Src/Diorel/Rendering/OpenGL/internal/GLRenderBuffer.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/StringFormat.h"
#include "Src/OpenGL/GLTextures.h"
#include "Src/OpenGL/OpenGLCaps.h"

#include <epoxy/gl.h>

#include <string>

namespace BV::Diorel::Rendering {

namespace {
// Counts outside this list, such as 0 or 1, send the constructor down the plain single-sample
// path.
bool isMultisampleCount(std::uint32_t samples) {
    return samples == 2 || samples == 4 || samples == 8 || samples == 16 || samples == 32 || samples == 64;
}
}  // namespace

GLRenderBuffer::GLRenderBuffer(std::uint32_t w, std::uint32_t h, Graphics::INativeTexture::Format value,
                               std::uint32_t s)
    : samples(s), width(w), height(h), format(value) {
    using Format = Graphics::INativeTexture::Format;
    // The format is settled before any GL name exists, so the throw for an unsupported format has
    // nothing to release.
    if (format == Format::Depth24Stencil8) {
        if (BV::OpenGL::checkSupportDepthStencil24_8()) {
            internalFormat = GLSizedInternalFormat::DEPTH24_STENCIL8;
        } else {
            // Without packed 24/8 support the context's own depth format stands in, so the
            // internal format can differ from the requested one, which stays in the format field.
            internalFormat = static_cast<GLSizedInternalFormat>(GLRenderContext::getDepthFormat());
            BV_LOG_WARNING("[GLRenderBuffer] %s is requested, but %s is used.",
                           std::string(toString(GLSizedInternalFormat::DEPTH24_STENCIL8)).c_str(),
                           std::string(toString(internalFormat)).c_str());
        }
    } else if (format == Format::RGBA8) {
        internalFormat = static_cast<GLSizedInternalFormat>(GLRenderContext::getColorFormat());
    } else {
        throw Exception("Only RGBA and DepthStecil supported for render buffer");
    }
    // Both values derive from the internal format chosen above, so after a fallback they describe
    // the real storage and not the request.
    formatGroup = BV::getFormatGroup(internalFormat);
    dataType = getFormatDataType(internalFormat);
    glGenRenderbuffers(1, &renderbufferID);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbufferID);
    const auto internal = static_cast<std::uint32_t>(internalFormat);
    try {
        errorCheck(true, EmptyErrorProvider{}, __FILE__, __LINE__);
        if (isMultisampleCount(samples)) {
            BV::OpenGL::RenderbufferStorageMultisample(static_cast<int>(samples), internal, static_cast<int>(width),
                                                       static_cast<int>(height));
            // The message is built in a lambda, so the formatting costs nothing unless the check
            // calls it.
            errorCheck(
                true,
                [&] {
                    return string_format("[Diorel] renderbufferStorageMultisample error: s:%d f:%d w:%d h:%d",
                                         static_cast<int>(samples), static_cast<int>(internal), static_cast<int>(width),
                                         static_cast<int>(height));
                },
                __FILE__, __LINE__);
        } else {
            glRenderbufferStorage(GL_RENDERBUFFER, internal, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
            errorCheck(
                true,
                [&] {
                    return string_format("[Diorel] renderbufferStorage error: f:%d w:%d h:%d",
                                         static_cast<int>(internal), static_cast<int>(width), static_cast<int>(height));
                },
                __FILE__, __LINE__);
        }
    } catch (...) {
        // A constructor that throws never runs its destructor, so the name must be unbound and
        // deleted here or it would leak.
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glDeleteRenderbuffers(1, &renderbufferID);
        throw;
    }
    // Leaves no renderbuffer bound; a binding made before the constructor is not restored.
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

GLRenderBuffer::~GLRenderBuffer() { glDeleteRenderbuffers(1, &renderbufferID); }

}  // namespace BV::Diorel::Rendering
