// A frame's writable copies of the scene's passes: what they hold, and that a steady
// frame makes them without an allocation.
#include <gtest/gtest.h>

#include <cstdint>

#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "testing/allocation/AllocationCounter.h"

namespace {

using namespace BV::Diorel::Rendering;

// A scene of two passes with textures, frame after frame as the renderer hands it over:
// each frame copies its first pass for writing. The copy holds the pass's textures, its
// writes leave the scene's pass alone, and once the first frames have kept their copies'
// lists, a frame's copy allocates nothing.
TEST(FlatContent, AFramesPassCopyHoldsThePassAndAllocatesNothingOnceWarm) {
    constexpr int WARM_FRAMES = 3;
    constexpr int FRAMES = 10;
    FlatSceneSrc scene;
    for (int p = 0; p < 2; ++p) {
        FlatPass pass;
        for (const char* name : {"baseTex", "maskTex", "lutTex"})
            pass.textures.push_back(FlatTexParam{BV::PooledString(name)});
        pass.instanceCount = static_cast<std::uint32_t>(p + 1);
        scene.passes.push_back(pass);
    }
    FlatContent content;
    std::uint64_t steadyAllocations = 0;
    for (int frame = 0; frame < WARM_FRAMES + FRAMES; ++frame) {
        content.beginWithScene(scene, nullptr, nullptr);
        const FlatPassId id(0);
        std::uint64_t made = 0;
        {
            QuorTesting::AllocationCounter counter;
            FlatPass& copy = content.getWritablePass(id);
            copy.instanceCount = 7;
            made = counter.allocations();
        }
        if (frame >= WARM_FRAMES)
            steadyAllocations += made;
        const FlatPass& written = content.getPass(id);
        ASSERT_EQ(written.textures.size(), 3u);
        EXPECT_EQ(written.textures[1].name, BV::PooledString("maskTex"));
        EXPECT_EQ(written.instanceCount, 7u);
        EXPECT_EQ(content.getSrc().passes[0].instanceCount, 1u) << "the scene's own pass is left alone";
        content.endWithScene(&scene, nullptr);
    }
    EXPECT_EQ(steadyAllocations, 0u);
}

}  // namespace
