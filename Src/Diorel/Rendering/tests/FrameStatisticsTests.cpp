// What the counting frame-statistics processor counts, under which gates, and how the
// record is printed.

#include "Src/Diorel/Rendering/FrameStatistics.h"
#include "Src/Diorel/Rendering/VisualHandlerType.h"
#include "testing/base/CommaLocale.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace BV::Diorel::Rendering;

// The calls run through the gates one at a time, so each final count shows which of them let a
// call through. Of the five draw calls made, the disabled, liquify and paused ones leave no trace,
// which leaves one blended and one opaque.
TEST(FrameStatisticsProcessor, DrawsCountOnlyWhileCountingAndOutsideLiquifyAndFaceStretch) {
    FrameStatistics statistics;
    ForwardRendererFrameStatisticsProcessor processor(statistics);
    processor.incrementDrawCalls(false);
    processor.incrementShadersBindCount();
    EXPECT_EQ(statistics.opaqueDrawCallCount, 0u) << "disabled";
    EXPECT_EQ(statistics.shadersBindCount, 1u) << "binds count whatever the gates";
    processor.setIsEnabled(true);
    processor.beginFrame();
    processor.onNextVisual(VisualHandlerType::LiquifyVisual);
    processor.incrementDrawCalls(true);
    processor.incrementRenderedVertexCount(96, 0, 12);
    processor.onNextVisual(VisualHandlerType::ClearScreen);
    processor.incrementDrawCalls(true);
    processor.incrementRenderedVertexCount(96, 0, 12);
    processor.incrementRenderedVertexCount(96, 36, 12);  // a later range of the same mesh
    processor.setIsPaused(true);
    processor.incrementDrawCalls(false);
    processor.setIsPaused(false);
    processor.incrementDrawCalls(false);
    // The vertex count is the byte size over the stride, 96 / 12 = 8. The liquify call would have
    // added another 8, and the call with offset 36 adds nothing, so a mesh drawn in ranges counts
    // once.
    EXPECT_EQ(statistics.batchedLiquifyCount, 1u);
    EXPECT_EQ(statistics.activeMeshVisualCount, 0u);
    EXPECT_EQ(statistics.blendDrawCallCount, 1u);
    EXPECT_EQ(statistics.opaqueDrawCallCount, 1u);
    EXPECT_EQ(statistics.renderedVertexCount, 8u);
    FrameStatisticsLightCount lights;
    lights.pointLights = 1;
    processor.reportShaderLightCount(lights);
    // The kinds of light are summed per report, and the largest sum stays: 1 first, then 2 + 1 + 1
    // = 4.
    lights = {2, 1, 1};
    processor.reportShaderLightCount(lights);
    EXPECT_EQ(statistics.maxShaderLightCount, 4u);
}

TEST(FrameStatisticsProcessor, PrintedSecondsIgnoreTheLocale) {
    FrameStatistics statistics;
    statistics.frameTime = 0.5;
    statistics.jointsProcessingTime = 0.25;
    NullFrameStatisticsProcessor processor(statistics);
    // Under this locale, formatting that follows it would print 0,500000. Both times are exact
    // binary fractions, so six decimals show them without rounding.
    QuorTesting::CommaLocale comma;
    BV::Testing::LogCapture capture;
    processor.debugPrintInfo();
    const auto lines = capture.lines();
    // The count is asserted first because the indices below, up to 16, would otherwise run past
    // the end.
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[0], "Diorel: frame time elapsed: 0.500000\n");
    EXPECT_EQ(lines[10], "Diorel: joints processing time elapsed: 0.250000\n");
    EXPECT_EQ(lines[16], std::string(41, '-') + "\n");
}

}  // namespace
