#pragma once
// Full-screen quads and the engine context's common drawers.

#include "Src/Common/Base/Span.h"
#include "Src/OpenGL/Textures/TextureOrientation.h"

#include <glm/fwd.hpp>

#include <cstdint>
#include <vector>

namespace glh {
struct vec2;
struct vec3;
struct matrix4;
}  // namespace glh

namespace BV {
class ShDrawTexture;
}

namespace BV::OpenGL {

// A quad over (-1,-1)..(1,1) with the bound program (client-side array).
void renderQuad(int positionAttribute);
// Both attributes receive the corner positions.
void renderUVQuad(int positionAttribute, int uvAttribute);

// The engine context's drawer (created on first use, owned by the context).
ShDrawTexture* getShDrawTexture(bool swapRedBlue);
void renderTexture(unsigned int texture, Common::Graphics::TextureOrientation orientation, float opacity);
void renderTexture(unsigned int texture, const glm::mat3& transform, float opacity);
void renderTexture(unsigned int texture, Span<const float> positions, Span<const float> uvs, unsigned int mode,
                   bool transparent);
void renderTexture(unsigned int texture, Span<const glm::vec2> positions, Span<const glm::vec2> uvs, unsigned int mode,
                   bool transparent);
void renderTexture(unsigned int texture, Span<const glh::vec2> positions, Span<const glh::vec2> uvs, unsigned int mode,
                   bool transparent);
void renderLines(const std::vector<glh::vec2>& points, const glh::vec3& color);
void renderLines3D(const std::vector<glh::vec3>& points, const std::vector<glh::vec3>& colors,
                   const glh::matrix4& matrix);
// Releases the drawers with the context's other GPU objects.
void clearResources();

}  // namespace BV::OpenGL
