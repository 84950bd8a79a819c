/*
 * Draws textures, 2D lines and 3D lines with small GLSL programs loaded by path. Every draw
 * follows the same course: bind the program, set uniforms and attributes, issue the call, unbind.
 * Whole-quad draws meet in drawQuad and differ only in their texture corners, while draws with
 * caller-supplied vertices meet in the float-span overload of renderTexture. The blurred variant
 * reuses these paths with another program and adds its own uniform through setParameters. Uniforms
 * with location -1 are skipped, so a shader may leave out those it does not use.
 */
#include "Src/OpenGL/CommonShaders/ShDrawTexture.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/Geometry/Glh.h"
#include "Src/Common/Log.h"
#include "Src/OpenGL/Textures/OpenGLDraw.h"
#include "Src/OpenGL/GLProfilingScope.h"

#include <epoxy/gl.h>

namespace BV {

namespace {

// Profiling scope names as recorded sessions carry them.
namespace ScopeNames {
// These strings are data and do not follow the functions' present signatures, so leave them as
// they are when a signature changes.
constexpr char RENDER_TEXTURE_SPANS[] =
    "void BV::ShDrawTexture::renderTexture(GLuint, BV::Span<const float>, BV::Span<const float>, GLenum, bool)";
constexpr char RENDER_LINES[] = "void BV::ShDrawLine::renderLines(const std::vector<glh::vec2> &, const glh::vec3 &)";
constexpr char RENDER_LINES_3D[] =
    "void BV::ShDrawLines3D::renderLines3D(const std::vector<glh::vec3> &, const std::vector<glh::vec3> &, const "
    "glh::matrix4 &)";
}  // namespace ScopeNames
constexpr float IDENTITY4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}  // namespace

ShDrawTexture::ShDrawTexture(bool swapRedBlue, const std::string& path) {
    // The define has to be added before createFromFile, which builds the program.
    if (swapRedBlue)
        addString("#define SWAP_R_B_CHANNELS");
    createFromFile(path.empty() ? "/shaders/common/drawTexture.glsl" : path, true);
}

ShDrawTexture::~ShDrawTexture() { unload(); }

// Sends the corners (0,0), (1,0), (1,1) and (0,1) of the unit square through m, in that order. glm
// indexes column first, so m[2] is the translation: an identity with m[2] = (0.5, 0) gives
// (0.5,0), (1.5,0), (1.5,1), (0.5,1). The bottom row is ignored, so m must be affine.
Common::Graphics::TextureOrientation ShDrawTexture::transformedCorners(const glm::mat3& m) {
    Common::Graphics::TextureOrientation corners;
    // data() gives read-only access, and the cast lets the eight floats be filled in place.
    auto* c = const_cast<float*>(corners.data());
    c[0] = m[2][0], c[1] = m[2][1];
    c[2] = m[0][0] + m[2][0], c[3] = m[0][1] + m[2][1];
    c[4] = m[0][0] + m[1][0] + m[2][0], c[5] = m[0][1] + m[1][1] + m[2][1];
    c[6] = m[1][0] + m[2][0], c[7] = m[1][1] + m[2][1];
    return corners;
}

// The coords are eight floats, one texture coordinate pair per corner, in the order
// transformedCorners writes them. They are passed by pointer and must stay alive until the draw is
// done.
void ShDrawTexture::drawQuad(std::uint32_t texture, const float* coords, float alpha) {
    bind();
    // Comes after bind because glUniform calls act on the program in use.
    setParameters();
    setUniform(&uniTexture.textureUnit, uniTexture.location, texture);
    setAttribute(atbTextureCoord.location, reinterpret_cast<const glh::vec2*>(coords));
    // The quad is drawn without a transform of its own; the identity also replaces a matrix left
    // in the program by an earlier draw.
    if (mTransform.location != -1)
        glUniformMatrix4fv(mTransform.location, 1, GL_FALSE, IDENTITY4);
    if (uniAlpha.location != -1)
        glUniform1f(uniAlpha.location, alpha);
    // Only the location of the position attribute is passed, as the quad's positions come from
    // renderQuad.
    OpenGL::renderQuad(atbCoord.location);
    unbind();
}

void ShDrawTexture::renderTexture(std::uint32_t texture, Common::Graphics::TextureOrientation orientation,
                                  float alpha) {
    drawQuad(texture, orientation.data(), alpha);
}

void ShDrawTexture::renderTextureWithTransform(std::uint32_t texture, const glm::mat3& m, float alpha) {
    // Kept in a local so that the pointer handed to drawQuad lives through the draw.
    const auto corners = transformedCorners(m);
    drawQuad(texture, corners.data(), alpha);
}

void ShDrawTexture::renderTexture(std::uint32_t texture, Span<const float> textureCoords, Span<const float> positions,
                                  std::uint32_t mode, bool transparent) {
    OpenGL::GLProfilingScope scope(ScopeNames::RENDER_TEXTURE_SPANS);
    bind();
    setParameters();
    if (uniAlpha.location != -1)
        glUniform1f(uniAlpha.location, transparent ? 0.0f : 1.0f);
    setUniform(&uniTexture.textureUnit, uniTexture.location, texture);
    setAttribute(atbTextureCoord.location, reinterpret_cast<const glh::vec2*>(textureCoords.data()));
    setAttribute(atbCoord.location, reinterpret_cast<const glh::vec2*>(positions.data()));
    if (mTransform.location != -1)
        glUniformMatrix4fv(mTransform.location, 1, GL_FALSE, IDENTITY4);
    OpenGL::markDrawCall();
    // Two floats make a vertex, so 8 position floats draw 4 vertices. The count comes from
    // positions alone, so textureCoords must hold at least as many pairs.
    glDrawArrays(mode, 0, static_cast<GLsizei>(positions.size() / 2));
    unbind();
}

void ShDrawTexture::renderTexture(std::uint32_t texture, Span<const glm::vec2> textureCoords,
                                  Span<const glm::vec2> positions, std::uint32_t mode, bool transparent) {
    // Views the vectors as plain floats without copying: 4 vectors become 8 floats, which relies
    // on x and y lying side by side. The profiling scope is opened in the float overload, so a
    // draw is recorded once.
    renderTexture(texture, Span<const float>(&textureCoords.data()->x, textureCoords.size() * 2),
                  Span<const float>(&positions.data()->x, positions.size() * 2), mode, transparent);
}

void ShDrawTexture::renderTexture(std::uint32_t texture, Span<const glh::vec2> textureCoords,
                                  Span<const glh::vec2> positions, std::uint32_t mode, bool transparent) {
    renderTexture(texture, Span<const float>(&textureCoords.data()->x, textureCoords.size() * 2),
                  Span<const float>(&positions.data()->x, positions.size() * 2), mode, transparent);
}

std::string ShDrawBlurredTexture::fileNameFor(BlurType type, int radius) {
    const char* name = nullptr;
    if (type == Average)
        name = "Average";
    else if (type == AverageTwoPasses)
        name = "AverageTwoPasses";
    // An unknown type ends here, before a path is formed. When this happens in the constructor,
    // the finished base part is still destroyed, and its destructor unloads the plain program.
    if (!name) {
        BV_LOG_DEBUG("CORE: Unknown blur type!");
        throw FilterException("", 3, "", "Unknown BlurType in drawBlurredTexture");
    }
    // The kernel is 2 * radius - 1 wide: Average with radius 3 gives k = 5 and the file
    // drawTextureBlurAverage5x5.glsl.
    const std::string k = std::to_string(2 * radius - 1);
    return std::string("/shaders/common/drawTextureBlur") + name + k + "x" + k + ".glsl";
}

ShDrawBlurredTexture::ShDrawBlurredTexture(BlurType type, int radius, bool swapRedBlue) : ShDrawTexture(false, "") {
    const std::string file = fileNameFor(type, radius);
    // The base built the plain file first. A build overwrites the program without
    // deleting it, so drop the plain one before building the blur file.
    unload();
    // The base was constructed with false, so the define is added here, for the blur program only,
    // and again before the build.
    if (swapRedBlue)
        addString("#define SWAP_R_B_CHANNELS");
    createFromFile(file, true);
}

// Called by the base's draw methods right after bind, so the step reaches the bound blur program.
void ShDrawBlurredTexture::setParameters() {
    if (uniStep.location != -1)
        glUniform2f(uniStep.location, step.x, step.y);
}

ShDrawLine::ShDrawLine() { createFromFile("/shaders/common/drawLines.glsl", true); }

void ShDrawLine::renderLines(const std::vector<glh::vec2>& points, const glh::vec3& color) {
    OpenGL::GLProfilingScope scope(ScopeNames::RENDER_LINES);
    bind();
    setAttribute(atbCoord2d.location, points.data());
    if (uniColor.location != -1)
        glUniform3f(uniColor.location, color.x, color.y, color.z);
    OpenGL::markDrawCall();
    // GL_LINES takes points in pairs: four points draw two separate segments, not a connected
    // path, and an odd last point is ignored.
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(points.size()));
    unbind();
}

