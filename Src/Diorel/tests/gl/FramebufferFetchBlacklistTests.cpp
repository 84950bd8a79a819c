/*
 * Checks the framebuffer fetch decision in layers: the rule over GPU and device numbers, the
 * profile computed from an extension list plus a policy, and the policy factory as the scene
 * framework leaves it. The helpers turn a renderer string into the rule's answer and pass it to
 * the profile as a fixed policy, so the written cases run without a GL context. The same
 * expectations are then applied to extension lists read from headless desktop and ES contexts,
 * each current only while its strings are copied.
 */
#include "Src/Diorel/Core/FramebufferFetchBlacklist.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/OpenGL/FramebufferFetchPolicy.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/OpenGLCaps.h"
#include "platform/gl/GLContextRecord.h"
#include "testing/gl/GLTestContext.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <string>

using BV::Diorel::FramebufferFetchBlacklist;

namespace {

const char* extensionsOfCurrentContext() {
    // glGetString gives null when it fails, for example without a current context, and building a
    // std::string from null is undefined, hence the empty fallback.
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return text ? text : "";
}

// Owns copies of the driver's strings, so they stay usable after the context they were read from
// is gone.
struct DriverText {
    std::string renderer;
    std::string extensions;
};

// The renderer and extension list of a headless desktop context.
DriverText desktopDriver() {
    // Must live through the return statement: the result's strings are copied while this context
    // is still there, and it is torn down afterwards.
    BV::Testing::GLTestContext context;
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return {renderer ? renderer : "", extensionsOfCurrentContext()};
}

// The extension list of a headless OpenGL ES 3 context on the same display;
// empty when the driver makes none.
std::string esExtensions() {
    auto* display = static_cast<EGLDisplay>(::Platform::GL::display());
    // The bound API decides which kind of context eglCreateContext makes. A failed bind leaves the
    // earlier binding in place, so this early return has nothing to restore.
    if (!eglBindAPI(EGL_OPENGL_ES_API))
        return {};
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLConfig config = EGL_NO_CONFIG_KHR;  // a null handle
    bool configured = true;
    // With EGL_KHR_no_config_context the null config is accepted as it is. Otherwise a config that
    // can render ES 3 has to be chosen, and a successful call with a count of zero still means
    // that none matched.
    if (!epoxy_has_egl_extension(display, "EGL_KHR_no_config_context")) {
        const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
        EGLint count = 0;
        configured = eglChooseConfig(display, wanted, &config, 1, &count) && count > 0;
    }
    std::string text;
    EGLContext context = configured ? eglCreateContext(display, config, EGL_NO_CONTEXT, attributes) : EGL_NO_CONTEXT;
    if (context != EGL_NO_CONTEXT) {
        // Remembered so that the caller's context can be made current again before the temporary
        // one is destroyed; a context destroyed while current lingers until it is released.
        EGLContext previous = eglGetCurrentContext();
        if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
            text = extensionsOfCurrentContext();
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, previous);
        eglDestroyContext(display, context);
    }
    // The API binding is per-thread state. Without this, contexts created later on this thread
    // through the default binding would be ES ones.
    eglBindAPI(EGL_OPENGL_API);
    return text;
}

// Sets the GPU number alone, leaving the allow-list flag and device number at their defaults, so
// the answer depends on how the renderer string is parsed and on the GPU part of the rule.
bool ruleAllows(std::string_view renderer) {
    FramebufferFetchBlacklist::Inputs inputs;
    inputs.gpuModel = static_cast<std::int32_t>(BV::OpenGL::Detail::gpuModelFromRenderer(renderer));
    return FramebufferFetchBlacklist::isAllowedFor(inputs);
}

// One input to the profile and its expected outcome: the last two flags are results to compare
// with, not settings.
struct ProfileCase {
    const char* name;
    bool isES;
    std::string extensions;
    const char* renderer;
    bool fetchEXT;
    bool fetchARM;
};

