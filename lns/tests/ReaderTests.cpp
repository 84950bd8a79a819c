/*
 * Builds archives with ArchiveBuilder, some deliberately damaged, and checks what LZDecompressor
 * makes of them. A reader is initialised from memory or through a file opener, then decompressAll
 * loads it, and entries are read by name, exported to memory or a folder, or streamed in pieces.
 * Tests repeat the same archive across sources and read policies, because the result must not
 * depend on them. Damage is done by overwriting 32-bit words at offsets worked out from the
 * layout: a 64-byte header, then blocks that each start with an 8-byte header of type and size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lns/internal/DecompressorImplLns.h"
#include "lns/LZCompressor.h"
#include "lns/LZDecompressor.h"
#include "lns/tests/support/ArchiveBuilder.h"
#include "lns/tests/support/Checks.h"
#include "lns/tests/support/Files.h"
#include "testing/base/TempFolder.h"

using namespace LNS;
using LNSTest::ArchiveBuilder;
using LNSTest::Bytes;
using LNSTest::entryText;
using LNSTest::errorOf;
using QuorTesting::TempFolder;

namespace {

FILE* plainOpen(const char* path, const char* mode) { return std::fopen(path, mode); }

// A stream of the file's bytes with no descriptor behind it, as a custom
// opener may give: such an archive cannot be mapped and is read instead.
FILE* descriptorlessOpen(const char* path, const char* mode) {
    // fmemopen works on the caller's storage, so the bytes must outlive this call. Each call
    // refills the same string, so one stream from this opener can be in use at a time.
    static std::string bytes;
    File file(path, "rb");
    if (!file.isOpened())
        return nullptr;
    Bytes all = file.readAll();
    bytes.assign(all.begin(), all.end());
    return fmemopen(bytes.data(), bytes.size(), mode);
}

// "wb" truncates, so loops can reuse one name. The file is closed on return, before a reader opens
// the path.
std::string saveBytes(const TempFolder& dir, const std::string& name, const Bytes& bytes) {
    std::string path = dir.file(name);
    File out(path, "wb");
    out.writeAll(bytes);
    return path;
}

// Overwrites in place, in the host's byte order; the four bytes must already exist.
void putU32(Bytes& bytes, std::size_t at, std::uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// A nested path and an empty entry are included on purpose. Names carry their leading slash, and
// lookups need it too.
const std::vector<std::pair<std::string, std::string>> FILES = {
    {"/scene.scn", "scene"}, {"/scripts/a.js", "print(1)"}, {"/empty", ""}};

}  // namespace

// Checked by hand: header (magic, version 1, no entries, data at 72, block
// layout, LZ4, 0 bytes merged into 1), an empty entries block, and a merged
// block holding LZ4's one-byte form of nothing.
TEST(ArchiveFormat, EmptyVersionOneLz4ArchiveIs81Bytes) {
    // Eight 32-bit words are spelled out and the rest of the 64-byte header is zero. The data
    // offset of 72 is 64 plus the 8-byte header of the entries block.
    Bytes golden = {'L', 'Z', 'C', 0, 1, 0, 0, 0, 0, 0, 0, 0, 72, 0, 0, 0,
                    1,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 1,  0, 0, 0};
    golden.resize(64, 0);
    // Two block headers and one payload byte: type 2 with size 0, then type 1 with size 1 and its
    // byte 0. Together 64 + 8 + 8 + 1 = 81.
    for (std::uint8_t byte : {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0})
        golden.push_back(byte);
    Bytes archive = ArchiveBuilder::mergedArchive(0, {}).build();
    ASSERT_EQ(archive.size(), 81u);
    EXPECT_EQ(archive, golden);
    Bytes written;
    // The library's writer must give the same bytes as the test builder, so both are held to the
    // hand-written form.
    LZCompressor(LNSCompressorConfig{1, 0, 1, 1}).compress(Bytes{}, {}, written);
    EXPECT_EQ(written, golden);
    LZDecompressor reader;
    reader.initWithMemory(Bytes(archive));
    reader.decompressAll();
    EXPECT_TRUE(reader.getEntries().empty());
}

// The parameter is the algorithm number as stored in the archive header.
class MergedArchives : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(MergedArchives, ReadFromMemoryAndFile) {
    TempFolder dir;
    Bytes archive = ArchiveBuilder::mergedArchive(GetParam(), FILES).build();
    std::string path = saveBytes(dir, "lens.lns", archive);
    // The empty opener stands for reading from memory. The other two open the saved file, with and
    // without a descriptor behind the stream.
    for (FileOpener opener : {FileOpener(nullptr), &plainOpen, &descriptorlessOpen}) {
        LZDecompressor reader;
        if (opener)
            reader.initWithFile(path, opener, 0x0201);
        else
            reader.initWithMemory(Bytes(archive));
        // A lookup before loading returns null and does not throw, and the reader can still be
        // loaded afterwards.
        EXPECT_EQ(reader.getFILE("/scene.scn"), nullptr) << "served before decompressAll";
        reader.decompressAll();
        ASSERT_EQ(reader.getEntries().size(), 3u);
        EXPECT_EQ(entryText(reader, "/scene.scn"), "scene");
        EXPECT_EQ(entryText(reader, "/scripts/a.js"), "print(1)");
        EXPECT_EQ(entryText(reader, "/empty"), "");
        // Without the leading slash the name does not match.
        EXPECT_EQ(entryText(reader, "scene.scn"), "<none>");
    }
}

INSTANTIATE_TEST_SUITE_P(Lns, MergedArchives, ::testing::Values(0u, 1u, 2u),
                         [](const auto& info) { return LNSTest::algorithmName(static_cast<int>(info.param)); });

TEST(ArchiveReader, MixedVersionTwoUnderEveryPolicy) {
    TempFolder dir;
    ArchiveBuilder builder = ArchiveBuilder::mixedV2Archive();
    Bytes archive = builder.build();
    std::string path = saveBytes(dir, "mixed.lns", archive);
    // 70004 bytes, more than one 65536-byte block of the LZ4 stream, so reading it crosses a block
    // boundary.
    const std::string big = std::string(70000, 's') + "tail";
    // The policy changes when and how bytes are fetched, never what an entry contains.
    for (std::uint16_t policy : {0x0201, 0x0000, 0x0101, 0x0202}) {
        LZDecompressor reader;
        reader.initWithFile(path, plainOpen, policy);
        reader.decompressAll();
        EXPECT_EQ(entryText(reader, "/scene.scn"), "scene-bytes") << policy;
        EXPECT_EQ(entryText(reader, "/big.bin"), big) << policy;
        EXPECT_EQ(entryText(reader, "/a.png"), "PNGDATA") << policy;
    }
    LZDecompressor memory;
    memory.initWithMemory(Bytes(archive));
    memory.decompressAll();
    EXPECT_EQ(entryText(memory, "/big.bin"), big);
    EXPECT_EQ(entryText(memory, "/a.png"), "PNGDATA");

    // A separated entry's stream seeks like a file: to the end, then back.
    FILE* file = memory.getFILE("/big.bin");
    ASSERT_NE(file, nullptr);
    // 70004 - 4 = 70000, so the rest of the stream is exactly "tail".
    EXPECT_EQ(std::fseek(file, -4, SEEK_END), 0);
    EXPECT_EQ(std::ftell(file), 70000);
    EXPECT_EQ(LNSTest::readStream(file), "tail");
    std::fclose(file);
}

TEST(ArchiveReader, SavesToMemoryInEntryOrder) {
    ArchiveBuilder builder = ArchiveBuilder::mergedArchive(0, {{"/a", "abc"}, {"/b", ""}, {"/c", "12345"}});
    LZDecompressor reader;
    reader.initWithMemory(builder.build());
    reader.decompressAll();
    Bytes bytes;
    std::vector<Entry> entries;
    reader.saveToMemory(bytes, entries);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc12345");
    ASSERT_EQ(entries.size(), 3u);
    // The empty entry takes no room, so /b and /c both start at 3; an offset alone does not
    // identify an entry.
    EXPECT_EQ(entries[0].offset, 0u);
    EXPECT_EQ(entries[1].offset, 3u);
    EXPECT_EQ(entries[2].offset, 3u);

    LZDecompressor mixed;
    mixed.initWithMemory(ArchiveBuilder::mixedV2Archive().build());
    mixed.decompressAll();
    // bytes and entries still hold the previous export; the exact size checked next shows that
    // they are replaced, not extended.
    mixed.saveToMemory(bytes, entries);
    EXPECT_EQ(bytes.size(), 11u + 70004u + 7u);
    EXPECT_EQ(std::string(bytes.end() - 7, bytes.end()), "PNGDATA");

    // A repeated name: each entry still exports its own bytes.
    ArchiveBuilder repeated = ArchiveBuilder::mixedV2Archive();
    repeated.entries[2].name = "/scene.scn";
    // The stored entry, now also named /scene.scn, comes first and the merged one last. An export
    // that looked entries up by name would give both the same bytes; going by index keeps PNGDATA
    // at the front and scene-bytes at the end.
    std::swap(repeated.entries[0], repeated.entries[2]);
    LZDecompressor twice;
    twice.initWithMemory(repeated.build());
    twice.decompressAll();
    twice.saveToMemory(bytes, entries);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 7), "PNGDATA");
    EXPECT_EQ(std::string(bytes.end() - 11, bytes.end()), "scene-bytes");
}

// Entries may share their bytes: forty entries over the same 64 MiB take a
// few kilobytes. The export refuses such a total before reserving it.
TEST(ArchiveExport, StatedSizesAreBoundedBeforeAnythingIsReserved) {
    const std::string zeros(64u << 20, '\0');
    ArchiveBuilder builder = ArchiveBuilder::mergedArchive(1, {{"/zeros", zeros}});
    // Nine entries now state 9 x 64 MiB = 576 MiB, although the block holds the bytes once.
    for (int i = 0; i < 8; ++i)
        builder.entries.push_back(builder.entries[0]);
    LZDecompressor reader;
    reader.initWithMemory(builder.build());
    // Loading succeeds because the merged data is just 64 MiB; the total matters when the export
    // adds up the entries.
    reader.decompressAll();
    Bytes bytes;
    std::vector<Entry> entries;
    EXPECT_EQ(errorOf([&] { reader.saveToMemory(bytes, entries); }), "Archive too large");
    // Within the bound, shared bytes export once per entry.
    builder.entries.resize(2);
    LZDecompressor two;
    two.initWithMemory(builder.build());
    two.decompressAll();
    two.saveToMemory(bytes, entries);
    // Two entries make 128 MiB, and the second copy starts at 64 MiB.
    ASSERT_EQ(bytes.size(), 2 * zeros.size());
    EXPECT_EQ(entries[1].offset, zeros.size());
}

// A separated entry is checked against its stored bytes in every read mode
// and before the export grows for it: a stated size its bytes cannot hold,
// or one that differs from what its zstd frame declares, is refused.
TEST(ArchiveReader, SeparatedEntriesAreCheckedAlikeInEveryReadMode) {
    TempFolder dir;
    struct Case {
        const char* what;
        std::uint32_t algorithm;
        std::int64_t sizeChange;  // added to the true size; 0 stands for 0xFFFFFFF0
    };
    const Case cases[] = {
        {"LZ4 claiming 0xFFFFFFF0", 0, 0},
        {"LZ4HC claiming 0xFFFFFFF0", 2, 0},
        {"zstd claiming 0xFFFFFFF0", 1, 0},
        {"zstd claiming less than its frame", 1, -1},
    };
    const Bytes content = LNSTest::bytesOf(std::string(70000, 's') + "tail");
    for (const Case& c : cases) {
        ArchiveBuilder builder = ArchiveBuilder::mixedV2Archive();
        builder.algorithm = c.algorithm;
        // The mixed archive comes with LZ4 payloads. For zstd the merged and the separated block
        // are both packed again, and every size that describes them is updated. A stale one would
        // get the archive refused for a reason other than the one under test. LZ4HC needs no such
        // step, as it shares LZ4's format.
        if (c.algorithm == 1) {
            const Bytes merged = LNSTest::zstdFrame(LNSTest::bytesOf("scene-bytes"));
            builder.blocks[0] = {1, merged, static_cast<std::uint32_t>(merged.size())};
            builder.mergedCompressedSize = static_cast<std::uint32_t>(merged.size());
            const Bytes frame = LNSTest::zstdFrame(content);
            builder.blocks[1] = {3, frame, static_cast<std::uint32_t>(frame.size())};
            builder.entries[1].compressedSize = static_cast<std::uint32_t>(frame.size());
        }
        // A change of -1 states 70003 for content of 70004 bytes.
        builder.entries[1].size =
            c.sizeChange == 0 ? 0xFFFFFFF0u : static_cast<std::uint32_t>(content.size() + c.sizeChange);
        const Bytes archive = builder.build();
        const std::string path = saveBytes(dir, "separated.lns", archive);
        // -1 means memory; the other values are read policies for the file. The type is int so
        // that -1 stays apart from every 16-bit policy.
        for (int source : {-1, 0x0200, 0x0201, 0x0202}) {
            LZDecompressor reader;
            if (source < 0)
                reader.initWithMemory(Bytes(archive));
            else
                reader.initWithFile(path, plainOpen, static_cast<std::uint16_t>(source));
            // Must not throw: the false size belongs to one separated entry and is found when that
            // entry is opened or exported.
            reader.decompressAll();
            EXPECT_EQ(errorOf([&] { entryText(reader, "/big.bin"); }), "Parse archive error")
                << c.what << " " << source;
            Bytes bytes;
            std::vector<Entry> entries;
            EXPECT_EQ(errorOf([&] { reader.saveToMemory(bytes, entries); }), "Parse archive error")
                << c.what << " " << source;
            // The refusal stays with the one entry; the same reader still serves the others.
            EXPECT_EQ(entryText(reader, "/a.png"), "PNGDATA") << c.what << " " << source;
        }
    }
}

TEST(ArchiveReader, LaterDuplicateWinsAndStreamsOutliveReader) {
    FILE* file = nullptr;
    {
        LZDecompressor reader;
        reader.initWithMemory(ArchiveBuilder::mergedArchive(1, {{"/x", "first"}, {"/x", "second"}}).build());
        reader.decompressAll();
        EXPECT_EQ(entryText(reader, "/x"), "second");
        // Opened while the reader lives but read after it is gone, so the stream itself has to
        // keep the decoded bytes alive.
        file = reader.getFILE("/x");
    }
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(LNSTest::readStream(file), "second");
    std::fclose(file);
}

TEST(ArchiveReader, RejectsDamagedArchives) {
    const Bytes good = ArchiveBuilder::mergedArchive(0, {{"/a", "hello"}}).build();
    // Runs both initialising and loading, so a case passes whichever of the two steps raises the
    // expected text.
    auto openMemory = [](Bytes bytes) {
        return errorOf([&] {
            LZDecompressor reader;
            reader.initWithMemory(std::move(bytes));
            reader.decompressAll();
        });
    };
    // Each case patches its own copy of good.
    auto patched = [&](std::size_t at, std::uint32_t value) {
        Bytes bytes = good;
        putU32(bytes, at, value);
        return bytes;
    };
    Bytes notLzc = good;
    notLzc[3] = 'X';
    Bytes cutHeader = {'L', 'Z', 'C'};
    // The header still points to data, but not even the entries block follows.
    Bytes noEntries = {good.begin(), good.begin() + 64};  // header only
    ArchiveBuilder twoRecordsShort = ArchiveBuilder::mergedArchive(0, {{"/a", "hello"}});
    Bytes extra = twoRecordsShort.build();
    putU32(extra, 8, 2);  // entriesCount 2 with one record

    // A zstd frame header that declares 4 GiB, followed by next to nothing.
    ArchiveBuilder bomb = ArchiveBuilder::mergedArchive(1, {});
    bomb.blocks[0].payload = {0x28, 0xB5, 0x2F, 0xFD, 0xA0, 0xF0, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00};
    // The sizes in the block header and the archive header both match the short payload, so the
    // refusal has to come from the decoded size and not from a simple mismatch.
    bomb.blocks[0].claimedSize = bomb.mergedCompressedSize = static_cast<std::uint32_t>(bomb.blocks[0].payload.size());
    bomb.mergedSize = 0xFFFFFFF0u;

    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    // The text shows how far parsing got. Two bytes cannot hold the three letters that choose the
    // format, and unknown letters are named in the message. After LZC, structural errors share one
    // text, except an unknown algorithm and a block that runs past the memory, which surfaces as
    // the buffer's own seek error. The entry size of 6 is one more than the five bytes of "hello".
    std::vector<Case> cases = {
        {"two bytes", {'L', 'Z'}, "Invalid compressed data"},
        {"unknown form", {'X', 'Y', 'Z', 0}, "Cannot parse header XYZ for data"},
        {"fourth magic byte", notLzc, "Parse archive error"},
        {"three-byte LZC file", cutHeader, "Parse archive error"},
        {"no entries block", noEntries, "Parse archive error"},
        {"algorithm 3", patched(20, 3), "Compression algorithm not supported"},
        {"merged size differs", patched(28, 999), "Parse archive error"},
        {"records short of count", extra, "Parse archive error"},
        {"entry past merged data", patched(64 + 8 + 4 + 2 + 4 /*size*/, 6), "Parse archive error"},
        {"absurd merged size", patched(24, 0xFFFFFFF0u), "Parse archive error"},
        {"zstd frame declaring 4 GiB", bomb.build(), "Parse archive error"},
        {"last block past end", patched(64 + 8 + 18 + 4, 5000), "Wrong seek pointer"},
    };
    for (auto& c : cases)
        EXPECT_EQ(openMemory(c.bytes), c.error) << c.what;
}

