#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "lns/CompressionStrategy.h"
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

LNSCompressorConfig config(int version, int algorithm, int deduplicate = 1) {
    LNSCompressorConfig c;
    c.version = version;
    c.algorithm = algorithm;
    c.level = 1;
    c.deduplicate = deduplicate;
    return c;
}

struct Packed {
    Bytes bytes;
    std::vector<Entry> entries;
};

Packed pack(const std::vector<std::pair<std::string, std::string>>& files) {
    Packed packed;
    for (const auto& [name, text] : files) {
        Entry entry;
        entry.name = name;
        entry.offset = static_cast<std::uint32_t>(packed.bytes.size());
        entry.size = static_cast<std::uint32_t>(text.size());
        packed.entries.push_back(entry);
        packed.bytes.insert(packed.bytes.end(), text.begin(), text.end());
    }
    return packed;
}

const Entry& named(const LZDecompressor& reader, const std::string& name) {
    auto& entries = reader.getEntries();
    return *std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == name; });
}

const std::vector<std::pair<std::string, std::string>> FILES = {
    {"/scene.scn", "the scene"}, {"/a.png", "png bytes"}, {"/b.jpg", "jpg"}, {"/big.bin", std::string(90000, 'q')}};

}  // namespace

// The writer's version-1 output equals the archive built from the format tables.
TEST(ArchiveWriter, VersionOneMatchesFormatTables) {
    for (std::uint32_t algorithm : {0u, 1u}) {
        Packed packed = pack({{"/x.js", "abc"}, {"/y.js", "defg"}});
        Bytes out;
        LZCompressor(config(1, static_cast<int>(algorithm))).compress(packed.bytes, packed.entries, out);
        EXPECT_EQ(out, ArchiveBuilder::mergedArchive(algorithm, {{"/x.js", "abc"}, {"/y.js", "defg"}}).build());
    }
    Bytes empty;
    LZCompressor(config(1, 0)).compress(Bytes{}, {}, empty);
    EXPECT_EQ(empty.size(), 81u);
}

class WriterRoundTrip : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(WriterRoundTrip, ReaderGetsEveryFileBack) {
    auto [version, algorithm] = GetParam();
    Packed packed = pack(FILES);
    Bytes archive;
    LZCompressor(config(version, algorithm)).compress(packed.bytes, packed.entries, archive);
    LZDecompressor reader;
    reader.initWithMemory(std::move(archive));
    reader.decompressAll();
    for (const auto& [name, text] : FILES)
        EXPECT_EQ(entryText(reader, name), text) << name;
}

INSTANTIATE_TEST_SUITE_P(Lns, WriterRoundTrip, ::testing::Combine(::testing::Values(1, 2), ::testing::Values(0, 1, 2)),
                         [](const auto& info) {
                             return "V" + std::to_string(std::get<0>(info.param)) +
                                    LNSTest::algorithmName(std::get<1>(info.param));
                         });

TEST(ArchiveWriter, VersionTwoPlacesImagesUncompressed) {
    Packed packed = pack({{"/a.png", "AAAA"}, {"/b.jpg", "BB"}, {"/scene.scn", "scene"}});
    Bytes archive;
    LZCompressor(config(2, 0)).compress(packed.bytes, packed.entries, archive);
    LZDecompressor reader;
    reader.initWithMemory(Bytes(archive));
    reader.decompressAll();
    EXPECT_EQ(named(reader, "/a.png").compressionType, CompressionType::UNCOMPRESSED);
    EXPECT_EQ(named(reader, "/b.jpg").compressionType, CompressionType::UNCOMPRESSED);
    EXPECT_EQ(named(reader, "/scene.scn").compressionType, CompressionType::MERGED);
    // Block types after the entries block: merged, then uncompressed, no separated.
    auto* impl = dynamic_cast<DecompressorImplLns*>(reader.impl().get());
    std::size_t at = impl->getHeader().dataOffset;
    std::vector<std::uint32_t> types;
    while (at < archive.size()) {
        std::uint32_t type, size;
        std::memcpy(&type, &archive[at], 4);
        std::memcpy(&size, &archive[at + 4], 4);
        types.push_back(type);
        at += 8 + size;
    }
    EXPECT_EQ(types, (std::vector<std::uint32_t>{1, 4}));
    EXPECT_EQ(entryText(reader, "/b.jpg"), "BB");
}

TEST(ArchiveWriter, PresetSeparatedEntryIsCompressedAlone) {
    Packed packed = pack({{"/big.bin", std::string(70000, 'z')}, {"/s.scn", "s"}});
    packed.entries[0].compressionType = CompressionType::SEPARATED;
    Bytes archive;
    LZCompressor(config(2, 0)).compress(packed.bytes, packed.entries, archive);
    LZDecompressor reader;
    reader.initWithMemory(std::move(archive));
    reader.decompressAll();
    EXPECT_EQ(named(reader, "/big.bin").compressionType, CompressionType::SEPARATED);
    EXPECT_EQ(entryText(reader, "/big.bin"), std::string(70000, 'z'));
}

