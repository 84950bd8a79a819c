#pragma once
// The renderer's abstract GPU texture, handed between the renderer and the
// texture providers, with its memory accounting, power-of-two test and mip
// level counts. The render back ends implement it.

#include <cstdint>
#include <memory>

#include "Src/Common/Resources/IResource.h"

namespace BV {
class TextureBase;
}

namespace BV::Graphics {

// A texture held by a shared pointer hands out further shared references to itself, so
// that a consumer can keep one it was lent as a plain pointer.
class INativeTexture : public Common::Resources::IResource, public std::enable_shared_from_this<INativeTexture> {
public:
    // The back ends' texture formats; storage per texel, or per 4x4 block for
    // the ETC values 9-15. The numbers are stored in scene files and shared
    // with scripts.
    enum class Format : std::uint32_t {
        Unknown = 0,
        R8 = 1,
        RG8 = 2,
        RGBA8 = 3,
        R32F = 4,
        RG32F = 5,
        RGBA32F = 6,
        Depth24Stencil8 = 7,
        Luminance8 = 8,
        ETC1_RGB8 = 9,
        ETC2_RGB8 = 10,
        ETC2_SRGB8 = 11,
        ETC2_RGB8_PUNCHTHROUGH_ALPHA1 = 12,
        ETC2_SRGB8_PUNCHTHROUGH_ALPHA1 = 13,
        ETC2_RGBA8_EAC = 14,
        ETC2_SRGB8_ALPHA8_EAC = 15,
        RGBA16UI = 16,
        RGBA32UI = 17,
        RGBA16I = 18,
        RGBA32I = 19,
        RGB10A2UI = 20,
        RGB10A2 = 21,
    };
    // Modes 2 and 3 hold mipmaps.
    enum class MipmapMode : std::uint32_t {
        None = 0,
        Single = 1,
        Mipmapped = 2,           // levels generated
        MipmappedGenerated = 3,  // every level supplied or rendered
        GenerationPending = 4,   // an asynchronous generation is under way
    };

    ~INativeTexture() override = default;

    // GPU bytes: the base level times samples, times 1.33 when mipmapped.
    unsigned memoryUsage() const override;
    virtual int getTextureType() const = 0;
    virtual unsigned getWidth() const = 0;
    virtual unsigned getHeight() const = 0;
    virtual unsigned getDepth() const = 0;
    virtual unsigned getMipmapCount() const = 0;
    virtual unsigned getArraySize() const = 0;
    virtual Format getFormat() const = 0;
    virtual unsigned getSamples() const = 0;
    virtual MipmapMode getMipmapMode() const = 0;
    virtual bool isExternal() const { return false; }
    virtual void update(const void* data, unsigned level) = 0;
    virtual void update(unsigned x, unsigned y, unsigned z, unsigned width, unsigned height, unsigned depth,
                        const void* data, unsigned level) = 0;
    virtual void invalidateMipmaps() = 0;
    // After the interface's own operations. The engine texture it shares its GL object with,
    // for the engine's older GL layer; none for a texture without one.
    virtual std::shared_ptr<TextureBase> getEngineTexture() const { return nullptr; }

    bool isSizePowerOfTwo() const;
    static unsigned calculateMaxMipmapLevelCount(unsigned width, unsigned height, unsigned depth);
    unsigned calculateMaxMipmapLevelCount() const;
    unsigned calculateMipmapLevelCountByMipmapMode() const;

    static unsigned bytesPerComponent(Format format);
    static unsigned componentCount(Format format);
};

}  // namespace BV::Graphics
