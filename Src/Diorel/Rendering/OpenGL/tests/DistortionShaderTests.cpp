// The quad programs drawn straight through OpenGL: the lookup-table and
// stabilised distortion shaders and the screen-texture copy.

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Rendering/OpenGL/DistortionShaders.h"
#include "Src/Diorel/Rendering/OpenGL/GLShaderSourceBuilder.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/OpenGL/GLShaderCache.h"

#include <array>
#include <utility>
#include <vector>

namespace {

using namespace BV::Diorel::Rendering;
using Pixel = std::array<std::uint8_t, 4>;

// One source serves both stages, and a VERTEX_SHADER or FRAGMENT_SHADER define picks the half that
// is compiled. The corner in 0..1 is both texture coordinate and, times 2 minus 1, clip position,
// so 0.25 lands at -0.5. Red and green of a table texel give the place where the picture is
// sampled; frameIndex 1 picks the right table and matrix, anything else the left ones.
constexpr const char* LUT_PROGRAM =
    "#version 120\n"
    "varying vec2 uv;\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec2 atbPosition;\n"
    "uniform mat3 uniTextureTransform;\n"
    "void main() { uv = (uniTextureTransform * vec3(atbPosition, 1.0)).xy;"
    " gl_Position = vec4(atbPosition * 2.0 - 1.0, 0.0, 1.0); }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform sampler2D uniTexture;\n"
    "uniform sampler2D leftLutTexture;\n"
    "uniform sampler2D rightLutTexture;\n"
    "uniform mat3 leftAlignmentComp;\n"
    "uniform mat3 rightAlignmentComp;\n"
    "uniform int frameIndex;\n"
    "void main() {\n"
    "    vec2 at = frameIndex == 1 ? texture2D(rightLutTexture, uv).xy : texture2D(leftLutTexture, uv).xy;\n"
    "    mat3 align = frameIndex == 1 ? rightAlignmentComp : leftAlignmentComp;\n"
    "    gl_FragColor = texture2D(uniTexture, (align * vec3(at, 1.0)).xy);\n"
    "}\n"
    "#endif\n";

// Declares neither a transform uniform nor lookup tables, and one test below depends on both being
// absent.
constexpr const char* PLAIN_PROGRAM =
    "#version 120\n"
    "varying vec2 uv;\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec2 atbPosition;\n"
    "void main() { uv = atbPosition; gl_Position = vec4(atbPosition * 2.0 - 1.0, 0.0, 1.0); }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform sampler2D uniTexture;\n"
    "void main() { gl_FragColor = texture2D(uniTexture, uv); }\n"
    "#endif\n";

// The matrix acts in the fragment stage and there is no uniTextureTransform, so only
// stabilizationTransform can move the picture.
constexpr const char* STABILIZED_PROGRAM =
    "#version 120\n"
    "varying vec2 uv;\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec2 atbPosition;\n"
    "void main() { uv = atbPosition; gl_Position = vec4(atbPosition * 2.0 - 1.0, 0.0, 1.0); }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform sampler2D uniTexture;\n"
    "uniform mat3 stabilizationTransform;\n"
    "void main() { gl_FragColor = texture2D(uniTexture, (stabilizationTransform * vec3(uv, 1.0)).xy); }\n"
    "#endif\n";

// Owns by name the GL objects its helpers make. The helpers call GL directly, past the renderer's
// record of bound state, so those that change bindings end by resetting that record.
class DistortionShaderTest : public BV::Testing::GLBackendTest {
protected:
    // The names are deleted before the base class tears down, as deleting needs the context. After
    // a skipped SetUp this still runs, but the list is empty and fbo is 0, so no GL call is made
    // here.
    void TearDown() override {
        for (GLuint texture : textures)
            glDeleteTextures(1, &texture);
        if (fbo)
            glDeleteFramebuffers(1, &fbo);
        GLBackendTest::TearDown();
    }
    // An empty pixel list allocates storage with undefined content, which suits targets that a
    // full draw covers. The fixture keeps ownership of the returned name.
    GLuint makeTexture(int width, int height, const std::vector<Pixel>& pixels) {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Nearest sampling lets a 4 by 4 draw from a 4 by 4 source return the exact bytes, so
        // tests can compare without tolerance. The default minifying filter would also need
        // mipmaps, and only level 0 is supplied.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.empty() ? nullptr : pixels.data());
        textures.push_back(texture);
        // Without the reset, a later bind through the renderer could be skipped because its record
        // still names the texture bound before this one.
        render->resetStateCache();
        return texture;
    }
    // Makes the texture the drawn target.
    void target(GLuint texture, int width, int height) {
        // One framebuffer is made at first use and serves every later call, each replacing colour
        // attachment 0. It stays bound, which both the draws and read() rely on.
        if (!fbo)
            glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glViewport(0, 0, width, height);
        render->resetStateCache();
    }
    // Reads whatever framebuffer is bound, so target() has to come first. GL returns the bottom
    // row first, which is the attached texture's first row, so the result compares directly with
    // picture().
    std::vector<Pixel> read(int width, int height) {
        std::vector<Pixel> out(static_cast<std::size_t>(width * height));
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    std::shared_ptr<GLShader> program(const char* text) { return render->getShaderCache()->getInternal(text); }

    std::vector<GLuint> textures;
    GLuint fbo = 0;
};

// All sixteen pixels differ, so a moved texel shows: i = 3 gives 48, 207, 77, 255. Red is a
// multiple of 16 and blue is 77, so swapping the two changes every pixel.
std::vector<Pixel> picture() {
    std::vector<Pixel> pixels;
    for (std::uint8_t i = 0; i < 16; ++i)
        pixels.push_back({static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i * 16), 77, 255});
    return pixels;
}

// Each texel holds its own texture coordinate.
std::vector<Pixel> identityTable() {
    // Coordinates are texel centres rounded to bytes. For x = 0, 0.125 * 255 + 0.5 truncates to
    // 32, which reads back as about 0.1255; the rounding error is far below half a texel (0.125),
    // so nearest sampling still hits the same texel.
    std::vector<Pixel> table;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            table.push_back({static_cast<std::uint8_t>((x + 0.5) / 4 * 255 + 0.5),
                             static_cast<std::uint8_t>((y + 0.5) / 4 * 255 + 0.5), 0, 255});
    return table;
}

// Frame index 1 takes the right-hand branch of the program. No alignment matrix is set, so the
// picture survives only if the shader's initial ones leave coordinates alone.
TEST_F(DistortionShaderTest, AnIdentityLookupTableLeavesThePictureUnchanged) {
    const GLuint source = makeTexture(4, 4, picture());
    const GLuint table = makeTexture(4, 4, identityTable());
    const GLuint out = makeTexture(4, 4, {});
    LUTShader shader(program(LUT_PROGRAM));
    shader.setLeftLutTextureId(table);
    shader.setRightLutTextureId(table);
    shader.setFrameIndex(1);
    // convert() is given no destination, so the target has to be bound before it.
    target(out, 4, 4);
    shader.convert(source, glm::mat3(1.0f));
    EXPECT_EQ(read(4, 4), picture());

    // A refused camera index keeps the one set before.
    EXPECT_EQ(BV_THROWN_MESSAGE(shader.setFrameIndex(2)), "Currently only left (0) and right(1) cameras are supported");
    EXPECT_EQ(BV_THROWN_MESSAGE(shader.setFrameIndex(-1)),
              "Currently only left (0) and right(1) cameras are supported");
    EXPECT_EQ(shader.frameIndex(), 1);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DistortionShaderTest, WithoutTablesNothingInvalidIsBound) {
    const GLuint source = makeTexture(4, 4, picture());
    const GLuint out = makeTexture(4, 4, {});
    LUTShader shader(program(LUT_PROGRAM));
    target(out, 4, 4);
    shader.convert(source, glm::mat3(1.0f));
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
    for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE2}) {
        // Starting at -1 keeps a query that writes nothing from passing as the expected 0.
        GLint bound = -1;
        glActiveTexture(unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(bound, 0) << "an empty table slot samples nothing";
    }
    // The loop changed the active texture unit behind the renderer's record.
    render->resetStateCache();
}

