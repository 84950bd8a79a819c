/*
 * Checks the byte sources the archive code reads from: buffers over memory and files, two adapters
 * that show memory as a FILE*, and the folder and file helpers. Test bytes come from iota, where a
 * byte's value is its index, so a value read back tells which position it came from. Reads are
 * judged by how far getPosition moved, since a short read shows up there. Seeks take a distance
 * and a mode: 0 counts from the start, 1 forward from the current position, 2 back from the end.
 * File tests work inside a TempFolder of their own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include <unistd.h>

#include "Src/Common/IO/MemFile.h"
#include "lns/File.h"
#include "lns/internal/IBuffer.h"
#include "lns/LZCompressor.h"
#include "lns/LZDecompressor.h"
#include "lns/internal/MemFileBuffer.h"
#include "lns/tests/support/Checks.h"
#include "lns/tests/support/Files.h"
#include "testing/base/TempFolder.h"

using namespace LNS;
using LNSTest::expectThrowText;
using QuorTesting::TempFolder;

namespace {

// Values would wrap after 255; the tests stay at 200 bytes or fewer, so a value names exactly one
// index.
std::vector<std::uint8_t> iota(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
}

}  // namespace

TEST(MemoryBuffer, SeeksReadsAndGrows) {
    MemoryBuffer buffer(iota(10));
    // Mode 2 counts back from the end: 10 - 4 = 6.
    buffer.seek(4, 2);
    EXPECT_EQ(buffer.getPosition(), 6u);
    // Eleven back from the end falls before 0, and five on from 6 gives 11, past the size of 10.
    // Both throw before the position changes, so it is still 6 afterwards.
    expectThrowText([&] { buffer.seek(11, 2); }, "Wrong seek pointer");
    expectThrowText([&] { buffer.seek(5, 1); }, "Wrong seek pointer");
    EXPECT_EQ(buffer.getPosition(), 6u);
    std::uint8_t out[100] = {};
    // Asks for 100 bytes where four are left (6 to 9): the read copies those four and stops at 10
    // without an error.
    buffer.read(out, 100);
    EXPECT_EQ(buffer.getPosition(), 10u);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(out[3], 9);

    // Past the end nothing is copied, whatever the position.
    buffer.seek(50, 0);
    // A marker that differs from the 6 left by the earlier read, so an unwanted copy would show.
    out[0] = 0xAA;
    buffer.read(out, 1);
    EXPECT_EQ(out[0], 0xAA);

    buffer.seek(8, 0);
    const std::uint8_t three[3] = {1, 2, 3};
    // Two of the three bytes overwrite indexes 8 and 9, the third extends the buffer from 10 to
    // 11.
    buffer.write(three, 3);
    EXPECT_EQ(buffer.getSize(), 11u);
}

TEST(SharedMemoryBuffer, IsReadOnlyAndReleasesOnce) {
    auto bytes = iota(8);
    int released = 0;
    {
        // The callback captures the counter by reference and runs when the buffer is destroyed, so
        // the inner scope has to end before the count is checked.
        SharedMemoryBuffer buffer(bytes.data(), bytes.size(), [&] { ++released; });
        expectThrowText([&] { buffer.write(bytes.data(), 1); }, "SharedMemoryBuffer is in read only mode!");
        std::uint8_t out[4];
        buffer.seek(6, 0);
        // Two bytes remain from 6, so two of the four in out are filled and the position stops at
        // 8.
        buffer.read(out, 4);
        EXPECT_EQ(buffer.getPosition(), 8u);
    }
    EXPECT_EQ(released, 1);
}

TEST(FileBuffer, WindowsAndCache) {
    TempFolder dir;
    auto bytes = iota(100);
    {
        // The scope ends the writer before the file is opened for reading; bytes still waiting in
        // its stdio buffer would be missed.
        File out(dir.file("f.bin"), "wb");
        out.writeAll(bytes);
    }
    // The numbers are offset and size; a size of 0 means up to the end of the file, here 100 - 10
    // = 90.
    FileBuffer whole(std::make_unique<File>(dir.file("f.bin"), "rb"), 10, 0);
    EXPECT_EQ(whole.getSize(), 90u);
    // Unlike MemoryBuffer, an oversized distance from the end does not throw here; the position
    // ends up at 90.
    whole.seek(12345, 2);
    EXPECT_EQ(whole.getPosition(), 90u);

    // 60 + 50 = 110 reaches past the 100 bytes, and the constructor refuses it.
    expectThrowText([&] { FileBuffer(std::make_unique<File>(dir.file("f.bin"), "rb"), 60, 50); },
                    "Wrong specified offset or size of file");

    // The window covers file bytes 20 to 49, and its positions count from 0 at byte 20. Filling
    // the cache reads ahead but leaves the position where it was.
    FileBuffer window(std::make_unique<File>(dir.file("f.bin"), "rb"), 20, 30);
    window.cacheData(8);
    EXPECT_EQ(window.getPosition(), 0u);
    EXPECT_EQ(window.getCacheData()[0], 20);
    // The seek and the pop go together: both move on by four, so the cache again starts at the
    // current position, file byte 20 + 4 = 24.
    window.seek(4, 1);
    window.popCachedData(4);
    window.cacheData(8);  // four held, four more read after them
    EXPECT_EQ(window.getCacheData()[0], 24);
    EXPECT_EQ(window.getCacheData()[7], 31);
    std::uint8_t out[100];
    window.read(out, 100);  // stops at the window's end
    EXPECT_EQ(window.getPosition(), 30u);
}

TEST(MemFileStream, SeekClampsAndCloseRunsCallbacks) {
    auto* block = new std::uint8_t[10];
    std::iota(block, block + 10, 0);
    int closed = 0;
    FILE* file = BV::MemFile::memFileRead(block, 10, true, [&] { ++closed; });
    ASSERT_NE(file, nullptr);
    // A target past the end succeeds and is clamped to 10, where MemoryBuffer would accept the
    // position as given.
    EXPECT_EQ(std::fseek(file, 20, SEEK_SET), 0);
    EXPECT_EQ(std::ftell(file), 10);
    EXPECT_EQ(std::fseek(file, -5, SEEK_END), 0);
    EXPECT_EQ(std::ftell(file), 5);
    EXPECT_EQ(std::fgetc(file), 5);
    EXPECT_EQ(std::fputc('x', file), EOF);  // read-only
    std::fclose(file);
    EXPECT_EQ(closed, 1);
    // No block means no stream, even with a size of 3.
    EXPECT_EQ(BV::MemFile::memFileRead(nullptr, 3, false, nullptr), nullptr);
}

// stdio's SEEK_END counts forward from the end: -3 must land 3 bytes before it.
TEST(MemFileBufferStream, SeeksLikeStdio) {
    int closed = 0;
    FILE* file = MemFileBuffer::memFileRead(std::make_unique<MemoryBuffer>(iota(10)), [&] { ++closed; });
    ASSERT_NE(file, nullptr);
    // From 6 back three gives 3; from the end, 10 - 3 = 7, and the byte there is 7.
    EXPECT_EQ(std::fseek(file, 6, SEEK_SET), 0);
    EXPECT_EQ(std::fseek(file, -3, SEEK_CUR), 0);
    EXPECT_EQ(std::ftell(file), 3);
    EXPECT_EQ(std::fseek(file, -3, SEEK_END), 0);
    EXPECT_EQ(std::ftell(file), 7);
    EXPECT_EQ(std::fgetc(file), 7);
    EXPECT_EQ(std::fseek(file, 0, SEEK_END), 0);
    EXPECT_EQ(std::ftell(file), 10);
    // One byte before the start: the seek fails and leaves the position at 10.
    EXPECT_NE(std::fseek(file, -11, SEEK_END), 0);
    EXPECT_EQ(std::ftell(file), 10);
    std::fclose(file);
    EXPECT_EQ(closed, 1);
}

// Unbuffered: the buffer moves by what each stdio read asks for, no further.
TEST(MemFileBufferStream, ReadsReachTheBufferAsAsked) {
    auto owned = std::make_unique<MemoryBuffer>(iota(200));
    // Ownership moves into the stream on the next line; this pointer stays usable until fclose.
    MemoryBuffer* buffer = owned.get();
    FILE* file = MemFileBuffer::memFileRead(std::move(owned), nullptr);
    ASSERT_NE(file, nullptr);
    std::uint8_t out[3];
    EXPECT_EQ(std::fread(out, 1, 3, file), 3u);
    // With stdio's usual buffering the first fread would have drained all 200 bytes and the
    // position would not be 3.
    EXPECT_EQ(buffer->getPosition(), 3u);
    EXPECT_EQ(std::fgetc(file), 3);
    EXPECT_EQ(buffer->getPosition(), 4u);
    std::fclose(file);
}

TEST(Filesystem, CreateDirectoriesAndListFolders) {
    TempFolder dir;
    // A relative path is refused as a whole, before its first folder is made.
    EXPECT_FALSE(stdx::filesystem::create_directories("lns-relative-never-made/x"));
    EXPECT_FALSE(stdx::filesystem::is_directory("lns-relative-never-made"));

    ASSERT_TRUE(stdx::filesystem::create_directories(dir.file("x/sub")));
    LNSTest::writeText(dir.file("x/a.png"), "a");
    LNSTest::writeText(dir.file("x/sub/b.png"), "bb");
    LNSTest::writeText(dir.file("x/.hidden"), "h");
    auto entries = File::getFileEntriesInFolder(dir.file("x"));
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.name);
    // Names are relative to the listed folder and start with a slash. Folders themselves and dot
    // files are left out.
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("/a.png", "/sub/b.png"));

    expectThrowText([&] { File::getFileEntriesInFolder(dir.file("none")); }, "Wrong directory: " + dir.file("none"));
    EXPECT_TRUE(stdx::filesystem::remove_all(dir.file("x/sub")));
    EXPECT_FALSE(stdx::filesystem::remove_all(dir.file("x")));  // .hidden is never removed
}

// Links inside a tree: removal takes the link and leaves its target; the
// listing never leaves the tree and ends on link cycles.
TEST(Filesystem, LinksAreNeitherFollowedOutOfTheTreeNorWalkedInCycles) {
    TempFolder dir;
    ASSERT_TRUE(stdx::filesystem::create_directories(dir.file("outside")));
    LNSTest::writeText(dir.file("outside/precious.txt"), "keep me");
    ASSERT_TRUE(stdx::filesystem::create_directories(dir.file("tree/sub")));
    LNSTest::writeText(dir.file("tree/a.png"), "a");
    LNSTest::writeText(dir.file("tree/sub/b.png"), "bb");
    ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("tree/to-outside").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("outside/precious.txt").c_str(), dir.file("tree/secret.txt").c_str()), 0);
    // Of the five links this is the one that gets listed: it leads to a file inside the tree. The
    // two before it lead outside, and the two after it would let a walk repeat sub/self/self
    // without end.
    ASSERT_EQ(::symlink(dir.file("tree/a.png").c_str(), dir.file("tree/sub/a-again.png").c_str()), 0);
    ASSERT_EQ(::symlink(".", dir.file("tree/sub/self").c_str()), 0);
    ASSERT_EQ(::symlink("..", dir.file("tree/sub/parent").c_str()), 0);

    std::vector<std::string> names;
    for (const auto& entry : File::getFileEntriesInFolder(dir.file("tree")))
        names.push_back(entry.name);
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("/a.png", "/sub/b.png", "/sub/a-again.png"));

    // Packing the folder must pick the same three entries as the listing.
    LZCompressor(LNSCompressorConfig{}).compress(dir.file("tree"), dir.file("tree.lns"));
    LZDecompressor reader;
    reader.initWithFile(dir.file("tree.lns"), nullptr, 0x0201);
    reader.decompressAll();
    EXPECT_EQ(reader.getEntries().size(), 3u);

    EXPECT_TRUE(stdx::filesystem::remove_all(dir.file("tree")));
    EXPECT_FALSE(stdx::filesystem::is_directory(dir.file("tree")));
    EXPECT_EQ(LNSTest::readText(dir.file("outside/precious.txt")), "keep me");
}

TEST(File, WholeFileOperations) {
    TempFolder dir;
    File out(dir.file("deep/er/f.bin"), "wb");  // "wb" creates the folders
    ASSERT_TRUE(out.isOpened());
    out.writeAll(iota(5));
    // out stays open, so its bytes must be pushed to disk before the size is asked for.
    std::fflush(out.getFILE());
    EXPECT_EQ(File::getFileSize(dir.file("deep/er/f.bin")), 5u);
    // A missing file reports 0, the same as an empty one; isFileExist tells them apart.
    EXPECT_EQ(File::getFileSize(dir.file("missing")), 0u);
    EXPECT_FALSE(File::isFileExist(dir.file("missing")));
    File in(dir.file("deep/er/f.bin"), "rb");
    in.seek(2, SEEK_SET);
    // The copy starts at 0 although in stands at 2, and so reads all five bytes.
    auto copy = in.makeCopy();
    EXPECT_EQ(copy->getPosition(), 0u);
    EXPECT_EQ(copy->readAll(), iota(5));
    // A relative folder chain is not made: the open fails.
    File relative("lns-relative-never-made/deep/f.bin", "wb");
    EXPECT_FALSE(relative.isOpened());
    EXPECT_FALSE(stdx::filesystem::is_directory("lns-relative-never-made"));
    // The last separator of either kind ends the folder part; a bare name yields the current
    // folder.
    EXPECT_EQ(File::getFileDirectory("a/b\\c"), "a/b");
    EXPECT_EQ(File::getFileDirectory("plain"), ".");
}
