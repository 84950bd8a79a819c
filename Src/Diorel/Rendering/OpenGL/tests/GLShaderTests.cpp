/*
 * Tests linked shader programs on a live GL context: the uniform and attribute tables, cached
 * uniform writes, the record of the current program, and the scene-level wrapper with its library.
 * Sources come from a small two-stage template and go straight to the shader cache of the
 * fixture's render context. GLCallCounter shows whether a call reached GL, and glGetUniformfv
 * reads back what the driver holds. Cache and caller share ownership of a program, so tests of
 * destruction empty the cache before dropping their own pointer.
 */
#include "Src/Diorel/Components/Visuals/AmbientLightState.h"
#include "Src/Diorel/Rendering/CameraConfig.h"
#include "Src/Diorel/Rendering/OpenGL/DiorelGLShader.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLShaderLibrary.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Rendering/ShaderAcquireArgs.h"
#include "Src/Diorel/Rendering/OpenGL/GLShader.h"
#include "Src/OpenGL/GLShaderCache.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLCallCounter.h"
#include "testing/gl/GLTestContext.h"

#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <memory>
#include <string>

namespace {

using namespace BV::Diorel::Rendering;
using BV::PooledString;
using BV::Testing::GLBackendTest;

// Two stages in one text; `declarations` go into the fragment stage, which
// must use them for the driver to keep them active.
std::string program(const std::string& declarations, const std::string& use) {
    // The version line is needed because this text bypasses the source builder. Multiplying
    // gl_Vertex by zero leaves the position unchanged but references a built-in attribute, which
    // the attribute table is expected to leave out. The code in `use` adds to the local c, which
    // becomes the fragment colour.
    return "#version 120\n"
           "#ifdef VERTEX_SHADER\n"
           "attribute vec2 position;\n"
           "void main() { gl_Position = vec4(position, 0.0, 1.0) + gl_Vertex * 0.0; }\n"
           "#endif\n"
           "#ifdef FRAGMENT_SHADER\n" +
           declarations + "void main() { vec4 c = vec4(0.0); " + use + " gl_FragColor = c; }\n#endif\n";
}

// Builds through the render context's cache, which keeps its own reference, so resetting the
// returned pointer alone does not destroy the program.
class ShaderProgramTest : public GLBackendTest {
protected:
    std::shared_ptr<GLShader> build(const std::string& source) { return render->getShaderCache()->getInternal(source); }
};

TEST_F(ShaderProgramTest, TablesHoldArraysElementsAndDottedMembers) {
    auto shader = build(program("uniform vec4 w[2];\nstruct L { vec4 color; };\nuniform L lights[2];\n",
                                "c = w[0] + w[1] + lights[0].color + lights[1].color;"));
    // The array has a record under its bare name with the full size, besides one record for each
    // element. The base shares its location with element 0, yet the two are separate records with
    // different sizes.
    auto* base = shader->tryGetUniform(PooledString("w"));
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(base->isArrayBase());
    EXPECT_EQ(base->arraySize, 2);
    EXPECT_EQ(base->location, shader->getUniform(PooledString("w[0]")).location);
    // Each element is a single value of its own.
    for (const char* element : {"w[0]", "w[1]"}) {
        const GLShaderUniform* record = shader->tryGetUniform(PooledString(element));
        ASSERT_NE(record, nullptr) << element;
        EXPECT_FALSE(record->isArrayBase()) << element;
        EXPECT_EQ(record->arraySize, 1) << element;
    }
    // Members of struct arrays are found by their full dotted name, index included.
    EXPECT_NE(shader->tryGetUniform(PooledString("lights[1].color")), nullptr);
    EXPECT_EQ(shader->getUniform(PooledString("w[0]")).type, ShaderDataType::Vec4);
    EXPECT_TRUE(shader->hasAttribute(PooledString("position")));
    // The vertex stage mentions gl_Vertex, so a driver may report it as active; built-in names
    // must not get into the table.
    for (const auto& [name, attribute] : shader->attributes())
        EXPECT_FALSE(name.view().starts_with("gl_")) << name.str();
    // The get functions throw and name the missing entry, whereas tryGetUniform returns null.
    EXPECT_EQ(BV_THROWN_MESSAGE(shader->getUniform(PooledString("missing"))),
              "no uniform with specified name: missing");
    EXPECT_EQ(BV_THROWN_MESSAGE(shader->getAttribute(PooledString("missing"))),
              "no attribute with specified name: missing");
}

TEST_F(ShaderProgramTest, SamplerCountIsLimitedToSixteen) {
    std::string declarations, use;
    // Declares s0 to s16, 17 samplers and so one over the limit. Each is also sampled, because the
    // driver could otherwise drop it and the count would be lower.
    for (int i = 0; i < 17; ++i) {
        declarations += "uniform sampler2D s" + std::to_string(i) + ";\n";
        use += "c += texture2D(s" + std::to_string(i) + ", vec2(0.0));";
    }
    EXPECT_EQ(BV_THROWN_MESSAGE(build(program(declarations, use))),
              "No more than 16 texture bindings are supported now, but lens is trying to use 17. That is a strong "
              "limit.");
    // An array of four samplers counts once.
    EXPECT_NO_THROW(build(program("uniform sampler2D many[4];\n",
                                  "c = texture2D(many[0], vec2(0.0)) + "
                                  "texture2D(many[3], vec2(0.0));")));
    // Guarded because a device with few texture units may refuse this count for its own reasons.
    // The call with 16 below needs no guard, as it has to throw on any device.
    if (render->getShaderProfile().maxTextureImageUnits > 8) {
        EXPECT_NO_THROW(GLShader::checkTextureBindingLimit(*render, 8));
    }
    EXPECT_THROW(GLShader::checkTextureBindingLimit(*render, 16), BV::Exception);
}

TEST_F(ShaderProgramTest, CachedWritesSkipRepeatsAndRefuseMismatches) {
    auto shader = build(program("uniform vec3 v;\nuniform float f;\nuniform vec4 arr[3];\nuniform sampler2D s;\n",
                                "c = vec4(v, f) + arr[0] + arr[2] + texture2D(s, vec2(0.0));"));
    // Uniform writes go to the program in use, so it is bound before the first set, and before
    // counting starts.
    shader->bind();
    GLShaderUniform& v = shader->getUniform(PooledString("v"));
    GLShaderUniform& f = shader->getUniform(PooledString("f"));
    GLShaderUniform& arr = shader->getUniform(PooledString("arr"));
    GLShaderUniform& s = shader->getUniform(PooledString("s"));
    BV::Testing::GLCallCounter counter;
    EXPECT_TRUE(v.set(glm::vec3(1, 2, 3)));
    // An equal value still reports success but makes no GL call, so the count stays at 1.
    EXPECT_TRUE(v.set(glm::vec3(1, 2, 3)));
    EXPECT_EQ(counter.counts().uniform, 1u);
    EXPECT_TRUE(f.set(NAN));
    // NaN never compares equal to itself, so the cache cannot recognise the repeat and both writes
    // reach GL: 1 + 2 = 3.
    EXPECT_TRUE(f.set(NAN));
    EXPECT_EQ(counter.counts().uniform, 3u);
    EXPECT_TRUE(s.set(std::int32_t{2}));  // a sampler takes its unit as an int
    EXPECT_EQ(counter.counts().uniform, 4u);

    BV::Testing::LogCapture log;
    EXPECT_FALSE(v.set(1.0f));             // float into vec3
    EXPECT_FALSE(f.set(glm::vec2(1, 2)));  // vec2 into float
    EXPECT_FALSE(arr.set(glm::vec4(1)));   // an array base is never written through the cache
    const glm::vec4 four[4] = {};
    // A refused upload writes nothing at all; it is not cut down to the three elements that exist.
    EXPECT_FALSE(arr.upload(four, 4));  // more elements than declared
    // Element 2 is the last of three, so one value fits from here and two would run past the end.
    auto& last = shader->getUniform(PooledString("arr[2]"));
    EXPECT_FALSE(last.upload(four, 2));  // past the end from the last element
    EXPECT_TRUE(last.upload(four, 1));
    // Only the single-element upload was added to the earlier four calls. The five refused writes
    // never reached GL, which is also why no GL error is pending.
    EXPECT_EQ(counter.counts().uniform, 5u);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
    // Reads the driver's copy and not the cache: v still holds (1, 2, 3) after the refused float
    // write.
    GLfloat read[3] = {};
    glGetUniformfv(shader->getProgram(), v.location, read);
    EXPECT_EQ(read[0], 1.0f);
    EXPECT_EQ(read[2], 3.0f);
}

TEST_F(ShaderProgramTest, BindSkipsTheCurrentProgramAndDestructionForgetsIt) {
    // Bind may skip a program that is already current only while state caching is on.
    render->stateCachingEnabled = true;
    auto first = build(program("", ""));
    auto second = build(program("uniform vec4 t;\n", "c = t;"));
    BV::Testing::GLCallCounter counter;
    first->bind();
    first->bind();
    EXPECT_EQ(counter.counts().useProgram, 1u);
    EXPECT_EQ(render->currentProgram, first->getProgram());
    // The cache also owns both programs. Without this reset, first.reset() would not destroy the
    // first one; the second lives on through its local pointer.
    render->resetShaderCache();
    first.reset();
    // GL may give a deleted program's name to a new one. A stale record would then make bind skip
    // a program that is not in use.
    EXPECT_EQ(render->currentProgram, BV::GLState::UNKNOWN);
    second->bind();
    EXPECT_EQ(counter.counts().useProgram, 2u);
}

TEST_F(ShaderProgramTest, AProgramBindsAndIsForgottenInTheRenderContextItWasMadeIn) {
    render->stateCachingEnabled = true;
    auto shader = build(program("", ""));
    const std::uint32_t name = shader->getProgram();
    // Cleared so that a record found later can only come from the bind below.
    render->currentProgram = BV::GLState::UNKNOWN;
    // Creates a second context beside the fixture's and leaves it current, so getCurrent now
    // returns a different render context.
    BV::Testing::GLTestContext other(context->get());
    BV::GLRenderContext* otherRender = BV::GLRenderContext::getCurrent();
    ASSERT_NE(otherRender, render);
    otherRender->stateCachingEnabled = true;
    // Plants a false record in the other context. If bind looked at the current context and not
    // the program's own, it would take the program as bound and skip.
    otherRender->currentProgram = name;
    shader->bind();
    EXPECT_EQ(render->currentProgram, name) << "recorded by its own context";
    render->resetShaderCache();
    shader.reset();
    EXPECT_EQ(render->currentProgram, BV::GLState::UNKNOWN);
    EXPECT_EQ(otherRender->currentProgram, name) << "another context's record is left alone";
    // Removes the planted name and makes the fixture's context current again while the other one
    // still exists.
    otherRender->currentProgram = BV::GLState::UNKNOWN;
    context->makeCurrent();
}

TEST_F(ShaderProgramTest, SceneProgramsResolveEngineUniformsOnce) {
    // The fragment code uses each array element that is checked later, because unused uniforms may
    // be dropped and would then not be resolved.
    auto shader = std::make_shared<DiorelGLShader>(
        build(program("#extension GL_EXT_texture_array : enable\nuniform mat4 vl_ViewMatrixArray[2];\n"
                      "struct P { vec3 position; vec4 color; };\nuniform P vl_PointLights[2];\n"
                      "struct D { vec4 color; };\nuniform D vl_DirectionalLights[1];\n"
                      "uniform mat4 vl_SkinBonesModelMatrices[2];\n"
                      "uniform samplerCube cube;\nuniform sampler2DArray layers;\nuniform vec2 layersArrayCount;\n"
                      "uniform vec4 vl_Time;\n",
                      "c = vl_ViewMatrixArray[1][0] + vl_PointLights[0].color + vec4(vl_PointLights[1].position, 1.0)"
                      " + vl_PointLights[1].color + vl_DirectionalLights[0].color + vl_SkinBonesModelMatrices[1][3]"
                      " + textureCube(cube, vec3(0.0)) + texture2DArray(layers, vec3(layersArrayCount, 0.0))"
                      " + vl_Time;")));
    EXPECT_NE(shader->viewMatrix, nullptr);
    // The wrapper points at the program's own record, so both share one cached value.
    EXPECT_EQ(shader->viewMatrix, shader->getProgram()->tryGetUniform(PooledString("vl_ViewMatrixArray")));
    ASSERT_EQ(shader->pointLights.size(), 2u);
    EXPECT_EQ(BV_THROWN_MESSAGE(shader->setPointLight(2, {}, {})), "Point lights index out of bounds");
    ASSERT_EQ(shader->directionalLights.size(), 1u);
    // Struct D declares no direction. A missing member leaves a null pointer and does not make the
    // wrapper fail.
    EXPECT_EQ(shader->directionalLights[0].direction, nullptr);
    EXPECT_TRUE(shader->usesLegacySkinMatrices);

    TextureUniform* cube = shader->getTextureUniform(PooledString("cube"));
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->target, static_cast<std::uint32_t>(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(cube->depth, nullptr);
    TextureUniform* layers = shader->getTextureUniform(PooledString("layers"));
    ASSERT_NE(layers, nullptr);
    // The companion uniform is found by name: "layers" plus "ArrayCount".
    EXPECT_NE(layers->arrayCount, nullptr);
    EXPECT_EQ(shader->getTextureUniform(PooledString("absent")), nullptr);
    // Asked twice on purpose: the answer after an earlier miss must also be null.
    EXPECT_EQ(shader->getTextureUniform(PooledString("absent")), nullptr);
    // A uniform that exists but is no texture is an error, unlike a name that does not exist.
    EXPECT_EQ(BV_THROWN_MESSAGE(shader->getTextureUniform(PooledString("vl_Time"))),
              "uniform->type != DataType::Texture");

    shader->getProgram()->bind();
    BV::Testing::GLCallCounter counter;
    shader->setTime(2.0f, 0.5f);
    shader->setTime(2.0f, 0.5f);
    // The second call carries the same time values, so the cached write is skipped.
    EXPECT_EQ(counter.counts().uniform, 1u);
    GLfloat time[4] = {};
    glGetUniformfv(shader->getProgram()->getProgram(), shader->time->location, time);
    EXPECT_FLOAT_EQ(time[2], std::sin(2.0f));
    EXPECT_FLOAT_EQ(time[3], std::cos(2.0f));

    // Six rows are two legacy matrices; seven rows also two.
    std::vector<glm::vec4> rows(7, glm::vec4(0));
    // Three rows make one legacy matrix, so row 3 is the first row of the second matrix. Seven
    // rows give 7 / 3 = 2 whole matrices, and the odd row is ignored.
    rows[3] = glm::vec4(1, 2, 3, 4);
    shader->setOldSkinWorldMatrices(rows);
    GLfloat second[16] = {};
    glGetUniformfv(shader->getProgram()->getProgram(),
                   shader->getProgram()->getUniform(PooledString("vl_SkinBonesModelMatrices[1]")).location, second);
    // GL returns the matrix by columns, so the first row is spread over indices 0, 4, 8 and 12.
    // The input has no fourth row; index 15 shows that its last value is filled in as 1.
    EXPECT_EQ(second[0], 1.0f);  // row a = (1, 2, 3, 4) is the first row
    EXPECT_EQ(second[4], 2.0f);
    EXPECT_EQ(second[12], 4.0f);  // translation
    EXPECT_EQ(second[15], 1.0f);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShaderProgramTest, ShaderLibraryMakesAWrapperPerCallOverOneProgram) {
    OpenGL::GLShaderLibrary library(std::make_shared<const std::string>(program("uniform vec4 tint;\n", "c = tint;")));
    BV::Diorel::Resources::ShaderAcquireArgs key;
    // The cast gives null if the library returns another shader type, which the assertion below
    // catches.
    auto first = std::dynamic_pointer_cast<DiorelGLShader>(library.createShader(key));
    auto second = std::dynamic_pointer_cast<DiorelGLShader>(library.createShader(key));
    ASSERT_TRUE(first && second);
    // Wrappers differ but the program is the same object, so values cached in its uniform records
    // are shared by both wrappers.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getProgram(), second->getProgram());
}

}  // namespace
