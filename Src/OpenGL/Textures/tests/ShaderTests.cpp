/*
 * Checks how BV::Shader declares registered parameters, hands out texture units, reports failures
 * and expands includes. A small two-sampler shader registers its parameters through its own
 * members, and one GLSL text serves both stages because a stage macro picks the body. Compiling
 * and binding need the GL context that the fixture owns, while the declaration and include checks
 * only inspect strings.
 */
#include "Src/Common/Exceptions.h"
#include "Src/Common/Utils.h"
#include "Src/OpenGL/shadersUtils.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

using QuorTesting::TempFolder;

namespace {
// The context is a member, so it exists before SetUp() and outlives the shaders declared in a test
// body, whose destructors may still make GL calls.
struct Shaders : ::testing::Test {
    void SetUp() override { BV_REQUIRE_GL(); }
    BV::Testing::GLTestContext context;
};

struct TwoSamplers : BV::Shader {
    BV::ShaderUniform first{this, "sampler2D", "first"};
    BV::ShaderUniform second{this, "sampler2D", "second"};
    BV::ShaderUniform weights{this, "float", "weights", 4};
    // COUNT is defined nowhere in the shader text, so this declaration drops out when it is
    // compiled and the location stays -1. The size 0 is not used once a symbol is given.
    BV::ShaderUniform guarded{this, "float", "guarded", 0, "COUNT"};
    BV::ShaderAttribute position{this, "vec2", "position"};
};

// The text declares none of the parameters it uses, so it compiles only once the injected
// declarations stand above it.
const char* TWO_SAMPLERS = R"(
#ifdef VERTEX_SHADER
void main() { gl_Position = vec4(position, 0.0, 1.0); }
#endif
#ifdef FRAGMENT_SHADER
void main() { gl_FragColor = texture2D(first, vec2(0.5)) + texture2D(second, vec2(0.5)) * weights[1]; }
#endif
)";
}  // namespace

TEST_F(Shaders, DeclarationsAreGeneratedForRegisteredParameters) {
    TwoSamplers shader;
    const std::string declared = shader.injectUniforms("");
    EXPECT_NE(declared.find("uniform sampler2D first;\n"), std::string::npos);
    EXPECT_NE(declared.find("uniform float weights[4];\n"), std::string::npos);
    EXPECT_NE(declared.find("#ifdef COUNT\nuniform float guarded[COUNT];\n#endif\n"), std::string::npos);
    EXPECT_EQ(shader.injectAttributes(""), "attribute vec2 position;\n");
}

TEST_F(Shaders, TextureUnitsAreHandedOutAfreshOnEveryBind) {
    TwoSamplers shader;
    ASSERT_TRUE(shader.createFromStrings(TWO_SAMPLERS, TWO_SAMPLERS));
    EXPECT_NE(shader.first.location, -1);
    EXPECT_NE(shader.position.location, -1);
    EXPECT_EQ(shader.guarded.location, -1);
    EXPECT_EQ(shader.first.textureUnit, -1);  // none until bound
    // The second round shows that bind() restarts the numbering: the units go from -1 to 0 and 1
    // again, not on to 2 and 3.
    for (int round = 0; round < 2; ++round) {
        shader.bind();
        EXPECT_EQ(shader.first.textureUnit, -1) << round;
        shader.setUniform(&shader.first.textureUnit, shader.first.location, 0);
        shader.setUniform(&shader.second.textureUnit, shader.second.location, 0);
        EXPECT_EQ(shader.first.textureUnit, 0);
        EXPECT_EQ(shader.second.textureUnit, 1);
        BV::Shader::unbind();
    }
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
}

TEST_F(Shaders, FailuresLeaveNoProgram) {
    BV::Testing::LogCapture log;
    TwoSamplers shader;
    // The vertex stage fails first, so the fragment stage is not compiled and a single vertex
    // message is expected.
    EXPECT_FALSE(shader.createFromStrings("void main() { oops }", "void main() { oops }"));
    EXPECT_EQ(shader.getProgram(), 0u);
    EXPECT_FALSE(shader.getNeedsRebuild());
    EXPECT_EQ(log.count("Cannot compile vertex shader"), 1u);
    try {
        shader.createFromFile("/shaders/common/noSuchFile.glsl", true);
        FAIL();
    } catch (const BV::FilterException& e) {
        EXPECT_EQ(e.description, "Shader: Shader file can't be opened");
    }
    EXPECT_EQ(log.count("cannot be opened"), 1u);
    shader.unload();
    shader.bind();  // rebuilds from the emptied sources, which cannot compile
    EXPECT_EQ(shader.getProgram(), 0u);
    BV::Shader::unbind();
}

// An include names an engine shader file, stored enciphered and read through the cryptor.
TEST_F(Shaders, IncludesExpandFromTheResourcesFolderUnlessCommentedOut) {
    const std::string root = BV::Utils::getCoreResourcesPath();
    TempFolder folder;
    const std::string file = folder.write("main.glsl",
                                          "// #include \"shaders/converters/yuvBT601.glsl\"\n"
                                          "#include \"shaders/converters/yuvBT601.glsl\" // trailing note\n"
                                          "void main() {}\n");
    const std::string text = BV::Shader::fileRead(file, false);
    // The first line stays because its // comes before the directive; the second is replaced
    // whole, trailing note included.
    EXPECT_EQ(text.find("// #include \"shaders/converters/yuvBT601.glsl\"\n"), 0u);
    EXPECT_EQ(text.find("#include \"shaders/converters/yuvBT601.glsl\" // trailing"), std::string::npos);
    EXPECT_NE(text.find("float lumaOf(vec3 c) {"), std::string::npos);
    EXPECT_NE(text.find("void main() {}"), std::string::npos);
}
