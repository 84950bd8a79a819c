#pragma once
// A texture asset as the graphics service takes it: the service reads and copies the native
// texture of the asset's provider. The texture assets (Src/Diorel/Primitives/Texture.h),
// above this library, implement it.

#include <glm/mat3x3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>

namespace BV::Graphics {
class INativeTexture;
}

namespace BV::Diorel::Rendering {

class IRenderer;

class IGraphicsTexture {
public:
    // The provider's native texture, null unless the provider is loaded, with the provider's
    // size, texture-coordinate transform and UV clipping rectangle (min x, min y, max x, max y).
    struct Source {
        Graphics::INativeTexture* texture = nullptr;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        glm::mat3 transform{1.0f};
        glm::vec4 uvClipping{0.0f, 0.0f, 1.0f, 1.0f};
    };

    virtual ~IGraphicsTexture() = default;
    // Throws "provider cannot be nullptr" without a provider. A provider that draws on demand
    // draws first with `renderer`, when one is given.
    virtual Source acquireForGraphics(IRenderer* renderer) = 0;
};

}  // namespace BV::Diorel::Rendering
