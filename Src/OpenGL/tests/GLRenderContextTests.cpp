/*
 * Exercises GLRenderContext on a live desktop context: the profile it reports, its texture state
 * cache, the checked calls that turn GL errors into exceptions, and the refusals made before GL is
 * reached. The fixture makes a fresh engine context for each test and takes the render context
 * from getCurrent(), so cache state and statistics start anew. Errors that a healthy driver will
 * not raise come from a replaced glGetError, and their outcome is seen through thrownBy and the
 * captured log. Several tests switch stateCachingEnabled by hand, because what is skipped,
 * recorded or accounted depends on it.
 */
#include "Src/OpenGL/GLRenderContext.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/Performance/PerformanceMonitor.h"
#include "Src/OpenGL/internal/GLSLPreprocessor.h"
#include "testing/engine/ExceptionMessage.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLCallCounter.h"
#include "testing/gl/GLReadBack.h"
#include "testing/gl/GLTestContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using BV::GLRenderContext;

namespace {
// The render pointer is borrowed from the engine context: it is valid only between SetUp and
// TearDown, and resetting context takes the render context with it. Nothing here may delete it.
struct RenderContext : ::testing::Test {
    void SetUp() override {
        BV_REQUIRE_GL();
        context = std::make_unique<BV::Testing::GLTestContext>();
        render = GLRenderContext::getCurrent();
    }
    void TearDown() override { context.reset(); }
    std::unique_ptr<BV::Testing::GLTestContext> context;
    GLRenderContext* render = nullptr;
};

// Hands glGetError the given codes in order while alive, so that errors a working
// driver gives only under real pressure (out of memory) reach the checks.
class QueuedGLErrors {
public:
    // epoxy exposes glGetError as a function pointer, so the hook is a plain assignment. The old
    // pointer is saved first, and the queue is filled before the hook goes in, so that the first
    // call already finds its codes.
    explicit QueuedGLErrors(std::vector<GLenum> codes) : saved_(epoxy_glGetError) {
        pending() = std::move(codes);
        epoxy_glGetError = next;
    }
    // The real function goes back before the queue is emptied. The queue and the pointer are
    // global, so two live instances would share one queue, and an object that outlives its block
    // would feed its codes to unrelated calls.
    ~QueuedGLErrors() {
        epoxy_glGetError = saved_;
        pending().clear();
    }
    QueuedGLErrors(const QueuedGLErrors&) = delete;
    QueuedGLErrors& operator=(const QueuedGLErrors&) = delete;

private:
    // The hook must be a plain function without an object, so the queue lives in a static that
    // both the constructor and next() can reach.
    static std::vector<GLenum>& pending() {
        static std::vector<GLenum> codes;
        return codes;
    }
    static GLenum EPOXY_CALLSPEC next() {
        // An empty queue reports no error, as GL does once its flags are read. A loop that reads
        // until GL_NO_ERROR therefore ends after the queued codes.
        if (pending().empty())
            return GL_NO_ERROR;
        const GLenum code = pending().front();
        pending().erase(pending().begin());
        return code;
    }
    decltype(epoxy_glGetError) saved_;
};

// Stands for a caller's own error type. It derives straight from BV::Exception and not from
// DiorelOpenGLException, so thrownBy can tell the two apart.
struct LensGLError : BV::Exception {
    using BV::Exception::Exception;
};

// Which of the GL error kinds a call throws, and with what text.
template <class Call>
std::pair<std::string, std::string> thrownBy(Call&& call) {
    // Out of memory is tried first, so that it keeps its own label even if a broader handler below
    // could take it too. An exception of another type is not caught and fails the test that
    // called.
    try {
        call();
    } catch (const BV::OutOfOpenGlMemoryException& error) {
        return {"out of memory", error.what()};
    } catch (const LensGLError& error) {
        return {"named", error.what()};
    } catch (const BV::DiorelOpenGLException& error) {
        return {"default", error.what()};
    }
    return {"nothing", ""};
}
}  // namespace

