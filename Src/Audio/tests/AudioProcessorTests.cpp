/*
 * Checks how the audio processor hands blocks and stream settings to sub-processors that it shares
 * with outside owners. Recording sub-processors write their calls into a journal and add 1 to each
 * sample, so both the order of calls and the number of passes can be read back. The processor
 * creates them itself, so they reach the journal through a global pointer that the fixture sets
 * before each test and clears afterwards. Owners release a sub-processor by dropping their
 * wrapper, and the processor removes the entry during a later processAudio.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "Src/Audio/AudioProcessor/AudioProcessor.h"

namespace BV::Audio {
namespace {

// Every call lands in one shared journal, in the order the processor made them.
struct Journal {
    // The address identifies the sub-processor and is only compared, never dereferenced.
    std::vector<std::pair<const void*, std::string>> calls;
    std::vector<AudioInfo> infos;
};
Journal* journal = nullptr;

// Shared ownership from this gives the ordering test a weak_ptr to the control block, which is
// what owner order compares.
class RecordingSubProcessor : public IAudioSubProcessor, public std::enable_shared_from_this<RecordingSubProcessor> {
public:
    void initAudio(const AudioInfo& info) override {
        journal->calls.emplace_back(this, "init");
        journal->infos.push_back(info);
    }
    void processAudio(float* samples, std::size_t count) override {
        journal->calls.emplace_back(this, "process " + std::to_string(count));
        // The call is journalled first and the throw comes before the samples change, so a failing
        // sub-processor leaves the block as it found it.
        if (throws)
            throw std::runtime_error("broken");
        for (std::size_t i = 0; i < count; ++i)
            samples[i] += 1.0f;
    }
    bool throws = false;
};

// Has no journal entries, so it can be registered without disturbing what a test counts.
struct SilentSubProcessor : IAudioSubProcessor {
    void initAudio(const AudioInfo&) override {}
    void processAudio(float*, std::size_t) override {}
};

class AudioProcessorTest : public ::testing::Test {
protected:
    void SetUp() override { journal = &record; }
    void TearDown() override { journal = nullptr; }
    Journal record;
    AudioProcessor processor;
};

TEST_F(AudioProcessorTest, EachSubProcessorSeesEveryBlockOnceInOwnerOrder) {
    std::vector<std::shared_ptr<AudioSubProcessorWrapper<RecordingSubProcessor>>> owners;
    for (int i = 0; i < 3; ++i)
        owners.push_back(processor.createSubProcessor<RecordingSubProcessor>());
    std::vector<const void*> ids;
    // The address is taken from the most derived type, as in the journal, so the two pointers
    // compare equal.
    for (auto& owner : owners)
        ids.push_back(owner->withLock([](RecordingSubProcessor& s) { return static_cast<const void*>(&s); }));
    // Registration already journalled an init for each sub-processor; dropping those leaves just
    // the block's calls.
    record.calls.clear();

    float block[4] = {0, 0, 0, 0};
    processor.processAudio(block, 4);
    EXPECT_EQ(block[3], 3.0f);  // in place, once each
    ASSERT_EQ(record.calls.size(), 3u);
    // Owner order: the order of the owners' control blocks, whatever the registration order.
    std::vector<std::pair<std::weak_ptr<void>, const void*>> byOwner;
    for (std::size_t i = 0; i < owners.size(); ++i)
        byOwner.emplace_back(owners[i]->withLock([](RecordingSubProcessor& s) { return s.weak_from_this(); }), ids[i]);
    // owner_before orders by control block and not by the object's address, so sorting the ids
    // directly could give another order.
    std::sort(byOwner.begin(), byOwner.end(),
              [](const auto& l, const auto& r) { return l.first.owner_before(r.first); });
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(record.calls[i].first, byOwner[i].second);
        EXPECT_EQ(record.calls[i].second, "process 4");
    }
    EXPECT_TRUE(processor.hasAudioProcessing());
}

TEST_F(AudioProcessorTest, RegistrationGetsTheCurrentStreamAndOnlyRealChangesArePassedOn) {
    auto first = processor.createSubProcessor<RecordingSubProcessor>();
    ASSERT_EQ(record.infos.size(), 1u);
    // Without any initAudio call, a registration receives the processor's defaults: one channel,
    // chunks of 4096, 44100 Hz.
    EXPECT_EQ(record.infos[0].channelsCount, 1);
    EXPECT_EQ(record.infos[0].chunkSize, 4096);
    EXPECT_EQ(record.infos[0].discretization, 44100);

    processor.initAudio({1, 512, 44100});  // chunk size alone: ignored, not stored
    EXPECT_EQ(record.infos.size(), 1u);
    EXPECT_EQ(processor.getAudioInfo().chunkSize, 4096);

    // Channel count and rate differ now, so the new settings are stored and passed on, this time
    // with the chunk size.
    processor.initAudio({2, 1024, 48000});
    ASSERT_EQ(record.infos.size(), 2u);
    EXPECT_EQ(record.infos[1].chunkSize, 1024);
    auto second = processor.createSubProcessor<RecordingSubProcessor>();
    EXPECT_EQ(record.infos.back().discretization, 48000);
    EXPECT_EQ(record.infos.back().channelsCount, 2);
}

TEST_F(AudioProcessorTest, ReleasedSubProcessorsStopAtOnceAndLeaveAtTheNextWalk) {
    auto owner = processor.createSubProcessor<RecordingSubProcessor>();
    owner.reset();
    // Still true although the owner is gone, because entries are dropped during processAudio and
    // not on release.
    EXPECT_TRUE(processor.hasAudioProcessing());
    // A registration in between is no walk: both released entries wait for one.
    processor.createSubProcessor<SilentSubProcessor>().reset();
    EXPECT_TRUE(processor.hasAudioProcessing());
    record.calls.clear();
    float block[1] = {0};
    processor.processAudio(block, 1);
    // The released sub-processor is not called even in the walk that removes it.
    EXPECT_TRUE(record.calls.empty());
    EXPECT_FALSE(processor.hasAudioProcessing());
    processor.processAudio(block, 0);  // an empty set only locks
}

TEST_F(AudioProcessorTest, AThrowingSubProcessorSparesTheOthers) {
    auto a = processor.createSubProcessor<RecordingSubProcessor>();
    auto b = processor.createSubProcessor<RecordingSubProcessor>();
    auto c = processor.createSubProcessor<RecordingSubProcessor>();
    b->withLock([](RecordingSubProcessor& s) { s.throws = true; });
    float block[2] = {0, 0};
    EXPECT_NO_THROW(processor.processAudio(block, 2));
    // A second block shows that the failure does not disturb later calls: two working
    // sub-processors times two blocks gives 4.
    EXPECT_NO_THROW(processor.processAudio(block, 2));
    EXPECT_EQ(block[0], 4.0f);  // the two sound ones, twice
}

}  // namespace
}  // namespace BV::Audio
