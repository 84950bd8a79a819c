#pragma once
// Test-only builder of lens archives, written from the format tables alone so
// that reader and writer are checked against something other than each other.

#include <cstdint>
#include <string>
#include <vector>

namespace LNSTest {

using Bytes = std::vector<std::uint8_t>;

// Compressed forms straight from the libraries.
Bytes lz4Block(const Bytes& input);
Bytes lz4Stream(const Bytes& input);
Bytes zstdFrame(const Bytes& input);
Bytes bytesOf(const std::string& text);

struct BuiltEntry {
    std::string name;
    std::uint32_t compressedSize = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
    std::uint32_t compressionType = 0;
};

struct BuiltBlock {
    std::uint32_t type;
    Bytes payload;
    std::uint32_t claimedSize;  // normally payload.size()
};

class ArchiveBuilder {
public:
    std::uint32_t version = 1;
    std::uint32_t layout = 1;
    std::uint32_t algorithm = 0;
    std::uint32_t mergedSize = 0;
    std::uint32_t mergedCompressedSize = 0;
    std::vector<BuiltEntry> entries;
    std::vector<BuiltBlock> blocks;  // after the entries block, in this order

    // A standard archive: files merged (version 1) with the given algorithm.
    static ArchiveBuilder mergedArchive(std::uint32_t algorithm,
                                        const std::vector<std::pair<std::string, std::string>>& files);
    // A version-2 archive with one entry of each kind (LZ4).
    static ArchiveBuilder mixedV2Archive();

    // Header + entries block + blocks.
    Bytes build() const;
    Bytes entriesPayload() const;
};

// A zip made with minizip; names are stored as given.
Bytes makeZip(const std::vector<std::pair<std::string, std::string>>& files);

// An entry of `zeros` zero bytes, deflated a chunk at a time by zlib, whose
// zip directory states `statedSize` unpacked bytes (and the zeros' CRC).
struct ZerosEntry {
    std::string name;
    std::uint64_t zeros = 0;
    std::uint32_t statedSize = 0;
};
Bytes makeZipOfZeros(const std::vector<ZerosEntry>& entries);

}  // namespace LNSTest
