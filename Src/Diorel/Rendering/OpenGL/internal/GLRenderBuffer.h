/*
 * Holds the name of one GL render buffer together with its size, sample count and format, the
 * latter both as the engine's value and as GL's internal format, group and data type. There are no
 * setters, so a different size or format means a new object.
 */
#pragma once
// One GL render buffer in the RGBA or depth-stencil format, optionally
// multisampled, complete (storage allocated, unbound) after construction.

#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Rendering/OpenGL/GLObject.h"
#include "Src/OpenGL/FrameBuffer/GLFormats.h"

#include <cstdint>

namespace BV::Diorel::Rendering {

class GLRenderBuffer : public GLObject {
public:
    GLRenderBuffer(std::uint32_t width, std::uint32_t height, Graphics::INativeTexture::Format format,
                   std::uint32_t samples);
    ~GLRenderBuffer() override;

    std::uint32_t getRenderbufferID() const { return renderbufferID; }
    GLSizedInternalFormat getInternalFormat() const { return internalFormat; }
    GLFormatGroup getFormatGroup() const { return formatGroup; }
    GLFormatDataType getDataType() const { return dataType; }
    std::uint32_t getSamples() const { return samples; }
    std::uint32_t getWidth() const { return width; }
    std::uint32_t getHeight() const { return height; }
    Graphics::INativeTexture::Format getFormat() const { return format; }
    // Decided from the engine format alone, so callers can pick the attachment point without
    // inspecting the GL enums.
    bool isDepthStencil() const { return format == Graphics::INativeTexture::Format::Depth24Stencil8; }

private:
    GLSizedInternalFormat internalFormat = GLSizedInternalFormat::UNKNOWN;
    GLFormatGroup formatGroup = GLFormatGroup::UNKNOWN;
    GLFormatDataType dataType = GLFormatDataType::UNKNOWN;
    // 0 is the name GL reserves for no render buffer.
    std::uint32_t renderbufferID = 0;
    // These four have no default, so the constructor has to set each of them.
    std::uint32_t samples;
    std::uint32_t width;
    std::uint32_t height;
    Graphics::INativeTexture::Format format;
};

}  // namespace BV::Diorel::Rendering