TEST(ArchiveReader, FileSourceFailsLateOnOverlongBlock) {
    TempFolder dir;
    Bytes bytes = ArchiveBuilder::mergedArchive(0, {{"/a", "hello"}}).build();
    // Offset 94: the header (64), the entries block's header (8), a record of 18 bytes (the name
    // length in 4, "/a" in 2, three words in 12), then 4 to skip the merged block's type.
    putU32(bytes, 64 + 8 + 2 + 4 + 12 + 4, 5000);  // merged block header size
    std::string path = saveBytes(dir, "long.lns", bytes);
    LZDecompressor reader;
    // Initialising must succeed here. From a file the overlong block is noticed on loading, and
    // with a different text than the same damage gives from memory.
    reader.initWithFile(path, plainOpen, 0x0201);
    EXPECT_EQ(errorOf([&] { reader.decompressAll(); }), "Parse archive error");
}

TEST(ArchiveReader, InitErrorsAndUninitialisedUse) {
    TempFolder dir;
    // One reader goes through all the cases, so each failed call must leave it able to take the
    // next.
    LZDecompressor reader;
    EXPECT_EQ(errorOf([&] { reader.decompressAll(); }), "LZDecompressor: decompressor is uninitialized");
    EXPECT_EQ(errorOf([&] { reader.getEntries(); }), "LZDecompressor: decompressor is uninitialized");
    EXPECT_EQ(errorOf([&] { reader.initWithFile(dir.file("none"), plainOpen, 0x0201); }),
              "Cannot open compressed file: " + dir.file("none"));
    // The message quotes the first three bytes, "jun", and the path.
    std::string junk = saveBytes(dir, "junk", LNSTest::bytesOf("junk data"));
    EXPECT_EQ(errorOf([&] { reader.initWithFile(junk, plainOpen, 0x0201); }),
              "Cannot parse header jun for compressed file: " + junk);
}