TEST(RenderContextWithoutGL, ConstructionNeedsACurrentContext) {
    BV_REQUIRE_GL();
    // This test does not use the fixture, so it makes no engine context before the constructor
    // runs.
    EXPECT_THROW(GLRenderContext(), BV::Exception);
}

TEST_F(RenderContext, ProfileDescribesTheDesktopContext) {
    const BV::GLShaderProfile& profile = render->getShaderProfile();
    EXPECT_TRUE(profile.filled);
    EXPECT_FALSE(profile.isES);
    EXPECT_EQ(profile.version, 0);
    EXPECT_FALSE(profile.framebufferFetchSupported);
    // These two are upper bounds and not exact values, because the driver may offer less. A driver
    // with 32768 texels must still be reported as at most 16384.
    EXPECT_LE(profile.maxTextureSize, 16384);
    EXPECT_LE(profile.maxColorAttachments, 4);
    // Compared with the extension query instead of a fixed answer, so the test holds on drivers
    // with and without the extension.
    EXPECT_EQ(profile.drawInstancedARB, render->hasExtension("GL_ARB_draw_instanced"));
    EXPECT_EQ(profile.instancedDrawingSupported, profile.drawInstancedARB);  // the extension's entry points only
    EXPECT_TRUE(profile.timerQueriesSupported);                              // core entry points
    EXPECT_FALSE(profile.texStorageSupported);                               // optional entry points are not resolved
    EXPECT_FALSE(render->hasExtension(""));                                  // no empty names from the split
    EXPECT_EQ(GLRenderContext::getCurrent(), render);                        // one per engine context
    EXPECT_EQ(render->getGLSLPreprocessor(), render->getGLSLPreprocessor());
}

TEST_F(RenderContext, CachedTextureBindSkipsRedundantCalls) {
    GLuint textures[2];
    glGenTextures(2, textures);
    // Binds made before this point must not count, since the check below wants an exact number.
    render->resetStatistics();
    render->bindTexture(GL_TEXTURE_2D, textures[0], 3);
    render->bindTexture(GL_TEXTURE_2D, textures[0], 3);
    EXPECT_EQ(render->getStatistics().textureBindCount, 2u);  // caching off: both reach GL
    render->stateCachingEnabled = true;
    render->resetStatistics();
    // Uses the other texture, because unit 3 still holds textures[0] in GL. The first bind has to
    // reach GL and the second is the redundant one, which gives a count of 1.
    render->bindTexture(GL_TEXTURE_2D, textures[1], 3);
    render->bindTexture(GL_TEXTURE_2D, textures[1], 3);
    EXPECT_EQ(render->getStatistics().textureBindCount, 1u);
    GLint bound = 0;
    // The query answers for the active unit. Reading textures[1] here shows both that the bind
    // reached GL and that unit 3 was left active.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), textures[1]);
    auto recorded = render->tryGetBoundTexture(3);
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(recorded->first, textures[1]);
    EXPECT_EQ(recorded->second, static_cast<BV::GLTextureTarget>(GL_TEXTURE_2D));
    // Forgetting the records does not unbind anything in GL. It makes the next bind go through,
    // which is needed after code that calls GL directly.
    render->resetStateCache();
    EXPECT_FALSE(render->tryGetBoundTexture(3).has_value());
    // Units run from 0 to 15, so 16 is the first one refused.
    EXPECT_THROW(render->bindTexture(GL_TEXTURE_2D, textures[0], 16), BV::Exception);
    render->stateCachingEnabled = false;
    glDeleteTextures(2, textures);
}

TEST_F(RenderContext, ErrorTextListsEveryErrorAndTheReason) {
    BV::Common::StringBuilder text;
    text << "upload: ";  // appended to, not replaced
    // The last argument is a bit set in which bit n stands for GL error 1280 + n. Here 1 | 4 sets
    // bits 0 and 2, which gives the codes 1280 and 1282 in that order.
    BV::generateErrorString(text, "x", __FILE__, __LINE__, 1u | 4u);
    EXPECT_EQ(text.view(),
              "upload: OpenGL call finished with error(s): OpenGL error with code 1280 occurred.\n"
              "OpenGL error with code 1282 occurred.\n\n Reason: \"x\".\n");
}