// Derives the remaining expectations from the case. Support means at least one usable extension,
// while permission depends on ES and the policy but not on the list: an ES context on Mali-G72
// with an empty list is allowed yet unsupported.
void expectProfile(const ProfileCase& c) {
    SCOPED_TRACE(c.name);
    struct Fixed : BV::OpenGL::IFramebufferFetchPolicy {
        bool allowed;
        explicit Fixed(bool a) : allowed(a) {}
        bool isFramebufferFetchAllowed() const override { return allowed; }
        bool shaderShouldReportFbfUsage() const override { return false; }
    } policy(ruleAllows(c.renderer));
    const BV::OpenGL::FramebufferFetchProfile profile =
        BV::OpenGL::framebufferFetchProfile(c.isES, c.extensions, &policy);
    EXPECT_EQ(profile.fetchEXT, c.fetchEXT);
    EXPECT_EQ(profile.fetchARM, c.fetchARM);
    EXPECT_EQ(profile.supported, c.fetchEXT || c.fetchARM);
    EXPECT_EQ(profile.allowed, c.isES && policy.allowed);
    EXPECT_FALSE(profile.reportUsage);
}

}  // namespace

// The numbers sit on both sides of each edge: GPUs 14 and 18 are refused while 13 and 19 pass, and
// devices 7, 11 and 12 are refused while 8, 10 and 13 pass. GPU 17 with device 8 shows that one
// refused part is enough, and the allow-listed case with 17 and 7 shows that the flag overrides
// both.
TEST(FramebufferFetchBlacklist, RefusesTheListedGpusAndDevicesUnlessAllowListed) {
    using Inputs = FramebufferFetchBlacklist::Inputs;
    struct Case {
        Inputs inputs;
        bool allowed;
    };
    const Case cases[] = {
        {{false, 0, 0}, true},  {{false, 13, 0}, true}, {{false, 14, 0}, false}, {{false, 18, 0}, false},
        {{false, 19, 0}, true}, {{false, 0, 7}, false}, {{false, 0, 11}, false}, {{false, 0, 12}, false},
        {{false, 0, 13}, true}, {{false, 0, 8}, true},  {{false, 0, 10}, true},  {{false, 17, 8}, false},
        {{true, 17, 7}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "allow-listed " << c.inputs.allowListed << ", GPU " << c.inputs.gpuModel
                                        << ", device " << c.inputs.deviceModel);
        EXPECT_EQ(FramebufferFetchBlacklist::isAllowedFor(c.inputs), c.allowed);
    }
    EXPECT_FALSE(ruleAllows("Adreno (TM) 510"));
    EXPECT_TRUE(ruleAllows("Adreno (TM) 530"));
    EXPECT_TRUE(ruleAllows("llvmpipe (LLVM 15.0.6, 256 bits)"));
}

TEST(FramebufferFetchBlacklist, AnswersAsNumberAndNeverAsksForUsageReports) {
    BV::BrevantCoreContext::getContext(true)->getDiorelContext(true);
    const FramebufferFetchBlacklist blacklist;
    // The expected answer is computed from the same current inputs the blacklist faces, so the
    // test holds on refused and accepted machines alike.
    const bool allowed = FramebufferFetchBlacklist::isAllowedFor(FramebufferFetchBlacklist::currentInputs());
    EXPECT_EQ(blacklist.isFramebufferFetchAllowed(), allowed);
    // The numeric mode is inverted against the boolean: 0 means allowed, 1 means refused.
    EXPECT_EQ(blacklist.checkFbfMode(), allowed ? 0 : 1);
    EXPECT_FALSE(blacklist.shaderShouldReportFbfUsage());
}

