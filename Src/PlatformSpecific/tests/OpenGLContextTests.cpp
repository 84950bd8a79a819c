/*
 * Exercises GL context handling and the platform texture caches against a live GL context. The
 * fixture releases the thread's context after a test, so the next one starts with nothing current.
 * Context tests follow the thread's current context through create, set, release and delete, while
 * the cache tests drive a local PlatformSpecificContext and check flush counts, reference counts
 * and captured log lines. The last test shares textures between a raw EGL context, adopted through
 * hooks, and one made by the engine.
 */
#include "Src/Common/BrevantCoreContext.h"
#include "Src/PlatformSpecific/OpenGLContext.h"
#include "Src/PlatformSpecific/PlatformSpecificContext.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"

#include "platform/cvopengl/CVMetalTextureCache.h"
#include "platform/gl/GLContextRecord.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <thread>

namespace OpenGL = BV::OpenGL;

namespace {
struct PlatformContext : ::testing::Test {
    void SetUp() override { BV_REQUIRE_GL(); }
    // Contexts are current per thread and tests share one, so a context left bound here would leak
    // into the next test.
    void TearDown() override { OpenGL::releaseOpenGLThread(); }
};
}  // namespace

TEST_F(PlatformContext, CreateOrSetCreatesOnlyForAnEmptySlot) {
    OpenGL::Context slot = nullptr;
    // An empty slot is filled with a new context that is also made current; further down, the
    // filled slot is only made current again and keeps its value.
    OpenGL::createOrSetOpenGLContext(slot, nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(OpenGL::getOpenGLContext(), slot);
    OpenGL::Context kept = slot;
    OpenGL::setOpenGLContext(nullptr);
    EXPECT_EQ(OpenGL::getOpenGLContext(), kept) << "a null context changes nothing";
    OpenGL::releaseOpenGLThread();
    ASSERT_EQ(OpenGL::getOpenGLContext(), nullptr);
    OpenGL::createOrSetOpenGLContext(slot, kept);
    EXPECT_EQ(slot, kept);
    EXPECT_EQ(OpenGL::getOpenGLContext(), kept);
    OpenGL::deleteOpenGLContext(slot);
}

TEST_F(PlatformContext, DeletingTheCurrentContextWarnsAndUnbindsIt) {
    OpenGL::Context context = OpenGL::createOpenGLContext(nullptr);
    OpenGL::setOpenGLContext(context);
    // Asks for the engine context while the GL context is current. The next test leaves this out,
    // and deletion there logs that the map has no entry.
    ASSERT_NE(BV::BrevantCoreContext::getContext(true), nullptr);
    BV::Testing::LogCapture log;
    OpenGL::deleteOpenGLContext(context);
    EXPECT_EQ(log.count("Potential error - deleting currently bound context!"), 1u);
    EXPECT_EQ(OpenGL::getOpenGLContext(), nullptr);
}

TEST_F(PlatformContext, DeletingANonCurrentContextDoesNotWarn) {
    OpenGL::Context context = OpenGL::createOpenGLContext(nullptr);
    BV::Testing::LogCapture log;
    OpenGL::deleteOpenGLContext(context);
    EXPECT_EQ(log.count("Potential error"), 0u);
    EXPECT_EQ(log.count("contextsMap doesn't contain eglContext"), 1u);
}

TEST_F(PlatformContext, ReleaseThreadLeavesNoContextCurrent) {
    OpenGL::releaseOpenGLThread();  // nothing current: nothing happens
    BV::Testing::GLTestContext context;
    // A new thread starts with no current context, so the null set has nothing to keep and the
    // release nothing to undo. The outer thread's binding is separate and is released after the
    // join.
    std::thread([&] {
        OpenGL::setOpenGLContext(nullptr);
        OpenGL::releaseOpenGLThread();
        EXPECT_EQ(OpenGL::getOpenGLContext(), nullptr);
    }).join();
    OpenGL::releaseOpenGLThread();
    EXPECT_EQ(OpenGL::getOpenGLContext(), nullptr);
}

TEST_F(PlatformContext, TextureCacheIsFlushedOnEveryGetAndMetalCacheMadeOnce) {
    BV::PlatformSpecificContext platform;
    auto cache = platform.getTextureCache();
    // Creation and flush happen in the same call, so the count is already 1 here, 2 after the
    // second get and 3 after removal, which flushes as well.
    EXPECT_EQ(cache->flushCount(), 1u);
    EXPECT_EQ(platform.getTextureCache(), cache);
    EXPECT_EQ(cache->flushCount(), 2u);
    platform.removeTextureCache();
    EXPECT_EQ(cache->flushCount(), 3u);  // a texture still using it keeps it alive
    // The local pointer keeps the old cache alive, so a new cache cannot reuse its address and the
    // comparison is meaningful.
    EXPECT_NE(platform.getTextureCache(), cache);
    BV::Testing::LogCapture log;
    BV::MetalTextureCache metal = platform.getMtlTextureCache();
    // Without a Metal device the null cache and its single log line are the expected outcome, and
    // the rest does not apply.
    if (!BV::PlatformSpecificContext::getMtlDevice()) {
        EXPECT_EQ(metal, nullptr);
        EXPECT_EQ(log.count("CORE: [Metal] Error creating metal texture cache"), 1u);
        return;
    }
    ASSERT_NE(metal, nullptr);
    EXPECT_EQ(platform.getMtlTextureCache(), metal);
    // A texture made from it holds it past its removal from the context.
    CVMetalTextureCacheRetain(metal);
    // The count was 2, one reference from the context and one from the retain above; removal drops
    // the first and leaves 1.
    platform.removeMtlTextureCache();
    EXPECT_EQ(log.count("CORE: clearing metal caches"), 1u);
    EXPECT_EQ(CFGetRetainCount(metal), 1);
    BV::MetalTextureCache fresh = platform.getMtlTextureCache();
    EXPECT_NE(fresh, nullptr);
    EXPECT_NE(fresh, metal);
    CVMetalTextureCacheRelease(metal);
    EXPECT_EQ(log.count("CORE: [Metal] Error creating metal texture cache"), 0u);
}

TEST_F(PlatformContext, ARefusedTextureCacheIsLoggedAndTriedAgainOnTheNextGet) {
    BV::PlatformSpecificContext platform;
    BV::PlatformSpecificContext::setCacheFactoryForTesting(
        [](CVOpenGLTextureCacheRef*) -> std::int32_t { return kCVReturnAllocationFailed; });
    BV::Testing::LogCapture log;
    EXPECT_EQ(platform.getTextureCache(), nullptr);
    // The factory is static, so it is restored before the expectations; otherwise later gets, in
    // other tests too, would still fail.
    BV::PlatformSpecificContext::setCacheFactoryForTesting(nullptr);
    EXPECT_EQ(log.count("Error in OpenGL texture cache create " + std::to_string(kCVReturnAllocationFailed)), 1u);
    EXPECT_EQ(log.count("CORE: Created GL Texture cache"), 0u);
    auto cache = platform.getTextureCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_NE(cache->handle(), nullptr);
    EXPECT_EQ(log.count("CORE: Created GL Texture cache"), 1u);
}

TEST_F(PlatformContext, EngineContextSharesWithAnAdoptedHostContext) {
    // A host toolkit's own context, made current through its hooks.
    EGLDisplay display = ::Platform::GL::display();
    // The bound API decides which kind of context eglCreateContext makes; EGL starts a thread on
    // OpenGL ES.
    eglBindAPI(EGL_OPENGL_API);
    EGLContext native = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    ASSERT_NE(native, EGL_NO_CONTEXT);
    // The hooks capture the display and native context by value, so they do not depend on this
    // function's locals when called.
    OpenGL::Context host = OpenGL::adoptOpenGLContext(
        native, [=] { return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, native) == EGL_TRUE; },
        [=] { eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); });
    OpenGL::setOpenGLContext(host);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // A generated name becomes a texture object only once bound; without this glIsTexture would
    // return false even with sharing.
    glBindTexture(GL_TEXTURE_2D, texture);
    glFinish();

    OpenGL::Context engine = nullptr;
    OpenGL::createOrSetOpenGLContext(engine, host);
    ASSERT_NE(engine, nullptr);
    // The engine context is current now, so this finds the host's texture only if the two contexts
    // share objects.
    EXPECT_TRUE(glIsTexture(texture));
    OpenGL::deleteOpenGLContext(engine);
    // The host is made current again so the texture can be deleted, then unbound and released
    // before the test destroys the native context it created.
    OpenGL::setOpenGLContext(host);
    glDeleteTextures(1, &texture);
    OpenGL::releaseOpenGLThread();
    OpenGL::releaseOpenGLContext(host);
    eglDestroyContext(display, native);
}
