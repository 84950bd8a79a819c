/*
 * Checks how engine contexts are bound to GL contexts and threads, and what survives deleting or
 * clearing them. A GLTestContext becomes current when constructed, and BrevantCoreContext looks up
 * the engine context of whatever is current, so the order of constructions and makeCurrent calls
 * decides which object a call returns. Tests compare the returned pointers, count captured log
 * lines and ask the caches, the pool and GL itself what is left. Tests that delete or clear first
 * create something to be released, since an empty context would pass without proving anything.
 */
#include "Src/Common/BrevantCoreContext.h"
#include "Src/OpenGL/CommonShaders/ShDrawTexture.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/GLShaderCache.h"
#include "Src/OpenGL/OpenGLContextStack.h"
#include "Src/OpenGL/Textures/OpenGLDraw.h"
#include "Src/OpenGL/Textures/ResourceManager.h"
#include "Src/OpenGL/Textures/TexturePool.h"
#include "Src/PlatformSpecific/PlatformSpecificContext.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"
#include "testing/gl/OpenGLShaderFolders.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <thread>

using BV::BrevantCoreContext;
using BV::Testing::GLTestContext;
namespace OpenGL = BV::OpenGL;

namespace {
// The GLTestContext locals of a test body are destroyed before TearDown runs, so the thread's GL
// state is released last and the next test starts without a current context.
struct CoreContext : ::testing::Test {
    void SetUp() override { BV_REQUIRE_GL(); }
    void TearDown() override { OpenGL::releaseOpenGLThread(); }
};
}  // namespace

