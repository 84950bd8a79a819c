// The platform video player: plays lens videos from archives, loops through
// the looper or by seeking back, starts at its initial time, and follows the
// owner's pause and the process-wide audio notifications.
#include <gtest/gtest.h>

#include "VideoIO/VideoIO/Apple/BVAVideoPlayer.h"
#include "VideoIO/tests/LensVideoFixture.h"
#include "platform/foundation/NotificationCenter.h"
#include "testing/base/Eventually.h"
#include "testing/engine/LogCapture.h"

namespace BV {
namespace {

using Platform::AV::Testing::ClipOptions;
using QuorTesting::eventually;

bool logged(const Testing::LogCapture& log, const std::string& text) {
    for (const std::string& line : log.lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// The writer's clips run at 30 frames a second, so clip(30) lasts 1 s and clip(6) lasts 0.2 s.
ClipOptions clip(int frames, bool sound = false) {
    ClipOptions options;
    options.frames = frames;
    options.sound = sound;
    return options;
}

class VideoPlayer : public ::testing::Test {
protected:
    // Packs the archive right after adding the clip. A test that needs several clips in one
    // archive must add them all itself and pack once.
    std::string lensClip(const std::string& name, const ClipOptions& options) {
        lens.addClip(name, options);
        return lens.pack() + name;
    }
    // Holds the archive's accessor and the temporary folder for as long as the test runs.
    Testing::LensVideoFixture lens;
};

TEST_F(VideoPlayer, AnArchiveEntryPlaysAndHandsOutFrames) {
    auto player = BVAVideoPlayer::initWithFilepath(lensClip("clip.mp4", clip(30)));
    // Creating the player loads nothing usable yet: before prepare() it is not ready and hands out
    // no frame.
    EXPECT_FALSE(player->isReady());
    EXPECT_EQ(player->copyNextFrame(), nullptr);
    player->prepare(1.0f, false, 0.0f);
    // Readiness arrives some time after prepare() returns, so it is polled. An assertion, since
    // the properties read below depend on it.
    ASSERT_TRUE(eventually([&] { return player->isReady(); }));
    EXPECT_EQ(player->nativeFrameRate(), 30);
    EXPECT_NEAR(CMTimeGetSeconds(player->duration()), 1.0, 0.01);
    EXPECT_EQ(player->preferredTransform().a, 1.0);
    CVPixelBufferRef frame = nullptr;
    // A null result only means that no frame is available yet. Polling stops at the first non-null
    // one, so no buffer is overwritten unreleased.
    ASSERT_TRUE(eventually([&] { return (frame = player->copyNextFrame()) != nullptr; }));
    EXPECT_EQ(CVPixelBufferGetPixelFormatType(frame), static_cast<OSType>(BVAVideoPlayer::OUTPUT_PIXEL_FORMAT));
    EXPECT_EQ(CVPixelBufferGetWidth(frame), 64u);
    // The caller owns the buffer that copyNextFrame() returned and has to release it.
    CVPixelBufferRelease(frame);
    // Not looping: it ends once, counted, and stays at the end.
    ASSERT_TRUE(eventually([&] { return player->playCount() == 1; }));
    EXPECT_NEAR(player->currentTime(), 1.0f, 0.01f);
}

TEST_F(VideoPlayer, OnlyTheFirstPrepareCounts) {
    auto player = BVAVideoPlayer::initWithFilepath(lensClip("clip.mp4", clip(30)));
    player->prepare(0.0f, false, 0.0f);
    auto platformPlayer = player->player();
    // All three arguments differ from the first call, so any of them taking effect would show in
    // the checks below.
    player->prepare(1.0f, true, 0.5f);
    EXPECT_EQ(player->player(), platformPlayer);
    EXPECT_EQ(player->playbackRate(), 0.0f);
    EXPECT_FALSE(player->shouldLoop());
    EXPECT_EQ(player->initialTimeSec(), 0.0f);
}

TEST_F(VideoPlayer, TheInitialTimeIsSoughtOnceWhenReady) {
    auto player = BVAVideoPlayer::initWithFilepath(lensClip("clip.mp4", clip(120)));
    player->prepare(0.0f, false, 2.5f);  // rate 0: the clock stays where the seek put it
    ASSERT_TRUE(eventually([&] { return player->isReady(); }));
    // 120 frames last 4 s, so 2.5 s lies well inside the clip and cannot be mistaken for either
    // end.
    EXPECT_TRUE(eventually([&] { return std::abs(player->currentTime() - 2.5f) < 1e-3f; }));

    // Reuses the path of the archive already open; calling lensClip again would pack it anew under
    // the first player.
    auto fromStart = BVAVideoPlayer::initWithFilepath(player->filepath());
    fromStart->prepare(0.0f, false, 0.0f);
    ASSERT_TRUE(eventually([&] { return fromStart->isReady(); }));
    // With an initial time of 0 and rate 0, the clock is still at the start once the player is
    // ready.
    EXPECT_EQ(fromStart->currentTime(), 0.0f);
}

TEST_F(VideoPlayer, LoopingGoesThroughTheLooperWhileItHasFewItems) {
    // Five items of 0.2 s make one second of video, as do the 15 items of 2 / 30 s in the next
    // test; the looper takes the first count and fails with the second.
    auto player = BVAVideoPlayer::initWithFilepath(lensClip("clip.mp4", clip(6)));  // 0.2 s: 5 looping items
    player->prepare(1.0f, true, 0.0f);
    ASSERT_TRUE(eventually([&] { return player->isReady(); }));
    EXPECT_TRUE(player->looper());
    EXPECT_TRUE(eventually([&] { return player->playCount() >= 2; }));
    CVPixelBufferRef frame = nullptr;
    // Asked for after at least two plays, so frames must still arrive once the looper has moved on
    // from its first item.
    EXPECT_TRUE(eventually([&] { return (frame = player->copyNextFrame()) != nullptr; }));
    CVPixelBufferRelease(frame);
}

TEST_F(VideoPlayer, AVideoTooShortForTheLooperLoopsBySeekingBack) {
    // The capture starts before prepare(), so that the fallback line is caught whenever it is
    // logged on the way to readiness.
    Testing::LogCapture log;
    auto player = BVAVideoPlayer::initWithFilepath(lensClip("clip.mp4", clip(2)));  // 15 looping items
    player->prepare(1.0f, true, 0.0f);
    ASSERT_TRUE(eventually([&] { return player->isReady(); }));
    EXPECT_TRUE(logged(log, "Looper failed, falling back to manual looping"));
    // The looper is dropped after failing, so a null looper on a looping player means that it
    // loops by seeking.
    EXPECT_FALSE(player->looper());
    // Each end pauses the platform player; seeking back resumes it, so plays go on being counted.
    EXPECT_TRUE(eventually([&] { return player->playCount() >= 3; }));
}

TEST_F(VideoPlayer, AMissingFileNeverBecomesReady) {
    Testing::LogCapture log;
    const std::string root = lensClip("clip.mp4", clip(3));
    auto player = BVAVideoPlayer::initWithFilepath(root + "missing.mp4");
    player->prepare(1.0f, false, 0.0f);
    EXPECT_TRUE(logged(log, "[BVAVideoPlayer] Can't create video player asset with path"));
    EXPECT_TRUE(player->player());  // a player without content
    EXPECT_FALSE(player->isReady());
    EXPECT_EQ(player->copyNextFrame(), nullptr);
    EXPECT_EQ(player->currentTime(), 0.0f);
}

TEST_F(VideoPlayer, AudioNotificationsSuspendOnlyVideosWithSound) {
    // Ten seconds: neither ends while the test runs.
    lens.addClip("sound.mp4", clip(300, true));
    // Both clips go in before the one pack() call, so that they share an archive.
    lens.addClip("silent.mp4", clip(300));
    const std::string root = lens.pack();
    auto withSound = BVAVideoPlayer::initWithFilepath(root + "sound.mp4");
    auto silent = BVAVideoPlayer::initWithFilepath(root + "silent.mp4");
    for (auto* player : {&withSound, &silent}) {
        (*player)->prepare(1.0f, false, 0.0f);
        // Waits for the rate too: only a player already running at 1 can show that the
        // notification stopped it.
        ASSERT_TRUE(eventually([&] { return (*player)->isReady() && (*player)->player()->rate() == 1.0f; }));
    }
    auto& center = Platform::Foundation::NotificationCenter::defaultCenter();
    // The effects are checked straight after post(), without polling, so the player has to react
    // before post() returns.
    center.post(BVASuspendAudioNotification);
    EXPECT_TRUE(withSound->isSuspended());
    EXPECT_EQ(withSound->player()->rate(), 0.0f);
    EXPECT_FALSE(silent->isSuspended());
    // The notification reaches every player, but one without sound has nothing to silence and
    // plays on.
    EXPECT_EQ(silent->player()->rate(), 1.0f);

    withSound->resume();  // the owner's resume does not lift the suspension
    EXPECT_EQ(withSound->player()->rate(), 0.0f);
    center.post(BVAResumeAudioNotification);
    EXPECT_FALSE(withSound->isSuspended());
    // Lifting the suspension restores the rate given to prepare(), with no further call from the
    // owner.
    EXPECT_EQ(withSound->player()->rate(), 1.0f);

    withSound->pause();
    EXPECT_EQ(withSound->player()->rate(), 0.0f);
    // The owner's pause is a state of its own, apart from the suspension, though both bring the
    // rate to 0.
    EXPECT_TRUE(withSound->isPaused());
}

TEST_F(VideoPlayer, MutingHoldsTheVolumeAtZeroUntilUnmuted) {
    auto player = BVAVideoPlayer::initWithFilepath(lensClip("clip.mp4", clip(3)));
    player->muteAudio();  // before prepare: applied to the new platform player
    // While muted, a new volume is only remembered; it reaches the platform player on unmuting.
    player->setVolume(0.7);
    player->prepare(1.0f, false, 0.0f);
    EXPECT_EQ(player->player()->volume(), 0.0f);
    // volume() reports the volume asked for, not the 0 in force on the platform player.
    EXPECT_DOUBLE_EQ(player->volume(), 0.7);
    Platform::Foundation::NotificationCenter::defaultCenter().post(BVAUnmuteAudioNotification);
    // The platform player's volume is a float, so 0.7 is compared with float tolerance here and as
    // a double above.
    EXPECT_FLOAT_EQ(player->player()->volume(), 0.7f);
    Platform::Foundation::NotificationCenter::defaultCenter().post(BVAMuteAudioNotification);
    EXPECT_EQ(player->player()->volume(), 0.0f);
}

}  // namespace
}  // namespace BV
