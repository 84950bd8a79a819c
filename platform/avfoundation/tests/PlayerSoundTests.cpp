// The player's sound, heard through a recording sink: the track's tones in
// order, the volume, pausing, seeking and looping.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/audioqueue/AudioOutput.h"
#include "platform/avfoundation/Player.h"
#include "platform/avfoundation/tests/support/ClipWriter.h"
#include "testing/base/Eventually.h"
#include "testing/base/TempFolder.h"

namespace Platform::AV {
namespace {

using QuorTesting::eventually;
namespace Out = AudioQueue::OutputFormat;

constexpr double LOW_HZ = 600;
constexpr double HIGH_HZ = 1800;
// 50 ms windows: 30 periods of the low tone.
constexpr std::uint64_t WINDOW_FRAMES = 2400;
// The level of the clips' tones (8000 / 32768) as a root mean square.
constexpr double TONE_RMS = 8000.0 / 32768.0 / 1.41421356;

class PlayerSound : public ::testing::Test {
protected:
    void SetUp() override {
        AudioQueue::OutputQueue::setSinkMakerForTesting(
            [recording = recording] { return AudioQueue::makeRecordingSink(recording); });
        Testing::ClipOptions options;
        options.frames = 30;  // one second: half a second of each tone
        options.sound = true;
        options.tonesHz = {LOW_HZ, HIGH_HZ};
        clip = Testing::writeClip(folder.file("tones.mp4"), options);
        ASSERT_FALSE(clip.empty());
    }
    void TearDown() override { AudioQueue::OutputQueue::setSinkMakerForTesting(nullptr); }

    std::vector<float> window(std::uint64_t start) const { return recording->samples(start, start + WINDOW_FRAMES); }
    bool windowHasTone(std::uint64_t start, double hz) const {
        const std::vector<float> samples = window(start);
        return Testing::rms(samples) > TONE_RMS / 4 &&
               Testing::tonePower(samples, Out::CHANNELS, Out::SAMPLE_RATE, hz) > 0.5;
    }
    // The first window at or after `from` that carries the tone; waits for it to be played.
    std::uint64_t waitForTone(double hz, std::uint64_t from) const {
        std::uint64_t start = from;
        const bool heard = eventually([&] {
            while (recording->frameCount() >= start + WINDOW_FRAMES) {
                if (windowHasTone(start, hz))
                    return true;
                start += WINDOW_FRAMES / 2;
            }
            return false;
        });
        EXPECT_TRUE(heard) << hz << " Hz never heard after frame " << from;
        return start;
    }
    // Waits for whole blocks mixed after now: anything mixed before lies before the count returned.
    std::uint64_t frameAfterNextBlocks() const {
        const std::uint64_t target = recording->frameCount() + 2 * Out::BLOCK_FRAMES;
        EXPECT_TRUE(recording->waitForFrames(target, std::chrono::seconds(30)));
        return recording->frameCount();
    }