TEST_F(DistortionShaderTest, TheStabilizationIsUploadedOnlyWhenItChanges) {
    const GLuint source = makeTexture(4, 4, picture());
    const GLuint out = makeTexture(4, 4, {});
    TarnwickDistortionShader shader(program(STABILIZED_PROGRAM));
    target(out, 4, 4);
    glm::mat3 moved(1.0f);
    // glm matrices are column-major, so the third column is the translation: u grows by 0.25, one
    // texel of four.
    moved[2] = glm::vec3(0.25f, 0.0f, 1.0f);
    shader.setStabilizationTransform(moved);
    shader.convert(source, glm::mat3(1.0f));
    // The same matrix again must not be uploaded, so the count below stays at 1 after two draws.
    shader.convert(source, glm::mat3(1.0f));
    EXPECT_EQ(shader.stabilizationUploads(), 1u);
    // The identity differs from the matrix last uploaded and forces a second upload. If the old
    // one were still in the program, the picture read below would be shifted by a column.
    shader.setStabilizationTransform(glm::mat3(1.0f));
    shader.convert(source, glm::mat3(1.0f));
    EXPECT_EQ(shader.stabilizationUploads(), 2u);
    EXPECT_EQ(read(4, 4), picture());
}

TEST_F(DistortionShaderTest, AProgramWithoutATransformStillDraws) {
    const GLuint source = makeTexture(4, 4, picture());
    const GLuint out = makeTexture(4, 4, {});
    DistortionTransformShader shader(program(PLAIN_PROGRAM));
    EXPECT_FALSE(shader.hasTransformUniform());
    target(out, 4, 4);
    // A program that applied this matrix would double the coordinates; the unchanged picture shows
    // that it had no effect.
    shader.convert(source, glm::mat3(2.0f));
    EXPECT_EQ(read(4, 4), picture());
    // The lookup tables are not optional: a program without them makes no table shader.
    try {
        LUTShader tables(program(PLAIN_PROGRAM));
        ADD_FAILURE() << "a table shader over a program without tables";
    } catch (const std::exception& e) {
        // Both tables are missing from the program, and the error names the left one.
        EXPECT_STREQ(e.what(), "no uniform with specified name: leftLutTexture");
    }
}

