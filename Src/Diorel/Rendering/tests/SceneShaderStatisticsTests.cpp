// A scene's shader counts take what the current GL context's shader cache did during each
// of its frames, and nothing of what it did between them.

#include "Src/Diorel/Core/Profiling/SceneStatistics.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/GLShaderCache.h"

#include <gtest/gtest.h>

namespace {

using namespace BV::Diorel;

class SceneShaderStatisticsTest : public BV::Testing::GLBackendTest {};

TEST_F(SceneShaderStatisticsTest, EachFrameAddsOnlyTheCacheWorkDoneInsideIt) {
    auto scene = Testing::makeScene();
    Profiling::SceneStatistics statistics;
    Profiling::SceneStatisticsProcessor processor(scene.get(), statistics);
    BV::GLShaderCache* cache = render ? render->getShaderCache() : nullptr;
    ASSERT_NE(cache, nullptr);
    // Work done before the scene's first frame is not the scene's.
    cache->compiledCount += 7;
    cache->memoryHitCount += 7;
    processor.beginFrame(1);
    cache->compiledCount += 2;
    cache->memoryHitCount += 3;
    cache->binaryLoadCount += 1;
    cache->totalGetTime += 0.25;
    processor.endFrame(1);
    cache->compiledCount += 4;  // between frames
    for (std::uint32_t frame = 2; frame <= 5; ++frame) {
        processor.beginFrame(frame);
        processor.endFrame(frame);
    }
    EXPECT_EQ(statistics.shadersCompiled, 2u);
    EXPECT_EQ(statistics.shadersFromCache, 3u);
    EXPECT_EQ(statistics.shadersFromBinaryCache, 1u);
    EXPECT_DOUBLE_EQ(statistics.shaderCacheTime, 0.25);
    EXPECT_GE(statistics.firstFrameTime, 0.0);
}

}  // namespace