TEST(ArchiveWriter, FolderArchivesStoreIdenticalFilesOnce) {
    TempFolder dir;
    LNSTest::writeText(dir.file("lens/a.txt"), "same content");
    LNSTest::writeText(dir.file("lens/sub/b.txt"), "same content");
    LNSTest::writeText(dir.file("lens/c.txt"), "other");
    for (int version : {1, 2}) {
        std::string archivePath = dir.file("out" + std::to_string(version) + ".lns");
        LZCompressor(config(version, 1)).compress(dir.file("lens"), archivePath);
        LZDecompressor reader;
        reader.initWithFile(archivePath, nullptr, 0x0201);
        reader.decompressAll();
        const Entry& a = named(reader, "/a.txt");
        const Entry& b = named(reader, "/sub/b.txt");
        EXPECT_EQ(a.offset, b.offset);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(entryText(reader, "/sub/b.txt"), "same content");
        EXPECT_EQ(entryText(reader, "/c.txt"), "other");
    }
}

// Hash-equal files with different bytes are two files, not one.
TEST(ArchiveWriter, DeduplicationComparesBytes) {
    // 24 bytes: three words, the last seven bytes (the hash's tail) shared.
    auto word = [](const Bytes& b, int i) {
        std::uint64_t w;
        std::memcpy(&w, b.data() + 8 * i, 8);
        return w;
    };
    Bytes first(24);
    for (int i = 0; i < 24; ++i)
        first[i] = static_cast<std::uint8_t>('a' + i);
    Bytes second = first;
    const std::uint64_t C = 0x9E3779B9ull;
    std::uint64_t h1 = word(first, 0) + C;
    std::uint64_t h2 = h1 ^ ((h1 << 6) + (h1 >> 2) + word(first, 1) + C);
    std::uint64_t w1 = word(first, 0) + 12345;
    std::uint64_t g1 = w1 + C;
    std::uint64_t w2 = (h2 ^ g1) - (g1 << 6) - (g1 >> 2) - C;
    std::memcpy(second.data(), &w1, 8);
    std::memcpy(second.data() + 8, &w2, 8);
    ASSERT_NE(first, second);
    ASSERT_EQ(contentHash(first.data(), 24), contentHash(second.data(), 24));

    std::string a(first.begin(), first.end()), b(second.begin(), second.end());
    TempFolder dir;
    LNSTest::writeText(dir.file("lens/1.bin"), a);
    LNSTest::writeText(dir.file("lens/2.bin"), b);
    for (int version : {1, 2}) {
        std::string archivePath = dir.file("out" + std::to_string(version) + ".lns");
        LZCompressor(config(version, 0)).compress(dir.file("lens"), archivePath);
        LZDecompressor reader;
        reader.initWithFile(archivePath, nullptr, 0x0201);
        reader.decompressAll();
        EXPECT_EQ(entryText(reader, "/1.bin"), a) << version;
        EXPECT_EQ(entryText(reader, "/2.bin"), b) << version;
    }
}

TEST(ArchiveWriter, VersionOneFromMemoryKeepsEntriesAsGiven) {
    Packed packed = pack({{"/x", "shared"}});
    packed.entries.push_back(packed.entries[0]);
    packed.entries[1].name = "/y";
    Bytes archive;
    LZCompressor(config(1, 0)).compress(packed.bytes, packed.entries, archive);
    LZDecompressor reader;
    reader.initWithMemory(std::move(archive));
    reader.decompressAll();
    EXPECT_EQ(reader.getEntries()[1].offset, 0u);
    EXPECT_EQ(entryText(reader, "/y"), "shared");
}

TEST(ArchiveWriter, Errors) {
    EXPECT_EQ(errorOf([] { LZCompressor(config(3, 0)); }), "Can't create compressor");
    EXPECT_EQ(errorOf([] { LZCompressor(config(1, 7)); }), "Compression algorithm not supported");
    Packed packed = pack({{"/x", "abc"}});
    packed.entries[0].size = 10;
    Bytes out;
    EXPECT_EQ(errorOf([&] { LZCompressor(config(2, 0)).compress(packed.bytes, packed.entries, out); }),
              "Entry data out of range: /x");
    struct Zero : DefaultCompressionStrategy {
        std::uint32_t getCompressionType(const Entry&) const override { return 0; }
    };
    LZCompressor writer(config(2, 0));
    writer.setCompressionStrategy(std::make_unique<Zero>());
    packed.entries[0].size = 3;
    EXPECT_EQ(errorOf([&] { writer.compress(packed.bytes, packed.entries, out); }), "Unspecified compression type");
}

TEST(CompressionStrategy, ReversedNameOrderAndImageTest) {
    std::vector<Entry> entries(3);
    entries[0].name = "/b/c.js";
    entries[1].name = "/a.png";
    entries[2].name = "/c.js";
    DefaultCompressionStrategy::sortEntries(entries);
    EXPECT_EQ(entries[0].name, "/a.png");
    EXPECT_EQ(entries[1].name, "/c.js");
    EXPECT_EQ(entries[2].name, "/b/c.js");

    TexturesToUncomressedBlockStrategy strategy;
    auto typeOf = [&](const std::string& name) {
        Entry e;
        e.name = name;
        return strategy.getCompressionType(e);
    };
    EXPECT_EQ(typeOf("/x.png.txt"), CompressionType::UNCOMPRESSED);
    EXPECT_EQ(typeOf("/y.jpg"), CompressionType::UNCOMPRESSED);
    EXPECT_EQ(typeOf("/x.PNG"), CompressionType::MERGED);
}