TEST_F(RenderContext, CheckedAllocationThrowsTheGLErrorKind) {
    GLuint texture = 0;
    render->genTextures(1, &texture);
    EXPECT_NE(texture, 0u);
    render->bindTexture(GL_TEXTURE_2D, texture, 0);
    render->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    try {
        // A negative width makes GL raise an error without allocating. The 6408 in the expected
        // text is GL_RGBA in decimal.
        render->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, -4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const BV::DiorelOpenGLException& error) {
        EXPECT_NE(std::string(error.what()).find("Reason: \"[Diorel] texImage2D error: f: 6408, w: -4, h: 4"),
                  std::string::npos)
            << error.what();
    }
    // An error left by an earlier call is reported before the allocation, without a reason.
    glEnable(0xFFFF);
    try {
        render->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const BV::DiorelOpenGLException& error) {
        // The stale error belongs to glEnable, so the message must not carry the texImage2D sizes
        // as its reason, although these sizes are valid.
        EXPECT_EQ(std::string(error.what()).find("Reason"), std::string::npos);
    }
    glDeleteTextures(1, &texture);
}

TEST_F(RenderContext, ErrorCheckThrowsTheNamedKindSaveForOutOfMemory) {
    const auto reason = [] { return std::string("probe"); };
    // Both lambdas take only the throw flag, so one table can drive the explicit exception type
    // and the default one.
    const auto named = [&](bool throwOnError) {
        BV::errorCheck<LensGLError>(throwOnError, reason, __FILE__, __LINE__);
    };
    const auto plain = [&](bool throwOnError) { BV::errorCheck(throwOnError, reason, __FILE__, __LINE__); };
    const struct {
        const char* name;
        std::vector<GLenum> codes;
        std::function<void(bool)> check;
        bool throwOnError;
        const char* kind;
    } cases[] = {
        {"named kind", {GL_INVALID_ENUM}, named, true, "named"},
        {"default kind", {GL_INVALID_ENUM}, plain, true, "default"},
        {"out of memory, named", {GL_INVALID_ENUM, GL_OUT_OF_MEMORY}, named, true, "out of memory"},
        {"out of memory, default", {GL_OUT_OF_MEMORY}, plain, true, "out of memory"},
        {"logged only", {GL_OUT_OF_MEMORY}, named, false, "nothing"},
        {"no error", {}, named, true, "nothing"},
    };
    // Each case gets its own log capture, so the counts do not add up across cases.
    for (const auto& c : cases) {
        BV::Testing::LogCapture log;
        std::pair<std::string, std::string> thrown;
        {
            // The inner block puts the real glGetError back before the expectations run. Only the
            // checked call sees the queued codes.
            QueuedGLErrors errors(c.codes);
            thrown = thrownBy([&] { c.check(c.throwOnError); });
        }
        EXPECT_EQ(thrown.first, c.kind) << c.name;
        if (thrown.first != "nothing") {
            EXPECT_NE(thrown.second.find("Reason: \"probe\""), std::string::npos) << c.name << ": " << thrown.second;
        }
        // One log entry is expected per failed check and not per code: the case with two codes
        // still counts 1. The entry is also written when throwOnError is false, where it is the
        // only trace of the error.
        EXPECT_EQ(log.count("OpenGL call finished with error(s): "), std::size_t{c.codes.empty() ? 0u : 1u}) << c.name;
    }
}

