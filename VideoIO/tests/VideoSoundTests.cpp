// Lens sound heard through a recording sink: the video player's audio
// notifications and the factory's mute, and sounds played from archive
// entries by the in-memory audio player.
#include <gtest/gtest.h>

#include "VideoIO/VideoIO/Apple/BVAAssetFactory.h"
#include "VideoIO/VideoIO/Apple/BVAVideoCodecFactory.h"
#include "VideoIO/VideoIO/Apple/BVAVideoPlayer.h"
#include "VideoIO/tests/LensVideoFixture.h"
#include "platform/audioqueue/AudioOutput.h"
#include "platform/avfoundation/FileTypes.h"
#include "platform/foundation/NotificationCenter.h"
#include "testing/base/Eventually.h"
#include "testing/engine/LogCapture.h"

namespace BV {
namespace {

using Platform::AV::Testing::ClipOptions;
using QuorTesting::eventually;
namespace Out = Platform::AudioQueue::OutputFormat;

constexpr double TONE_HZ = 750;
// The number of frames judged at a time. waitForTone moves on by half of it, 1200, so a tone that
// begins late in one window fills more of the next.
constexpr std::uint64_t WINDOW_FRAMES = 2400;

bool logged(const Testing::LogCapture& log, const std::string& text) {
    for (const std::string& line : log.lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

void post(const char* name) { Platform::Foundation::NotificationCenter::defaultCenter().post(name); }

class LensSound : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before a test creates its player, so the output goes to the recording. The
        // lambda copies the shared pointer, which keeps the recording alive for a sink that
        // outlasts the fixture.
        Platform::AudioQueue::OutputQueue::setSinkMakerForTesting(
            [recording = recording] { return Platform::AudioQueue::makeRecordingSink(recording); });
    }
    // The sink maker is global to the process; without the reset, later tests would play into this
    // test's recording.
    void TearDown() override { Platform::AudioQueue::OutputQueue::setSinkMakerForTesting(nullptr); }

    std::string toneClip() {
        ClipOptions options;
        // 15 frames last half a second, so tests that need the sound for longer must loop the
        // clip.
        options.frames = 15;
        options.sound = true;
        options.tonesHz = {TONE_HZ};
        lens.addClip("tone.mp4", options);
        return lens.pack() + "tone.mp4";
    }
    // The first window at or after `from` that carries the tone.
    std::uint64_t waitForTone(std::uint64_t from) const {
        // Kept between polls, so each poll goes on where the last one stopped and no window is
        // judged twice.
        std::uint64_t start = from;
        const bool heard = eventually([&] {
            // Only windows recorded in full are read. With 5000 frames, those starting at 0, 1200
            // and 2400 fit; the one at 3600 needs 6000 frames and waits for a later poll.
            while (recording->frameCount() >= start + WINDOW_FRAMES) {
                const std::vector<float> samples = recording->samples(start, start + WINDOW_FRAMES);
                // The window must be loud enough and also dominated by the tone, so neither near
                // silence nor other noise passes.
                if (Platform::AV::Testing::rms(samples) > 0.02 &&
                    Platform::AV::Testing::tonePower(samples, Out::CHANNELS, Out::SAMPLE_RATE, TONE_HZ) > 0.5)
                    return true;
                start += WINDOW_FRAMES / 2;
            }
            return false;
        });
        EXPECT_TRUE(heard) << "the tone was never heard after frame " << from;
        // If the tone was never heard, this is merely where the search stopped; the failure is
        // recorded, but the test goes on.
        return start;
    }
    // A frame count that every block mixed before now lies before.
    std::uint64_t afterBlocksMixedNow() const {
        // Blocks may be mixed but not yet recorded at this moment, so two more blocks are awaited
        // before the count is read again.
        const std::uint64_t target = recording->frameCount() + 2 * Out::BLOCK_FRAMES;
        EXPECT_TRUE(recording->waitForFrames(target, std::chrono::seconds(30)));
        return recording->frameCount();
    }
    // Whether the next `blocks` blocks from `from` are silent.
    bool silentFor(std::uint64_t from, std::uint64_t blocks) const {
        EXPECT_TRUE(recording->waitForFrames(from + blocks * Out::BLOCK_FRAMES, std::chrono::seconds(30)));
        // Compared with exactly 0: silence means zero samples, and a single non-zero one fails the
        // check.
        return Platform::AV::Testing::rms(recording->samples(from, from + blocks * Out::BLOCK_FRAMES)) == 0.0;
    }

    Testing::LensVideoFixture lens;
    std::shared_ptr<Platform::AudioQueue::Recording> recording = std::make_shared<Platform::AudioQueue::Recording>();
};

TEST_F(LensSound, AStreamOfAMutingFactoryIsSilentUntilUnmuted) {
    BVAVideoCodecFactory factory;
    factory.muteOnCreate = true;
    // Suspending a player that has no item yet does nothing: it plays, muted.
    factory.suspendOnCreate = true;
    std::unique_ptr<VideoStream> stream = factory.createStream(toneClip());
    // Looping keeps the clip running past its first half second, so there is still sound to hear
    // after unmuting.
    stream->prepare(true, 1.0f, 1.0f, 0.0f);
    // Shows that the stream really ran: a stalled one would be silent too and prove nothing about
    // muting.
    ASSERT_TRUE(eventually([&] { return stream->getPlayCount() >= 1; }));  // played through once, muted
    const std::uint64_t played = afterBlocksMixedNow();
    EXPECT_GT(played, 0u);
    // Covers the recording from its very first frame, so even a short burst before the mute took
    // hold would fail.
    EXPECT_EQ(Platform::AV::Testing::rms(recording->samples(0, played)), 0.0);
    post(BVAUnmuteAudioNotification);
    waitForTone(played);
}

TEST_F(LensSound, SuspendingStopsTheSoundAndResumingBringsItBack) {
    auto player = BVAVideoPlayer::initWithFilepath(toneClip());
    player->prepare(1.0f, true, 0.0f);
    // The tone must be heard first, or the silence checked below could just mean that playback had
    // not begun.
    waitForTone(0);
    post(BVASuspendAudioNotification);
    ASSERT_TRUE(player->isSuspended());
    // Blocks mixed before the suspension may still carry the tone, so the ten silent blocks are
    // counted from after them.
    EXPECT_TRUE(silentFor(afterBlocksMixedNow(), 10));
    post(BVAResumeAudioNotification);
    // Searches from the present end of the recording, so the tone heard before the suspension
    // cannot satisfy it.
    waitForTone(recording->frameCount());
}

TEST_F(LensSound, AnArchiveSoundPlaysFromMemory) {
    lens.addFile("tone.wav", Platform::AV::Testing::wavTone(TONE_HZ, 0.5));
    const std::string path = lens.pack() + "tone.wav";
    Platform::AV::Error error;
    auto player = BVAAssetFactory::audioPlayerWithPath(path, &error);
    ASSERT_TRUE(player) << error.description;
    EXPECT_FALSE(error.isSet());
    EXPECT_EQ(player->fileTypeHint(), "");  // the bytes told their type
    EXPECT_NEAR(player->duration(), 0.5, 0.01);
    // Atomic, so the handler may run on another thread than the one polling here.
    std::atomic<int> finished{0};
    // One number holds both count and outcome: 1 is a single successful finish, 2 would be two of
    // them, and 100 or more includes a failure.
    player->setFinishedHandler([&](bool successfully) { finished += successfully ? 1 : 100; });
    // One loop means one repeat, so the half-second sound plays twice, for about 1 s.
    player->setNumberOfLoops(1);
    player->play();
    const std::uint64_t first = waitForTone(0);
    ASSERT_TRUE(eventually([&] { return finished.load() != 0; }));
    EXPECT_EQ(finished.load(), 1);  // once, after the second play
    EXPECT_FALSE(player->isPlaying());
    // Two plays last 1.0 s against 0.5 s for one, so a bound of 0.9 s proves the repeat and leaves
    // room for the tone being detected a little late.
    EXPECT_GT(recording->frameCount() - first, static_cast<std::uint64_t>(0.9 * Out::SAMPLE_RATE));
}

TEST_F(LensSound, BytesThatDoNotTellTheirTypePlayWithTheFirstHintThatFits) {
    // A few raw MPEG audio frames: too few for the bytes alone to show their type.
    lens.addFile("short.mp3", Platform::AV::Testing::mpegAudioTone(TONE_HZ, 5));
    const std::string path = lens.pack() + "short.mp3";
    Platform::AV::Error error;
    Testing::LogCapture log;
    auto player = BVAAssetFactory::audioPlayerWithPath(path, &error);
    ASSERT_TRUE(player) << error.description;
    // A hint that is set shows that the bytes alone were not enough and that the player was opened
    // with this type instead.
    EXPECT_EQ(player->fileTypeHint(), Platform::AV::FileType::MPEG_LAYER_3);
    // Attempts that fail before a fitting hint is found are not reported as errors.
    EXPECT_FALSE(logged(log, "Can't create audio player"));
    player->play();
    waitForTone(0);
}

TEST_F(LensSound, SoundsThatCannotBePlayedGiveNoPlayerAndOneErrorLine) {
    lens.addFile("noise.wav", std::string(4000, '\x5a'));
    lens.addFile("tone.wav", Platform::AV::Testing::wavTone(TONE_HZ, 0.1));
    const std::string root = lens.pack();
    // Added after packing, so it is not in the archive; it is opened by its ordinary path.
    const std::string plain = lens.addFile("plain.txt", "not a sound");
    struct Case {
        std::string path;
        // Whether the call is given an error to fill in, or null.
        bool withError;
        const char* line;  // null: no line
        // Whether the error is filled in. In the missing entry's case it stays unset, and the log
        // line is the only explanation; for plain files it is the reverse.
        bool errorSet;
    };
    const Case cases[] = {
        {root + "noise.wav", true, "[BVAAssetFactory] Can't create audio player with path", true},
        {root + "missing.wav", true, "[BVAAssetFactory] Can't create audio player with path", false},
        {root + "tone.wav", false, "Invalid parameter not satisfying: error", false},
        {plain, true, nullptr, true},
        {lens.folder.file("none.wav"), true, nullptr, true},
    };
    for (const Case& c : cases) {
        // A fresh capture and a fresh error for each case, so that lines or errors from an earlier
        // one cannot decide a later one.
        Testing::LogCapture log;
        Platform::AV::Error error;
        EXPECT_FALSE(BVAAssetFactory::audioPlayerWithPath(c.path, c.withError ? &error : nullptr)) << c.path;
        // In the case that passes null, this error is never handed over and so has to stay unset.
        EXPECT_EQ(error.isSet(), c.errorSet) << c.path;
        if (c.line)
            EXPECT_TRUE(logged(log, c.line)) << c.path;
        else
            EXPECT_TRUE(log.lines().empty()) << c.path;
    }
}

}  // namespace
}  // namespace BV
