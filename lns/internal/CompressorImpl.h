#pragma once
// The two archive writers: version 1 keeps every file in the merged data,
// version 2 lets a strategy place each file.

#include <unordered_map>

#include "lns/internal/CompressionAlgorithm.h"
#include "lns/internal/IBuffer.h"
#include "lns/LZCompressor.h"

namespace LNS {

// Files with identical content are stored once. Hashes only pick candidates;
// the bytes are compared before an entry is shared.
class Deduplicator {
public:
    void clear() { candidates_.clear(); }
    // Index of an earlier entry with the same bytes, or -1 after remembering this one.
    std::ptrdiff_t findOrAdd(std::size_t index, const std::uint8_t* data, std::size_t length,
                             const std::vector<std::uint8_t>& store, std::size_t storeOffset);

private:
    struct Candidate {
        std::size_t index;
        std::size_t storeOffset;
        std::size_t length;
    };
    std::unordered_multimap<std::uint64_t, Candidate> candidates_;
};

class CompressorImplV1 : public ICompressorImpl {
public:
    explicit CompressorImplV1(const LNSCompressorConfig& config);
    void compressMemory(const std::vector<std::uint8_t>& bytes, const std::vector<Entry>& entries,
                        std::vector<std::uint8_t>& out) override;
    void compressDir(const std::string& folder, const std::string& archivePath) override;
    void setCompressionStrategy(std::unique_ptr<ICompressionStrategy>) override {}

private:
    void reset();

    LNSCompressorConfig config_;
    std::unique_ptr<ICompressionAlgorithm> algorithm_;
    std::vector<std::uint8_t> mergedData_;
    std::vector<Entry> entries_;
    Deduplicator deduplicator_;
};

class CompressorImplV2 : public ICompressorImpl {
public:
    explicit CompressorImplV2(const LNSCompressorConfig& config);
    void compressMemory(const std::vector<std::uint8_t>& bytes, const std::vector<Entry>& entries,
                        std::vector<std::uint8_t>& out) override;
    void compressDir(const std::string& folder, const std::string& archivePath) override;
    void setCompressionStrategy(std::unique_ptr<ICompressionStrategy> strategy) override;

private:
    void reset();
    void compressEntries(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& out);
    void processMemoryFile(std::size_t index, const std::vector<std::uint8_t>& input);
    // Each appends one entry's bytes to its block and sets the entry's offset and compressed size.
    void uncompressedBlock(Entry& entry, const std::uint8_t* data, std::size_t length);
    void compressSeparatedBlock(Entry& entry, const std::uint8_t* data, std::size_t length);
    void compressMergedBlock(Entry& entry, const std::uint8_t* data, std::size_t length);

    LNSCompressorConfig config_;
    std::unique_ptr<ICompressionAlgorithm> algorithm_;
    std::unique_ptr<ICompressionStrategy> strategy_;
    std::vector<std::uint8_t> scratch_;
    std::vector<std::uint8_t> mergedData_;
    std::vector<Entry> entries_;
    std::vector<std::uint8_t> separated_;
    std::vector<std::uint8_t> uncompressed_;
    Deduplicator deduplicator_;
};

}  // namespace LNS