TEST_F(CoreContext, OneEngineContextPerGLContextCreatedOnlyOnRequest) {
    GLTestContext a;
    // This must come before the first getContext(true): null shows that making a GL context
    // current does not create an engine context by itself.
    EXPECT_EQ(BrevantCoreContext::getContext(false), nullptr);
    BrevantCoreContext* first = BrevantCoreContext::getContext(true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(BrevantCoreContext::getContext(true), first);
    // The addresses are compared, not the pointers' values: both calls must return a reference to
    // the same stored shared_ptr, so the creation flag makes no difference once the context
    // exists.
    EXPECT_EQ(&BrevantCoreContext::getSharedContext(true), &BrevantCoreContext::getSharedContext(false));

    GLTestContext b;
    BrevantCoreContext* second = BrevantCoreContext::getContext(true);
    EXPECT_NE(second, first);
    a.makeCurrent();
    // Passing false rules out a fresh object: a match means the first engine context was kept
    // while b was current.
    EXPECT_EQ(BrevantCoreContext::getContext(false), first);
}

TEST_F(CoreContext, CrashRecordStartsWithItsInitialWords) {
    GLTestContext a;
    const auto& words = BrevantCoreContext::getContext(true)->getCrashRecord()->words;
    // Words 12 to 15 and word 17 start at -1, the others at 0. Array comparison needs equal
    // lengths, so changing the record's size stops this test from compiling.
    const std::array<std::int64_t, 18> expected{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, 0, -1};
    EXPECT_EQ(words, expected);
}

TEST_F(CoreContext, ThreadsOnDifferentGLContextsGetDifferentEngineContexts) {
    GLTestContext main;
    BrevantCoreContext* mainContext = BrevantCoreContext::getContext(true);
    BrevantCoreContext* workerContext = nullptr;
    std::thread([&] {
        // The worker's GL context is made from main's and shares objects with it, yet it still
        // needs an engine context of its own.
        GLTestContext worker(main.get());
        workerContext = BrevantCoreContext::getContext(true);
    }).join();
    EXPECT_NE(workerContext, nullptr);
    // The worker's GL context is gone by now, so its engine pointer is only compared and must not
    // be dereferenced. The join makes the write to workerContext visible here.
    EXPECT_NE(workerContext, mainContext);
}

TEST_F(CoreContext, ThreadsWithoutGLContextDoNotShareAnEngineContext) {
    // Members of an engine context are made lazily without locks, so threads
    // without a GL context must not share one.
    OpenGL::releaseOpenGLThread();
    // Creation on request works without a GL context too, so null is not the way to detect that
    // none is current.
    BrevantCoreContext* here = BrevantCoreContext::getContext(true);
    BrevantCoreContext* there = nullptr;
    // A new thread starts with no GL context, so both threads ask under the same condition and
    // differ only in the thread.
    std::thread([&] { there = BrevantCoreContext::getContext(true); }).join();
    EXPECT_NE(here, nullptr);
    EXPECT_NE(there, nullptr);
    EXPECT_NE(here, there);
    BrevantCoreContext::deleteCurrentContext();
    EXPECT_EQ(BrevantCoreContext::getContext(false), nullptr);
}

TEST_F(CoreContext, DeleteKeepsAContextThatIsStillHeld) {
    GLTestContext a;
    // The copy is essential: getSharedContext returns a reference, and binding to it would add no
    // second owner, so the deletion below would go through.
    std::shared_ptr<BrevantCoreContext> held = BrevantCoreContext::getSharedContext(true);
    BrevantCoreContext::deleteCurrentContext();
    EXPECT_EQ(BrevantCoreContext::getContext(false), held.get());
    // The extra owner has to go before the second deletion, which otherwise would leave the entry
    // in place like the first.
    held.reset();
    BrevantCoreContext::deleteCurrentContext();
    EXPECT_EQ(BrevantCoreContext::getContext(false), nullptr);
}

TEST_F(CoreContext, DeletingUnknownContextLogsAndChangesNothing) {
    GLTestContext a;
    BV::Testing::LogCapture log;
    // No engine context was requested for this GL context, so there is no entry to delete. The
    // capture has to exist before this call to see the message.
    BrevantCoreContext::deleteContextForEglContext(a.get());
    EXPECT_EQ(log.count("[OpenGL] contextsMap doesn't contain eglContext"), 1u);
}

TEST_F(CoreContext, DeletingANonCurrentContextClearsWithItCurrentThenRestores) {
    GLTestContext other;
    BV::GLRenderContext* renderContext = BV::GLRenderContext::getCurrent();
    // The call is made for its effect: it gives the engine context a shader cache, so the deletion
    // below has GL-side content to clear.
    renderContext->getShaderCache();
    GLTestContext current;
    // At this point the second GL context is current. The deletion needs the first one for its GL
    // work, and must then bring back the second and leave no entry on the context stack.
    BrevantCoreContext::deleteContextForEglContext(other.get());
    EXPECT_EQ(OpenGL::getOpenGLContext(), current.get());
    EXPECT_EQ(OpenGL::openGLContextStackDepth(), 0u);
    other.makeCurrent();
    EXPECT_EQ(BrevantCoreContext::getContext(false), nullptr);
}

TEST_F(CoreContext, ClearOpenGLKeepsRenderContextWithAnEmptyShaderCache) {
    BV::Testing::OpenGLShaderFolders folders;
    GLTestContext a;
    BrevantCoreContext* core = BrevantCoreContext::getContext(true);
    core->clearOpenGL();  // fresh: nothing to release
    BV::GLRenderContext* renderContext = BV::GLRenderContext::getCurrent();
    // One text serves both stages, with VERTEX_SHADER selecting the vertex half. Compiling it
    // raises compiledCount from 0 to 1, which makes the later 0 meaningful.
    auto shader = renderContext->getShaderCache()->getInternal(
        "#ifdef VERTEX_SHADER\nvoid main(){gl_Position=vec4(0.0);}\n#else\nvoid main(){gl_FragColor=vec4(1.0);}\n"
        "#endif\n");
    const std::uint32_t compiledBefore = renderContext->getShaderCache()->compiledCount;
    EXPECT_EQ(compiledBefore, 1u);
    auto textureCache = BV::platformContextOf(*core).getTextureCache();
    ASSERT_NE(OpenGL::getShDrawTexture(false), nullptr);
    BV::TexturePool* pool = BV::TexturePool::Instance();
    const BV::TexturePool::Key key{{4, 4}, BV::ColorSpace::RGBA, OpenGL::TextureDataType::UnsignedByte};
    GLuint pooledName = 0;
    {
        // The texture lives only in this block. Dropping the last SharedTexture hands it back to
        // the pool, which is why one free texture is expected right after; its GL name is saved
        // for the check after clearing.
        BV::SharedTexture pooled =
            pool->createTexture(key.size, BV::TexturePool::Type::Default, key.colorSpace, key.dataType);
        pooledName = pooled->getId();
    }
    ASSERT_EQ(pool->freeCount(BV::TexturePool::Type::Default, key), 1u);
    core->clearOpenGL();
    EXPECT_EQ(BV::GLRenderContext::getCurrent(), renderContext);
    EXPECT_EQ(renderContext->getShaderCache()->compiledCount, 0u);
    EXPECT_NE(BV::platformContextOf(*core).getTextureCache(), textureCache);
    // Pooled textures are deleted and the pool stays; drawers are made again on demand.
    EXPECT_EQ(BV::TexturePool::Instance(), pool);
    EXPECT_EQ(pool->freeCount(BV::TexturePool::Type::Default, key), 0u);
    EXPECT_FALSE(glIsTexture(pooledName));
    // The slot is read before getShDrawTexture, because that call makes the drawer again and would
    // hide whether clearing had emptied the slot.
    EXPECT_EQ(core->textureDrawerSlot(false), nullptr);
    EXPECT_NE(OpenGL::getShDrawTexture(false), nullptr);
    EXPECT_NE(core->textureDrawerSlot(false), nullptr);
}

TEST_F(CoreContext, ClearWarnsAboutAResourceManagerThatStillHoldsTexturesAndKeepsIt) {
    GLTestContext a;
    BrevantCoreContext* core = BrevantCoreContext::getContext(true);
    BV::ResourceManager* resources = BV::ResourceManager::Instance();
    const std::string warning = "[CORE]: ResourceManager isn't empty on Core context clear.";
    {
        BV::Testing::LogCapture log;
        // The manager exists but holds no textures, so its mere presence must not cause the
        // warning.
        core->clear();
        EXPECT_EQ(log.count(warning), 0u);
    }
    // This reference keeps the texture loaded across the clear, so the manager cannot be emptied
    // or replaced without breaking a holder.
    BV::SharedTexture held = resources->createTexture("held.png", {2, 2});
    BV::Testing::LogCapture log;
    core->clear();
    EXPECT_EQ(log.count(warning), 1u);
    EXPECT_EQ(BV::ResourceManager::Instance(), resources);
    EXPECT_TRUE(resources->isTextureLoaded("held.png"));
}
