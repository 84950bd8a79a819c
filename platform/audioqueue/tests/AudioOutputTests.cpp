// The process-wide output queue: mixing, detaching, and the sink it falls
// back to when no device opens.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/audioqueue/AudioOutput.h"
#include "testing/base/Eventually.h"

namespace Platform::AudioQueue {
namespace {

namespace Out = OutputFormat;
// Only bounds a hung test; a passing wait returns as soon as its frames are recorded.
constexpr std::chrono::milliseconds HANG_GUARD{30000};

// Adds a constant to every sample and counts its renders.
class ConstantSource : public IRenderSource {
public:
    explicit ConstantSource(float value) : value_(value) {}
    void render(float* mix, std::uint32_t frames, std::chrono::steady_clock::time_point) override {
        for (std::uint32_t i = 0; i < frames * Out::CHANNELS; ++i)
            mix[i] += value_;
        ++renders;
    }
    std::atomic<int> renders{0};

private:
    float value_;
};

class OutputQueueTest : public ::testing::Test {
protected:
    // The maker has to be in place before a test attaches its first source, since that is when the
    // device opens. The lambda holds its own reference to the recording, so the sink writes to the
    // one the test reads.
    void SetUp() override {
        OutputQueue::setSinkMakerForTesting([recording = recording] { return makeRecordingSink(recording); });
    }
    void TearDown() override { OutputQueue::setSinkMakerForTesting(nullptr); }

    // Waits for `blocks` more blocks than recorded now; the frame count then.
    std::uint64_t waitForBlocks(std::uint64_t blocks) {
        // The target is relative to the present count, so it can be used repeatedly within one
        // test while the queue keeps recording.
        const std::uint64_t target = recording->frameCount() + blocks * Out::BLOCK_FRAMES;
        EXPECT_TRUE(recording->waitForFrames(target, HANG_GUARD));
        return recording->frameCount();
    }

    std::shared_ptr<Recording> recording = std::make_shared<Recording>();
    OutputQueue& queue = OutputQueue::shared();
};

TEST_F(OutputQueueTest, SourcesAreMixedAndTheMixIsClipped) {
    auto low = std::make_shared<ConstantSource>(0.25f);
    auto high = std::make_shared<ConstantSource>(0.5f);
    const auto lowToken = queue.attach(low);
    EXPECT_EQ(queue.deviceName(), "recording");
    const auto highToken = queue.attach(high);
    // The first wait lets blocks mixed before both sources were attached go by; the samples
    // between `from` and `to` then hold only 0.25 + 0.5 = 0.75.
    const std::uint64_t from = waitForBlocks(2);
    const std::uint64_t to = waitForBlocks(2);
    for (float sample : recording->samples(from, to))
        ASSERT_FLOAT_EQ(sample, 0.75f);

    auto loud = std::make_shared<ConstantSource>(0.5f);
    const auto loudToken = queue.attach(loud);
    // Three sources add up to 0.25 + 0.5 + 0.5 = 1.25, which the mix must limit to 1.0. Blocks
    // from before the third source are skipped again.
    const std::uint64_t clippedFrom = waitForBlocks(2);
    for (float sample : recording->samples(clippedFrom, waitForBlocks(2)))
        ASSERT_FLOAT_EQ(sample, 1.0f);
    for (auto token : {lowToken, highToken, loudToken})
        queue.detach(token);
    EXPECT_EQ(queue.sourceCount(), 0u);
}

TEST_F(OutputQueueTest, ADetachedSourceNeverRendersAgainAndTheLastClosesTheDevice) {
    auto staying = std::make_shared<ConstantSource>(0.1f);
    auto leaving = std::make_shared<ConstantSource>(0.2f);
    const auto stayingToken = queue.attach(staying);
    const auto leavingToken = queue.attach(leaving);
    waitForBlocks(2);
    queue.detach(leavingToken);
    // Reading the count right after detach() expects that no render of this source is still
    // running by then; a late one would raise the count during the next three blocks.
    const int rendersAtDetach = leaving->renders.load();
    const std::uint64_t from = waitForBlocks(3);
    EXPECT_EQ(leaving->renders.load(), rendersAtDetach);
    for (float sample : recording->samples(from, waitForBlocks(2)))
        ASSERT_FLOAT_EQ(sample, 0.1f);
    EXPECT_EQ(leaving.use_count(), 1);  // the queue let its reference go

    queue.detach(stayingToken);
    EXPECT_EQ(queue.deviceName(), "");
    const std::uint64_t closedAt = recording->frameCount();
    // With the device closed, not even one more frame may arrive, so this wait is meant to time
    // out.
    EXPECT_FALSE(recording->waitForFrames(closedAt + 1, std::chrono::milliseconds(50)));
    EXPECT_EQ(staying.use_count(), 1);
}

TEST_F(OutputQueueTest, WithoutADeviceTheNullSinkKeepsTheSourcesRunning) {
    // Replaces the fixture's maker with one whose device cannot be opened, which forces the queue
    // onto its fallback.
    OutputQueue::setSinkMakerForTesting([] { return makeAlsaSink("quor-no-such-device"); });
    auto source = std::make_shared<ConstantSource>(0.5f);
    const auto token = queue.attach(source);
    EXPECT_EQ(queue.deviceName(), "null");
    const int before = source->renders.load();
    EXPECT_TRUE(QuorTesting::eventually([&] { return source->renders.load() >= before + 3; }));
    queue.detach(token);
    // Nothing was recorded, so the renders counted above ran against the null sink and not the
    // fixture's.
    EXPECT_EQ(recording->frameCount(), 0u);
}

}  // namespace
}  // namespace Platform::AudioQueue
