#pragma once
// Everything a back end needs to create a native texture.

#include "Src/Common/Graphics/INativeTexture.h"

#include <cstdint>

namespace BV::Diorel::Rendering {

namespace TextureCreationHints {
constexpr std::uint32_t RenderTarget = 1;
constexpr std::uint32_t Shared = 2;         // must be an engine texture the older layer can use
constexpr std::uint32_t DoNotAllocate = 4;  // no GL storage until the first upload
constexpr std::uint32_t PixelBuffer = 16;
}  // namespace TextureCreationHints

struct TextureCreationDescriptor {
    enum TextureType : std::uint32_t { Texture2D = 0, Texture2DArray = 1, Texture3D = 2, TextureCube = 3 };

    std::uint32_t textureType = Texture2D;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 1;  // layers of a 2D array
    Graphics::INativeTexture::Format format = Graphics::INativeTexture::Format::RGBA8;
    std::uint32_t hints = 0;
    std::uint32_t samples = 1;
    Graphics::INativeTexture::MipmapMode mipmapMode = Graphics::INativeTexture::MipmapMode::None;
    const void* data = nullptr;
};

}  // namespace BV::Diorel::Rendering
