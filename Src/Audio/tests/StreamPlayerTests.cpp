/*
 * Checks the stream player in three layers. A table drives it through its states with a recording
 * decoder and speaker, comparing the state and the calls each operation passes on. The two sample
 * buffers, one reading 16-bit chunks and one feeding the audio chain with floats, are then tested
 * alone with patterned chunks. Last, the real decoder plays WAV files into a recording speaker.
 * Playback and player operations run in the background, so tests either make a call that waits for
 * the queue or poll until a condition holds.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Audio/StreamPlayer/ChainOutput.h"
#include "Src/Audio/StreamPlayer/StreamPlayer.h"
#include "Src/Audio/StreamPlayer/SyncBuffer.h"
#include "Src/Audio/tests/RecordingOutputs.h"
#include "platform/audiotoolbox/tests/support/SoundFiles.h"
#include "testing/base/Eventually.h"
#include "testing/base/TempFolder.h"

namespace BV::Audio {
namespace {

using namespace PlayerState;
using Calls = std::vector<std::string>;

// The test keeps the factory alive here, since the player can be built from a weak pointer and
// refuses one that has expired. Declare this before the player, so that the player is destroyed
// first.
struct Fakes {
    std::shared_ptr<Testing::RecordingSpeakerFactory> factory = std::make_shared<Testing::RecordingSpeakerFactory>();
    std::unique_ptr<StreamPlayer> makePlayer() {
        // The copy lets the decoder maker hold the journal itself, without depending on this
        // object's lifetime.
        auto journal = factory->journal;
        return std::make_unique<StreamPlayer>(factory, [journal](std::shared_ptr<Threading::ThreadPool>) {
            return std::make_shared<Testing::RecordingDecoder>(journal);
        });
    }
    // Everything queued so far, once the pool has run it.
    Calls calls(StreamPlayer& player) {
        // getVolume does not return until the operations queued before it have run. Without it the
        // journal could be taken too early, and late calls would show up in the next take.
        player.getVolume();
        return factory->journal->take();
    }
};

void openPlayPause(StreamPlayer& p) {
    p.open("a.wav");
    p.play(1);
    p.pause();
}

TEST(StreamPlayerStates, EachOperationRunsOnlyInItsStates) {
    using Operation = std::function<void(StreamPlayer&)>;
    // calls holds only what the operation itself causes. An empty list with an unchanged state
    // means the operation was ignored.
    struct Case {
        const char* what;
        Operation setup;
        Operation operation;
        std::uint8_t state;
        Calls calls;
    };
    const Operation none = [](StreamPlayer&) {};
    const Operation opened = [](StreamPlayer& p) { p.open("a.wav"); };
    const Operation playing = [](StreamPlayer& p) {
        p.open("a.wav");
        p.play(1);
    };
    const Operation paused = openPlayPause;
    const Operation resumed = [](StreamPlayer& p) {
        openPlayPause(p);
        p.resume();
    };
    const Operation stopped = [](StreamPlayer& p) {
        p.open("a.wav");
        p.play(1);
        p.stop();
    };
    // The less obvious rules: a paused player ignores stop and open until it is resumed, while a
    // stopped one can be played again or reopened. Loop counts of 0 and below switch looping on
    // and are still passed on unchanged. The decoder is called before the speaker. Sample rate and
    // feature flags are accepted before anything is open, but a new sample rate is ignored during
    // playback.
    const std::vector<Case> cases{
        {"open new", none, opened, OPENED, {"decoder open a.wav"}},
        {"play new", none, [](StreamPlayer& p) { p.play(1); }, NEW, {}},
        {"play endless",
         opened,
         [](StreamPlayer& p) { p.play(-1); },
         PLAYING,
         {"decoder setLoop 1", "decoder play -1", "speaker play -1"}},
        {"play 0",
         opened,
         [](StreamPlayer& p) { p.play(0); },
         PLAYING,
         {"decoder setLoop 1", "decoder play 0", "speaker play 0"}},
        {"play 3", opened, [](StreamPlayer& p) { p.play(3); }, PLAYING, {"decoder play 3", "speaker play 3"}},
        {"play playing", playing, [](StreamPlayer& p) { p.play(1); }, PLAYING, {}},
        {"open playing", playing, opened, PLAYING, {}},
        {"pause playing", playing, [](StreamPlayer& p) { p.pause(); }, PAUSED, {"decoder pause", "speaker pause"}},
        {"pause opened", opened, [](StreamPlayer& p) { p.pause(); }, OPENED, {}},
        {"stop paused", paused, [](StreamPlayer& p) { p.stop(); }, PAUSED, {}},
        {"open paused", paused, opened, PAUSED, {}},
        {"resume paused", paused, [](StreamPlayer& p) { p.resume(); }, RESUMED, {"decoder resume", "speaker resume"}},
        {"stop resumed", resumed, [](StreamPlayer& p) { p.stop(); }, STOPPED, {"decoder stop", "speaker stop"}},
        {"play stopped", stopped, [](StreamPlayer& p) { p.play(1); }, PLAYING, {"decoder play 1", "speaker play 1"}},
        {"open stopped", stopped, opened, OPENED, {"decoder open a.wav"}},
        {"setLoop playing", playing, [](StreamPlayer& p) { p.setLoop(true); }, PLAYING, {}},
        {"setLoop opened", opened, [](StreamPlayer& p) { p.setLoop(false); }, OPENED, {"decoder setLoop 0"}},
        {"setPosition new", none, [](StreamPlayer& p) { p.setPosition(2); }, NEW, {}},
        {"setPosition paused", paused, [](StreamPlayer& p) { p.setPosition(2); }, PAUSED, {"decoder setPosition 2"}},
        {"channel volume new", none, [](StreamPlayer& p) { p.setChannelVolume(1, 1); }, NEW, {}},
        {"sample rate new",
         none,
         [](StreamPlayer& p) { p.setSampleRate(22050); },
         NEW,
         {"decoder setSampleRate 22050", "speaker setSampleRate 22050"}},
        {"sample rate playing", playing, [](StreamPlayer& p) { p.setSampleRate(22050); }, PLAYING, {}},
        {"feature flags new",
         none,
         [](StreamPlayer& p) { p.setFeatureFlags(3); },
         NEW,
         {"decoder setFeatureFlags 3", "speaker setFeatureFlags 3"}},
        {"callback playing", playing, [](StreamPlayer& p) { p.setProcessCallback({}); }, PLAYING, {}},
        {"callback paused",
         paused,
         [](StreamPlayer& p) { p.setProcessCallback({}); },
         PAUSED,
         {"speaker setProcessCallback"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fakes fakes;
        auto player = fakes.makePlayer();
        c.setup(*player);
        // Discards the calls made by the setup, which would otherwise be counted as the
        // operation's.
        fakes.calls(*player);
        c.operation(*player);
        EXPECT_EQ(player->getState(), c.state);
        EXPECT_EQ(fakes.calls(*player), c.calls);
    }
}

TEST(StreamPlayerStates, NewPlayersAnswerWithoutThePoolAndNeedAFactory) {
    Fakes fakes;
    auto player = fakes.makePlayer();
    EXPECT_EQ(player->getPosition(), 0.0f);
    EXPECT_EQ(player->getDuration(), 0.0f);
    float samples[3] = {5, 5, 5};
    player->getAudioBuffer(samples, 3);
    EXPECT_EQ(samples[0], 5.0f);  // untouched
    EXPECT_FALSE(player->isPaused());
    player.reset();
    // Destroying a player stops both ends, the decoder first, even when nothing was opened.
    EXPECT_EQ(fakes.factory->journal->take(), (Calls{"decoder stop", "speaker stop"}));

    // A pointer that was never set and one whose factory is gone are refused alike, at
    // construction.
    EXPECT_THROW(StreamPlayer(std::weak_ptr<ISpeakerOutputFactory>()), NotImplementedException);
    std::weak_ptr<ISpeakerOutputFactory> expired;
    {
        auto gone = std::make_shared<Testing::RecordingSpeakerFactory>();
        expired = gone;
    }
    EXPECT_THROW(StreamPlayer{expired}, NotImplementedException);
}

// Sample i is base + i % 1000. The pattern restarts every 1000 samples, so values stay within 16
// bits for the bases used here, while the base still tells which chunk a sample came from.
AudioChunkPtr chunkOf(std::int16_t base) {
    AudioChunkPtr chunk(new std::int16_t[CHUNK_SAMPLES]);
    for (std::size_t i = 0; i < CHUNK_SAMPLES; ++i)
        chunk[i] = static_cast<std::int16_t>(base + static_cast<std::int16_t>(i % 1000));
    return chunk;
}

TEST(SyncBufferTest, ReadsAcrossChunksAndPadsWithZeros) {
    for (bool second : {true, false}) {
        SCOPED_TRACE(second ? "a second chunk queued" : "one chunk");
        SyncBuffer buffer(CHUNK_SAMPLES);
        buffer.push(chunkOf(0));
        std::vector<std::int16_t> out(1000);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(buffer.readBuffer(out.data(), 1000), 1000u);
        if (second)
            buffer.push(chunkOf(10000));
        // Four reads of 1000 leave 96 of the chunk's 4096 samples. With a second chunk the read
        // takes 904 more from it, ending at 10903 and leaving 3192; without one it reports 96 and
        // fills the rest with zeros.
        EXPECT_EQ(buffer.readBuffer(out.data(), 1000), second ? 1000u : 96u);
        EXPECT_EQ(out[0], 4000 % 1000);
        EXPECT_EQ(out[95], 4095 % 1000);
        EXPECT_EQ(out[96], second ? 10000 : 0);
        EXPECT_EQ(out[999], second ? 10000 + 903 : 0);
        EXPECT_EQ(buffer.sampleCount(), second ? 4096u - 904 : 0u);
    }
    SyncBuffer empty(CHUNK_SAMPLES);
    std::vector<std::int16_t> out(10, 7);
    EXPECT_EQ(empty.readBuffer(out.data(), 10), 0u);
    // An empty buffer still overwrites the caller's samples, so the old 7s cannot be played as
    // sound.
    EXPECT_EQ(out, std::vector<std::int16_t>(10, 0));
}

TEST(SyncBufferTest, KeepsTheNewestChunksWhenNobodyReads) {
    SyncBuffer buffer(CHUNK_SAMPLES);
    for (int i = 0; i < 1000; ++i)
        buffer.push(chunkOf(static_cast<std::int16_t>(i)));
    EXPECT_EQ(buffer.sampleCount(), SyncBuffer::MAX_CHUNKS * CHUNK_SAMPLES);
    std::int16_t first = 0;
    buffer.readBuffer(&first, 1);
    // Each chunk starts with its own number, so the first sample read shows that the oldest chunks
    // were the ones dropped.
    EXPECT_EQ(first, 1000 - static_cast<int>(SyncBuffer::MAX_CHUNKS));
}

TEST(ChainOutputTest, BuffersOnlyWhileRecordingAndServesAnyCount) {
    ChainOutput output;
    // Arrives before recording starts, so it is dropped. The 9s below show that the output is
    // really overwritten with zeros.
    output.processAudio(chunkOf(0));
    std::vector<float> out(5000, 9.0f);
    output.getAudioBuffer(out.data(), out.size());
    EXPECT_EQ(out, std::vector<float>(5000, 0.0f));

    output.startAudioChainEvent();
    output.processAudio(chunkOf(1000));
    output.processAudio(chunkOf(2000));
    output.getAudioBuffer(out.data(), out.size());  // more than one chunk at once
    // Samples are scaled by 1 / 32767 on the way to float. Index 4096 + 3 is the second chunk's
    // fourth sample, 2003.
    EXPECT_FLOAT_EQ(out[1], 1001 / 32767.0f);
    EXPECT_FLOAT_EQ(out[4096 + 3], 2003 / 32767.0f);
    output.stopAudioChainEvent();
    output.processAudio(chunkOf(3000));  // dropped; the buffered rest stays
    output.getAudioBuffer(out.data(), 100);
    // The earlier read of 5000 took 904 samples from the second chunk, so reading goes on from
    // there even after the stop.
    EXPECT_FLOAT_EQ(out[0], (2000 + 904) / 32767.0f);
}

TEST(StreamPlayerPlayback, FeedsTheSpeakerAndWhileRecordingTheChain) {
    QuorTesting::TempFolder folder;
    const auto path = Platform::AudioToolbox::Testing::writeWav(folder.file("a.wav"), 1, 10000, 44100,
                                                                Platform::AudioToolbox::Testing::rampSample);
    auto factory = std::make_shared<Testing::RecordingSpeakerFactory>();
    // Without a decoder maker the player uses its real decoder, so the file is actually read.
    StreamPlayer player(factory);
    player.open(path);
    // Has to come before play, or the first chunks would pass while the chain is not yet buffering
    // and be lost to it.
    player.onRecordingStarted();
    player.play(1);
    auto& speaker = *factory->outputs.at(0);
    // 10000 samples need three chunks of 4096; the last is only partly filled by the file.
    EXPECT_TRUE(QuorTesting::eventually([&] { return speaker.chunkCount() == 3; }));
    // isPlaying turns false when the sound ends, whereas the state below changes only through the
    // player's own operations.
    EXPECT_TRUE(QuorTesting::eventually([&] { return !player.isPlaying(); }));
    EXPECT_EQ(player.getState(), PLAYING);  // the player does not learn of the end
    EXPECT_NEAR(player.getDuration(), 10000.0f / 44100, 1e-6);
    std::vector<float> out(4096);
    player.getAudioBuffer(out.data(), out.size());
    // The samples pass through a gain of 32767 / 32768 and are cut to whole numbers: 123 * 32767
    // >> 15 is 122, not 123.
    EXPECT_FLOAT_EQ(out[123], static_cast<float>((123 * 32767) >> 15) / 32767.0f);
    player.stop();
    player.play(1);  // from the start again
    // Three more chunks show that stop rewound the file; going on from its end would have added
    // none.
    EXPECT_TRUE(QuorTesting::eventually([&] { return speaker.chunkCount() == 6; }));
}

TEST(StreamPlayerPlayback, AFileThatDoesNotOpenLeavesTheProcessRunning) {
    QuorTesting::TempFolder folder;
    auto factory = std::make_shared<Testing::RecordingSpeakerFactory>();
    StreamPlayer player(factory);
    player.open(folder.file("missing.wav"));
    player.play(1);
    // Neither open nor play throws for the missing file; the failure shows only as a player that
    // is not playing and a speaker that got no chunks.
    EXPECT_TRUE(QuorTesting::eventually([&] { return !player.isPlaying(); }));
    EXPECT_EQ(factory->outputs.at(0)->chunkCount(), 0u);
}

}  // namespace
}  // namespace BV::Audio
