#include "platform/gl/GLContextRecord.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace GL = Platform::GL;

namespace {

struct ContextFixture : ::testing::Test {
    void SetUp() override {
        if (!GL::display())
            GTEST_SKIP() << "no EGL display";
    }
    void TearDown() override { GL::makeCurrent(nullptr); }
};

}  // namespace

TEST_F(ContextFixture, CreatedContextIsCompatibilityProfileAndCurrentOnlyWhenMade) {
    GL::ContextRecord* context = GL::createContext(nullptr);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(GL::currentContext(), nullptr);
    ASSERT_TRUE(GL::makeCurrent(context));
    EXPECT_EQ(GL::currentContext(), context);
    EXPECT_EQ(GL::referenceCount(context), 2);  // the caller's and the thread's
    std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_NE(version.find("Compatibility"), std::string::npos) << version;
    EXPECT_NE(glGetString(GL_EXTENSIONS), nullptr);  // only compatibility contexts have it
    ASSERT_TRUE(GL::makeCurrent(nullptr));
    EXPECT_EQ(GL::currentContext(), nullptr);
    EXPECT_EQ(GL::referenceCount(context), 1);
    GL::releaseContext(context);
}

TEST_F(ContextFixture, SharedContextsSeeEachOthersObjects) {
    GL::ContextRecord* first = GL::createContext(nullptr);
    GL::ContextRecord* second = GL::createContext(first);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(GL::makeCurrent(first));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glFinish();
    ASSERT_TRUE(GL::makeCurrent(second));
    EXPECT_TRUE(glIsTexture(texture));
    glDeleteTextures(1, &texture);
    GL::makeCurrent(nullptr);
    GL::releaseContext(second);
    GL::releaseContext(first);
}

TEST_F(ContextFixture, ThreadKeepsItsCurrentContextAliveAndDropsItAtExit) {
    GL::ContextRecord* context = GL::createContext(nullptr);
    ASSERT_NE(context, nullptr);
    std::thread([context] {
        ASSERT_TRUE(GL::makeCurrent(context));
        EXPECT_EQ(GL::referenceCount(context), 2);
        // No current context on the other thread.
    }).join();
    EXPECT_EQ(GL::currentContext(), nullptr);
    EXPECT_EQ(GL::referenceCount(context), 1);
    // Current on one thread only: a second thread cannot take it while this one has it.
    ASSERT_TRUE(GL::makeCurrent(context));
    bool madeElsewhere = true;
    std::thread([&] { madeElsewhere = GL::makeCurrent(context); }).join();
    EXPECT_FALSE(madeElsewhere);
    GL::makeCurrent(nullptr);
    GL::releaseContext(context);
}

// A thread whose end nobody waits for gives its context and EGL's state up while it still
// runs, so nothing of EGL is left for its exit; it may use EGL again after.
TEST_F(ContextFixture, AThreadReleasedFromEglBeforeItsEndHoldsNoContext) {
    GL::ContextRecord* context = GL::createContext(nullptr);
    ASSERT_NE(context, nullptr);
    std::mutex mutex;
    std::condition_variable changed;
    int step = 0;
    long referencesWhileRunning = 0;
    std::thread thread([&] {
        ASSERT_TRUE(GL::makeCurrent(context));
        GL::releaseThread();
        EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
        std::unique_lock lock(mutex);
        step = 1;
        changed.notify_all();
        changed.wait(lock, [&] { return step == 2; });
        EXPECT_TRUE(GL::makeCurrent(context)) << "EGL serves the thread again";
        EXPECT_EQ(GL::currentContext(), context);
        GL::releaseThread();
        GL::releaseThread();  // twice is harmless
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return step == 1; });
        referencesWhileRunning = GL::referenceCount(context);
        step = 2;
        changed.notify_all();
    }
    thread.join();
    EXPECT_EQ(referencesWhileRunning, 1) << "the running thread still held the context";
    EXPECT_EQ(GL::referenceCount(context), 1);
    GL::releaseContext(context);
}

TEST_F(ContextFixture, ForeignContextIsRecognisedWhenMadeCurrentBehindOurBack) {
    // Stand in for a toolkit that owns its EGL context and makes it current itself.
    EGLDisplay display = GL::display();
    eglBindAPI(EGL_OPENGL_API);
    EGLContext native = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    ASSERT_NE(native, EGL_NO_CONTEXT);
    int doneCalls = 0;
    GL::ContextRecord* adopted = GL::adoptContext(
        {native, [&] { return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, native) == EGL_TRUE; },
         [&] {
             ++doneCalls;
             eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
         }});
    ASSERT_NE(adopted, nullptr);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, native);
    EXPECT_EQ(GL::currentContext(), adopted);
    EXPECT_TRUE(GL::makeCurrent(nullptr));
    EXPECT_EQ(doneCalls, 1);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    // A context made here can share with the foreign one.
    GL::ContextRecord* sharing = GL::createContext(adopted);
    EXPECT_NE(sharing, nullptr);
    GL::releaseContext(sharing);
    GL::releaseContext(adopted);
    eglDestroyContext(display, native);
}

// Each test runs in a process of its own, so the display is still unchosen here.
TEST(HostDisplay, IsTakenBeforeFirstUseAndRefusedAfter) {
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        GTEST_SKIP() << "no surfaceless EGL platform";
    // A display the "host" opened itself: a second handle of the default device.
    EGLDisplay host = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (host == EGL_NO_DISPLAY || !eglInitialize(host, &major, &minor))
        GTEST_SKIP() << "no EGL display";
    EXPECT_FALSE(GL::useHostDisplay(nullptr));
    ASSERT_TRUE(GL::useHostDisplay(host));
    EXPECT_EQ(GL::display(), host);
    GL::ContextRecord* context = GL::createContext(nullptr);
    EXPECT_NE(context, nullptr);
    GL::releaseContext(context);
    // The display is chosen: a later host cannot change it under the contexts made.
    EXPECT_FALSE(GL::useHostDisplay(host));
}

TEST(HostDisplay, ComesTooLateOnceTheDisplayIsInUse) {
    void* chosen = GL::display();
    if (!chosen)
        GTEST_SKIP() << "no EGL display";
    EXPECT_FALSE(GL::useHostDisplay(chosen));
    EXPECT_EQ(GL::display(), chosen);
}
