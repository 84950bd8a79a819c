#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "lns/LZDecompressor.h"
#include "lns/tests/support/ArchiveBuilder.h"
#include "lns/tests/support/Checks.h"
#include "lns/tests/support/Files.h"
#include "testing/base/TempFolder.h"

using namespace LNS;
using LNSTest::Bytes;
using LNSTest::entryText;
using LNSTest::errorOf;
using QuorTesting::TempFolder;

namespace {

FILE* plainOpen(const char* path, const char* mode) { return std::fopen(path, mode); }

void flipCrcs(Bytes& zip) {
    for (std::size_t i = 0; i + 4 <= zip.size(); ++i) {
        std::uint32_t signature;
        std::memcpy(&signature, &zip[i], 4);
        if (signature == 0x04034b50)
            zip[i + 14] ^= 0x55;
        if (signature == 0x02014b50)
            zip[i + 16] ^= 0x55;
    }
}

const std::vector<std::pair<std::string, std::string>> FILES = {
    {"scene.scn", "zip scene"}, {"textures/", ""}, {"textures/a.png", std::string(50000, 'p')}};

}  // namespace

TEST(ZipReader, ListsFilesWithLeadingSlashFromMemoryAndFile) {
    TempFolder dir;
    Bytes zip = LNSTest::makeZip(FILES);
    {
        File out(dir.file("lens.zip"), "wb");
        out.writeAll(zip);
    }
    for (int source = 0; source < 4; ++source) {
        LZDecompressor reader;
        if (source == 0)
            reader.initWithMemory(Bytes(zip));
        else
            reader.initWithFile(dir.file("lens.zip"), plainOpen, static_cast<std::uint16_t>(source - 1));
        reader.decompressAll();
        ASSERT_EQ(reader.getEntries().size(), 2u) << source;  // the folder is no entry
        EXPECT_EQ(reader.getEntries()[1].name, "/textures/a.png");
        EXPECT_EQ(reader.getEntries()[1].size, 50000u);
        EXPECT_EQ(entryText(reader, "/textures/a.png"), std::string(50000, 'p')) << source;
        EXPECT_EQ(entryText(reader, "textures/a.png"), "<none>");

        Bytes bytes;
        std::vector<Entry> entries;
        reader.saveToMemory(bytes, entries);
        EXPECT_EQ(bytes.size(), 50009u);
        EXPECT_EQ(entries[1].offset, 9u);
    }
}

TEST(ZipReader, FoldersOnlyGiveNoEntries) {
    LZDecompressor reader;
    reader.initWithMemory(LNSTest::makeZip({{"a/", ""}, {"a/b/", ""}}));
    EXPECT_TRUE(reader.getEntries().empty());
}

TEST(ZipReader, CrcMismatchFailsTheRead) {
    Bytes zip = LNSTest::makeZip({{"x.txt", "checked bytes"}});
    flipCrcs(zip);
    LZDecompressor reader;
    reader.initWithMemory(std::move(zip));
    EXPECT_EQ(errorOf([&] { reader.getFILE("/x.txt"); }), "Zip: cannot close decompressed file");
}

// The export is bounded by the stated sizes before anything is decompressed.
TEST(ZipReader, ExportOfStatedSizesBeyondTheBoundIsRefused) {
    Bytes zip = LNSTest::makeZip({{"a.bin", "small"}, {"b.bin", "small"}});
    // Both entries now state 300 MiB in the central directory.
    for (std::size_t i = 0; i + 4 <= zip.size(); ++i) {
        std::uint32_t signature;
        std::memcpy(&signature, &zip[i], 4);
        const std::uint32_t stated = 300u << 20;
        if (signature == 0x02014b50)
            std::memcpy(&zip[i + 24], &stated, 4);
    }
    LZDecompressor reader;
    reader.initWithMemory(std::move(zip));
    ASSERT_EQ(reader.getEntries().size(), 2u);
    Bytes bytes;
    std::vector<Entry> entries;
    EXPECT_EQ(errorOf([&] { reader.saveToMemory(bytes, entries); }), "Archive too large");
}

TEST(ZipReader, SharedHandleServesThreads) {
    TempFolder dir;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 8; ++i)
        files.push_back(
            {std::string("f").append(std::to_string(i)), std::string(20000 + i, static_cast<char>('a' + i))});
    {
        File out(dir.file("many.zip"), "wb");
        out.writeAll(LNSTest::makeZip(files));
    }
    LZDecompressor reader;
    reader.initWithFile(dir.file("many.zip"), plainOpen, 0x0001);
    std::vector<std::thread> threads;
    std::vector<int> wrong(files.size(), 0);
    for (std::size_t t = 0; t < files.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round)
                wrong[t] += entryText(reader, "/" + files[t].first) != files[t].second;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(files.size(), 0));
}

TEST(ZipReader, UnpackRefusesEscapingNames) {
    TempFolder dir;
    LZDecompressor reader;
    reader.initWithMemory(LNSTest::makeZip({{"ok.txt", "fine"}, {"../../evil.txt", "bad"}}));
    // Deep enough that the escape would still land in the test's own folder, where
    // no other run's file can be.
    EXPECT_EQ(errorOf([&] { reader.saveToFolder(dir.file("a/b/out")); }), "Unsafe entry name: /../../evil.txt");
    EXPECT_EQ(LNSTest::readText(dir.file("a/b/out/ok.txt")), "fine");
    EXPECT_EQ(LNSTest::readText(dir.file("a/evil.txt")), "<missing>");
}

TEST(ZipReader, BrokenZipFailsToOpen) {
    Bytes zip = LNSTest::makeZip({{"x.txt", "abc"}});
    zip.resize(zip.size() - 30);  // the end-of-directory record is gone
    LZDecompressor reader;
    EXPECT_EQ(errorOf([&] { reader.initWithMemory(std::move(zip)); }), "Zip: cannot open zip file from memory");
}