TEST_F(RenderContext, CheckedAllocationIsAccountedToTheBoundTextureOnlyWhileCaching) {
    BV::PerformanceMonitor& monitor = BV::PerformanceMonitor::instance();
    // The monitor is one shared instance, so bytes left by an earlier test have to be cleared
    // before exact totals are compared.
    monitor.reset();
    monitor.start();
    GLuint texture = 0;
    render->genTextures(1, &texture);
    // Each round must end at zero bytes for the next to start clean. With caching the release by
    // texture name takes the 64 bytes away; without it they stay until the release under
    // UNKNOWN_TEXTURE.
    for (bool caching : {true, false}) {
        render->stateCachingEnabled = caching;
        render->bindTexture(GL_TEXTURE_2D, texture, 0);
        render->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // A level of 4 x 4 texels with four one-byte channels takes 4 * 4 * 4 = 64 bytes.
        EXPECT_EQ(monitor.report().textureBytes, 64) << caching;
        // Without caching the bound texture is not known: the size is kept under the unknown name.
        monitor.onGlTextureMemoryReleased(texture);
        EXPECT_EQ(monitor.report().textureBytes, caching ? 0 : 64) << caching;
        monitor.onGlTextureMemoryReleased(BV::PerformanceMonitor::UNKNOWN_TEXTURE);
    }
    render->stateCachingEnabled = false;
    monitor.stop();
    glDeleteTextures(1, &texture);
}

TEST_F(RenderContext, MipmapRules) {
    using Format = BV::Graphics::INativeTexture::Format;
    // A 1 x 1 texture has no smaller level to generate, so even a format that mipmaps is refused.
    EXPECT_FALSE(render->canGenerateMipmap(1, 1, Format::RGBA8));
    // Only the plain 8-bit colour formats mipmap.
    for (std::uint32_t value = 0; value <= static_cast<std::uint32_t>(Format::RGB10A2) + 1; ++value) {
        // The loop also takes the value just after RGB10A2, so a number beyond that format has to
        // give false as well.
        const auto format = static_cast<Format>(value);
        const bool mipmaps =
            format == Format::R8 || format == Format::RG8 || format == Format::RGBA8 || format == Format::Luminance8;
        // With a size of 2 x 1 one more level exists, so a refusal here can come only from the
        // format.
        EXPECT_EQ(render->canGenerateMipmap(2, 1, format), mipmaps) << value;
    }
    // One texel over the limit throws, while an unsuitable size or format only returns false.
    // Callers must handle both outcomes.
    const int tooWide = render->getShaderProfile().maxTextureSize + 1;
    EXPECT_THROW(render->canGenerateMipmap(tooWide, 2, Format::RGBA8), BV::Exception);
    EXPECT_EQ(GLRenderContext::getDepthFormat(), static_cast<std::uint32_t>(GL_DEPTH_COMPONENT24));
    EXPECT_EQ(GLRenderContext::getDepthStencilFormat(), static_cast<std::uint32_t>(GL_DEPTH24_STENCIL8));
}

