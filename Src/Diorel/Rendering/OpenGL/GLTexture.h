#pragma once
// The OpenGL side of the engine's native texture: what every GL texture kind
// shares (name, target, size, mip chain, format triple), format mapping,
// storage allocation with optional initial texels and mip generation.
// GLTexture::create picks the kind for a creation descriptor.

#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Rendering/OpenGL/GLObject.h"
#include "Src/Image/Formats/ColorSpaceTypes.h"
#include "Src/OpenGL/EngineTexture/IGLTexture.h"
#include "Src/OpenGL/GLTextures.h"

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace BV {
class TextureBase;
}

namespace BV::Diorel::Rendering {

struct TextureCreationDescriptor;

class GLTexture;

// A GL texture that keeps a converted copy of itself.
class GLTextureWithConversion {
public:
    virtual ~GLTextureWithConversion() = default;
    virtual void prepareConversion() = 0;
    virtual void updateConversion() = 0;
    // The copy; null until there is one.
    virtual const GLTexture* getConvertedTexture() const = 0;
};

class GLTexture : public Graphics::INativeTexture, public GLObject, public Graphics::IGLTexture {
public:
    using Format = Graphics::INativeTexture::Format;
    using MipmapMode = Graphics::INativeTexture::MipmapMode;

    struct FormatInfo {
        std::uint32_t internalFormat = 0;
        std::uint32_t pixelsFormat = 0;
        std::uint32_t dataType = 0;
        std::uint32_t channels = 0;
        std::uint32_t bytesPerChannel = 0;
        std::uint32_t bytesPerTexel() const { return channels * bytesPerChannel; }
    };

    // Null when the descriptor's type is not available on this context.
    static Graphics::INativeTexture* create(const TextureCreationDescriptor& descriptor);
    static Graphics::INativeTexture* create(const std::shared_ptr<TextureBase>& texture, Format format);
    // Engine colour space and data type of an uncompressed format.
    static std::pair<ColorSpace, BV::OpenGL::TextureDataType> toBVTextureFormat(Format format);
    // The GL triple and texel size of a format; throws "unknown format".
    static const FormatInfo& formatInfo(Format format);
    // GL_UNPACK_ALIGNMENT for rows of that many bytes.
    static int unpackAlignmentFor(std::uint32_t rowBytes);

    static void init(GLRenderContext* context, GLTexture& texture, const void* data);
    static void initAsES3(GLRenderContext* context, GLTexture& texture, const void* data);
    static void initAsES2(GLRenderContext* context, GLTexture& texture, const void* data);

    static void validateTexParameteri(int pname);
    static void validateTexParameterfv(int pname);

    int getResourceType() const override { return 2; }
    int getTextureType() const override;
    unsigned getWidth() const override { return width; }
    unsigned getHeight() const override { return height; }
    unsigned getDepth() const override { return depth; }
    unsigned getMipmapCount() const override { return mipmapCount; }
    unsigned getArraySize() const override { return arraySize; }
    Format getFormat() const override { return format; }
    unsigned getSamples() const override { return samples; }
    MipmapMode getMipmapMode() const override { return mipmapMode; }
    void invalidateMipmaps() override;

    virtual void texParameteri(int pname, int value) = 0;
    virtual void texParameterfv(int pname, std::span<const float> values) = 0;

    void setFormat(Format value);
    void genMipmaps();

    std::uint32_t getTextureID() const override { return textureID; }
    std::uint32_t getInternalFormat() const { return internalFormat; }
    std::uint32_t getPixelsFormat() const { return pixelsFormat; }
    std::uint32_t getDataType() const { return dataType; }
    std::uint32_t getTextureTarget() const { return target; }
    std::uint32_t bytesPerTexel() const { return formatInfo(format).bytesPerTexel(); }

    // The mip loader's bookkeeping (it owns modes 2 and 4 of asynchronous generation).
    void setMipmapMode(MipmapMode mode) { mipmapMode = mode; }
    void setMipmapCount(std::uint32_t count) { mipmapCount = count; }
    void setTextureID(std::uint32_t name) { textureID = name; }
    void setTextureTarget(std::uint32_t value) { target = value; }

protected:
    std::uint32_t textureID = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    std::uint32_t mipmapCount = 1;
    std::uint32_t arraySize = 0;
    std::uint32_t samples = 1;
    std::uint32_t target;
    MipmapMode mipmapMode = MipmapMode::None;
    Format format = Format::Unknown;
    std::uint32_t internalFormat = 0;
    std::uint32_t pixelsFormat = 0;
    std::uint32_t dataType = 0;

    GLTexture();
};

}  // namespace BV::Diorel::Rendering
