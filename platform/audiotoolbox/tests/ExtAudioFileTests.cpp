/*
 * Checks ExtAudioFile from the outside: WAV files made by writeWav in a temporary folder are
 * opened by path or through callbacks, given a client format and read back. Since rampSample
 * derives a value from frame and channel, a mismatch shows a read that landed on the wrong frame
 * or mixed up the channels. readAll drains a file for the tests that need the whole sound, and
 * BytesSource plays the callback source, with a failure that can be switched on after the file is
 * open. The remaining tests cover input and client formats that must be refused, and the wording
 * of statuses.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/audiotoolbox/ExtAudioFile.h"
#include "platform/audiotoolbox/tests/support/SoundFiles.h"
#include "testing/base/TempFolder.h"

namespace Platform::AudioToolbox {
namespace {

using Testing::rampSample;
using Testing::writeWav;

// Reads blocks of 1000 frames until a read fails or gives no frames. lastStatus is written on each
// pass, so it ends as the status of the read that stopped the loop: NO_ERR at the end of the file,
// something else after a failure.
std::vector<std::int16_t> readAll(ExtAudioFile& file, std::uint32_t channels, OSStatus* lastStatus = nullptr) {
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> block(1000 * channels);
    while (true) {
        // read replaces the count with what it delivered, so the request is set anew on each pass.
        std::uint32_t frames = 1000;
        const OSStatus status = file.read(frames, block.data());
        if (lastStatus)
            *lastStatus = status;
        // Appended before the status is looked at, so frames delivered along with a failure still
        // count.
        all.insert(all.end(), block.begin(), block.begin() + frames * channels);
        if (status != Status::NO_ERR || frames == 0)
            return all;
    }
}

struct BytesSource {
    std::vector<char> bytes;
    std::int64_t failFrom = -1;  // reads at or past this byte fail
    ReadProc read() {
        // The lambda keeps a pointer to this object, which must therefore stay in place while the
        // callbacks are in use; in return, a change to failFrom acts on a file that is already
        // open.
        return [this](std::int64_t position, std::uint32_t count, void* buffer, std::uint32_t* actual) -> OSStatus {
            // A request that merely reaches past failFrom fails as a whole: with failFrom 100, ten
            // bytes from 90 succeed and eleven fail.
            if (failFrom >= 0 && position + count > failFrom)
                return Status::POSITION_ERR;
            const std::int64_t size = static_cast<std::int64_t>(bytes.size());
            // With 100 bytes, 40 asked for at 80 give 20, and a position past the end gives 0 with
            // NO_ERR, which keeps the end distinct from a failure.
            const std::int64_t n = std::max<std::int64_t>(0, std::min<std::int64_t>(count, size - position));
            if (n > 0)
                std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(n));
            *actual = static_cast<std::uint32_t>(n);
            return Status::NO_ERR;
        };
    }
    GetSizeProc size() {
        return [this] { return static_cast<std::int64_t>(bytes.size()); };
    }
};

std::vector<char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ExtAudioFileTests, ReadsFormatLengthAndFramesBySeekAndTell) {
    QuorTesting::TempFolder folder;
    const auto path = writeWav(folder.file("stereo.wav"), 2, 10000, 44100, rampSample);
    std::unique_ptr<ExtAudioFile> file;
    ASSERT_EQ(ExtAudioFile::openURL(path, file), Status::NO_ERR);
    EXPECT_EQ(file->fileDataFormat().channelsPerFrame, 2u);
    EXPECT_EQ(file->fileDataFormat().sampleRate, 44100);
    EXPECT_EQ(file->fileLengthFrames(), 10000);

    ASSERT_EQ(file->setClientDataFormat(signed16Format(44100, 2)), Status::NO_ERR);
    auto all = readAll(*file, 2);
    ASSERT_EQ(all.size(), 20000u);
    // Frame 4321 holds 321 in channel 0 and 1321 in channel 1, interleaved at 8642 and 8643.
    EXPECT_EQ(all[2 * 4321], rampSample(4321, 0));
    EXPECT_EQ(all[2 * 4321 + 1], rampSample(4321, 1));
    std::int64_t position = 0;
    file->tell(position);
    EXPECT_EQ(position, 10000);

    ASSERT_EQ(file->seek(2500), Status::NO_ERR);
    std::vector<std::int16_t> two(4);
    std::uint32_t frames = 2;
    ASSERT_EQ(file->read(frames, two.data()), Status::NO_ERR);
    ASSERT_EQ(frames, 2u);
    EXPECT_EQ(two[0], rampSample(2500, 0));
    // The last of the four samples is channel 1 of the second frame: 501 + 1000 = 1501.
    EXPECT_EQ(two[3], rampSample(2501, 1));
    file->tell(position);
    EXPECT_EQ(position, 2502);

    // Past the end: the next read finds the end at once.
    ASSERT_EQ(file->seek(20000), Status::NO_ERR);
    frames = 2;
    EXPECT_EQ(file->read(frames, two.data()), Status::NO_ERR);
    EXPECT_EQ(frames, 0u);
}

TEST(ExtAudioFileTests, ResamplesToTheClientRate) {
    QuorTesting::TempFolder folder;
    // A constant signal keeps its value at any rate, so the sample check below does not depend on
    // the resampler's interpolation.
    const auto path = writeWav(folder.file("mono.wav"), 1, 22050, 22050, [](std::int64_t, int) { return 8000; });
    std::unique_ptr<ExtAudioFile> file;
    ASSERT_EQ(ExtAudioFile::openURL(path, file), Status::NO_ERR);
    ASSERT_EQ(file->setClientDataFormat(signed16Format(44100, 1)), Status::NO_ERR);
    const auto all = readAll(*file, 1);
    // One second of sound becomes about 44100 frames; the margin allows for frames gained or lost
    // at the resampler's edges. Sample 20000 lies far from both ends.
    EXPECT_NEAR(static_cast<double>(all.size()), 44100.0, 64.0);
    EXPECT_NEAR(all[20000], 8000, 40);
}

TEST(ExtAudioFileTests, CallbackFilesReadLikePlainOnesAndTellAFailingSourceFromTheEnd) {
    QuorTesting::TempFolder folder;
    // Larger than the reader's buffer, so the failure is met mid-file.
    const auto path = writeWav(folder.file("mono.wav"), 1, 100000, 44100, rampSample);
    BytesSource source{fileBytes(path)};
    std::unique_ptr<ExtAudioFile> file;
    ASSERT_EQ(ExtAudioFile::openWithCallbacks(source.read(), source.size(), FileType::WAVE, file), Status::NO_ERR);
    OSStatus status = 0;
    EXPECT_EQ(readAll(*file, 1, &status).size(), 100000u);
    EXPECT_EQ(status, Status::NO_ERR);

    // Puts the failure at frame 60000: 44 bytes of WAV header, then 2 bytes for each mono frame.
    source.failFrom = 44 + 2 * 60000;
    file->seek(0);
    const auto partial = readAll(*file, 1, &status);
    EXPECT_LT(partial.size(), 100000u);
    EXPECT_NE(status, Status::NO_ERR);
}

TEST(ExtAudioFileTests, RefusesWhatItCannotRead) {
    QuorTesting::TempFolder folder;
    const auto wav = fileBytes(writeWav(folder.file("mono.wav"), 1, 1000, 44100, rampSample));
    struct Case {
        const char* name;
        std::vector<char> bytes;
    };
    // No bytes at all, bytes without any WAV structure, and a WAV cut off inside its header; each
    // must fail and leave the pointer null.
    const std::vector<Case> cases{
        {"empty", {}},
        {"text", std::vector<char>(300, 'x')},
        {"header only", std::vector<char>(wav.begin(), wav.begin() + 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BytesSource source{c.bytes};
        std::unique_ptr<ExtAudioFile> file;
        EXPECT_NE(ExtAudioFile::openWithCallbacks(source.read(), source.size(), FileType::WAVE, file), Status::NO_ERR);
        EXPECT_EQ(file, nullptr);
    }
    std::unique_ptr<ExtAudioFile> file;
    EXPECT_EQ(ExtAudioFile::openURL(folder.file("missing.wav"), file), Status::FILE_NOT_FOUND);

    BytesSource source{wav};
    ASSERT_EQ(ExtAudioFile::openWithCallbacks(source.read(), source.size(), FileType::WAVE, file), Status::NO_ERR);
    // Just outside the accepted ranges: no channels, no rate, and one channel more than the 8
    // allowed.
    EXPECT_NE(file->setClientDataFormat(signed16Format(44100, 0)), Status::NO_ERR);
    EXPECT_NE(file->setClientDataFormat(signed16Format(0, 1)), Status::NO_ERR);
    EXPECT_NE(file->setClientDataFormat(signed16Format(44100, 9)), Status::NO_ERR);
}

// Failures are told in words with the status's four characters, or its number when
// they are not printable.
TEST(ExtAudioFileTests, StatusesReadAsWordsAndTheirCode) {
    EXPECT_EQ(statusText(Status::INVALID_FILE), "damaged or invalid audio data ('dta?')");
    EXPECT_EQ(statusText(Status::UNSUPPORTED_FORMAT), "unsupported or unreadable audio format ('fmt?')");
    EXPECT_EQ(statusText(Status::FILE_NOT_FOUND), "file not found (-43)");
    // The four bytes, highest first, are the characters shown; -1 has no printable bytes and falls
    // back to its number.
    EXPECT_EQ(statusText(0x77686174), "audio file error ('what')");
    EXPECT_EQ(statusText(-1), "audio file error (-1)");
}

}  // namespace
}  // namespace Platform::AudioToolbox