TEST_F(RenderContext, ClearColorBufferFillsOnlyTheNamedDrawBuffer) {
    GLuint textures[2];
    glGenTextures(2, textures);
    for (GLuint texture : textures) {
        // Bound with plain GL calls, which the render context does not see. The fixture has not
        // turned caching on, so no record goes stale.
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[0], 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, textures[1], 0);
    const GLenum attachments[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    // A new framebuffer object draws to attachment 0 only. Without this call draw buffer 1 would
    // have no target and the second clear would change nothing.
    render->drawBuffers(2, attachments);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

    // Every component distinct, so that a dropped or swapped one shows.
    render->clearColorBuffer(0, glh::vec4{0.0f, 0.2f, 0.6f, 1.0f});
    render->clearColorBuffer(1, glh::vec4{1.0f, 0.0f, 0.2f, 0.6f});
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Components become bytes by multiplying with 255: 0.2 gives 51 and 0.6 gives 153. The four
    // values repeat for the 2 x 2 texels. The first texture is read after both clears, which shows
    // that the second one left it alone.
    const std::vector<std::uint8_t> first = {0, 51, 153, 255, 0, 51, 153, 255, 0, 51, 153, 255, 0, 51, 153, 255};
    const std::vector<std::uint8_t> second = {255, 0, 51, 153, 255, 0, 51, 153, 255, 0, 51, 153, 255, 0, 51, 153};
    EXPECT_EQ(BV::Testing::readGLTextureRGBA(textures[0], 0, 0, 2, 2), first);
    EXPECT_EQ(BV::Testing::readGLTextureRGBA(textures[1], 0, 0, 2, 2), second);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(2, textures);
}

TEST_F(RenderContext, MultiviewCallsWithoutAnEntryPointOnlyAssert) {
    // Nothing resolves the multiview entry points here, whatever the driver lists:
    // a caller that skipped multiviewSupported must not reach a null pointer.
    ASSERT_EQ(render->framebufferTextureMultiviewOVRProc, nullptr);
    ASSERT_EQ(render->framebufferTextureMultisampleMultiviewOVRProc, nullptr);
    const BV::GLShaderProfile& profile = render->getShaderProfile();
    BV::Testing::LogCapture log;
    // Texture 0 and a small view count are enough, since the call has to stop before GL sees its
    // arguments.
    render->framebufferTextureMultiviewOVR(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 0, 0, 0, 2);
    render->framebufferTextureMultisampleMultiviewOVR(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 0, 0, 4, 0, 2);
    // Each negated flag converts to 0 or 1, so the expected count is the number of multiview
    // features the profile denies: 2 when both are missing, 0 when both are listed.
    EXPECT_EQ(log.count("Assertion failed - "),
              std::size_t{!profile.multiviewOVR} + std::size_t{!profile.multiviewMultisampledOVR});
}

TEST_F(RenderContext, CallsPastWhatTheContextOffersAreRefusedBeforeReachingGL) {
    // No optional entry point is resolved here, and the state cache records 16 units: a
    // storage call would go through a null pointer, a higher unit would write past the records.
    ASSERT_EQ(render->texStorage2DProc, nullptr);
    ASSERT_EQ(render->texStorage3DProc, nullptr);
    // The message is compared whole. The last case, 2^32 - 1, would wrap to 0 in a check that adds
    // one to the unit before comparing.
    const struct {
        const char* name;
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {"texStorage2D", [&] { render->texStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4); },
         "[GLRenderContext] texStorage2D function not supported by current platform"},
        {"texStorage3D", [&] { render->texStorage3D(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 4, 4, 2); },
         "[GLRenderContext] texStorage3D function not supported by current platform"},
        {"unit 16", [&] { render->bindTexture(GL_TEXTURE_2D, 0, 16); },
         "[GLRenderContext] texture unit 16 out of range"},
        {"unit 2^32-1", [&] { render->bindTexture(GL_TEXTURE_2D, 0, 0xFFFFFFFFu); },
         "[GLRenderContext] texture unit 4294967295 out of range"},
    };
    for (const auto& c : cases) {
        BV::Testing::GLCallCounter counter;
        EXPECT_EQ(BV::Testing::exceptionMessageOf(c.call), c.message) << c.name;
        // The counter and the empty error flag together show that the refusal came before the GL
        // call, and not from an error GL raised afterwards.
        EXPECT_EQ(counter.counts().bindTexture, 0u) << c.name;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.name;
    }
}

TEST_F(RenderContext, CacheCurrentContextShortcutsTheLookupOnItsThread) {
    {
        // The scope keeps the context that is current at its construction, so it has to be opened
        // while the fixture's context is current.
        GLRenderContext::CacheCurrentContext scope;
        EXPECT_EQ(scope.context(), render);
        BV::Testing::GLTestContext other;  // another context current: the scope still answers
        EXPECT_EQ(GLRenderContext::getCurrent(), render);
    }
    // The second context took over as current and is destroyed at the end of the block. The
    // fixture's context must be made current again before the ordinary lookup can find it.
    context->makeCurrent();
    EXPECT_EQ(GLRenderContext::getCurrent(), render);
}