TEST(ArchiveReader, UnpacksToFolderButNeverOutsideIt) {
    TempFolder dir;
    LZDecompressor reader;
    reader.initWithMemory(ArchiveBuilder::mergedArchive(0, FILES).build());
    // No decompressAll comes first: saveToFolder also works on a reader that has just been
    // initialised. It creates the scripts folder along the way.
    reader.saveToFolder(dir.file("out"));
    EXPECT_EQ(LNSTest::readText(dir.file("out/scripts/a.js")), "print(1)");
    EXPECT_EQ(LNSTest::readText(dir.file("out/empty")), "");

    LZDecompressor evil;
    evil.initWithMemory(ArchiveBuilder::mergedArchive(0, {{"/../escaped", "x"}}).build());
    EXPECT_EQ(errorOf([&] { evil.saveToFolder(dir.file("out")); }), "Unsafe entry name: /../escaped");
    // From out, the name would lead to a sibling called escaped, so that is where a stray file
    // would be.
    EXPECT_EQ(LNSTest::readText(dir.file("escaped")), "<missing>");
}

TEST(ArchiveReader, HeaderIsKept) {
    LZDecompressor reader;
    reader.initWithMemory(ArchiveBuilder::mixedV2Archive().build());
    reader.decompressAll();
    // The archive's letters choose the implementation; a null here means that another one was
    // picked.
    auto* impl = dynamic_cast<DecompressorImplLns*>(reader.impl().get());
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->getHeader().version, 2u);
    EXPECT_EQ(impl->getHeader().entriesCount, 3u);
}