TEST_F(DistortionShaderTest, TheEnginesScreenTextureProgramCopiesAndTurns) {
    // The program text below comes from the engine, not from a constant in this file, so the
    // resource location is set before it is requested.
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    const GLuint source = makeTexture(4, 4, picture());
    const GLuint out = makeTexture(4, 4, {});
    ScreenTextureShader shader(program(GLShaderSourceBuilder::createScreenTexture({}).c_str()));
    target(out, 4, 4);
    shader.drawFullScreen(source, glm::mat3(1.0f));
    EXPECT_EQ(read(4, 4), picture());

    using UVs = std::vector<glm::vec2>;
    EXPECT_EQ(ScreenTextureShader::rotatedUVs(BV::RectTransform(1)), (UVs{{1, 1}, {0, 1}, {0, 0}, {1, 0}}));
    // This list is the one above with u and v exchanged in each corner.
    EXPECT_EQ(ScreenTextureShader::rotatedUVs(BV::RectTransform(8)), (UVs{{1, 1}, {1, 0}, {0, 0}, {0, 1}}));
    // Two quarter turns put the first texel last.
    shader.drawFullScreen(source, BV::RectTransform(2));
    EXPECT_EQ(read(4, 4).back(), picture().front());
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
    // Fewer coordinates than corners would be read past their end: refused.
    EXPECT_THROW(shader.drawFullScreen(source, glm::mat3(1.0f), UVs{{0, 0}, {1, 0}}), BV::Exception);
}

TEST_F(DistortionShaderTest, TheSharedScreenTextureProgramsAreMadeOnceAndTheSecondSwapsRedAndBlue) {
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    const auto flat = resources->flatTextureShader();
    const auto swapped = resources->swapRbTextureShader();
    // Fatal on purpose, since both pointers are dereferenced below.
    ASSERT_TRUE(flat && swapped);
    EXPECT_EQ(resources->flatTextureShader(), flat);
    EXPECT_EQ(resources->swapRbTextureShader(), swapped);
    EXPECT_NE(flat->getProgram(), swapped->getProgram());

    const GLuint source = makeTexture(4, 4, picture());
    const GLuint out = makeTexture(4, 4, {});
    target(out, 4, 4);
    flat->drawFullScreen(source, glm::mat3(1.0f));
    EXPECT_EQ(read(4, 4), picture());
    // Drawn into the same target: the full-screen quad replaces all that the first draw left, so
    // no clearing is needed.
    swapped->drawFullScreen(source, glm::mat3(1.0f));
    std::vector<Pixel> expected = picture();
    // Pixel 1, for example, goes from 16, 239, 77 to 77, 239, 16, with green and alpha untouched.
    for (Pixel& pixel : expected)
        std::swap(pixel[0], pixel[2]);
    EXPECT_EQ(read(4, 4), expected);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
