// The rectangle-texture conversion program drawn through the engine's own
// "/diorel/rectangleTo2D.glsl" program.

#include "Src/Diorel/Rendering/OpenGL/GLShaderSourceBuilder.h"
#include "Src/Diorel/Rendering/OpenGL/RectangleTo2DShader.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/OpenGL/GLShaderCache.h"

#include <array>
#include <vector>

namespace {

using namespace BV::Diorel::Rendering;
using Pixel = std::array<std::uint8_t, 4>;

// Width and height differ so that swapped axes would show, and two rows are the fewest in which a
// vertical flip can be seen.
constexpr int WIDTH = 4;
constexpr int HEIGHT = 2;

// Holds the rectangle texture to convert and a 2D texture of the same size as the render target. A
// test calls prepare first, then converts, then reads the result from the framebuffer that prepare
// left bound.
class RectangleTo2DShaderTest : public BV::Testing::GLBackendTest {
protected:
    // The GL objects must go before the base class destroys the context. Names still at 0 are
    // ignored by the delete calls, so a test that never reached prepare can be torn down as well.
    void TearDown() override {
        glDeleteTextures(1, &rectangle);
        glDeleteTextures(1, &output);
        glDeleteFramebuffers(1, &fbo);
        GLBackendTest::TearDown();
    }
    // Row 0 of the upload is v = 0 of the rectangle texture.
    static std::vector<Pixel> source() {
        std::vector<Pixel> pixels;
        // Red tells the column and green the row, so any misplaced pixel is recognisable: (3, 1)
        // gives 130, 220, 90, 255, and no value overflows a byte.
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x)
                pixels.push_back(
                    {static_cast<std::uint8_t>(40 * x + 10), static_cast<std::uint8_t>(200 * y + 20), 90, 255});
        return pixels;
    }
    void prepare() {
        const std::vector<Pixel> pixels = source();
        glGenTextures(1, &rectangle);
        glBindTexture(GL_TEXTURE_RECTANGLE, rectangle);
        // Nearest filtering returns source texels unblended, which the exact comparisons rely on.
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, WIDTH, HEIGHT, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glGenTextures(1, &output);
        glBindTexture(GL_TEXTURE_2D, output);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, WIDTH, HEIGHT, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &fbo);
        // The framebuffer stays bound after prepare: convert draws into it and readTopDown reads
        // from it.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output, 0);
        glViewport(0, 0, WIDTH, HEIGHT);
        // The raw binds above went past the state cache, which would otherwise still describe the
        // earlier state.
        render->resetStateCache();
    }
    // Rows from the top of the picture down.
    std::vector<Pixel> readTopDown() {
        std::vector<Pixel> bottomUp(WIDTH * HEIGHT), out;
        glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        // glReadPixels delivers the bottom row first, so the rows are appended from last to first.
        for (int y = HEIGHT - 1; y >= 0; --y)
            out.insert(out.end(), bottomUp.begin() + y * WIDTH, bottomUp.begin() + (y + 1) * WIDTH);
        return out;
    }
    std::shared_ptr<GLShader> engineProgram() {
        // The resource location has to be set before the shader cache is asked for the program,
        // whose source refers to an engine resource.
        BV::Testing::GLTestContext::useRepositoryCoreResources();
        return render->getShaderCache()->getInternal(GLShaderSourceBuilder::createRectangleTo2D().c_str());
    }

    GLuint rectangle = 0, output = 0, fbo = 0;
};

// Gives the picture expected from a vertical flip: row 1 followed by row 0, with the pixels inside
// each row in their old order.
std::vector<Pixel> rowsSwapped(const std::vector<Pixel>& pixels) {
    std::vector<Pixel> out;
    for (int y = HEIGHT - 1; y >= 0; --y)
        out.insert(out.end(), pixels.begin() + y * WIDTH, pixels.begin() + (y + 1) * WIDTH);
    return out;
}

TEST_F(RectangleTo2DShaderTest, CopiesTheRectangleTextureTopRowFromVZeroAndAppliesTheMirror) {
    prepare();
    RectangleTo2DShader shader(engineProgram());
    // GL reports a name missing from the linked program as -1, so the engine's program must
    // contain all four.
    for (std::int32_t location :
         {shader.rectTextureLocation(), shader.texSizeLocation(), shader.positionLocation(), shader.texture0Location()})
        EXPECT_GE(location, 0);

    // The size is passed in texels, since rectangle textures are addressed by texel and not from 0
    // to 1.
    shader.convert(BV::RectTransform(), rectangle, glm::vec2(WIDTH, HEIGHT));
    EXPECT_EQ(readTopDown(), source()) << "the top row of the output is v = 0 of the source";

    shader.convert(BV::RectTransform(BV::RectTransform::FLIP_Y), rectangle, glm::vec2(WIDTH, HEIGHT));
    // This draw replaces the whole output of the previous one, so no clear is needed between them.
    EXPECT_EQ(readTopDown(), rowsSwapped(source()));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Nothing of the draw stays bound for the next one.
    GLint program = -1, bound = -1, enabled = 1;
    // The three variables start at values the checks below reject, so a query that wrote nothing
    // would fail the test.
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    // The texture binding query answers for the active unit only, so unit 0 is selected first.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound);
    glGetVertexAttribiv(static_cast<GLuint>(shader.positionLocation()), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(enabled, 0);
}

TEST_F(RectangleTo2DShaderTest, AProgramWithoutTheNamesKeepsMissingLocationsAndStillDraws) {
    prepare();
    // This program takes position as clip coordinates and declares no uniforms and no texture0
    // attribute, so those lookups find nothing.
    RectangleTo2DShader shader(
        render->getShaderCache()->getInternal("#version 120\n"
                                              "#ifdef VERTEX_SHADER\n"
                                              "attribute vec2 position;\n"
                                              "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n"
                                              "#endif\n"
                                              "#ifdef FRAGMENT_SHADER\n"
                                              "void main() { gl_FragColor = vec4(1.0); }\n"
                                              "#endif\n"));
    EXPECT_EQ(shader.rectTextureLocation(), -1);
    EXPECT_EQ(shader.texture0Location(), -1);
    shader.convert(BV::RectTransform(3), rectangle, glm::vec2(WIDTH, HEIGHT));
    // White in all eight pixels shows that the draw still covers the full viewport when the other
    // locations are missing.
    EXPECT_EQ(readTopDown(), std::vector<Pixel>(WIDTH * HEIGHT, Pixel{255, 255, 255, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
