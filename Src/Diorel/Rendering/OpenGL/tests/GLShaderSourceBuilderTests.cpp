/*
 * Checks the text that GLShaderSourceBuilder puts in front of and into a shader body: the version
 * line, the injected defines, the rewrites for stereo and ES 3, and the main wrapper. A test fills
 * a ShaderAcquireArgs key, calls updateHash once its fields are set, and passes key, profile and
 * source to the static process function. Most checks compare strings only, so ES output can be
 * tested through a hand-made profile on a desktop device. The later tests compile built sources
 * through the shader cache and compare bundled device shaders with their deciphered text.
 */
#include "Src/Common/Environment.h"
#include "Src/Common/IO/File.h"
#include "Src/Diorel/Rendering/OpenGL/GLShaderSourceBuilder.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Rendering/ShaderAcquireArgs.h"
#include "Src/Diorel/Rendering/OpenGL/GLShader.h"
#include "Src/OpenGL/GLShaderCache.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"

#include <memory>
#include <string>

namespace {

using namespace BV::Diorel::Rendering;
using BV::Diorel::Resources::ShaderAcquireArgs;
using BV::Testing::GLBackendTest;

// The pointee is const, so a builder given this pointer cannot edit the text in place. The stereo
// test relies on that refusal.
std::shared_ptr<const std::string> shared(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The version is in thousands: 3000 selects the ES 3 output and 2000 the ES 2 output. Fields not
// set here keep their defaults, so a test that needs another capability must set it itself.
BV::GLShaderProfile esProfile(int version) {
    BV::GLShaderProfile profile;
    profile.isES = true;
    profile.version = version;
    profile.filled = true;
    return profile;
}

// The body that follows the injected header (after the last injected define).
std::string bodyOf(const std::string& output) {
    // The second newline is the blank line that closes the header. If the marker is missing the
    // result is empty, so a starts_with check fails cleanly instead of cutting the text at a
    // wrapped offset.
    const std::string marker = "#define _VL_LAST_INJECTED_DEFINE\n\n";
    const auto at = output.find(marker);
    return at == std::string::npos ? std::string() : output.substr(at + marker.size());
}

TEST_F(GLBackendTest, VersionLinesAreRecognisedByPrefix) {
    // Order of matching matters: the convert_to line also begins with "#version 100", so the
    // longer prefix has to be tried before the shorter one. The last entry shows that matching
    // starts at the very first character, since one leading space already gives Unspecified.
    const std::pair<const char*, GLShaderVersion> cases[] = {
        {"#version 100 vl_convert_to 300 es\nx", GLShaderVersion::Version100ConvertTo300es},
        {"#version 100\nx", GLShaderVersion::Version100},
        {"#version 300 es\nx", GLShaderVersion::Version300es},
        {"#version 120\nx", GLShaderVersion::Version120},
        {"void main() {}", GLShaderVersion::Unspecified},
        {" #version 120\n", GLShaderVersion::Unspecified},
    };
    for (const auto& [source, version] : cases)
        EXPECT_EQ(GLShaderSourceBuilder::inferVersionFromSource(source), version) << source;
    // A version directive that is not in the list throws, while text with no directive at all is
    // merely Unspecified.
    EXPECT_EQ(BV_THROWN_MESSAGE(GLShaderSourceBuilder::inferVersionFromSource("#version 330\n")),
              "Caught unexpected shader version.");
    // Everything up to and including the first newline is cut, and text without a directive comes
    // back whole. A directive with no newline after it has no body to return and throws.
    EXPECT_EQ(GLShaderSourceBuilder::removeVersionString("#version 120\nbody"), "body");
    EXPECT_EQ(GLShaderSourceBuilder::removeVersionString("body"), "body");
    EXPECT_THROW(GLShaderSourceBuilder::removeVersionString("#version 120"), std::out_of_range);
}

TEST_F(GLBackendTest, DesktopProgramsAreVersion120WithTheBodyUnchanged) {
    const ShaderAcquireArgs key;
    // No version, a native ES 3 version and the conversion marker must all end as desktop 1.20, so
    // the source's own version line is dropped and never reaches the output.
    for (const char* source : {"void main() {}\n", "#version 300 es\nvoid main() {}\n",
                               "#version 100 vl_convert_to 300 es\nvoid main() {}\n"}) {
        const std::string out = GLShaderSourceBuilder::process(render->getShaderProfile(), key, shared(source));
        EXPECT_TRUE(out.starts_with("#version 120\n#define vl_EnableFeatureLevelES2 1\n")) << out;
        // The source ends in one newline and the builder adds another before the wrapper, hence
        // the two newlines in the expected text.
        EXPECT_TRUE(
            bodyOf(out).starts_with("void main() {}\n\n" + std::string(GLShaderSourceBuilder::VERTEX_MAIN_WRAPPER)))
            << source;
        // The converter define belongs to ES 3 output. Even the source that carries the conversion
        // marker does not get it on desktop.
        EXPECT_FALSE(contains(out, "vl_GLSL300ConverterUsed"));
    }
}

TEST_F(GLBackendTest, VersionPolicyFollowsTheESProfile) {
    const ShaderAcquireArgs key;
    // Holds both spellings of the extension test, because each is rewritten in its own way when
    // the source is converted to ES 3.
    const std::string lodSource =
        "#version 100 vl_convert_to 300 es\n#ifdef GL_EXT_shader_texture_lod\n#if defined(GL_EXT_shader_texture_lod)\n";
    const std::string es3 = GLShaderSourceBuilder::process(esProfile(3000), key, shared(lodSource));
    EXPECT_TRUE(
        es3.starts_with("#version 300 es\n#define vl_EnableFeatureLevelES3 1\n#define vl_GLSL300ConverterUsed 1\n"))
        << es3;
    // The replacement keeps the length of the line: "#ifdef " and "#if 1//" are both seven
    // characters, and the extension name ends up in a comment.
    EXPECT_TRUE(contains(es3, "#if 1//GL_EXT_shader_texture_lod\n"));
    // "defined(GL_EXT_shader_texture_lod)" is 34 characters, replaced by "1" and 33 spaces, so
    // this line keeps its length too.
    EXPECT_TRUE(contains(es3, "#if 1" + std::string(33, ' ') + "\n"));
    // The same source on an ES 2 profile falls back to version 100, and its extension tests stay
    // as written for the driver to evaluate.
    const std::string es2 = GLShaderSourceBuilder::process(esProfile(2000), key, shared(lodSource));
    EXPECT_TRUE(es2.starts_with("#version 100\n#define vl_EnableFeatureLevelES2 1\n"));
    EXPECT_TRUE(contains(es2, "#ifdef GL_EXT_shader_texture_lod\n"));
    // A source that is plainly "300 es" has no such fallback, so an ES 2 profile must reject it
    // with an error.
    EXPECT_EQ(BV_THROWN_MESSAGE(GLShaderSourceBuilder::process(esProfile(2000), key, shared("#version 300 es\nx\n"))),
              "Caught shader version incompatible with shader capabilities. Current device does not support ES 3.0 "
              "shader profile.");
    // A source without version on ES is treated as 1.00.
    EXPECT_TRUE(GLShaderSourceBuilder::process(esProfile(3000), key, shared("x\n")).starts_with("#version 100\n"));
}

TEST_F(GLBackendTest, StereoNeedsAnOwnedCopyAndRewritesPositionsAndScreenSamples) {
    ShaderAcquireArgs key;
    key.enableStereo = true;
    key.updateHash();
    // Built directly on the shared const text, the builder has no string of its own to rewrite, so
    // a stereo key makes process throw. The static process call further down accepts the same kind
    // of pointer.
    GLShaderSourceBuilder sharedBuilder(render->getShaderProfile(), shared("x\n"));
    EXPECT_TRUE(
        BV_THROWN_MESSAGE(sharedBuilder.process(key)).starts_with("Caught invalid shader source container type."));

    // Two functions sample the screen texture in the same way but must be rewritten differently.
    // In main there are two assignments that can be rewritten, one read of gl_Position, and one
    // assignment whose value stands on the next line.
    const std::string source =
        "vec4 sampleScreenTexture(vec2 uv) { return texture2D(vl_ScreenTexture, uv); }\n"
        "vec4 other(vec2 uv) { return texture2D(vl_ScreenTexture, uv); }\n"
        "void main() {\n"
        "    gl_Position = p;\n"
        "    gl_Position=p;\n"
        "    float x = gl_Position.x;\n"
        "    gl_Position =\n        q;\n"
        "}\n";
    const std::string out = GLShaderSourceBuilder::process(render->getShaderProfile(), key, shared(source));
    EXPECT_TRUE(contains(out, "#define vl_EnableInstancing 1\n#define vl_EnableInstancedClippedStereoRendering 1\n"));
    // Inside sampleScreenTexture the call becomes the Map variant; in other functions it becomes
    // the plain one. Spaces pad the shorter name: 26 characters plus 2 spaces, or 23 plus 5, both
    // fill the 28 characters that stood before "uv".
    EXPECT_TRUE(contains(out, "{ return vl_SampleMapScreenTexture(  uv); }\nvec4 other"));
    EXPECT_TRUE(contains(out, "{ return vl_SampleScreenTexture(     uv); }\nvoid"));
    // Assignments are rewritten in place at equal length: "gl_Position = p;" and "vlOutPos(
    // p);//;" are both 16 characters, and the leftover semicolon falls behind the comment mark.
    // The read and the assignment split over two lines stay as they were.
    EXPECT_TRUE(contains(out,
                         "    vlOutPos( p);//;\n    vlOutPos(p);//\n    float x = gl_Position.x;\n"
                         "    gl_Position =\n        q;\n"));
    // Without clip distance support the body's main is renamed to MAIN; the rename is only
    // expected on such devices.
    if (!render->getShaderProfile().clipDistanceSupported) {
        EXPECT_TRUE(contains(out, "void MAIN() {"));
    }
    // The caller's text is untouched.
    EXPECT_TRUE(contains(source, "gl_Position = p;"));
}

TEST_F(GLBackendTest, HeaderDescribesTheKey) {
    // One define has a value, the other a trailing comma that must be dropped on output. The key
    // stores only a pointer to this set, so the set has to outlive each key that uses it.
    BV::PooledStringSet defines{BV::PooledString("MY_DEFINE 3"), BV::PooledString("TRAILING,")};
    ShaderAcquireArgs::SamplerDescriptors samplers(1);
    // Only the U wrap mode and the transform flag are set. The fields left alone must still be
    // written out, as -1 for the V wrap mode and false for the flags.
    samplers[0].uniformName = BV::PooledString("tex");
    samplers[0].useUVTransform = true;
    samplers[0].wrapModeU = SamplerDescriptorWrapMode::SoftwareRepeat;
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture anything and may change
        // only the key they are given.
        void (*fill)(ShaderAcquireArgs&);
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Exporter versions 73 and 74 stand on both sides of a boundary: the rendering space constants
    // appear from 74 on. The absent text "#define vl_BlendMode " ends in a space on purpose,
    // because without it the search would also hit vl_BlendMode_Disabled.
    const Case cases[] = {
        {"ambient modes 1, 3, 2",
         [](ShaderAcquireArgs& k) {
             // The header numbers ambient lights in the order they were added, not by mode value,
             // so adding modes 1, 3 and 2 gives vl_AmbientLightMode0 to 2 the values 1, 3 and 2.
             k.addAmbientLightMode(BV::Diorel::Components::AmbientLightMode::Constant);
             k.addAmbientLightMode(BV::Diorel::Components::AmbientLightMode::EnvironmentMap);
             k.addAmbientLightMode(BV::Diorel::Components::AmbientLightMode::SphericalHarmonics);
         },
         {"#define vl_AmbientLightsCount 3\n#define vl_AmbientLightMode0 1\n#define vl_AmbientLightMode1 3\n"
          "#define vl_AmbientLightMode2 2\n#define vl_EnvLightMode 2\n"},
         {}},
        {"one constant light",
         [](ShaderAcquireArgs& k) { k.addAmbientLightMode(BV::Diorel::Components::AmbientLightMode::Constant); },
         {"#define vl_EnvLightMode -1\n"},
         {}},
        {"exporter 73",
         [](ShaderAcquireArgs& k) { k.exporterVersion = 73; },
         {"#define vl_ExporterVersion 73\n"},
         {"VL_RENDERING_SPACE_OBJECT", "deprecated shader"}},
        {"exporter 74",
         [](ShaderAcquireArgs& k) { k.exporterVersion = 74; },
         {"#define VL_RENDERING_SPACE_OBJECT 1\n", "#define VL_RENDERING_SPACE_SCREEN_MV 4\n", "deprecated shader"},
         {}},
        {"blending disabled",
         [](ShaderAcquireArgs& k) { k.blendMode = BV::Diorel::Primitives::BlendMode::Disabled; },
         {"#define vl_BlendMode_Disabled\n"},
         {"vl_BlendEnabled", "#define vl_BlendMode "}},
        {"blend mode 10",
         [](ShaderAcquireArgs& k) { k.blendMode = BV::Diorel::Primitives::BlendMode(10); },
         {"#define vl_BlendEnabled\n#define vl_BlendMode 10\n#define vl_BlendMode_MultiplyOriginal\n"},
         {}},
        {"screen space, receiver, lights, skin",
         [](ShaderAcquireArgs& k) {
             k.renderingSpace = BV::Diorel::Primitives::RenderingSpace::ScreenSpace;
             k.shadowMode = ShadowMode::Receiver;
             // Only point lights are counted here. The directional count stays at its default, and
             // its define must then be left out altogether.
             k.pointLightCount = 2;
             k.skinBonesCount = 4;
             k.blendShapesMode = BlendShapesMode::PositionsAndNormals;
             k.fragDataCount = 2;
         },
         {"#define vl_VertexBlending\n#define vl_VertexBlendingUseNormals\n#define vl_RenderingSpace 3\n"
          "#define vl_DepthBufferMode 0\n#define vl_ScreenSpace\n#define vl_ProjectiveShadowsReceiver\n"
          "#define vl_PointLightsCount 2\n",
          "#define vl_SkinBonesCount 4\n", "#define vl_FragDataCount 2\n"},
         {"vl_DirectionalLightsCount", "vl_ProjectiveShadowsCaster"}},
    };
    for (const Case& c : cases) {
        ShaderAcquireArgs key;
        key.defines = &defines;
        key.samplerDescriptors = &samplers;
        // The fill step runs after the shared fields are set and before updateHash, so the hash
        // covers the complete key.
        c.fill(key);
        key.updateHash();
        const std::string out = GLShaderSourceBuilder::process(render->getShaderProfile(), key, shared("x\n"));
        // The iteration order of the set is not fixed, so either order of the two defines is
        // accepted.
        EXPECT_TRUE(contains(out, "#define MY_DEFINE 3\n#define TRAILING\n") ||
                    contains(out, "#define TRAILING\n#define MY_DEFINE 3\n"))
            << c.what;
        EXPECT_TRUE(contains(out,
                             "#define VL_USE_UV_TRANSFORM_tex true\n#define VL_SOFTWARE_WRAP_MODE_U_tex 1\n"
                             "#define VL_SOFTWARE_WRAP_MODE_V_tex -1\n#define VL_USE_UV_MIN_MAX_tex false\n"
                             "#define VL_USE_CLAMP_TO_BORDER_tex false\n"))
            << c.what;
        EXPECT_TRUE(contains(out, "#define vl_CoreVersion " + std::to_string(BV::Environment::coreVersion()) + "\n"))
            << c.what;
        for (const auto& text : c.present)
            EXPECT_TRUE(contains(out, text)) << c.what << ": " << text << "\n" << out;
        for (const auto& text : c.absent)
            EXPECT_FALSE(contains(out, text)) << c.what << ": " << text;
    }
    // Capture starts after the loop, so the count further down covers only the unknown blend mode.
    BV::Testing::LogCapture log;
    ShaderAcquireArgs unknown;
    unknown.blendMode = BV::Diorel::Primitives::BlendMode(16);
    unknown.updateHash();
    const std::string out = GLShaderSourceBuilder::process(render->getShaderProfile(), unknown, shared("x\n"));
    // A mode without a known name still gets its number, but no vl_BlendMode_ name follows: the
    // closing marker comes straight after it. The problem is logged once and the build goes on.
    EXPECT_TRUE(contains(out, "#define vl_BlendMode 16\n#define _VL_LAST_INJECTED_DEFINE\n"));
    EXPECT_EQ(log.count("unknown blendmode"), 1u);
}

TEST_F(GLBackendTest, SameKeyAndDeviceGiveTheSameText) {
    BV::PooledStringSet defines{BV::PooledString("A"), BV::PooledString("B 2"), BV::PooledString("C")};
    // With three defines in the set, the two builds agree only if both walk the set in the same
    // order. This overload is not given a profile.
    const auto key = GLShaderSourceBuilder::makeDefaultShaderAcquireArgs(defines, 2);
    const auto source = shared("#version 120\nx\n");
    EXPECT_EQ(GLShaderSourceBuilder::process(key, source), GLShaderSourceBuilder::process(key, source));
}

// A material-like program: both stages, engine defines steering the body.
constexpr const char* MATERIAL_SOURCE =
    "#version 100\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "void main() { gl_Position = position; }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform vec4 tint;\n"
    "void main() {\n"
    "#if defined(vl_BlendEnabled) && vl_BlendMode == 0\n"
    "    gl_FragColor = tint * 0.5;\n"
    "#elif defined(vl_SkinBonesCount)\n"
    "    gl_FragColor = tint * float(vl_SkinBonesCount);\n"
    "#else\n"
    "    gl_FragColor = tint;\n"
    "#endif\n"
    "}\n"
    "#endif\n";

TEST_F(GLBackendTest, BuiltSourcesCompileOnThisDevice) {
    BV::PooledStringSet defines{BV::PooledString("EXTRA 1")};
    const auto source = shared(MATERIAL_SOURCE);
    // The first key stays at its defaults; the others add a blend mode, bones, or an extra define
    // with an ambient light. Exporter version 80 lies above the 74 boundary, so the rendering
    // space defines are compiled too.
    std::vector<ShaderAcquireArgs> keys(4);
    keys[1].blendMode = BV::Diorel::Primitives::BlendMode::Normal;
    keys[2].skinBonesCount = 3;
    keys[3].exporterVersion = 80;
    keys[3].defines = &defines;
    keys[3].addAmbientLightMode(BV::Diorel::Components::AmbientLightMode::EnvironmentMap);
    auto* cache = render->getShaderCache();
    for (auto& key : keys) {
        key.updateHash();
        std::shared_ptr<GLShader> program;
        EXPECT_NO_THROW(program = cache->getInternal(GLShaderSourceBuilder::process(key, source)));
        // Stops the test if the build threw, since program would still be null when hasUniform is
        // called.
        ASSERT_TRUE(program);
        // Every branch of the fragment body uses tint, so the driver keeps it active whichever
        // branch the defines select.
        EXPECT_TRUE(program->hasUniform(BV::PooledString("tint")));
    }
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The device sources of "/shaders/common/" are stored enciphered (bare ciphertext, whole
// blocks) and are built from their deciphered text; the engine's own sources are plain.
TEST_F(GLBackendTest, DeviceSourcesAreStoredEncipheredAndBuiltFromTheirPlainText) {
    // Has to run before the first openRead, because the bundle paths below are looked up in these
    // resources.
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    using BV::IO::File;
    using BV::IO::FileOptions;
    const std::pair<const char*, std::string (*)()> cases[] = {
        {"/shaders/common/corvessaTransform.glsl", [] { return GLShaderSourceBuilder::createCorvessa({}); }},
        {"/shaders/common/pembrinTransform.glsl", [] { return GLShaderSourceBuilder::createPembrin({}); }},
        {"/shaders/common/tarnwickUndistortion.glsl", [] { return GLShaderSourceBuilder::createTarnwick(true, {}); }},
        {"/shaders/common/tarnwickDistortion.glsl", [] { return GLShaderSourceBuilder::createTarnwick(false, {}); }},
    };
    for (const auto& [path, build] : cases) {
        SCOPED_TRACE(path);
        // The same file is read twice: without the Encrypted flag the stored bytes come back as
        // they are, with it the deciphered text.
        const std::string stored = File::openRead(path, FileOptions::FromBundle).readAllText();
        const std::string plain = File::openRead(path, FileOptions::FromBundle | FileOptions::Encrypted).readAllText();
        EXPECT_EQ(stored.size() % 16, 0u);
        EXPECT_FALSE(contains(stored, "main"));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(plain.rfind("#version 100\n", 0), 0u);
        // The version line is removed before comparing because the builder writes its own; the
        // rest must appear unchanged in the built source.
        EXPECT_TRUE(contains(build(), std::string(GLShaderSourceBuilder::removeVersionString(plain))));
    }
    // Reading without the Encrypted flag already gives a version line here, which shows that this
    // source is stored as plain text.
    EXPECT_EQ(File::openRead("/diorel/screentexture.glsl", FileOptions::FromBundle).readAllText().rfind("#version", 0),
              0u);
    EXPECT_TRUE(contains(GLShaderSourceBuilder::createScreenTexture({}), "screenTextureTransform"));
}

}  // namespace
