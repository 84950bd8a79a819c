// Files that declare more than they hold: sample tables claiming millions of
// samples in a few kilobytes, and a GIF whose canvas its bytes could never paint.
// Each is refused with its reason before FFmpeg allocates for it, in a child with
// 1 GiB more address space than it has (FFmpeg's index for 89 million samples is
// gigabytes); the same files as written open.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/capture/internal/DeclaredSize.h"
#include "platform/capture/internal/FileFrameReader.h"
#include "platform/capture/tests/GreyVideo.h"
#include "testing/base/TempFolder.h"

namespace {

using namespace Platform::Capture;
using Platform::Capture::Testing::writeGreyVideo;

constexpr uint32_t CLAIMED_SAMPLES = 89478485;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void putBe32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char(value >> (24 - 8 * i));
}

// `bytes` with the 32-bit field `offset` bytes into the payload of its first `box`
// set to `value` (the payload begins after the box's size and type).
std::string patched(std::string bytes, const char* box, size_t offset, uint32_t value) {
    const size_t at = bytes.find(box);
    EXPECT_NE(at, std::string::npos) << box;
    if (at != std::string::npos)
        putBe32(bytes, at + 4 + offset, value);
    return bytes;
}

// `bytes` with its first box of type `from` given the type `to`.
std::string renamed(std::string bytes, const char* from, const char* to) {
    const size_t at = bytes.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        bytes.replace(at, 4, to);
    return bytes;
}

// A GIF of `frames` 1x1 pictures on a canvas of `side` x `side`.
std::string gif(int side, int frames) {
    std::string bytes = "GIF89a";
    bytes += {char(side & 0xff), char(side >> 8), char(side & 0xff), char(side >> 8), char(0x80), 0, 0};
    bytes += std::string("\0\0\0\xff\xff\xff", 6);  // two colours
    for (int i = 0; i < frames; ++i) {
        bytes += std::string("\x21\xf9\x04\x00\x01\x00\x00\x00", 8);  // 1/100 s each
        bytes += std::string("\x2c\0\0\0\0\x01\0\x01\0\0", 10);
        bytes += std::string("\x02\x02\x44\x01\0", 5);  // the one pixel, LZW-coded
    }
    return bytes + "\x3b";
}

uint32_t be32At(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | uint8_t(bytes[at + size_t(i)]);
    return value;
}

// `bytes` (a file of one track, its movie box after the media data) with the track's edit
// list made of `edits` copies of its first edit, each covering the whole track; the
// enclosing boxes grow with it.
// A top-level 'free' box of that many bytes: padding a reader skips.
std::string freeBox(uint32_t size) {
    std::string box(size, '\0');
    putBe32(box, 0, size);
    box.replace(4, 4, "free");
    return box;
}

std::string withEdits(std::string bytes, uint32_t edits) {
    const size_t type = bytes.find("elst");
    EXPECT_NE(type, std::string::npos) << "no edit list";
    if (type == std::string::npos)
        return bytes;
    const size_t box = type - 4;
    const uint32_t oldSize = be32At(bytes, box);
    const size_t entrySize = bytes[type + 4] == 1 ? 20 : 12;
    const std::string entry = bytes.substr(type + 12, entrySize);
    std::string list = bytes.substr(box, 16);
    for (uint32_t i = 0; i < edits; ++i)
        list += entry;
    putBe32(list, 0, uint32_t(list.size()));
    putBe32(list, 12, edits);
    const uint32_t grown = uint32_t(list.size()) - oldSize;
    for (const char* parent : {"moov", "trak", "edts"}) {
        const size_t at = bytes.rfind(parent, type);
        EXPECT_NE(at, std::string::npos) << parent;
        if (at != std::string::npos)
            putBe32(bytes, at - 4, be32At(bytes, at - 4) + grown);
    }
    return bytes.replace(box, oldSize, list);
}

bool runsRefusedInABoundedChild(const std::vector<std::pair<std::string, std::string>>& cases) {
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 30);
        const rlimit bound{limit, limit};
        ::setrlimit(RLIMIT_AS, &bound);
        int failures = 0;
        for (const auto& [path, reason] : cases) {
            std::string error;
            const bool refused = !FileFrameReader::open(path, error) && error.find(reason) != std::string::npos;
            if (!refused) {
                std::fprintf(stderr, "%s: not refused for \"%s\" (%s)\n", path.c_str(), reason.c_str(), error.c_str());
                ++failures;
            }
        }
        ::_exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DeclaredSize, FilesDeclaringMoreThanTheyHoldAreRefusedBeforeTheyAreRead) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
