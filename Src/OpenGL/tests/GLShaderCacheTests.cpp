/*
 * Follows shader source through GLShaderCache: the text is keyed, preprocessed per stage,
 * compiled, linked, and then shared by later requests. The key, file and eviction tests need no GL
 * context; the others use the cache that belongs to the fixture's render context. compiledCount
 * and memoryHitCount show which path a request took. Failures must surface as exceptions with
 * readable text and leave nothing in the cache.
 */
#include "Src/OpenGL/GLShaderCache.h"

#include "Src/Common/Exceptions.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/Diorel/Rendering/OpenGL/GLShader.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"
#include "testing/gl/OpenGLShaderFolders.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

using BV::GLShaderCache;

namespace {

// Holds both stages in one text, and the preprocessor defines pick one of them at a time. The
// varying uv is declared in both with the same type, as linking requires.
constexpr const char* TWO_STAGE_SOURCE =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec2 position;\n"
    "varying vec2 uv;\n"
    "void main() { uv = position; gl_Position = vec4(position, 0.0, 1.0); }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform sampler2D image;\n"
    "varying vec2 uv;\n"
    "void main() { gl_FragColor = texture2D(image, uv); }\n"
    "#endif\n";

// The cache pointer is borrowed from the render context and dangles once context is reset. The
// folders member is declared before context, so the shader folders are set up before a context
// exists.
struct ShaderCache : ::testing::Test {
    void SetUp() override {
        BV_REQUIRE_GL();
        context = std::make_unique<BV::Testing::GLTestContext>();
        cache = BV::GLRenderContext::getCurrent()->getShaderCache();
    }
    void TearDown() override { context.reset(); }
    BV::Testing::OpenGLShaderFolders folders;
    std::unique_ptr<BV::Testing::GLTestContext> context;
    GLShaderCache* cache = nullptr;
};

}  // namespace

TEST(ShaderCacheKeys, RawKeyAndBinaryFileName) {
    const GLShaderCache::CacheKey key = GLShaderCache::rawKeyOf("abc");
    // A pinned value, so that a change in how the hash is computed shows up here.
    EXPECT_EQ(key.hash, 0x28f20feb59ull);
    EXPECT_EQ(key.length, 3u);
    EXPECT_EQ(GLShaderCache::binaryFileName({1, 2}), "1264.glsl");
    // Eight-byte groups and the tail both count.
    EXPECT_NE(GLShaderCache::textHash("12345678a"), GLShaderCache::textHash("12345678b"));
    EXPECT_NE(GLShaderCache::textHash("abcdefgh"), GLShaderCache::textHash("abcdefgi"));
}

TEST(ShaderCacheKeys, BinaryFilesMustBeWholeAndOfVersionOne) {
    // Byte 0 holds the version and byte 16 the low byte of the total size, which has to equal the
    // real length of 32.
    std::vector<std::uint8_t> file(32, 0);
    file[0] = 1;
    file[16] = 32;
    EXPECT_TRUE(GLShaderCache::isAcceptableBinaryFile(file));
    std::vector<std::uint8_t> headerOnly(file.begin(), file.begin() + 24);
    // The claimed size is right this time, so the refusal comes from having nothing beyond the
    // first 24 bytes.
    headerOnly[16] = 24;
    EXPECT_FALSE(GLShaderCache::isAcceptableBinaryFile(headerOnly));
    file[16] = 40;  // claims more than it holds
    EXPECT_FALSE(GLShaderCache::isAcceptableBinaryFile(file));
    // The size is restored first, so that version 2 is the only reason left for the refusal.
    file[16] = 32;
    file[0] = 2;
    EXPECT_FALSE(GLShaderCache::isAcceptableBinaryFile(file));
}

TEST_F(ShaderCache, TwoStageSourceLinksAndARepeatIsAHitWithoutCompiling) {
    auto shader = cache->getInternal(TWO_STAGE_SOURCE);
    ASSERT_TRUE(shader);
    EXPECT_TRUE(glIsProgram(shader->getProgram()));
    EXPECT_GE(shader->attributeLocation("position"), 0);
    EXPECT_GE(shader->uniformLocation("image"), 0);
    // The count goes up once per program and not once per stage: two stages were compiled for this
    // one.
    EXPECT_EQ(cache->compiledCount, 1u);
    EXPECT_EQ(BV::GLRenderContext::getCurrent()->currentProgram, shader->getProgram());

    auto again = cache->getInternal(TWO_STAGE_SOURCE);
    EXPECT_EQ(again, shader);
    EXPECT_EQ(cache->compiledCount, 1u);
    EXPECT_EQ(cache->memoryHitCount, 1u);

    // Another text that preprocesses to the same stages shares the program.
    auto same = cache->getInternal(std::string(TWO_STAGE_SOURCE) + "\n\n// comment\n");
    // The raw text differs, so the match can come only from the preprocessed stages, from which
    // the blank lines and the comment are gone.
    EXPECT_EQ(same, shader);
    EXPECT_EQ(cache->compiledCount, 1u);
    EXPECT_EQ(cache->memoryHitCount, 2u);
}