    QuorTesting::TempFolder folder;
    std::string clip;
    std::shared_ptr<AudioQueue::Recording> recording = std::make_shared<AudioQueue::Recording>();
};

TEST_F(PlayerSound, TheTrackIsHeardInOrderAtThePlayersVolume) {
    for (const float volume : {1.0f, 0.5f}) {
        auto item = PlayerItem::create(Asset::withFilePath(clip));
        std::atomic<int> ends{0};
        item->addPlayedToEndObserver([&] { ++ends; });
        auto player = Player::create(item);
        player->setVolume(volume);
        const std::uint64_t from = recording->frameCount();
        player->play();
        const std::uint64_t low = waitForTone(LOW_HZ, from);
        const std::uint64_t high = waitForTone(HIGH_HZ, low);
        EXPECT_GT(high, low);
        ASSERT_TRUE(eventually([&] { return ends.load() == 1; }));
        frameAfterNextBlocks();
        // Windows wholly inside the second tone; both channels carry the mono track at its level.
        // A busy machine may let the mixer run dry for a moment (silence mixed in a window), so
        // the level is the loudest such window's.
        std::vector<float> samples = window(high + WINDOW_FRAMES);
        for (std::uint64_t start = high + WINDOW_FRAMES; start <= high + 4 * WINDOW_FRAMES;
             start += WINDOW_FRAMES / 2) {
            std::vector<float> next = window(start);
            if (Testing::rms(next) > Testing::rms(samples))
                samples = std::move(next);
        }
        EXPECT_NEAR(Testing::rms(samples), TONE_RMS * volume, TONE_RMS * volume * 0.2) << volume;
        EXPECT_NEAR(samples[100], samples[101], 1e-6);
    }
}

TEST_F(PlayerSound, AtVolumeZeroThePlayerIsSilentButPlays) {
    auto item = PlayerItem::create(Asset::withFilePath(clip));
    std::atomic<int> ends{0};
    item->addPlayedToEndObserver([&] { ++ends; });
    auto player = Player::create(item);
    player->setVolume(0);
    player->play();
    ASSERT_TRUE(eventually([&] { return ends.load() == 1; }));
    const std::uint64_t end = frameAfterNextBlocks();
    EXPECT_GT(end, 0u);  // the device was open while it played
    EXPECT_EQ(Testing::rms(recording->samples(0, end)), 0.0);
}

TEST_F(PlayerSound, PausingStopsTheSoundAndPlayingGoesOn) {
    auto player = Player::create(PlayerItem::create(Asset::withFilePath(clip)));
    player->play();
    waitForTone(LOW_HZ, 0);
    player->pause();
    const std::uint64_t paused = frameAfterNextBlocks();
    ASSERT_TRUE(recording->waitForFrames(paused + 10 * Out::BLOCK_FRAMES, std::chrono::seconds(30)));
    EXPECT_EQ(Testing::rms(recording->samples(paused, paused + 10 * Out::BLOCK_FRAMES)), 0.0);
    player->play();
    waitForTone(HIGH_HZ, paused);
}

TEST_F(PlayerSound, SeekingBackPlaysTheStartAgain) {
    auto player = Player::create(PlayerItem::create(Asset::withFilePath(clip)));
    player->play();
    const std::uint64_t high = waitForTone(HIGH_HZ, 0);
    player->seekToTime(CMTimeMake(0, 1), CMTimeMake(0, 1), CMTimeMake(0, 1), nullptr);
    waitForTone(LOW_HZ, high);
}

TEST_F(PlayerSound, ALoopingPlayerRestartsItsSound) {
    auto queuePlayer = Player::createQueuePlayer({PlayerItem::create(Asset::withFilePath(clip))});
    auto looper = PlayerLooper::create(queuePlayer, queuePlayer->currentItem());
    queuePlayer->play();
    const std::uint64_t high = waitForTone(HIGH_HZ, waitForTone(LOW_HZ, 0));
    waitForTone(LOW_HZ, high);
    EXPECT_GE(looper->loopCount(), 1);
}

TEST_F(PlayerSound, AFreedPlayerFallsSilentAndTheDeviceCloses) {
    auto player = Player::create(PlayerItem::create(Asset::withFilePath(clip)));
    player->play();
    waitForTone(LOW_HZ, 0);
    player.reset();
    EXPECT_EQ(AudioQueue::OutputQueue::shared().deviceName(), "");
    EXPECT_EQ(AudioQueue::OutputQueue::shared().sourceCount(), 0u);
}

// The player's own thread tells the item's observers of its status while the
// caller lets the player go: the caller's release is the last, and tears the
// player down at once, with its sound out of the output.
TEST_F(PlayerSound, APlayerLetGoWhileItsThreadTellsOfItsItemGoesWithTheCallersRelease) {
    struct Handoff {
        std::mutex lock;
        std::condition_variable changed;
        std::weak_ptr<Player> player;
        bool known = false;
        bool told = false;
    } handoff;
    auto item = PlayerItem::create(Asset::withFilePath(clip));
    item->addStatusObserver([&handoff] {
        std::unique_lock<std::mutex> guard(handoff.lock);
        handoff.changed.wait(guard, [&] { return handoff.known; });
        handoff.told = true;
        handoff.changed.notify_all();
        // Any hold the player's thread has on the player outlives the caller's.
        handoff.changed.wait(guard, [&] { return handoff.player.use_count() <= 1; });
    });
    auto player = Player::create(item);
    const std::weak_ptr<PlayerItem> itemLeft = item;
    item.reset();
    std::unique_lock<std::mutex> guard(handoff.lock);
    handoff.player = player;
    handoff.known = true;
    handoff.changed.notify_all();
    handoff.changed.wait(guard, [&] { return handoff.told; });
    player.reset();
    handoff.changed.notify_all();
    guard.unlock();
    EXPECT_TRUE(itemLeft.expired());  // the engine and its items went with the player
    EXPECT_EQ(AudioQueue::OutputQueue::shared().sourceCount(), 0u);
}

TEST_F(PlayerSound, AVideoWithoutSoundLeavesTheDeviceClosed) {
    Testing::ClipOptions options;
    options.frames = 6;
    auto item = PlayerItem::create(Asset::withFilePath(Testing::writeClip(folder.file("silent.mp4"), options)));
    std::atomic<int> ends{0};
    item->addPlayedToEndObserver([&] { ++ends; });
    auto player = Player::create(item);
    player->play();
    ASSERT_TRUE(eventually([&] { return ends.load() == 1; }));
    EXPECT_EQ(AudioQueue::OutputQueue::shared().deviceName(), "");
    EXPECT_EQ(recording->frameCount(), 0u);
}

}  // namespace
}  // namespace Platform::AV
