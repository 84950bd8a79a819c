#pragma once
// A zip package rewritten as a lens archive (version 1, zstd) one entry at a
// time: each entry is inflated a chunk at a time straight into the archive's
// compressor, so memory stays near the zip's size and the archive's, never the
// unpacked size. The zip's directory is held to limits before anything is
// inflated, which is what stops a package built to unpack to far more than it
// holds.

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace LNS {

struct ZipLimits {
    std::uint64_t maxEntries = 0;
    std::uint64_t maxEntryBytes = 0;     // stated unpacked size of one entry
    std::uint64_t maxUnpackedBytes = 0;  // stated unpacked sizes of all entries together
    // Unpacked / packed, for one entry and for the whole package; sizes up to
    // ratioFreeBytes are exempt (a small run of zeros deflates to a few
    // bytes). 0 checks no ratio.
    std::uint64_t maxRatio = 0;
    std::uint64_t ratioFreeBytes = 0;
};

// A package refused by its directory, before anything was inflated.
class ZipRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws ZipRefused for a package past `limits`; std::runtime_error for one
// that is no zip, is damaged or whose entries do not inflate to their stated
// sizes (reading stops one byte past a stated size).
std::vector<std::uint8_t> repackZip(std::vector<std::uint8_t>&& zip, const ZipLimits& limits, int level = 1);

}  // namespace LNS