// Under the file system's policy the stored block is loaded at decompressAll,
// while separated entries are read from the file whenever they are opened.
TEST(ArchiveReader, PolicyDecidesWhatIsReadLater) {
    TempFolder dir;
    ArchiveBuilder builder = ArchiveBuilder::mixedV2Archive();
    Bytes archive = builder.build();
    std::string path = saveBytes(dir, "mixed.lns", archive);
    LZDecompressor reader;
    // Unbuffered, so that reads after the damage reach the disk.
    reader.initWithFile(
        path,
        [](const char* name, const char* mode) {
            FILE* file = std::fopen(name, mode);
            // Has to come before the first read, as C allows a change of buffering only on an
            // untouched stream.
            std::setvbuf(file, nullptr, _IONBF, 0);
            return file;
        },
        0x0201);
    reader.decompressAll();

    // Damage both payloads on disk after opening.
    Bytes damaged = archive;
    // Start of the payload of /big.bin: the header, then the entries block and the merged block
    // with 8 bytes of block header each, then the separated block's own 8.
    std::size_t separated = 64 + 8 + builder.entriesPayload().size() + 8 + builder.blocks[0].payload.size() + 8;
    std::fill(damaged.begin() + separated, damaged.begin() + separated + 4, 0);  // the stream's magic
    // The stored block comes last, so the final seven bytes are those of PNGDATA.
    std::fill(damaged.end() - 7, damaged.end(), 'x');
    {
        // Rewrites the same file in place. The reader holds it open, and a new file under the old
        // name would leave it reading the undamaged bytes.
        FILE* file = std::fopen(path.c_str(), "r+b");
        std::fwrite(damaged.data(), 1, damaged.size(), file);
        std::fclose(file);
    }
    EXPECT_EQ(entryText(reader, "/a.png"), "PNGDATA");                // served from memory
    EXPECT_THROW(entryText(reader, "/big.bin"), std::runtime_error);  // read again from the file
}