ShDrawLines3D::ShDrawLines3D() { createFromFile("/shaders/common/drawLines3d.glsl", true); }

void ShDrawLines3D::renderLines3D(const std::vector<glh::vec3>& points, const std::vector<glh::vec3>& colors,
                                  const glh::matrix4& matrix) {
    OpenGL::GLProfilingScope scope(ScopeNames::RENDER_LINES_3D);
    // One colour per point: a shorter list would make the GPU read past it.
    if (colors.size() < points.size()) {
        // Returning here, before glDisable, leaves the depth state untouched. Surplus colours are
        // accepted and ignored.
        BV_LOG_ERROR("CORE: renderLines3D needs one colour per point\n");
        return;
    }
    // With the depth test off, the lines show over whatever was drawn before, even where they lie
    // behind it.
    glDisable(GL_DEPTH_TEST);
    bind();
    setAttribute(atbCoord.location, points.data());
    setAttribute(atbColor.location, colors.data());
    // Passed without transposing, so matrix.m must be in column-major order.
    if (uniMVP.location != -1)
        glUniformMatrix4fv(uniMVP.location, 1, GL_FALSE, matrix.m);
    OpenGL::markDrawCall();
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(points.size()));
    unbind();
    // After a draw the depth test is on, whatever its state was before the call.
    glEnable(GL_DEPTH_TEST);
}

}  // namespace BV
