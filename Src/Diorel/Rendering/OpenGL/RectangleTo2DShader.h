#pragma once
// Draws a rectangle-target texture (texel-addressed, as pixel-buffer texture
// caches hand them out) into the bound framebuffer, so that it becomes an
// ordinary 2D texture; the program is "/diorel/rectangleTo2D.glsl".

#include "Src/Common/RectTransform.h"
#include "Src/Diorel/Rendering/OpenGL/DiorelGLShader.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>

namespace BV::Diorel::Rendering {

class RectangleTo2DShader : public DiorelGLShader {
public:
    explicit RectangleTo2DShader(std::shared_ptr<GLShader> program);

    // (Re)reads the locations of "rectTexture", "texSize", "position" and "texture0";
    // a name the program lacks keeps the location it reports (-1).
    void getLocations();
    // Draws the rectangle texture `texture` of `size` texels as a full-screen fan,
    // its coordinates turned and mirrored by `transform`.
    void convert(const RectTransform& transform, std::uint32_t texture, const glm::vec2& size);

    std::int32_t rectTextureLocation() const { return rectTexture; }
    std::int32_t texSizeLocation() const { return texSize; }
    std::int32_t positionLocation() const { return position; }
    std::int32_t texture0Location() const { return texture0; }

private:
    std::int32_t rectTexture = -1;
    std::int32_t texSize = -1;
    std::int32_t position = -1;
    std::int32_t texture0 = -1;
};

}  // namespace BV::Diorel::Rendering
