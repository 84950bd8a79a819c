#pragma once
// The stored form of a lens archive: an "LZC" header followed by typed blocks.
// All integers are little-endian u32.

#include <cstddef>
#include <cstdint>
#include <string>

namespace LNS {

namespace FormatConstants {
constexpr std::uint32_t HEADER_SIZE = 64;
constexpr std::uint32_t BLOCK_HEADER_SIZE = 8;
constexpr std::uint32_t LAYOUT_PER_ENTRY = 0;
constexpr std::uint32_t LAYOUT_BLOCKS = 1;
constexpr std::uint32_t LZ4_STREAM_MAGIC = 0x0E65AADF;
constexpr std::uint32_t LZ4_STREAM_BLOCK_SIZE = 65536;
constexpr std::uint32_t LZ4_STREAM_DICTIONARY_SIZE = 32768;
// Entries may share their stored bytes, so the stated sizes of a small
// archive can add up to far more than it holds: an export of all entries
// beyond this fails with "Archive too large". It also keeps every offset of
// the export within 32 bits.
constexpr std::uint64_t MAX_EXPORT_SIZE = std::uint64_t{512} << 20;
// Enough leading bytes of a stored entry to read any frame header from.
constexpr std::size_t ENTRY_HEAD_SIZE = 32;
}  // namespace FormatConstants

namespace BlockType {
constexpr std::uint32_t MERGED = 1;
constexpr std::uint32_t ENTRIES = 2;
constexpr std::uint32_t SEPARATED = 3;
constexpr std::uint32_t UNCOMPRESSED = 4;
}  // namespace BlockType

namespace CompressionType {
constexpr std::uint32_t UNSPECIFIED = 0;
constexpr std::uint32_t MERGED = 1;
constexpr std::uint32_t SEPARATED = 2;
constexpr std::uint32_t UNCOMPRESSED = 3;
}  // namespace CompressionType

namespace AlgorithmCode {
constexpr std::int32_t LZ4 = 0;
constexpr std::int32_t ZSTD = 1;
constexpr std::int32_t LZ4HC = 2;
}  // namespace AlgorithmCode

// One file of an archive, as callers see it.
struct Entry {
    std::string name;
    std::uint32_t offset = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t size = 0;
    std::uint32_t compressionType = CompressionType::UNSPECIFIED;

    bool operator==(const Entry&) const = default;
};

struct Header {
    char magic[4] = {'L', 'Z', 'C', 0};
    std::uint32_t version = 1;
    std::uint32_t entriesCount = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t layout = 0;
    std::uint32_t algorithm = 0;
    std::uint32_t mergedSize = 0;
    std::uint32_t mergedCompressedSize = 0;
    std::uint8_t reserved[32] = {};
};
static_assert(sizeof(Header) == FormatConstants::HEADER_SIZE);

struct Block {
    std::uint32_t type = 0;
    std::uint32_t size = 0;
};
static_assert(sizeof(Block) == FormatConstants::BLOCK_HEADER_SIZE);

}  // namespace LNS

// Settings of the archive writer and of the compression algorithms.
struct LNSCompressorConfig {
    std::int32_t deduplicate = 1;
    std::int32_t algorithm = LNS::AlgorithmCode::ZSTD;
    std::int32_t level = 1;
    std::int32_t version = 1;
};
