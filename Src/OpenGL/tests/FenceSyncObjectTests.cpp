/*
 * Checks the wrapper around GL sync objects: creation with different flush modes, waiting on the
 * CPU and GPU, removal and shared ownership. A plain copy carries the same GL handle without
 * owning it, so removing one copy leaves the others with a dead handle, while createPtr ties
 * removal to the last owner. The final test feeds the wait loop made-up poll results and needs no
 * GL.
 */
#include "Src/OpenGL/FenceSyncObject.h"
#include "testing/gl/GLTestContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <thread>

using BV::FenceSyncObject;

namespace {
struct Fence : ::testing::Test {
    void SetUp() override { BV_REQUIRE_GL(); }
};
}  // namespace

TEST_F(Fence, EmptyObjectWaitsAtOnceWithoutGL) {
    FenceSyncObject empty;
    EXPECT_TRUE(empty.clientWait(0));  // no context is current: a GL call would fail
    EXPECT_TRUE(empty.isInvalid());
    // Removing and GPU-waiting must also be harmless on an empty object, again with no context to
    // issue GL calls on.
    empty.remove();
    empty.gpuWait(true);
}

TEST_F(Fence, CreatedFencePassesAndIsRemovedOnce) {
    BV::Testing::GLTestContext context;
    EXPECT_TRUE(FenceSyncObject::isSupportedNatively());
    FenceSyncObject fence = FenceSyncObject::create(FenceSyncObject::FlushMode::Flush);
    ASSERT_NE(fence.handle(), nullptr);
    EXPECT_FALSE(fence.isInvalid());
    EXPECT_TRUE(fence.clientWait(FenceSyncObject::WAIT_FOREVER));
    EXPECT_TRUE(fence.isSignaled());
    fence.gpuWait(false);
    fence.remove();
    EXPECT_EQ(fence.handle(), nullptr);
    fence.remove();  // nothing left to remove
    EXPECT_TRUE(fence.isInvalid());
}

// A shared fence is removed when its last owner lets go, not before.
TEST_F(Fence, ASharedFenceIsRemovedWithItsLastOwner) {
    BV::Testing::GLTestContext context;
    auto first = FenceSyncObject::createPtr(FenceSyncObject::FlushMode::Flush);
    ASSERT_TRUE(first);
    // The raw handle is kept so that GL can still be asked about the sync object after both owners
    // are gone.
    const GLsync sync = first->handle();
    ASSERT_NE(sync, nullptr);
    auto second = first;
    first.reset();
    EXPECT_TRUE(glIsSync(sync));
    second.reset();
    EXPECT_FALSE(glIsSync(sync));
    EXPECT_EQ(FenceSyncObject::makeShared(FenceSyncObject())->handle(), nullptr) << "an empty fence is shared as is";
}

TEST_F(Fence, DeferredFlushHappensAtTheFirstWaitOnly) {
    BV::Testing::GLTestContext context;
    FenceSyncObject fence = FenceSyncObject::create(FenceSyncObject::FlushMode::DeferredFlush);
    // Creation leaves the flush to the first wait. Someone has to do it, because an unflushed
    // fence may never signal.
    EXPECT_TRUE(fence.flushPending());
    EXPECT_TRUE(fence.clientWait(FenceSyncObject::WAIT_FOREVER));
    EXPECT_FALSE(fence.flushPending());
    // A zero timeout suffices here, since the fence already passed in the wait above and stays
    // signaled.
    EXPECT_TRUE(fence.clientWait(0));
    fence.remove();
}

TEST_F(Fence, ASharedContextOnAnotherThreadWaitsForTheFence) {
    BV::Testing::GLTestContext producer;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // Binding is what creates the texture: glIsTexture is false for a name that was only
    // generated, so the consumer's check would fail without it.
    glBindTexture(GL_TEXTURE_2D, texture);
    // The flush has to happen in the producer's context, because a wait in the consumer's context
    // does not flush the producer's commands.
    FenceSyncObject fence = FenceSyncObject::create(FenceSyncObject::FlushMode::Flush);
    bool waited = false, textureSeen = false;
    std::thread([&] {
        BV::Testing::GLTestContext consumer(producer.get());
        // Both objects name one GL fence, so the consumer must not remove it. The producer does so
        // after the join, when nobody waits on it any more.
        FenceSyncObject copy = fence;
        copy.gpuWait(false);
        waited = copy.clientWait(FenceSyncObject::WAIT_FOREVER);
        textureSeen = glIsTexture(texture);
    }).join();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(textureSeen);
    fence.remove();
    glDeleteTextures(1, &texture);
}

TEST_F(Fence, RemovedHandleIsReportedAndWaitStillSucceeds) {
    BV::Testing::GLTestContext context;
    FenceSyncObject fence = FenceSyncObject::create(FenceSyncObject::FlushMode::None);
    FenceSyncObject copy = fence;
    fence.remove();
    EXPECT_TRUE(copy.clientWait(0));  // glFinish keeps the caller's ordering
    // A successful wait does not imply isSignaled: the dead handle makes the wait fall back to
    // glFinish, while the query just answers false.
    EXPECT_FALSE(copy.isSignaled());
}

TEST(FenceWait, UnboundedWaitOnAFenceThatNeverSignalsGivesUp) {
    using BV::Detail::FenceWaitResult;
    int calls = 0, yields = 0, slices = 0;
    // The callback stands in for the GL wait and returns at once, so reaching the limit takes no
    // real time.
    auto never = [&](std::uint64_t) {
        ++calls;
        return FenceWaitResult::TimedOut;
    };
    EXPECT_FALSE(BV::Detail::waitForFence(
        never, [&] { ++yields; }, true, 1000000000ull, &slices));
    // One poll is made per slice, and the loop gives up after this many of them instead of hanging
    // on a lost fence.
    EXPECT_EQ(calls, FenceSyncObject::UNBOUNDED_WAIT_LIMIT_SECONDS);
    // Yielding happens between polls and not after the last one, so there is one yield fewer than
    // polls.
    EXPECT_EQ(yields, calls - 1);
    EXPECT_EQ(slices, calls);

    // A finite timeout polls once; a fence passed in the third slice ends the unbounded wait there.
    calls = 0;
    EXPECT_FALSE(BV::Detail::waitForFence(
        never, [] {}, false, 0, nullptr));
    EXPECT_EQ(calls, 1);
    int passedAfter = 0;
    auto third = [&](std::uint64_t) {
        // The results are TimedOut, TimedOut, Passed, so the wait ends with a slice count of 3.
        // The variable still held the earlier count, which shows that the loop starts it over.
        return ++passedAfter == 3 ? FenceWaitResult::Passed : FenceWaitResult::TimedOut;
    };
    EXPECT_TRUE(BV::Detail::waitForFence(
        third, [] {}, true, 1, &slices));
    EXPECT_EQ(slices, 3);
    // A failed poll must not be reported as a passed fence, even in an unbounded wait. The slice
    // counter is optional and may be null.
    EXPECT_FALSE(
        BV::Detail::waitForFence([](std::uint64_t) { return FenceWaitResult::Failed; }, [] {}, true, 1, nullptr));
}