namespace {

// Each entry's bytes as streamed, with checks on the pieces: in order per entry, never
// over the bound, nothing after an entry's end, every entry ended once.
struct Streamed {
    // Both vectors are indexed by entry and grow together. ends counts the end calls, so a skipped
    // entry shows as 0 and a repeated end as 2.
    std::vector<std::string> bytes;
    std::vector<int> ends;
    std::size_t largestPiece = 0;

    explicit Streamed(LZDecompressor& reader) {
        // The whole stream runs inside the constructor, and neither callback is used after it. An
        // exception from the reader therefore leaves through the constructor, which the refusal
        // test depends on.
        reader.streamEntries(
            [this](std::size_t entry, const std::uint8_t* data, std::size_t length) {
                grow(entry);
                EXPECT_EQ(ends[entry], 0) << "a piece after the end of entry " << entry;
                bytes[entry].append(reinterpret_cast<const char*>(data), length);
                largestPiece = std::max(largestPiece, length);
            },
            [this](std::size_t entry) {
                // Needed here as well: an empty entry may show up for the first time with its end.
                grow(entry);
                ++ends[entry];
            });
    }
    void grow(std::size_t entry) {
        if (entry >= bytes.size()) {
            // A jump ahead fills the gap with an empty string and a count of 0, so a missing entry
            // shows in the comparison instead of shifting the later ones.
            bytes.resize(entry + 1);
            ends.resize(entry + 1);
        }
    }
};

// What saveToMemory gives, entry by entry.
std::vector<std::string> exported(LZDecompressor& reader) {
    reader.decompressAll();
    Bytes bytes;
    std::vector<Entry> entries;
    reader.saveToMemory(bytes, entries);
    std::vector<std::string> out;
    // The offsets refer to the exported bytes, not to the archive, so each entry can be cut
    // straight out of them.
    for (const Entry& entry : entries)
        out.emplace_back(reinterpret_cast<const char*>(bytes.data()) + entry.offset, entry.size);
    return out;
}

}  // namespace

