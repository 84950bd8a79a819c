/*
 * Sends sample text through the compression algorithms in both layouts, one block for whole
 * decoding and a stream for reading in steps, and compares what comes back. Later tests pin the
 * LZ4 stream layout byte by byte and the errors for damaged or wrongly sized input. Inputs come
 * from sample, which repeats the same bytes for the same length and seed, and algorithm builds
 * each codec through the library's factory. LNSTest::lz4Stream and LNSTest::zstdFrame supply
 * packed data that does not come from the writer under test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "lns/internal/CompressionAlgorithm.h"
#include "lns/internal/DStreamBuffer.h"
#include "lns/tests/support/ArchiveBuilder.h"
#include "lns/tests/support/Checks.h"

using namespace LNS;
using LNSTest::expectThrowText;

namespace {

// mt19937 gives the same sequence everywhere, so a length and seed always name the same bytes.
std::vector<std::uint8_t> sample(std::size_t n, unsigned seed = 7) {
    // Compressible but not trivial: words from a small alphabet.
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(n);
    // The literal has 13 characters before its closing zero, so the index 0 to 12 never picks the
    // zero. Four of them are spaces, which gives the codecs repeats to find.
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>("abcdefgh    \n"[random() % 13]);
    return bytes;
}

// An unknown code throws inside create, which the Factory test relies on.
std::unique_ptr<ICompressionAlgorithm> algorithm(int code) {
    LNSCompressorConfig config;
    config.algorithm = code;
    config.level = 3;
    return ICompressionAlgorithm::create(config);
}

// Progress is taken from the position, so the loop ends at the first read that delivers nothing.
// It never asks for the size, which lets it drain truncated sources too. A step of 0 returns at
// once with no bytes.
std::vector<std::uint8_t> readInSteps(IBuffer& buffer, std::size_t step) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> chunk(step);
    while (true) {
        std::size_t before = buffer.getPosition();
        buffer.read(chunk.data(), step);
        std::size_t got = buffer.getPosition() - before;
        if (got == 0)
            break;
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    }
    return out;
}

// Copies the word out because the offset need not be aligned. The result is in the host's byte
// order, and four bytes must exist at the offset.
std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

class EveryAlgorithm : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(EveryAlgorithm, SingleAndStreamRoundTrip) {
    auto algo = algorithm(GetParam());
    // Nothing, one byte, exactly one LZ4 stream block, one byte over it, and several blocks with a
    // partial last one.
    for (std::size_t size : {0u, 1u, 65536u, 65537u, 200000u}) {
        auto input = sample(size);
        std::vector<std::uint8_t> packed;
        algo->compress(input, packed, CompressionMode::Single);
        std::vector<std::uint8_t> unpacked(size);
        // The return value counts packed bytes consumed, not bytes written. The destination must
        // already have the exact decoded size.
        EXPECT_EQ(algo->decompress(packed, unpacked), packed.size());
        EXPECT_EQ(unpacked, input) << size;

        // packed still holds the single block; compress replaces its contents rather than
        // appending.
        algo->compress(input, packed, CompressionMode::Stream);
        auto stream = algo->getDecompressedBuffer(std::make_unique<MemoryBuffer>(packed), size, true);
        EXPECT_EQ(readInSteps(*stream, 10), input) << size;
        // A seek to the end is free; a seek back to 0 decodes everything again.
        stream->seek(0, 2);
        EXPECT_EQ(stream->getPosition(), size);
        stream->seek(0, 0);
        EXPECT_EQ(readInSteps(*stream, 4096), input) << size;
        // Forward and backward seeks land on the right bytes.
        if (size > 70000) {
            std::uint8_t b;
            // In the LZ4 layout 66000 lies 66000 - 65536 = 464 bytes into the second block, so a
            // whole block has to be passed to get there. Offset 3 then lies behind the position,
            // in the first block.
            stream->seek(66000, 0);
            stream->read(&b, 1);
            EXPECT_EQ(b, input[66000]);
            stream->seek(3, 0);
            stream->read(&b, 1);
            EXPECT_EQ(b, input[3]);
        }
    }
}

TEST_P(EveryAlgorithm, NonStreamBufferDecodesWhole) {
    auto algo = algorithm(GetParam());
    auto input = sample(5000);
    std::vector<std::uint8_t> packed;
    algo->compress(input, packed, CompressionMode::Single);
    auto buffer = algo->getDecompressedBuffer(std::make_unique<MemoryBuffer>(packed), input.size(), false);
    // Without stream mode the whole result sits in memory behind getData; the next line reads
    // through that pointer, so a null has to stop the test.
    ASSERT_NE(buffer->getData(), nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer->getData(), buffer->getData() + buffer->getSize()), input);
}

INSTANTIATE_TEST_SUITE_P(Lns, EveryAlgorithm,
                         ::testing::Values(AlgorithmCode::LZ4, AlgorithmCode::ZSTD, AlgorithmCode::LZ4HC),
                         [](const auto& info) { return LNSTest::algorithmName(info.param); });

TEST(Lz4Stream, ChunkLayout) {
    auto algo = algorithm(0);
    std::vector<std::uint8_t> packed;
    // Empty input still produces the header of three 32-bit words, with no chunk after it.
    EXPECT_EQ(algo->compress({}, packed, CompressionMode::Stream), 12u);
    EXPECT_EQ(u32At(packed, 0), 0x0E65AADFu);
    EXPECT_EQ(u32At(packed, 4), 65536u);
    EXPECT_EQ(u32At(packed, 8), 32768u);

    auto count = [&](std::size_t size) {
        algo->compress(sample(size), packed, CompressionMode::Stream);
        // Walks the chunks after the 12-byte header: each is a 32-bit length followed by that many
        // bytes. Ending exactly at packed.size() shows that the lengths add up and nothing trails.
        std::size_t at = 12, chunks = 0;
        while (at < packed.size()) {
            at += 4 + u32At(packed, at);
            ++chunks;
        }
        EXPECT_EQ(at, packed.size());
        return chunks;
    };
    // A chunk covers up to 65536 input bytes: one byte more needs a second chunk, and 100000
    // splits into 65536 and 34464.
    EXPECT_EQ(count(65536), 1u);
    EXPECT_EQ(count(65537), 2u);
    EXPECT_EQ(count(100000), 2u);

    // The writer's stream is byte-identical to one built from the format description.
    auto input = sample(140000, 3);
    // Two full blocks (131072 bytes) and a rest of 8928, so full and partial chunks are both
    // compared.
    algo->compress(input, packed, CompressionMode::Stream);
    EXPECT_EQ(packed, LNSTest::lz4Stream(input));
}

TEST(Lz4Stream, RejectsBadStreams) {
    auto input = sample(1000);
    auto good = LNSTest::lz4Stream(input);
    // Decodes with one read and returns the bytes delivered. Opening and reading both happen in
    // here, so an error from either step is caught.
    auto open = [&](std::vector<std::uint8_t> bytes, std::size_t size) {
        auto buffer = algorithm(0)->getDecompressedBuffer(std::make_unique<MemoryBuffer>(std::move(bytes)), size, true);
        std::vector<std::uint8_t> out(size);
        buffer->read(out.data(), size);
        return buffer->getPosition();
    };
    // Patches one word in a copy; good stays intact for the next case. Words 0, 4 and 8 form the
    // header, and 12 holds the first chunk's length.
    auto withWord = [&](std::size_t at, std::uint32_t value) {
        auto bytes = good;
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    expectThrowText([&] { open(withWord(0, 0x12345678), 1000); },
                    "LZ4: Data is not blocks compressed. Use non-stream decompression!");
    // Too short to hold the first word, and reported like a wrong one.
    expectThrowText([&] { open({1, 2}, 1000); }, "LZ4: Data is not blocks compressed. Use non-stream decompression!");
    // A block size of 0 would never advance; a huge one would allocate it.
    expectThrowText([&] { open(withWord(4, 0), 1000); }, "LZ4: Invalid data: wrong stream header.");
    expectThrowText([&] { open(withWord(4, 0x7FFFFFFF), 1000); }, "LZ4: Invalid data: wrong stream header.");
    expectThrowText([&] { open(withWord(8, 1u << 30), 1000); }, "LZ4: Invalid data: wrong stream header.");
    expectThrowText([&] { open(withWord(12, 5000), 1000); }, "LZ4: Invalid data: wrong compressed block size.");
    // The stream decodes to 1000 bytes. A stated size of 999 is an error, not a request for the
    // first 999.
    expectThrowText([&] { open(good, 999); }, "LZ4: Error while decompressing stream.");
    // A source that ends early delivers fewer bytes without an error.
    auto cut = good;
    // Keeps the header and drops every chunk.
    cut.resize(12);
    EXPECT_EQ(open(cut, 1000), 0u);
}

TEST(SingleMode, RejectsWrongSizes) {
    auto input = sample(3000);
    std::vector<std::uint8_t> packed;
    algorithm(0)->compress(input, packed, CompressionMode::Single);
    // One byte less than the block decodes to.
    std::vector<std::uint8_t> wrong(2999);
    expectThrowText([&] { algorithm(0)->decompress(packed, wrong); }, "LZ4: Error in decompress!");

    // zstd must also yield exactly the announced size; a shorter frame would
    // leave the rest of the destination undefined.
    algorithm(1)->compress(input, packed, CompressionMode::Single);
    std::vector<std::uint8_t> larger(3001);
    expectThrowText([&] { algorithm(1)->decompress(packed, larger); },
                    "ZStd decompress error: decompressed size mismatch");
    // The text is left open here; the exception type is what counts.
    packed[0] ^= 0xFF;  // no zstd frame any more
    std::vector<std::uint8_t> exact(3000);
    EXPECT_THROW(algorithm(1)->decompress(packed, exact), std::runtime_error);
}

TEST(ZstdStream, SmallReadsAndTruncation) {
    auto input = sample(300000, 11);
    auto packed = LNSTest::zstdFrame(input);
    auto stream = algorithm(1)->getDecompressedBuffer(std::make_unique<MemoryBuffer>(packed), input.size(), true);
    // 300000 is not a multiple of 7, so the last read delivers a single byte.
    EXPECT_EQ(readInSteps(*stream, 7), input);

    auto cut = packed;
    cut.resize(cut.size() / 2);
    auto partial = algorithm(1)->getDecompressedBuffer(std::make_unique<MemoryBuffer>(cut), input.size(), true);
    // Half a frame yields a correct prefix and then stops without an exception. Whoever reads a
    // stream must compare the count with the expected size to notice the loss.
    auto got = readInSteps(*partial, 50000);
    EXPECT_LT(got.size(), input.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), input.begin()));
}

TEST(Factory, RejectsUnknownAlgorithm) {
    expectThrowText([] { algorithm(3); }, "Compression algorithm not supported");
}

TEST(DStreamBuffer, CacheKeepsLeftoverBytes) {
    auto input = sample(100000, 5);
    auto stream = algorithm(0)->getDecompressedBuffer(std::make_unique<MemoryBuffer>(LNSTest::lz4Stream(input)),
                                                      input.size(), true);
    // Decodes ten bytes ahead while the position stays at 0. The reads that follow must hand out
    // those ten first; if the cache were dropped, the output would start at input[10].
    stream->cacheData(10);
    EXPECT_EQ(stream->getPosition(), 0u);
    EXPECT_EQ(std::memcmp(stream->getCacheData(), input.data(), 10), 0);
    EXPECT_EQ(readInSteps(*stream, 333), input);
}
