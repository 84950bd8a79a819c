/*
 * Copies a rectangle texture into the framebuffer the caller has bound, by drawing one quad from
 * client-side arrays. Construction looks up the program's uniform and attribute locations, and
 * convert() relies on those stored values, so getLocations() has to run again if the program is
 * relinked. convert() sets state through the context's cache, turns the texture coordinates on the
 * CPU, draws, then unbinds what it used.
 */
#include "Src/Diorel/Rendering/OpenGL/RectangleTo2DShader.h"

#include "Src/Common/PooledString.h"
#include "Src/Diorel/Rendering/OpenGL/internal/QuadDrawState.h"
#include "Src/OpenGL/GLProfilingScope.h"
#include "Src/Diorel/Rendering/OpenGL/GLShader.h"

#include <epoxy/gl.h>

#include <vector>

namespace BV::Diorel::Rendering {

namespace {
// Vertex 0 is the top-left corner and samples v = 0 of the source.
constexpr float POSITIONS[] = {-1, 1, -1, -1, 1, -1, 1, 1};
// Same vertex order as POSITIONS: the second pair, (0, 1), belongs to the bottom-left corner (-1,
// -1).
const std::vector<glm::vec2>& untransformedCoordinates() {
    static const std::vector<glm::vec2> coordinates = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    return coordinates;
}

struct Names {
    PooledString rectTexture{"rectTexture"};
    PooledString texSize{"texSize"};
    PooledString position{"position"};
    PooledString texture0{"texture0"};
};
// Interned once for the process, the first time any instance looks them up.
const Names& names() {
    static const Names pooled;
    return pooled;
}
}  // namespace

RectangleTo2DShader::RectangleTo2DShader(std::shared_ptr<GLShader> program) : DiorelGLShader(std::move(program)) {
    getLocations();
}

void RectangleTo2DShader::getLocations() {
    const GLuint id = getProgram()->getProgram();
    const Names& n = names();
    rectTexture = glGetUniformLocation(id, n.rectTexture.c_str());
    texSize = glGetUniformLocation(id, n.texSize.c_str());
    position = glGetAttribLocation(id, n.position.c_str());
    texture0 = glGetAttribLocation(id, n.texture0.c_str());
}

void RectangleTo2DShader::convert(const RectTransform& transform, std::uint32_t texture, const glm::vec2& size) {
    Detail::QuadDrawState state{*renderContext};
    // With no array buffer bound, glVertexAttribPointer takes its last argument as a client memory
    // address; with one bound it would be read as a byte offset.
    state.unbufferedOpaqueFill();
    state.colorMaskAll();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    // The program must be in use before the glUniform calls, which write to the current program.
    getProgram()->bind();
    renderContext->bindTexture(GL_TEXTURE_RECTANGLE, texture, 0);
    glUniform1i(rectTexture, 0);
    glUniform2f(texSize, size.x, size.y);

    // The vector must outlive the draw, because GL reads client arrays at glDrawArrays. With a
    // turn count of 1 and no flips, (u, v) becomes (v, -u), and the shift by the minimum (0, -1)
    // yields (0, 1), (1, 1), (1, 0), (0, 0).
    const std::vector<glm::vec2> coordinates = Detail::turnedCoordinates(transform, untransformedCoordinates());
    state.attribArray(position, true);
    state.attribArray(texture0, true);
    // A missing attribute has location -1, which the cast would turn into a huge, invalid index.
    if (position >= 0)
        glVertexAttribPointer(static_cast<GLuint>(position), 2, GL_FLOAT, GL_FALSE, 0, POSITIONS);
    if (texture0 >= 0)
        glVertexAttribPointer(static_cast<GLuint>(texture0), 2, GL_FLOAT, GL_FALSE, 0, coordinates.data());
    {
        OpenGL::GLProfilingScope draw("glDrawArrays");
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    }

    // The arrays must not stay enabled: their pointer into the local coordinates dangles after
    // return, and a later draw would read it.
    state.attribArray(position, false);
    state.attribArray(texture0, false);
    renderContext->useProgram(0);
    renderContext->bindTexture(GL_TEXTURE_RECTANGLE, 0, 0);
}

}  // namespace BV::Diorel::Rendering
