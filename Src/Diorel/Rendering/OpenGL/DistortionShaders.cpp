/*
 * Draws textured quads with direct GL calls, from vertex arrays in client memory. Constructors
 * look up uniform and attribute locations once, with -1 marking an optional uniform the program
 * lacks. The distortion classes share one sequence: prepareForRender binds program, vertices and
 * source texture, render draws, and postRender disables the attribute and unbinds. Derived classes
 * set their extra uniforms between the first two steps, because glUniform calls act on the program
 * currently in use. The screen-texture class does the same work in a single draw call that takes
 * its geometry from the caller.
 */
#include "Src/Diorel/Rendering/OpenGL/DistortionShaders.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/internal/QuadDrawState.h"
#include "Src/OpenGL/GLProfilingScope.h"
#include "Src/Diorel/Rendering/OpenGL/GLShader.h"

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <variant>

namespace BV::Diorel::Rendering {

namespace {
// Corners as x, y pairs in fan order: (0, 1), (0, 0), (1, 0), (1, 1). GL reads client arrays at
// draw time, after prepareForRender has returned, so this data needs static storage.
constexpr float UNIT_SQUARE[] = {0, 1, 0, 0, 1, 0, 1, 1};
// Clip-space corners in the same order as defaultUVs, so (-1, 1) receives (0, 1) and (1, -1)
// receives (1, 0). Changing one order alone would turn or mirror the image.
const std::vector<glm::vec2> FULL_SCREEN = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}};

// For uniforms a program must have: the lookup yields a reference, so there is no absent case to
// handle.
std::int32_t uniformLocation(GLShader& program, const char* name) {
    return program.getUniform(PooledString(name)).location;
}
// Returns -1 for a missing uniform, which callers test with >= 0 before uploading.
std::int32_t optionalUniformLocation(GLShader& program, const char* name) {
    GLShaderUniform* uniform = program.tryGetUniform(PooledString(name));
    return uniform ? uniform->location : -1;
}

using StateCache = Detail::QuadDrawState;

void unbindProgram(GLRenderContext& context) { context.useProgram(0); }
}  // namespace

// --- distortion transform --------------------------------------------------------------------------------------------

DistortionTransformShader::DistortionTransformShader(std::shared_ptr<GLShader> shader)
    : DiorelGLShader(std::move(shader)),
      textureLocation(uniformLocation(*getProgram(), "uniTexture")),
      positionLocation(getProgram()->getAttribute(PooledString("atbPosition")).location),
      transformLocation(optionalUniformLocation(*getProgram(), "uniTextureTransform")) {}

// Leaves the program bound and the position attribute enabled, so it has to be followed by render
// and postRender.
void DistortionTransformShader::prepareForRender(std::uint32_t texture, const glm::mat3& transform) {
    StateCache state{*renderContext};
    state.plainQuadState();
    state.colorMaskAll();
    getProgram()->bind();
    state.attribArray(positionLocation, true);
    glVertexAttribPointer(static_cast<GLuint>(positionLocation), 2, GL_FLOAT, GL_FALSE, 0, UNIT_SQUARE);
    // Without the uniform the transform is dropped here; appliesTextureTransform tells the caller
    // so.
    if (transformLocation >= 0)
        glUniformMatrix3fv(transformLocation, 1, GL_FALSE, glm::value_ptr(transform));
    renderContext->bindTexture(GL_TEXTURE_2D, texture, 0);
    // A sampler uniform holds a texture unit number, not a texture name, hence 0 to match the unit
    // bound above.
    glUniform1i(textureLocation, 0);
}

