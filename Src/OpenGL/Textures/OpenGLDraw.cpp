/*
 * Draws quads straight through GL and hands texture and line drawing to drawer objects kept in the
 * engine context. A drawer is built in its context slot on first use and reused afterwards. The
 * quad functions draw with whatever program is bound at the time.
 */
#include "Src/OpenGL/Textures/OpenGLDraw.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Geometry/Glh.h"
#include "Src/OpenGL/CommonShaders/ShDrawTexture.h"
#include "Src/OpenGL/GLProfilingScope.h"

#include <epoxy/gl.h>

namespace BV::OpenGL {

namespace {
// Corners run counter-clockwise from the lower left, so the fan yields triangles 0-1-2 and 0-2-3.
// The array has static storage because GL is given its address.
constexpr float QUAD[8] = {-1, -1, 1, -1, 1, 1, -1, 1};

template <class T, class... Args>
T* contextDrawer(std::shared_ptr<T>& slot, Args&&... args) {
    // The arguments count only when the slot is empty; a filled slot returns its drawer whatever
    // is passed.
    if (!slot)
        slot = std::make_shared<T>(std::forward<Args>(args)...);
    return slot.get();
}
}  // namespace

void renderQuad(int positionAttribute) {
    GLProfilingScope scope("static void BV::OpenGL::renderQuad(int)");
    // A location of -1, GL's answer for an attribute the program lacks, would turn into a huge
    // index in the cast.
    if (positionAttribute < 0)
        return;
    glEnableVertexAttribArray(static_cast<GLuint>(positionAttribute));
    // No buffer may be bound to GL_ARRAY_BUFFER here, or GL would take the address for an offset
    // into it.
    glVertexAttribPointer(static_cast<GLuint>(positionAttribute), 2, GL_FLOAT, GL_FALSE, 0, QUAD);
    markDrawCall();
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glDisableVertexAttribArray(static_cast<GLuint>(positionAttribute));
}

void renderUVQuad(int positionAttribute, int uvAttribute) {
    GLProfilingScope scope("static void BV::OpenGL::renderUVQuad(int, int)");
    if (positionAttribute < 0 || uvAttribute < 0)
        return;
    glEnableVertexAttribArray(static_cast<GLuint>(positionAttribute));
    glVertexAttribPointer(static_cast<GLuint>(positionAttribute), 2, GL_FLOAT, GL_FALSE, 0, QUAD);
    glEnableVertexAttribArray(static_cast<GLuint>(uvAttribute));
    // The coordinates span -1 to 1, so a shader that samples with them has to map them first, as
    // in uv * 0.5 + 0.5, which takes -1 to 0.
    glVertexAttribPointer(static_cast<GLuint>(uvAttribute), 2, GL_FLOAT, GL_FALSE, 0, QUAD);
    markDrawCall();
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glDisableVertexAttribArray(static_cast<GLuint>(uvAttribute));
    glDisableVertexAttribArray(static_cast<GLuint>(positionAttribute));
}

ShDrawTexture* getShDrawTexture(bool swapRedBlue) {
    return contextDrawer(BrevantCoreContext::getContext(true)->textureDrawerSlot(swapRedBlue), swapRedBlue,
                         std::string());
}

void renderTexture(unsigned int texture, Common::Graphics::TextureOrientation orientation, float opacity) {
    getShDrawTexture(false)->renderTexture(texture, orientation, opacity);
}

void renderTexture(unsigned int texture, const glm::mat3& transform, float opacity) {
    getShDrawTexture(false)->renderTextureWithTransform(texture, transform, opacity);
}

void renderTexture(unsigned int texture, Span<const float> positions, Span<const float> uvs, unsigned int mode,
                   bool transparent) {
    // The drawer takes uvs before positions, the reverse of this signature; both have the same
    // type, so a mix-up would still compile.
    getShDrawTexture(false)->renderTexture(texture, uvs, positions, mode, transparent);
}

void renderTexture(unsigned int texture, Span<const glm::vec2> positions, Span<const glm::vec2> uvs, unsigned int mode,
                   bool transparent) {
    getShDrawTexture(false)->renderTexture(texture, uvs, positions, mode, transparent);
}

void renderTexture(unsigned int texture, Span<const glh::vec2> positions, Span<const glh::vec2> uvs, unsigned int mode,
                   bool transparent) {
    getShDrawTexture(false)->renderTexture(texture, uvs, positions, mode, transparent);
}

void renderLines(const std::vector<glh::vec2>& points, const glh::vec3& color) {
    contextDrawer(BrevantCoreContext::getContext(true)->lineDrawerSlot())->renderLines(points, color);
}

void renderLines3D(const std::vector<glh::vec3>& points, const std::vector<glh::vec3>& colors,
                   const glh::matrix4& matrix) {
    contextDrawer(BrevantCoreContext::getContext(true)->lines3DDrawerSlot())->renderLines3D(points, colors, matrix);
}

void clearResources() { BrevantCoreContext::getContext(true)->clear(); }

}  // namespace BV::OpenGL