// Names must match as whole words. GL_EXT_shader_framebuffer_fetch_non_coherent begins with the
// plain EXT name, so a substring search would wrongly enable fetch, and one that gave up at the
// first longer form would miss an exact name listed after it.
TEST(FramebufferFetchBlacklist, ProfileKeepsFetchToAllowedEsContextsWithTheExactExtensions) {
    const ProfileCase cases[] = {
        {"ES with EXT", true, "GL_OES_depth24 GL_EXT_shader_framebuffer_fetch", "Mali-G72", true, false},
        {"ES with ARM", true, "GL_ARM_shader_framebuffer_fetch GL_OES_depth24", "Mali-T760", false, true},
        {"ES with both", true, "GL_ARM_shader_framebuffer_fetch GL_EXT_shader_framebuffer_fetch", "Mali-G72", true,
         true},
        {"desktop with EXT", false, "GL_ARB_draw_instanced GL_EXT_shader_framebuffer_fetch", "Mali-G72", false, false},
        {"ES on a refused Adreno", true, "GL_EXT_shader_framebuffer_fetch", "Adreno (TM) 506", false, false},
        {"ES on an allowed Adreno", true, "GL_EXT_shader_framebuffer_fetch", "Adreno (TM) 540", true, false},
        {"only the longer forms", true,
         "GL_EXT_shader_framebuffer_fetch_non_coherent GL_ARM_shader_framebuffer_fetch_depth_stencil", "Mali-G72",
         false, false},
        {"longer form listed first", true,
         "GL_ARM_shader_framebuffer_fetch_depth_stencil GL_ARM_shader_framebuffer_fetch", "Mali-G72", false, true},
        {"ES without it", true, "GL_OES_depth24", "Mali-G72", false, false},
        {"empty list", true, "", "Mali-G72", false, false},
    };
    for (const ProfileCase& c : cases)
        expectProfile(c);

    // Placed after the written cases because only the driver lists below need GL.
    BV_REQUIRE_GL();
    // The software driver's own lists name GL_EXT_shader_framebuffer_fetch on
    // both context kinds; only the ES one may use it.
    const DriverText desktop = desktopDriver();
    if (desktop.renderer.find("llvmpipe") == std::string::npos)
        GTEST_SKIP() << "the driver lists are checked on llvmpipe, not " << desktop.renderer;
    expectProfile({"llvmpipe's desktop list", false, desktop.extensions, desktop.renderer.c_str(), false, false});
    // Shows that the desktop result above comes from the context kind, not from the extension
    // being absent.
    EXPECT_NE(desktop.extensions.find("GL_EXT_shader_framebuffer_fetch"), std::string::npos);
    const std::string es = esExtensions();
    ASSERT_FALSE(es.empty()) << "llvmpipe makes OpenGL ES 3 contexts";
    // With the longer ARM name present, the false ARM expectation below tests exact matching on a
    // real driver list.
    EXPECT_NE(es.find("GL_ARM_shader_framebuffer_fetch_depth_stencil"), std::string::npos);
    expectProfile({"llvmpipe's ES list", true, es, desktop.renderer.c_str(), true, false});
}

TEST(FramebufferFetchBlacklist, TheSceneFrameworkGivesEveryNewRenderContextOne) {
    BV_REQUIRE_GL();
    // Clears any factory registered earlier in the process, so the policy found below must come
    // from making the scene framework.
    BV::OpenGL::registerFramebufferFetchPolicyFactory(nullptr);
    EXPECT_EQ(BV::OpenGL::makeFramebufferFetchPolicy(), nullptr);
    const auto sceneFramework = BV::Diorel::makeDiorelContext(BV::BrevantCoreContext::getContext(true));
    auto policy = BV::OpenGL::makeFramebufferFetchPolicy();
    ASSERT_NE(policy, nullptr);
    EXPECT_NE(dynamic_cast<FramebufferFetchBlacklist*>(policy.get()), nullptr);

    // A desktop context keeps fetch off even where the driver lists it and the
    // blacklist allows it.
    BV::Testing::GLTestContext context;
    // Declared after the GL context, so it is destroyed first, while that context still exists.
    BV::GLRenderContext render;
    const BV::GLShaderProfile& profile = render.getShaderProfile();
    EXPECT_FALSE(profile.framebufferFetchAllowed);
    EXPECT_FALSE(profile.framebufferFetchSupported);
    EXPECT_FALSE(profile.shaderFramebufferFetchEXT);
    EXPECT_FALSE(profile.shaderFramebufferFetchARM);
    EXPECT_FALSE(profile.reportFramebufferFetchUsage);
}