// Entries stream as they export, whatever holds them (zstd merged data decoded as it
// streams, LZ4 merged data, stored and separated entries, shared bytes, repeated names)
// and in every read mode, in pieces of at most the bound.
TEST(ArchiveStream, EntriesStreamAsTheyExportInBoundedPieces) {
    TempFolder dir;
    // Plain runs of b would hide swapped or repeated pieces, so every 4093rd byte is a marker
    // letter that varies with its position: index 0 gives 'a', and 4093 gives 'l' because 4093 %
    // 26 = 11. As 4093 is odd, the markers do not line up with chunks of a power of two.
    std::string big(3u << 20, 'b');
    for (std::size_t i = 0; i < big.size(); i += 4093)
        big[i] = static_cast<char>('a' + i % 26);
    ArchiveBuilder shared = ArchiveBuilder::mergedArchive(1, {{"/big", big}, {"/a", "abc"}, {"/empty", ""}});
    // The repeat comes after entries that lie behind it in the merged data, so entry order and
    // data order differ.
    shared.entries.push_back(shared.entries[0]);  // the same bytes under another entry
    // Lies wholly within the bytes of /big, so one decoded stretch serves entries that begin and
    // end at different points.
    shared.entries.push_back({"/inside", 0, 1000, 5, 0});
    ArchiveBuilder repeated = ArchiveBuilder::mixedV2Archive();
    repeated.entries[2].name = "/scene.scn";
    const std::vector<std::pair<const char*, Bytes>> archives{
        {"zstd merged", shared.build()},
        {"LZ4 merged", ArchiveBuilder::mergedArchive(0, {{"/big", big}, {"/a", "abc"}}).build()},
        {"empty", ArchiveBuilder::mergedArchive(1, {}).build()},
        {"version 2 mixed", ArchiveBuilder::mixedV2Archive().build()},
        {"repeated name", repeated.build()},
    };
    for (const auto& [name, archive] : archives) {
        const std::string path = saveBytes(dir, "stream.lns", archive);
        // The export from memory sets the expected result once, and every source and policy is
        // compared with it.
        LZDecompressor reference;
        reference.initWithMemory(Bytes(archive));
        const std::vector<std::string> expected = exported(reference);
        for (int source : {-1, 0x0100, 0x0101, 0x0202}) {
            LZDecompressor reader;
            if (source < 0)
                reader.initWithMemory(Bytes(archive));
            else
                reader.initWithFile(path, plainOpen, static_cast<std::uint16_t>(source));
            // Streams straight after initialising, without decompressAll.
            const Streamed streamed(reader);
            EXPECT_EQ(streamed.bytes, expected) << name << " " << source;
            // Every entry ends exactly once, empty ones included. For the archive with no entries
            // both sides are empty.
            EXPECT_EQ(streamed.ends, std::vector<int>(expected.size(), 1)) << name << " " << source;
            EXPECT_LE(streamed.largestPiece, StreamConstants::CHUNK_BYTES) << name << " " << source;
        }
    }
}

