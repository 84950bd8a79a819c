#pragma once
// What a full-screen draw takes per colour attachment: a texture with its
// tint, texture-coordinate transform and mip level.

#include "Src/Common/Graphics/INativeTexture.h"

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <memory>

namespace BV::Diorel::Rendering {

class ScreenTextureEffect {
public:
    struct ColorDescriptor {
        std::shared_ptr<Graphics::INativeTexture> texture;  // null: the tint alone
        glm::vec4 color{1.0f};
        glm::mat3 transform{1.0f};
        std::uint32_t level = 0;
    };
    struct DepthDescriptor {
        std::shared_ptr<Graphics::INativeTexture> texture;
        glm::mat3 transform{1.0f};
        glm::vec2 projectionTerms{0.0f};
        glm::vec2 sourceProjectionTerms{0.0f};
    };
};

}  // namespace BV::Diorel::Rendering
