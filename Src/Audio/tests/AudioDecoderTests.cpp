/*
 * Files with known samples are decoded and compared frame by frame, mostly by driving the
 * decoder's implementation directly, so that loops, silence and end states can be checked chunk by
 * chunk on the test's own thread. The pacing test needs only the static delay calculation. The
 * last test goes through the public decoder, whose seeks take effect later on its pool and have to
 * be waited for.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Audio/StreamPlayer/AudioToolbox/internal/DecoderImpl.h"
#include "lns/ZFileSystem.h"
#include "platform/audiotoolbox/tests/support/SoundFiles.h"
#include "platform/avfoundation/tests/support/ClipWriter.h"
#include "testing/base/Eventually.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

namespace BV::Audio {
namespace {

using Platform::AudioToolbox::Testing::rampSample;
using Platform::AudioToolbox::Testing::writeWav;

// A single thread, so work posted to it runs one item at a time.
std::shared_ptr<Threading::ThreadPool> pool() {
    return Threading::ThreadPool::createThreadPool(1, "decoderTests", Threading::ThreadPriority::Default,
                                                   {true, true, 1.0});
}

// The chunks of a file decoded from its start, the decoder playing with `loops`.
class DecoderChunks : public ::testing::Test {
protected:
    // Sets the loop count and the playing state by hand, so that chunks are produced only when
    // next() asks for them. The state comes last, once there is a file to decode.
    void open(const std::string& path, int loops) {
        impl = std::make_unique<AudioToolboxAudioDecoder::Impl>(pool());
        impl->open(path, nullptr);
        impl->loops = loops;
        impl->state = DecoderState::PLAYING;
    }
    // Copies the whole chunk, including any silence at its end, so a test can check the padding as
    // well.
    std::vector<std::int16_t> next() {
        auto chunk = impl->decodeChunk();
        return {chunk.get(), chunk.get() + CHUNK_SAMPLES};
    }
    QuorTesting::TempFolder folder;
    std::unique_ptr<AudioToolboxAudioDecoder::Impl> impl;
};

// Frames [from, from + count) of a mono ramp file.
void expectRamp(const std::vector<std::int16_t>& chunk, std::size_t at, std::int64_t from, std::size_t count) {
    // A single channel is weighted by 32767/32768 with the fraction shifted away, so a file sample
    // of 1000 is expected as 999.
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(chunk[at + i], (rampSample(from + static_cast<std::int64_t>(i), 0) * 32767) >> 15)
            << "sample " << at + i;
}
void expectSilence(const std::vector<std::int16_t>& chunk, std::size_t from) {
    for (std::size_t i = from; i < chunk.size(); ++i)
        ASSERT_EQ(chunk[i], 0) << "sample " << i;
}

TEST_F(DecoderChunks, PlayingOnceEndsWithAPartialChunk) {
    open(writeWav(folder.file("a.wav"), 1, 10000, 44100, rampSample), 1);
    expectRamp(next(), 0, 0, 4096);
    expectRamp(next(), 0, 4096, 4096);
    EXPECT_EQ(impl->state, DecoderState::PLAYING);
    // 10000 frames are two chunks of 4096 and 1808 more. The stop is requested along with this
    // last partial chunk, not by an extra empty one.
    const auto third = next();
    expectRamp(third, 0, 8192, 1808);
    expectSilence(third, 1808);
    EXPECT_EQ(impl->state, DecoderState::STOP_REQUESTED);
}

TEST_F(DecoderChunks, PlayingTwiceContinuesTheLastChunkFromTheStart) {
    open(writeWav(folder.file("a.wav"), 1, 10000, 44100, rampSample), 2);
    next();
    next();
    const auto third = next();
    expectRamp(third, 0, 8192, 1808);
    // The 1808 frames left over are followed by 2288 from the start, filling the chunk to 4096
    // with no gap at the loop point. The restart uses up one of the two loops.
    expectRamp(third, 1808, 0, 2288);
    EXPECT_EQ(impl->state, DecoderState::PLAYING);
    EXPECT_EQ(impl->loops, 1);
}

TEST_F(DecoderChunks, EndlessShortFileRestartsOncePerChunk) {
    open(writeWav(folder.file("a.wav"), 1, 1000, 44100, rampSample), -1);
    const auto first = next();
    expectRamp(first, 0, 0, 1000);
    // One restart is allowed per chunk. The first chunk begins at the start of the file, so its
    // restart adds a second 1000 frames. Later chunks begin at the end of the file and spend their
    // restart on the only 1000 they get. The limit keeps a very short or empty file from
    // restarting endlessly within a chunk.
    expectRamp(first, 1000, 0, 1000);
    expectSilence(first, 2000);
    for (int i = 0; i < 3; ++i) {
        const auto later = next();
        expectRamp(later, 0, 0, 1000);
        expectSilence(later, 1000);
    }
    EXPECT_EQ(impl->state, DecoderState::PLAYING);
    EXPECT_EQ(impl->loops, -1);
}

TEST_F(DecoderChunks, ChannelWeightsDownmixAndRefuseOtherChannels) {
    open(writeWav(folder.file("s.wav"), 2, 5000, 44100, rampSample), 1);
    EXPECT_EQ(impl->clientFormat().channelsPerFrame, 2u);
    // Until a volume is set, a stereo file plays its left channel at full weight.
    EXPECT_EQ(next()[100], (100 * 32767) >> 15);  // the left channel only
    impl->setChannelVolume(0, 1);
    impl->setChannelVolume(1, 1);
    impl->setChannelVolume(2, 1);
    impl->setChannelVolume(-1, 1);
    // Two channels at volume 1 share the full weight, 32767 / 2 = 16383 each, so their sum can't
    // overflow 16 bits. Channels the file doesn't have are ignored and read back as weight 0.
    EXPECT_EQ(impl->channelWeight(0), 16383);
    EXPECT_EQ(impl->channelWeight(1), 16383);
    EXPECT_EQ(impl->channelWeight(2), 0);
    impl->setChannelVolume(1, 3);  // stored as 1
    EXPECT_EQ(impl->channelWeight(1), 16383);
    const auto mixed = next();
    const std::int64_t frame = 4096 + 100;
    // The first chunk was consumed above, so sample 100 is frame 4196. The tolerance of 2 covers
    // the rounding of weights and shifts.
    EXPECT_NEAR(mixed[100], (rampSample(frame, 0) + rampSample(frame, 1)) / 2, 2);
}

TEST_F(DecoderChunks, RefusesFilesItCannotHold) {
    impl = std::make_unique<AudioToolboxAudioDecoder::Impl>(pool());
    EXPECT_NO_THROW(impl->open(writeWav(folder.file("8.wav"), 8, 100, 44100, rampSample), nullptr));
    EXPECT_EQ(impl->clientFormat().channelsPerFrame, 8u);
    // The limit lies between 8 and 10 channels. A refused open still closes the file before it, so
    // after a failure the decoder holds neither.
    EXPECT_THROW(impl->open(writeWav(folder.file("10.wav"), 10, 100, 44100, rampSample), nullptr), Exception);
    EXPECT_FALSE(impl->hasFile());  // the previous file is closed
    std::ofstream(folder.file("bad.wav")) << "RIFF not really";
    try {
        impl->open(folder.file("bad.wav"), nullptr);
        ADD_FAILURE() << "opened a corrupt file";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "N\\A") << "every platform failure of open reads alike";
    }
    EXPECT_THROW(impl->open(folder.file("missing.wav"), nullptr), Exception);
    folder.write("lens/other.txt", "x");
    ASSERT_TRUE(FileUtils::compressPathToLns(folder.file("lens"), folder.file("lens.lns")));
    // The archive holds only other.txt, so the path is well formed but names no entry, which must
    // give the not-found exception with its own text instead of the general one.
    const std::string archivePath = ZFileSystem::adoptPath(folder.file("lens.lns")) + "/tone.wav";
    try {
        impl->open(archivePath, FileUtils::getPathAccessor(archivePath));
        ADD_FAILURE() << "opened a missing archive file";
    } catch (const FileNotFoundException& error) {
        EXPECT_EQ(std::string(error.what()), "Error in [StreamPlayer]. File '" + archivePath + "' not found.");
    }
    impl->open(writeWav(folder.file("m.wav"), 1, 100, 44100, rampSample), nullptr);
    EXPECT_FALSE(impl->setSampleRate(0)) << "the pacing rate must be positive";
    EXPECT_TRUE(impl->setSampleRate(22050));
}

// A rate set before any file holds for the files opened after it.
TEST_F(DecoderChunks, ARateSetBeforeAnyFileHoldsForTheNextOpen) {
    struct Case {
        int channels;
        std::uint32_t clientChannels;
    };
    for (const Case& c : {Case{2, 2u}, Case{1, 1u}}) {
        SCOPED_TRACE(c.channels);
        impl = std::make_unique<AudioToolboxAudioDecoder::Impl>(pool());
        EXPECT_TRUE(impl->setSampleRate(22050));
        EXPECT_EQ(impl->clientFormat().channelsPerFrame, 0u) << "no file yet: no channels";
        impl->open(writeWav(folder.file("before.wav"), c.channels, 100, 44100, rampSample), nullptr);
        // The rate set earlier wins over the file's 44100, while the channel count comes from the
        // file.
        EXPECT_DOUBLE_EQ(impl->clientFormat().sampleRate, 22050.0);
        EXPECT_EQ(impl->clientFormat().channelsPerFrame, c.clientChannels);
    }
}

TEST_F(DecoderChunks, ArchiveFilesDecodeThroughTheEngineFiles) {
    folder.write("lens/readme.txt", "x");
    writeWav(folder.file("lens/tone.wav"), 1, 5000, 44100, rampSample);
    ASSERT_TRUE(FileUtils::compressPathToLns(folder.file("lens"), folder.file("lens.lns")));
    const std::string path = ZFileSystem::adoptPath(folder.file("lens.lns")) + "/tone.wav";
    impl = std::make_unique<AudioToolboxAudioDecoder::Impl>(pool());
    // The accessor made for the path lets the decoder read from inside the archive; plain files
    // are opened with null instead.
    impl->open(path, FileUtils::getPathAccessor(path));
    impl->loops = 1;
    impl->state = DecoderState::PLAYING;
    expectRamp(next(), 0, 0, 4096);
    EXPECT_NEAR(impl->getDuration(), 5000.0 / 44100, 1e-6);
}

TEST_F(DecoderChunks, ADecodingErrorEndsPlaybackInsteadOfLooping) {
    Platform::AV::Testing::ClipOptions options;
    options.frames = 90;
    options.sound = true;
    options.tonesHz = {440};
    const auto clip = Platform::AV::Testing::writeClip(folder.file("clip.mp4"), options);
    ASSERT_FALSE(clip.empty());
    std::fstream file(clip, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(0, std::ios::end);
    const auto size = static_cast<std::streamoff>(file.tellg());
    // Overwrites a quarter of the clip from its middle and keeps its length. The header is meant
    // to survive, so that open succeeds and the failure comes during decoding.
    file.seekp(size / 2);
    const std::string garbage(static_cast<std::size_t>(size / 4), '\xff');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    file.close();
    try {
        // Endless looping is the hard case: an error taken for the end of the file would restart
        // it for ever. The cap of 1000 chunks below turns that into a failed test instead of a
        // hang.
        open(clip, -1);
    } catch (const Exception&) {
        GTEST_SKIP() << "the damage reached the header";
    }
    // Capturing begins after open, so the count covers decoding alone.
    BV::Testing::LogCapture log;
    int chunks = 0;
    while (impl->state == DecoderState::PLAYING && chunks < 1000) {
        next();
        ++chunks;
    }
    EXPECT_EQ(impl->state, DecoderState::STOP_REQUESTED) << "still looping after " << chunks << " chunks";
    // The reason in words, not a raw status number.
    EXPECT_EQ(log.count("[StreamPlayer] Decoding error: damaged or invalid audio data ('dta?')"), 1u)
        << ::testing::PrintToString(log.lines());
}

TEST(DecoderPacing, StaysBetween70And163MillisecondsAhead) {
    struct Case {
        std::int64_t elapsedMs, delivered;
        int rate;
        std::int64_t delayMs;
    };
    using Impl = AudioToolboxAudioDecoder::Impl;
    // The delay is the sound delivered minus the time elapsed minus 70 ms, and never below 0. For
    // 13 chunks after one second that is 1207 - 1000 - 70 = 137.
    for (const Case& c : std::vector<Case>{
             {0, 0, 44100, 0},      // the first step at once
             {0, 4096, 44100, 22},  // 92.9 ms delivered, 70 due: 22 ms ahead
             {10, 4096, 44100, 12},
             {200, 4096, 44100, 0},  // late: at once
             {1000, 4096 * 13, 44100, 137},
             {0, 4096, 0, 0},  // no rate: never divides by zero
         })
        EXPECT_EQ(Impl::stepDelayMs(c.elapsedMs, c.delivered, c.rate), c.delayMs)
            << c.elapsedMs << " ms, " << c.delivered << " frames";
    // In steady state a step runs when 70 ms of sound are left: the lead is 70 to 70 + one chunk.
    const std::int64_t elapsed = 5000;
    std::int64_t delivered = 0;
    // Delivers chunks until the first real wait. At 5000 ms that takes 55 chunks, 5108 ms of
    // sound, a lead of 108 ms. The upper bound of 163 is 70 plus the 93 ms of one chunk.
    while (Impl::stepDelayMs(elapsed, delivered, 44100) == 0)
        delivered += 4096;
    const double leadMs = static_cast<double>(delivered) * 1000 / 44100 - static_cast<double>(elapsed);
    EXPECT_GE(leadMs, 70);
    EXPECT_LE(leadMs, 163);
}

TEST(AudioDecoder, SeeksClampToTheFile) {
    QuorTesting::TempFolder folder;
    auto decoder = std::make_shared<AudioToolboxAudioDecoder>(pool());
    decoder->open(writeWav(folder.file("a.wav"), 1, 44100, 44100, rampSample), nullptr);
    EXPECT_FLOAT_EQ(decoder->getDuration(), 1.0f);
    decoder->setPosition(0.5f);
    // The seek runs on the decoder's pool, so the position is polled. Half a second is exactly
    // 22050 frames, which allows an exact comparison.
    EXPECT_TRUE(QuorTesting::eventually([&] { return decoder->getPosition() == 0.5f; }));
    // Targets outside the file end at its nearer edge: -5 at 0 and 30 at the duration of one
    // second. Waiting for each seek before the next keeps their results apart.
    decoder->setPosition(-5);
    EXPECT_TRUE(QuorTesting::eventually([&] { return decoder->getPosition() == 0.0f; }));
    decoder->setPosition(30);
    EXPECT_TRUE(QuorTesting::eventually([&] { return decoder->getPosition() == 1.0f; }));
}

}  // namespace
}  // namespace BV::Audio