// What the export refuses, streaming refuses too: a total past the bound and merged
// data that does not decode to its stated size.
TEST(ArchiveStream, RefusesWhatTheExportRefuses) {
    const std::string zeros(64u << 20, '\0');
    ArchiveBuilder tooLarge = ArchiveBuilder::mergedArchive(1, {{"/zeros", zeros}});
    // Nine entries of 64 MiB state 576 MiB in all.
    for (int i = 0; i < 8; ++i)
        tooLarge.entries.push_back(tooLarge.entries[0]);
    ArchiveBuilder cut = ArchiveBuilder::mergedArchive(1, {{"/a", std::string(5000, 'c') + "tail"}});
    // Takes four bytes off the end of the zstd frame. The sizes are restated on the next line, so
    // the blocks still add up and the unfinished frame is the one thing wrong.
    cut.blocks[0].payload.resize(cut.blocks[0].payload.size() - 4);
    cut.blocks[0].claimedSize = cut.mergedCompressedSize = static_cast<std::uint32_t>(cut.blocks[0].payload.size());
    ArchiveBuilder longer = ArchiveBuilder::mergedArchive(1, {{"/a", "hello"}});
    // The header and the entry agree on 4 bytes, but the frame decodes to the 5 of "hello", so the
    // error can come only from comparing with the decoded data.
    longer.mergedSize = 4;
    longer.entries[0].size = 4;
    ArchiveBuilder bomb = ArchiveBuilder::mergedArchive(1, {});
    // The same frame as in RejectsDamagedArchives, here met by the streaming path.
    bomb.blocks[0].payload = {0x28, 0xB5, 0x2F, 0xFD, 0xA0, 0xF0, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00};
    bomb.blocks[0].claimedSize = bomb.mergedCompressedSize = static_cast<std::uint32_t>(bomb.blocks[0].payload.size());
    bomb.mergedSize = 0xFFFFFFF0u;
    const std::vector<std::pair<const char*, Bytes>> cases{
        {"Archive too large", tooLarge.build()},
        {"ZStd decompress error", cut.build()},
        {"Parse archive error", longer.build()},
        {"Parse archive error", bomb.build()},
    };
    for (const auto& [error, archive] : cases) {
        LZDecompressor reader;
        reader.initWithMemory(Bytes(archive));
        const std::string got = errorOf([&] { Streamed streamed(reader); });
        // rfind with position 0 matches at the very start only, which makes this a prefix test.
        // The zstd message goes on with details that are not pinned here.
        EXPECT_EQ(got.rfind(error, 0), 0u) << got;
    }
}
