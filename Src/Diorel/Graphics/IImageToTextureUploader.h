#pragma once
// Puts decoded images into back-end textures that were created without
// storage. One per process, handed out by the resolver.

#include <cstdint>
#include <memory>

namespace BV {
class GPUUploadableImage;
}
namespace BV::Graphics {
class INativeTexture;
}

namespace BV::Diorel::Rendering {

// Level 0's size of a multi-level image and the last level it holds; levels
// (each with all its layers or slices) follow one another.
struct MultiplePlanesInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 1;
    std::uint32_t arrayCount = 1;
    std::uint32_t lastLevel = 0;
};

class IImageToTextureUploader {
public:
    virtual ~IImageToTextureUploader() = default;
    // `mipmapped`: the image carries its mip chain below the base level.
    virtual void upload(const std::shared_ptr<Graphics::INativeTexture>& texture, const GPUUploadableImage& image,
                        bool mipmapped) const = 0;
    virtual void upload(const std::shared_ptr<Graphics::INativeTexture>& texture, const GPUUploadableImage& image,
                        const MultiplePlanesInfo& planes) const = 0;
};

}  // namespace BV::Diorel::Rendering
