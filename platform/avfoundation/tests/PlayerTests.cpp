// The player stand-in: its clock, its frames for item times, its end, its
// failures and its looper, on clips made by the writer.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/avfoundation/Player.h"
#include "platform/avfoundation/tests/support/ClipWriter.h"
#include "testing/base/Eventually.h"
#include "testing/base/TempFolder.h"

namespace Platform::AV {
namespace {

using QuorTesting::eventually;

// Attaches a video output to the new item before any player is given it, and hands that output
// back through `output` so that the test can pull frames itself. It asks for 32ARGB frames, whose
// byte order the colour helpers tell apart from BGRA.
std::shared_ptr<PlayerItem> itemFor(const std::string& path, std::shared_ptr<PlayerItemVideoOutput>& output) {
    auto item = PlayerItem::create(Asset::withFilePath(path));
    output = std::make_shared<PlayerItemVideoOutput>(kCVPixelFormatType_32ARGB);
    item->addOutput(output);
    return item;
}

// The colour of the frame shown now, once one is decoded for the player's time.
int shownColour(Player& player, PlayerItemVideoOutput& output) {
    // Stays -2 when no frame arrives in time. A frame that matches no table colour gives -1, so a
    // failed expectation shows which of the two happened.
    int colour = -2;
    eventually([&] {
        // The player's time is read afresh on each try, and a buffer that is handed out is
        // released once its colour is taken.
        CVPixelBufferRef buffer = output.copyPixelBufferForItemTime(player.currentTime());
        if (!buffer)
            return false;
        colour = Testing::centreClipColour(buffer);
        CVPixelBufferRelease(buffer);
        return true;
    });
    return colour;
}

TEST(PlayerPlayback, APausedPlayerShowsTheFrameAtItsTimeAndSeeks) {
    QuorTesting::TempFolder folder;
    Testing::ClipOptions options;
    // Two seconds at the default 30 frames per second, so that frame 35 exists.
    options.frames = 60;
    const std::string path = Testing::writeClip(folder.file("clip.mp4"), options);
    std::shared_ptr<PlayerItemVideoOutput> output;
    auto item = itemFor(path, output);
    std::atomic<int> statusChanges{0};
    item->addStatusObserver([&] { ++statusChanges; });
    auto player = Player::create(item);
    ASSERT_TRUE(eventually([&] { return item->status() == PlayerItemStatus::ReadyToPlay; }));
    // Observers hear of the change on the loading thread, just after the status is set.
    ASSERT_TRUE(eventually([&] { return statusChanges.load() >= 1; }));
    EXPECT_EQ(shownColour(*player, *output), 0);

    // Mid-frame times: frames start on whole milliseconds.
    std::atomic<int> completions{0};
    // 35.5 / 30 s is 7100 ticks of 1/6000 s, halfway through frame 35, so a frame start rounded to
    // a millisecond cannot move the answer to a neighbour. The zero tolerances ask for exactly
    // this time.
    player->seekToTime(CMTimeMakeWithSeconds(35.5 / 30, 6000), CMTimeMake(0, 1), CMTimeMake(0, 1), [&](bool done) {
        EXPECT_TRUE(done);
        ++completions;
    });
    // The new time must show as soon as seekToTime returns, before the completion is waited for.
    EXPECT_NEAR(CMTimeGetSeconds(player->currentTime()), 35.5 / 30, 1e-3);  // paused: the clock stays
    ASSERT_TRUE(eventually([&] { return completions.load() == 1; }));
    EXPECT_EQ(shownColour(*player, *output), 35 % Testing::CLIP_COLOUR_COUNT);
    // Going back shows the earlier frame again.
    player->seekToTime(CMTimeMakeWithSeconds(2.5 / 30, 6000), CMTimeMake(0, 1), CMTimeMake(0, 1), nullptr);
    // This seek has no completion to wait for, so the colour itself is polled. shownColour would
    // settle for the first buffer it gets, which could still be another frame's. 2.5 / 30 s lies
    // in frame 2, hence colour 2.
    EXPECT_TRUE(eventually([&] {
        CVPixelBufferRef buffer = output->copyPixelBufferForItemTime(player->currentTime());
        const int colour = buffer ? Testing::centreClipColour(buffer) : -1;
        if (buffer)
            CVPixelBufferRelease(buffer);
        return colour == 2;
    }));
    EXPECT_EQ(statusChanges.load(), 1);  // seeking changes no status
}

TEST(PlayerPlayback, PlayingToTheEndTellsTheItemAndPauses) {
    QuorTesting::TempFolder folder;
    Testing::ClipOptions options;
    // Six frames at 30 per second last 0.2 s, and the last of them is frame 5, with colour 5.
    options.frames = 6;
    std::shared_ptr<PlayerItemVideoOutput> output;
    auto item = itemFor(Testing::writeClip(folder.file("clip.mp4"), options), output);
    std::atomic<int> ends{0};
    item->addPlayedToEndObserver([&] { ++ends; });
    auto player = Player::create(item);
    player->play();
    ASSERT_TRUE(eventually([&] { return ends.load() == 1; }));
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_NEAR(CMTimeGetSeconds(player->currentTime()), 0.2, 0.01);
    // The last frame stays on show.
    EXPECT_EQ(shownColour(*player, *output), 5);
    // Looked at again after the frame was fetched, to catch an end that is told twice.
    EXPECT_EQ(ends.load(), 1);
}

TEST(PlayerPlayback, AnItemThatCannotBeReadFailsAndShowsNothing) {
    std::shared_ptr<PlayerItemVideoOutput> output;
    auto item = itemFor("/nonexistent/clip.mp4", output);
    auto player = Player::create(item);
    // Playing is asked for before the failure is known, so the checks below cover a player told to
    // play an item that never gets ready.
    player->play();
    ASSERT_TRUE(eventually([&] { return item->status() == PlayerItemStatus::Failed; }));
    EXPECT_FALSE(item->error().empty());
    EXPECT_EQ(output->copyPixelBufferForItemTime(player->currentTime()), nullptr);
    EXPECT_EQ(CMTimeGetSeconds(player->currentTime()), 0.0);  // the clock waits for a ready item
}

TEST(PlayerLooping, TheLooperCopiesShortClipsAndCountsLoops) {
    QuorTesting::TempFolder folder;
    struct Case {
        int frames;
        std::size_t items;  // enough copies for one second of content
    };
    // At 30 frames per second, 6 frames last 0.2 s and 5 copies fill a second; 2 frames last about
    // 0.067 s and need 15; 45 frames last 1.5 s, so one item is enough.
    for (const Case& c : {Case{6, 5}, Case{2, 15}, Case{45, 1}}) {
        Testing::ClipOptions options;
        options.frames = c.frames;
        const std::string path = Testing::writeClip(folder.file("clip" + std::to_string(c.frames) + ".mp4"), options);
        auto asset = Asset::withFilePath(path);
        auto queuePlayer = Player::createQueuePlayer({PlayerItem::create(asset)});
        std::atomic<bool> told{false};
        // The callback comes on success here and on failure in the next test, so the status has to
        // be checked after it.
        auto looper = PlayerLooper::create(queuePlayer, queuePlayer->currentItem(), [&] { told = true; });
        ASSERT_TRUE(eventually([&] { return told.load(); }));
        ASSERT_EQ(looper->status(), PlayerLooperStatus::Ready);
        EXPECT_EQ(looper->loopingPlayerItems().size(), c.items) << c.frames << " frames";
        // Only the 0.2 s clip goes on to be played; the other two are there for their number of
        // copies.
        if (c.frames != 6)
            continue;
        queuePlayer->play();
        // Waiting for a second loop shows that looping carries on past the first restart.
        EXPECT_TRUE(eventually([&] { return looper->loopCount() >= 2; }));
        EXPECT_EQ(queuePlayer->rate(), 1.0f);  // looping never pauses
        EXPECT_NE(queuePlayer->currentItem(), nullptr);
    }
}

TEST(PlayerLooping, ALooperOverAnUnreadableAssetFails) {
    auto queuePlayer = Player::createQueuePlayer({PlayerItem::create(Asset::withFilePath("/nonexistent.mp4"))});
    std::atomic<bool> told{false};
    auto looper = PlayerLooper::create(queuePlayer, queuePlayer->currentItem(), [&] { told = true; });
    ASSERT_TRUE(eventually([&] { return told.load(); }));
    EXPECT_EQ(looper->status(), PlayerLooperStatus::Failed);
    EXPECT_FALSE(looper->error().empty());
}

}  // namespace
}  // namespace Platform::AV