TEST_F(ShaderCache, CompileErrorCarriesTheSourceLinesAround) {
    // Only the vertex stage is wrong. The fragment stage is valid, so the error must name the
    // vertex shader.
    const std::string source =
        "#ifdef VERTEX_SHADER\nvoid main() {\n  gl_Position = vec4(undeclaredThing);\n}\n#else\n"
        "void main() { gl_FragColor = vec4(1.0); }\n#endif\n";
    try {
        cache->getInternal(source);
        ADD_FAILURE() << "no exception";
    } catch (const BV::Diorel::ShaderException& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("[Diorel] Vertex Shader build error: \n", 0), 0u) << text;
        EXPECT_NE(text.find("6: gl_Position = vec4(undeclaredThing);\n"), std::string::npos)
            << text;  // after the required include
        EXPECT_NE(text.find("undeclaredThing"), std::string::npos);
    }
    EXPECT_EQ(cache->compiledCount, 0u);
    // The second request has to compile and fail again. A failed entry left in the cache would
    // return a shader here.
    EXPECT_THROW(cache->getInternal(source), BV::Diorel::ShaderException);  // nothing was cached
}

TEST_F(ShaderCache, ACompileErrorOfAnotherStageStillCarriesItsLog) {
    BV::Testing::LogCapture log;
    try {
        cache->createShader("not a shader", GL_GEOMETRY_SHADER);
        ADD_FAILURE() << "no exception";
    } catch (const BV::Diorel::ShaderException& error) {
        const std::string text = error.what();
        // The stage word is empty for this type, which leaves two spaces in the message.
        EXPECT_EQ(text.rfind("[Diorel]  Shader build error: ", 0), 0u) << text;  // no stage word
        EXPECT_GT(text.size(), std::string("[Diorel]  Shader build error: \n").size()) << "the compiler's log";
    }
    EXPECT_EQ(log.count("Assertion failed - Unrecognized shader type."), 1u);
}

TEST_F(ShaderCache, LinkErrorIsAShaderException) {
    // Each stage compiles on its own. Only linking compares the two declarations of onlyHere, vec4
    // against vec3, and rejects them.
    const std::string source =
        "#ifdef VERTEX_SHADER\nvarying vec4 onlyHere;\nvoid main() { gl_Position = vec4(0.0); }\n#else\n"
        "varying vec3 onlyHere;\nvoid main() { gl_FragColor = vec4(onlyHere, 1.0); }\n#endif\n";
    try {
        cache->getInternal(source);
        ADD_FAILURE() << "no exception";
    } catch (const BV::Diorel::ShaderException& error) {
        EXPECT_EQ(std::string(error.what()).rfind("[Diorel] Shader linking failed: ", 0), 0u) << error.what();
    }
}

TEST_F(ShaderCache, CompilerLogLinesOfEveryFormAreAnnotated) {
    const std::string source = "l1\nl2\nl3\nl4\nl5\nl6";
    EXPECT_EQ(cache->parseCompilerError(source, "ERROR: 0:3: 'x' : undeclared identifier"),
              "\n1: l1\n2: l2\n3: l3\n4: l4\n5: l5\nERROR: 0:3: 'x' : undeclared identifier\n");
    EXPECT_EQ(cache->parseCompilerError(source, "(3) : error C0000: syntax error"),
              "\n1: l1\n2: l2\n3: l3\n4: l4\n5: l5\n(3) : error C0000: syntax error\n");
    EXPECT_EQ(cache->parseCompilerError(source, "0:6(2): error: x"), "\n4: l4\n5: l5\n6: l6\n0:6(2): error: x\n");
    // A log line without a line number passes unchanged, and empty log lines are dropped.
    EXPECT_EQ(cache->parseCompilerError(source, "no numbers here\n\n"), "no numbers here\n");
}

TEST_F(ShaderCache, ProgramHeldPastItsRenderContextIsReleasedSafely) {
    auto shader = cache->getInternal(TWO_STAGE_SOURCE);
    // Sharing must be set up while the first context lives. The program then belongs to the shared
    // group and outlasts the context that made it.
    BV::Testing::GLTestContext sharing(context->get());
    context.reset();  // the engine context and its render context are gone
    // GL calls need a current context, both for the check below and for the deletion that the last
    // reference triggers.
    sharing.makeCurrent();
    const std::uint32_t program = shader->getProgram();
    EXPECT_TRUE(glIsProgram(program));
    shader.reset();
    // The cache went away with its context, so this was the last reference. The program is not in
    // use in the sharing context, so it is deleted at once.
    EXPECT_FALSE(glIsProgram(program));
}

TEST_F(ShaderCache, PreprocessorErrorsPassThrough) {
    // The missing #endif stops the request during preprocessing, before a stage is compiled.
    EXPECT_THROW(cache->getInternal("#if 1\nvoid main(){}\n"), BV::Exception);
}

TEST(ProgramStore, LeastRecentlyUsedKeyIsEvictedFirst) {
    struct Hasher {
        std::size_t operator()(int key) const { return static_cast<std::size_t>(key); }
    };
    BV::Diorel::Infrastructure::Cache<int, std::shared_ptr<int>, Hasher> store(4096);
    // Fills the store exactly to its capacity of 4096, so nothing has been evicted yet and key 0
    // is the oldest.
    for (int key = 0; key < 4096; ++key)
        store.putInternal(key, std::make_shared<int>(key));
    EXPECT_EQ(*store.get(0), 0);  // read just before: kept
    // One entry too many. The read above made key 0 the most recent, so key 1 is now the oldest
    // and has to go.
    store.putInternal(5000, std::make_shared<int>(5000));
    EXPECT_TRUE(store.contains(0));
    EXPECT_FALSE(store.contains(1));
    EXPECT_EQ(store.size(), 4096u);
    // The template makes nothing on a miss unless an instance says how: an empty value, not stored.
    EXPECT_EQ(store.get(1), nullptr);
    EXPECT_FALSE(store.contains(1));
    // A null value is refused, since get() returns null to report a miss and callers could not
    // tell the two apart.
    EXPECT_THROW(store.putInternal(7, nullptr), BV::Exception);
}