void DistortionTransformShader::render() {
    OpenGL::markDrawCall();
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

// Disables the attribute so that no later draw reads the client array through it.
void DistortionTransformShader::postRender() {
    StateCache{*renderContext}.attribArray(positionLocation, false);
    unbindProgram(*renderContext);
}

void DistortionTransformShader::convert(std::uint32_t texture, const glm::mat3& transform) {
    prepareForRender(texture, transform);
    render();
    postRender();
}

// --- lookup tables ---------------------------------------------------------------------------------------------------

LUTShader::LUTShader(std::shared_ptr<GLShader> shader)
    : DistortionTransformShader(std::move(shader)),
      leftLutLocation(uniformLocation(*getProgram(), "leftLutTexture")),
      rightLutLocation(uniformLocation(*getProgram(), "rightLutTexture")),
      leftAlignmentLocation(uniformLocation(*getProgram(), "leftAlignmentComp")),
      rightAlignmentLocation(uniformLocation(*getProgram(), "rightAlignmentComp")),
      frameIndexLocation(optionalUniformLocation(*getProgram(), "frameIndex")) {}

void LUTShader::setFrameIndex(std::int64_t index) {
    // The cast folds two tests into one: -1 becomes 2^64 - 1, which is above 1 and is rejected
    // like 2 would be.
    if (static_cast<std::uint64_t>(index) > 1)
        fail("Currently only left (0) and right(1) cameras are supported");
    frameIndex_ = static_cast<std::int32_t>(index);
}

// Repeats the base sequence with the tables added on units 1 and 2, since unit 0 already holds the
// source texture. Both tables and both alignments are sent on each call; the frame index tells the
// program which camera is drawn.
void LUTShader::convert(std::uint32_t texture, const glm::mat3& transform) {
    prepareForRender(texture, transform);
    // Without a table the texture name 0 samples as empty: binding the "none" name
    // 0xFFFFFFFF would be a GL error that leaves the unit's old texture in place.
    renderContext->bindTexture(GL_TEXTURE_2D, leftLut == NO_TEXTURE ? 0u : leftLut, 1);
    glUniform1i(leftLutLocation, 1);
    renderContext->bindTexture(GL_TEXTURE_2D, rightLut == NO_TEXTURE ? 0u : rightLut, 2);
    glUniform1i(rightLutLocation, 2);
    glUniformMatrix3fv(leftAlignmentLocation, 1, GL_FALSE, glm::value_ptr(leftAlignment));
    glUniformMatrix3fv(rightAlignmentLocation, 1, GL_FALSE, glm::value_ptr(rightAlignment));
    // The index is -1 until setFrameIndex has been called, and that is the value sent.
    if (frameIndexLocation >= 0)
        glUniform1i(frameIndexLocation, frameIndex_);
    render();
    postRender();
}

// --- stabilised distortion -------------------------------------------------------------------------------------------

TarnwickDistortionShader::TarnwickDistortionShader(std::shared_ptr<GLShader> shader)
    : DistortionTransformShader(std::move(shader)),
      stabilizationUniform(getProgram()->tryGetUniform(PooledString("stabilizationTransform"))) {}

// Uploads the stabilization matrix only when it differs from the one recorded for the uniform.
// Skipping works because GL keeps uniform values in the program object while it is unbound.
void TarnwickDistortionShader::convert(std::uint32_t texture, const glm::mat3& transform) {
    prepareForRender(texture, transform);
    if (stabilizationUniform) {
        // Gives null when the record holds no 3x3 matrix, which counts as different and forces an
        // upload.
        const auto* last = std::get_if<glm::mat3>(&stabilizationUniform->value);
        bool same = last != nullptr;
        // Compares elements exactly and stops at the first difference, so even a tiny change is
        // uploaded.
        for (int c = 0; same && c < 3; ++c)
            for (int r = 0; same && r < 3; ++r)
                same = (*last)[c][r] == stabilization[c][r];
        if (!same) {
            // The record must change together with the GL value, or the next comparison would use
            // a stale matrix. Converting twice with one unchanged matrix raises the counter by at
            // most one.
            stabilizationUniform->value = stabilization;
            glUniformMatrix3fv(stabilizationUniform->location, 1, GL_FALSE, glm::value_ptr(stabilization));
            ++uploads;
        }
    }
    render();
    postRender();
}

// --- screen texture --------------------------------------------------------------------------------------------------

ScreenTextureShader::ScreenTextureShader(std::shared_ptr<GLShader> shader)
    : DiorelGLShader(std::move(shader)),
      textureLocation(uniformLocation(*getProgram(), "screenTexture")),
      positionLocation(getProgram()->getAttribute(Primitives::defaultPosition2DAttribute().semantic).location),
      coordinateLocation(getProgram()->getAttribute(Primitives::defaultTexture0Attribute().semantic).location),
      transformLocation(uniformLocation(*getProgram(), "screenTextureTransform")) {}

// Returns a reference to a static vector, so it can serve as a default argument without building a
// new one per call.
const std::vector<glm::vec2>& ScreenTextureShader::defaultUVs() {
    static const std::vector<glm::vec2> uvCoords = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    return uvCoords;
}

std::vector<glm::vec2> ScreenTextureShader::rotatedUVs(const RectTransform& rect) {
    return Detail::turnedCoordinates(rect, defaultUVs());
}

void ScreenTextureShader::draw(const std::vector<glm::vec2>& positions, const std::vector<glm::vec2>& coordinates,
                               std::uint32_t texture, std::uint32_t mode, const glm::mat3& transform) {
    // GL would read past the end of a shorter coordinate array. The check comes before any state
    // is changed; surplus coordinates are ignored, since the draw count comes from the positions.
    if (coordinates.size() < positions.size())
        throw Exception("[ScreenTextureShader] fewer texture coordinates than positions");
    // Debug group, GPU and CPU scopes close on every way out, a throw included.
    BV_GL_PROFILE_SCOPE();
    StateCache state{*renderContext};
    state.plainQuadState();
    // With alpha to coverage on, a multisampled target would turn the texture's alpha into partial
    // coverage and lose samples of the copy.
    state.capability(GL_SAMPLE_ALPHA_TO_COVERAGE, renderContext->sampleAlphaToCoverageEnabled, false);
    state.colorMaskAll();
    getProgram()->bind();
    renderContext->bindTexture(GL_TEXTURE_2D, texture, 0);
    glUniform1i(textureLocation, 0);
    glUniformMatrix3fv(transformLocation, 1, GL_FALSE, glm::value_ptr(transform));
    state.attribArray(positionLocation, true);
    state.attribArray(coordinateLocation, true);
    // Both pointers refer to the caller's vectors, which only have to live until this call
    // returns: the draw happens below and the attributes are disabled after it.
    glVertexAttribPointer(static_cast<GLuint>(positionLocation), 2, GL_FLOAT, GL_FALSE, 0, positions.data());
    glVertexAttribPointer(static_cast<GLuint>(coordinateLocation), 2, GL_FLOAT, GL_FALSE, 0, coordinates.data());
    OpenGL::markDrawCall();
    glDrawArrays(mode, 0, static_cast<GLsizei>(positions.size()));
    state.attribArray(positionLocation, false);
    state.attribArray(coordinateLocation, false);
    unbindProgram(*renderContext);
}

// A null texture draws with texture name 0 instead of failing.
void ScreenTextureShader::drawFullScreen(const GLTexture* texture, const glm::mat3& transform,
                                         const std::vector<glm::vec2>& coordinates) {
    drawFullScreen(texture ? texture->getTextureID() : 0u, transform, coordinates);
}

// Supplies four positions, so the coordinates need at least four entries or draw throws.
void ScreenTextureShader::drawFullScreen(std::uint32_t texture, const glm::mat3& transform,
                                         const std::vector<glm::vec2>& coordinates) {
    draw(FULL_SCREEN, coordinates, texture, GL_TRIANGLE_FAN, transform);
}

void ScreenTextureShader::drawFullScreen(const GLTexture* texture, const RectTransform& rect) {
    drawFullScreen(texture ? texture->getTextureID() : 0u, rect);
}

void ScreenTextureShader::drawFullScreen(std::uint32_t texture, const RectTransform& rect) {
    // The turn is already in the coordinates, so the matrix is identity; a rotation there as well
    // would be applied twice. The temporary vector lives until draw returns.
    draw(FULL_SCREEN, rotatedUVs(rect), texture, GL_TRIANGLE_FAN, glm::mat3(1.0f));
}

}  // namespace BV::Diorel::Rendering