#endif
    QuorTesting::TempFolder folder;
    writeGreyVideo(folder.file("plain.mp4"), 3, 32, 16, AV_CODEC_ID_MPEG4);
    writeGreyVideo(folder.file("plain.mov"), 3, 32, 16, AV_CODEC_ID_MPEG4);
    writeGreyVideo(folder.file("fragments.mp4"), 3, 32, 16, AV_CODEC_ID_MPEG4, "movflags=frag_keyframe+empty_moov");
    const std::string mp4 = readAll(folder.file("plain.mp4"));
    const std::string mov = readAll(folder.file("plain.mov"));
    const std::string fragments = readAll(folder.file("fragments.mp4"));
    ASSERT_LT(mp4.size(), 8192u);
    ASSERT_NE(fragments.find("trun"), std::string::npos);
    folder.write("small.gif", gif(64, 300));
    // A few edits, as files have them (an empty edit before the media, say), are no cost.
    folder.write("two-edits.mp4", withEdits(mp4, 2));
    for (const char* name : {"plain.mp4", "plain.mov", "fragments.mp4", "small.gif", "two-edits.mp4"}) {
        std::string error;
        EXPECT_NE(FileFrameReader::open(folder.file(name), error), nullptr) << name << ": " << error;
    }

    // Sample tables (each box's payload: version and flags, then its fields).
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        // 89 million samples of one byte each, in a file of a few kilobytes.
        {"one-size.mp4", patched(patched(mp4, "stsz", 4, 1), "stsz", 8, CLAIMED_SAMPLES),
         "'stsz' box declares 89478485 samples"},
        {"one-size.mov", patched(patched(mov, "stsz", 4, 1), "stsz", 8, CLAIMED_SAMPLES),
         "'stsz' box declares 89478485 samples"},
        {"sizes.mp4", patched(mp4, "stsz", 8, CLAIMED_SAMPLES), "more than the box holds"},
        {"chunks.mp4", patched(mp4, "stco", 4, CLAIMED_SAMPLES), "'stco' box declares 89478485 entries"},
        {"sample-chunks.mp4", patched(mp4, "stsc", 4, CLAIMED_SAMPLES), "'stsc' box declares 89478485 entries"},
        {"times.mp4", patched(mp4, "stts", 8, CLAIMED_SAMPLES), "'stts' box declares 89478486 samples"},
        {"run.mp4", patched(fragments, "trun", 4, CLAIMED_SAMPLES), "'trun' box declares"},
        // 4000 one-byte samples shown 500 times over by the track's edit list: FFmpeg's index
        // would hold each sample once per edit.
        {"edits.mp4", withEdits(patched(patched(mp4, "stsz", 4, 1), "stsz", 8, 4000), 500),
         "'elst' box declares 500 edits of a track of 4000 samples"},
        // A file large enough for its bytes to allow it still holds no index of 5 million entries.
        {"edits-large.mp4", withEdits(patched(patched(mp4, "stsz", 4, 1), "stsz", 8, 100000), 50) + freeBox(6000000),
         "'elst' box declares 50 edits of a track of 100000 samples"},
        // Tables that would only be seen once FFmpeg has inflated them.
        {"compressed.mov", renamed(mov, "mvhd", "cmov"), "its movie header is compressed ('cmov')"},
        // 300 frames on a canvas of 8192x8192 in 7 kilobytes.
        {"canvas.gif", gif(8192, 300), "its pictures of 8192x8192 pixels are more than its"},
    };
    std::vector<std::pair<std::string, std::string>> refusals;
    for (const auto& c : cases)
        refusals.emplace_back(folder.write(c.name, c.bytes), c.reason);
    EXPECT_TRUE(runsRefusedInABoundedChild(refusals));
}

TEST(DeclaredSize, AGifCanvasIsBoundByWhatItsBytesCanPaint) {
    QuorTesting::TempFolder folder;
    // 4096x4096 needs 6,144 bytes at LZW's densest: 10 frames are too few, 400 enough.
    for (const auto& [frames, refused] : {std::pair{10, true}, std::pair{400, false}}) {
        const std::string path = folder.write("canvas.gif", gif(4096, frames));
        std::string error;
        auto reader = FileFrameReader::open(path, error);
        EXPECT_EQ(reader == nullptr, refused) << frames << ": " << error;
        if (refused) {
            EXPECT_NE(error.find("4096x4096"), std::string::npos) << error;
        }
    }
}

}  // namespace
