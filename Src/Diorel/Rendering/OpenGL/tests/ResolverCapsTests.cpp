#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Rendering/RenderObject.h"

#include <memory>
#include <optional>

namespace {

using BV::Diorel::Rendering::ResolverCaps;
using BV::Testing::GLBackendTest;

TEST(ResolverCapsRecord, ColourAttachmentsAreCappedAtFour) {
    const std::pair<std::int32_t, std::int32_t> counts[] = {{8, 4}, {5, 4}, {4, 4}, {2, 2}};
    for (const auto& [given, stored] : counts)
        EXPECT_EQ(ResolverCaps("", {}, "", false, false, false, given, true, true, 1).colorRenderTargetCount, stored);
}

TEST_F(GLBackendTest, OpenGLCapsDescribeTheDesktopContext) {
    const ResolverCaps& caps = resolver->getCaps();
    EXPECT_EQ(&caps, &resolver->getCaps());
    EXPECT_EQ(caps.platformShaderFolder, "/desktop/glsl120/");
    EXPECT_EQ(caps.shaderSearchFolders, (std::vector<std::string>{"/diorel/desktop/glsl120/", "/diorel/"}));
    EXPECT_EQ(caps.backendTag, "glsl");
    EXPECT_FALSE(caps.isOpenGLES3);
    EXPECT_FALSE(caps.noTextureFlip);
    EXPECT_TRUE(caps.indexedBlending);
    EXPECT_TRUE(caps.shaderProfileFlag);
    EXPECT_TRUE(caps.depthFromTracking);
    GLint maxSize = 0, attachments = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &attachments);
    EXPECT_EQ(caps.maxTextureSize, std::min(maxSize, 16384));
    EXPECT_EQ(caps.colorRenderTargetCount, std::min(attachments, 4));
}

// Each call gives the caller a new, empty render object of its own.
TEST_F(GLBackendTest, MeshRenderObjectsAreNewAndEmpty) {
    std::unique_ptr<BV::Diorel::Rendering::RenderObject> first(resolver->createMeshRenderObject());
    std::unique_ptr<BV::Diorel::Rendering::RenderObject> second(resolver->createMeshRenderObject());
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_FALSE(first->vertexBuffer);
    EXPECT_FALSE(first->indexBuffer);
}

// With a context current, an installed back end that makes no resolver leaves nothing to draw
// with: the OpenGL shared resources are refused. Without one they are made and take the
// resolver when asked for again with a context.
TEST(DiorelContextResolvers, OpenGLSharedResourcesWithAContextNeedAResolver) {
    BV_REQUIRE_GL();
    BV::Diorel::DiorelContext::registerGLResolverFactory([] { return std::shared_ptr<BV::Diorel::Resolver>(); });
    {
        BV::Testing::GLTestContext context;
        BV::Diorel::DiorelContext refusing;
        EXPECT_EQ(BV_THROWN_MESSAGE(refusing.getGLSharedResources()), "glResolver is nullptr");
    }
    BV::Diorel::Rendering::OpenGL::GLResolver::registerBackEnd();
    // Made after the scene context but gone after it: the textures the resources make once
    // they have a resolver are deleted while their OpenGL context still exists.
    std::optional<BV::Testing::GLTestContext> context;
    BV::Diorel::DiorelContext early;
    ASSERT_EQ(BV::OpenGL::getOpenGLContext(), nullptr);
    BV::Diorel::Infrastructure::SharedResources* headless = &early.getGLSharedResources();
    EXPECT_EQ(headless->getResolver(), nullptr);
    context.emplace();
    EXPECT_EQ(&early.getGLSharedResources(), headless);
    EXPECT_NE(headless->getResolver(), nullptr);
}

TEST(SharedResourcesCurrent, OutsideASessionTheContextsOpenGLResourcesServe) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext context;
    BV::Diorel::Rendering::OpenGL::GLResolver::registerBackEnd();
    auto& resources = BV::Diorel::Infrastructure::SharedResources::current();
    EXPECT_EQ(&resources, &BV::Diorel::DiorelContext::current()->getGLSharedResources());
    ASSERT_NE(resources.getResolver(), nullptr);
    EXPECT_EQ(resources.getResolver()->getCaps().backendTag, "glsl");
}

TEST(DiorelContextResolvers, TheGLResolverIsTheContextsOwnAndBacksItsSharedResources) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext context;
    BV::Diorel::Rendering::OpenGL::GLResolver::registerBackEnd();
    BV::Diorel::DiorelContext* diorel = BV::Diorel::DiorelContext::current();
    BV::Diorel::Resolver* resolver = diorel->getGLResolver();
    ASSERT_NE(resolver, nullptr);
    EXPECT_NE(dynamic_cast<BV::Diorel::Rendering::OpenGL::GLResolver*>(resolver), nullptr);
    EXPECT_EQ(diorel->getGLResolver(), resolver);
    EXPECT_EQ(diorel->getGLSharedResources().getResolver(), resolver);
    EXPECT_EQ(diorel->getNullResolver(), nullptr);
}

}  // namespace
