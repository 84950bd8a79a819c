#pragma once
// Turns a texture into an 8-bit gray image of a requested size in a caller's
// buffer: large textures are converted on the GPU (drawn through a colour
// converter into a readable pooled texture, then read back), small ones are
// read back in colour through the scene's graphics and converted on the CPU.

#include "Src/Common/Geometry/Size.h"
#include "Src/Common/Graphics/INativeTexture.h"

#include <cstdint>
#include <memory>
#include <span>

namespace BV::Diorel::Primitives {
class Material;
class Texture;
}  // namespace BV::Diorel::Primitives
namespace BV::Diorel::Resources {
class RenderObjectProvider;
}

namespace BV::Diorel::Rendering {

class IRenderer;

class GrayscaleConverter {
public:
    // Textures of at least this size on their longer side are converted on the GPU.
    static constexpr std::uint32_t GPU_MIN_SIDE = 129;

    explicit GrayscaleConverter(std::shared_ptr<Resources::RenderObjectProvider> quad);
    ~GrayscaleConverter();

    // Draws the source through the converter into the target.
    void draw(IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& source,
              const std::shared_ptr<Graphics::INativeTexture>& target);
    // Fills width x height bytes of `buffer`, row after row.
    void readToBuffer(IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& texture, const Size<int>& size,
                      std::span<std::uint8_t> buffer);
    void readToBufferGPU(IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& texture,
                         const Size<int>& size, std::span<std::uint8_t> buffer);
    void readToBufferCPU(IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& texture,
                         const Size<int>& size, std::span<std::uint8_t> buffer);

    const std::shared_ptr<Primitives::Material>& getMaterial() const { return material; }

private:
    std::shared_ptr<Primitives::Material> material;
    std::shared_ptr<Resources::RenderObjectProvider> renderObject;
};

}  // namespace BV::Diorel::Rendering
