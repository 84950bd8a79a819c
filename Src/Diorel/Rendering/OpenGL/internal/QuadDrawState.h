#pragma once
// The GL state and coordinates shared by the programs that draw one textured
// quad straight through OpenGL, outside the render-unit path.

#include "Src/Common/RectTransform.h"
#include "Src/OpenGL/GLRenderContext.h"

#include <epoxy/gl.h>
#include <glm/vec2.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace BV::Diorel::Rendering::Detail {

// GL state through the context's cache: skipped when the cache knows it holds the value.
struct QuadDrawState {
    GLRenderContext& context;

    void capability(GLenum name, std::uint8_t& cached, bool enabled) {
        const std::uint8_t value = enabled ? 1 : 0;
        if (context.stateCachingEnabled && cached == value)
            return;
        enabled ? glEnable(name) : glDisable(name);
        cached = value;
    }
    void buffer(GLenum target, std::uint32_t& cached) {
        if (context.stateCachingEnabled && cached == 0)
            return;
        glBindBuffer(target, 0);
        cached = 0;
    }
    void depthMask(bool enabled) {
        const std::uint8_t value = enabled ? 1 : 0;
        if (context.stateCachingEnabled && context.depthMaskEnabled == value)
            return;
        glDepthMask(enabled ? GL_TRUE : GL_FALSE);
        context.depthMaskEnabled = value;
    }
    void colorMaskAll() {
        const std::array<std::uint8_t, 4> all{1, 1, 1, 1};
        if (context.stateCachingEnabled && context.colorMask == all)
            return;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        context.colorMask = all;
    }
    void attribArray(std::int32_t location, bool enabled) {
        if (location < 0)
            return;
        const auto index = static_cast<std::size_t>(location);
        const std::uint8_t value = enabled ? 1 : 0;
        if (index < context.vertexAttribArrayEnabled.size()) {
            if (context.stateCachingEnabled && context.vertexAttribArrayEnabled[index] == value)
                return;
            context.vertexAttribArrayEnabled[index] = value;
        }
        enabled ? glEnableVertexAttribArray(static_cast<GLuint>(location))
                : glDisableVertexAttribArray(static_cast<GLuint>(location));
    }

    // No buffers, culling, depth test or blending, and both faces filled.
    void unbufferedOpaqueFill() {
        buffer(GL_ARRAY_BUFFER, context.boundArrayBuffer);
        buffer(GL_ELEMENT_ARRAY_BUFFER, context.boundElementArrayBuffer);
        capability(GL_CULL_FACE, context.cullFaceEnabled, false);
        capability(GL_DEPTH_TEST, context.depthTestEnabled, false);
        capability(GL_BLEND, context.blendEnabled, false);
    }
    // Everything a plain textured quad draw depends on.
    void plainQuadState() {
        unbufferedOpaqueFill();
        depthMask(false);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
};

// Texture coordinates turned by the rectangle transform's quarter turns, then
// mirrored, then shifted so that the smallest u and v are 0.
inline std::vector<glm::vec2> turnedCoordinates(const RectTransform& rect, std::vector<glm::vec2> uvs) {
    static constexpr float COS[] = {1, 0, -1, 0};
    static constexpr float SIN[] = {0, -1, 0, 1};
    const std::uint32_t turns = rect.code & RectTransform::QUARTER_TURNS_MASK;
    for (glm::vec2& uv : uvs) {
        const float c = COS[turns], s = SIN[turns];
        uv = glm::vec2(c * uv.x - s * uv.y, c * uv.y + s * uv.x);
        if (rect.code & RectTransform::FLIP_Y)
            uv.y = -uv.y;
        if (rect.code & RectTransform::FLIP_X)
            uv.x = -uv.x;
    }
    if (uvs.empty())
        return uvs;
    float minX = uvs[0].x, minY = uvs[0].y;
    for (const glm::vec2& uv : uvs) {
        minX = std::min(minX, uv.x);
        minY = std::min(minY, uv.y);
    }
    for (glm::vec2& uv : uvs)
        uv -= glm::vec2(minX, minY);
    return uvs;
}

}  // namespace BV::Diorel::Rendering::Detail
