#pragma once
// The unit quad both NV21 converters draw (a triangle fan): fixed texture
// coordinates, positions in 0..1 passed through a stored orientation.

#include <array>

#include <glm/vec2.hpp>

#include "Src/Common/RectTransform.h"
#include "Src/OpenGL/Textures/TextureOrientation.h"

namespace BV {

struct ConverterQuad {
    static constexpr std::array<glm::vec2, 4> POSITIONS{{{0, 1}, {0, 0}, {1, 0}, {1, 1}}};
    static constexpr std::array<glm::vec2, 4> TEXTURE_COORDINATES{{{0, 0}, {0, 1}, {1, 1}, {1, 0}}};

    std::array<glm::vec2, 4> positions = POSITIONS;

    static ConverterQuad transformed(RectTransform stored) {
        ConverterQuad quad;
        Common::Graphics::TextureOrientation::transformPoints(stored, &quad.positions[0].x, 8);
        return quad;
    }
};

}  // namespace BV
