/*
 * Builds small zip packages in memory, reads them back through LZDecompressor or converts them
 * with repackZip, and compares entry texts, sizes and error texts. Packages come from makeZip, or
 * from makeZipOfZeros where the directory has to state a false unpacked size. Other damage is
 * patched into the finished bytes, by finding a header's signature and changing a field at a fixed
 * distance from it. Failures are matched by their wording, so a changed message breaks these tests
 * just as a changed behaviour does.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "lns/LZDecompressor.h"
#include "lns/ZipRepack.h"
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

// Zip keeps an entry's CRC twice: 14 bytes into its local header and 16 bytes into its central
// directory record. Both copies get the same XOR, so they still agree with each other and differ
// only from the CRC of the content.
void flipCrcs(Bytes& zip) {
    for (std::size_t i = 0; i + 4 <= zip.size(); ++i) {
        std::uint32_t signature;
        // Headers start at any byte, so the value is copied out instead of being read through a
        // cast pointer.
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
        // Source 0 reads from memory; sources 1, 2 and 3 open the file with modes 0, 1 and 2. All
        // four must give the same results.
        if (source == 0)
            reader.initWithMemory(Bytes(zip));
        else
            reader.initWithFile(dir.file("lens.zip"), plainOpen, static_cast<std::uint16_t>(source - 1));
        reader.decompressAll();
        ASSERT_EQ(reader.getEntries().size(), 2u) << source;  // the folder is no entry
        EXPECT_EQ(reader.getEntries()[1].name, "/textures/a.png");
        EXPECT_EQ(reader.getEntries()[1].size, 50000u);
        EXPECT_EQ(entryText(reader, "/textures/a.png"), std::string(50000, 'p')) << source;
        // Entries are found by the name with its leading slash, even though the zip stores it
        // without one.
        EXPECT_EQ(entryText(reader, "textures/a.png"), "<none>");

        Bytes bytes;
        std::vector<Entry> entries;
        // The export lays the contents end to end: 9 bytes of "zip scene", then 50000, so the
        // second entry starts at 9 and the total is 50009.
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
    // minizip compares the CRC when an entry that was read to its end is closed, hence an error
    // about closing and not about decompressing.
    EXPECT_EQ(errorOf([&] { reader.getFILE("/x.txt"); }), "Zip: cannot close decompressed file");
}

// The export is bounded by the stated sizes before anything is decompressed.
TEST(ZipReader, ExportOfStatedSizesBeyondTheBoundIsRefused) {
    Bytes zip = LNSTest::makeZip({{"a.bin", "small"}, {"b.bin", "small"}});
    // Both entries now state 300 MiB in the central directory.
    for (std::size_t i = 0; i + 4 <= zip.size(); ++i) {
        std::uint32_t signature;
        std::memcpy(&signature, &zip[i], 4);
        // Two entries of 314572800 bytes make 629145600 stated bytes, while the package really
        // holds 5 bytes for each.
        const std::uint32_t stated = 300u << 20;
        if (signature == 0x02014b50)
            std::memcpy(&zip[i + 24], &stated, 4);
    }
    LZDecompressor reader;
    reader.initWithMemory(std::move(zip));
    // Opening the package accepts these sizes; it is the export that must refuse them.
    ASSERT_EQ(reader.getEntries().size(), 2u);
    Bytes bytes;
    std::vector<Entry> entries;
    EXPECT_EQ(errorOf([&] { reader.saveToMemory(bytes, entries); }), "Archive too large");
}

TEST(ZipReader, SharedHandleServesThreads) {
    TempFolder dir;
    std::vector<std::pair<std::string, std::string>> files;
    // Each file has its own letter and its own length (20000 'a', 20001 'b' and so on), so content
    // served to the wrong thread shows up as a mismatch.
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
    // Each thread writes only its own element, so no lock is needed. With std::vector<bool>
    // neighbouring elements could share a byte and the writes would race.
    std::vector<int> wrong(files.size(), 0);
    for (std::size_t t = 0; t < files.size(); ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs; the
        // reader and the files are shared by reference.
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
    // Entries are written in order and a refusal does not undo the earlier ones, so ok.txt is
    // there although the call threw.
    EXPECT_EQ(LNSTest::readText(dir.file("a/b/out/ok.txt")), "fine");
    EXPECT_EQ(LNSTest::readText(dir.file("a/evil.txt")), "<missing>");
}

TEST(ZipReader, BrokenZipFailsToOpen) {
    Bytes zip = LNSTest::makeZip({{"x.txt", "abc"}});
    // The end record takes 22 bytes when it has no comment, so the cut also removes the last 8
    // bytes of the directory before it.
    zip.resize(zip.size() - 30);  // the end-of-directory record is gone
    LZDecompressor reader;
    EXPECT_EQ(errorOf([&] { reader.initWithMemory(Bytes(zip)); }), "Zip: cannot open zip file from memory");
    // Over a file: in mode 0 through a copy of the file, which minizip closes.
    TempFolder dir;
    {
        File out(dir.file("broken.zip"), "wb");
        out.writeAll(zip);
    }
    // Both modes must report the same text, with the size of the shortened file as it lies on
    // disk.
    for (std::uint16_t mode : {0, 1}) {
        LZDecompressor fromFile;
        EXPECT_EQ(errorOf([&] { fromFile.initWithFile(dir.file("broken.zip"), plainOpen, mode); }),
                  "Zip: cannot open zip file: " + dir.file("broken.zip") + " size:" + std::to_string(zip.size()))
            << mode;
    }
}

namespace {

// In bytes: 8388608 for one entry, 12582912 for the package, and 65536 as the size below which the
// ratio is not held against an entry. The cases below are chosen just past these values, so they
// have to change together.
constexpr ZipLimits LIMITS{.maxEntries = 3,
                           .maxEntryBytes = 8u << 20,
                           .maxUnpackedBytes = 12u << 20,
                           .maxRatio = 100,
                           .ratioFreeBytes = 64 << 10};

}  // namespace

TEST(ZipRepack, WritesAVersionOneArchiveOfTheSameEntries) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"scene.scn", "zip scene"}, {"textures/", ""}, {"textures/a.png", std::string(3 << 20, 'p')}, {"empty", ""}};
    // Four zip entries pass a limit of three because the folder "textures/" is not counted, and it
    // is missing from the result as well.
    const Bytes archive = repackZip(LNSTest::makeZip(files), {.maxEntries = 3,
                                                              .maxEntryBytes = 8u << 20,
                                                              .maxUnpackedBytes = 12u << 20,
                                                              .maxRatio = 0,  // 'p' x 3 MiB deflates far past 100
                                                              .ratioFreeBytes = 0});
    ASSERT_EQ(std::string(archive.begin(), archive.begin() + 3), "LZC");
    LZDecompressor reader;
    reader.initWithMemory(Bytes(archive));
    reader.decompressAll();
    ASSERT_EQ(reader.getEntries().size(), 3u);
    EXPECT_EQ(entryText(reader, "/scene.scn"), "zip scene");
    EXPECT_EQ(entryText(reader, "/textures/a.png"), files[2].second);
    EXPECT_EQ(entryText(reader, "/empty"), "");
}

TEST(ZipRepack, RefusesByTheDirectoryBeforeInflating) {
    using Z = LNSTest::ZerosEntry;
    // `error` is the start of the expected message, so that figures which depend on how well zlib
    // compressed can follow it unchecked.
    struct Case {
        const char* what;
        std::vector<Z> entries;
        std::string error;
    };
    // Every refused entry really holds only a few zeros: a refusal that
    // inflated first would fail on the sizes instead.
    const std::vector<Case> cases{
        {"dense entry", {{"bomb", 1 << 20, 1 << 20}}, "/bomb unpacks "},
        {"large stated size", {{"big", 100, 9u << 20}}, "/big unpacks to 9437184 bytes, over the limit of 8388608"},
        {"large total", {{"a", 100, 7u << 20}, {"b", 100, 7u << 20}}, "package unpacks to 14680064 bytes"},
        {"many entries", {{"a", 1, 1}, {"b", 1, 1}, {"c", 1, 1}, {"d", 1, 1}}, "4 entries, over the limit of 3"},
        // Each entry below the floor, the package as a whole far too dense.
        {"dense package", {{"a", 60 << 10, 60 << 10}, {"b", 60 << 10, 60 << 10}}, "package of "},
    };
    // Some cases break several limits, and the expected text then fixes which is reported. "large
    // total" states 7 MiB for 100 zeros, far past a ratio of 100, yet the refusal must be about
    // the sum of 14680064 bytes.
    for (const Case& c : cases) {
        try {
            // Just ZipRefused is caught: any other exception leaves the loop and fails the test.
            repackZip(LNSTest::makeZipOfZeros(c.entries), LIMITS);
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const ZipRefused& refused) {
            EXPECT_EQ(std::string(refused.what()).rfind(c.error, 0), 0u) << c.what << ": " << refused.what();
        }
    }
    // Packed sizes the package cannot hold make its ratios meaningless.
    Bytes zip = LNSTest::makeZip({{"a.bin", std::string(1000, 'a')}});
    for (std::size_t i = 0; i + 4 <= zip.size(); ++i) {
        std::uint32_t signature;
        std::memcpy(&signature, &zip[i], 4);
        // The field 20 bytes into a directory record is the packed size. Stated as 1 MiB for 1000
        // unpacked bytes, it would make any content look far from dense.
        const std::uint32_t stated = 1u << 20;
        if (signature == 0x02014b50)
            std::memcpy(&zip[i + 20], &stated, 4);
    }
    EXPECT_EQ(errorOf([&] { repackZip(std::move(zip), LIMITS); }).rfind("entries state 1048576 packed bytes", 0), 0u);
}

TEST(ZipRepack, AnEntryThatInflatesPastItsStatedSizeFails) {
    // 16 MiB of zeros stated as 1000 bytes: minizip stops at the stated size,
    // and the CRC of the whole then fails.
    const Bytes zip = LNSTest::makeZipOfZeros({{"liar", 16u << 20, 1000}});
    // The stated 1000 bytes pass each limit, so the failure comes from the inflating itself.
    EXPECT_EQ(errorOf([&] { repackZip(Bytes(zip), LIMITS); }), "Zip: cannot close decompressed file");
    // ... and so does one that holds less than it states.
    EXPECT_EQ(errorOf([&] {
                  // 2000 stated bytes lie below the 64 KiB floor, so the ratio does not refuse the
                  // entry first and the missing 1000 bytes are noticed while reading.
                  repackZip(LNSTest::makeZipOfZeros({{"short", 1000, 2000}}), LIMITS);
              }),
              "Zip: decompress error");
}
