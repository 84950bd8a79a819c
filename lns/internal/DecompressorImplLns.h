#pragma once
// Reader of the "LZC" container.

#include <map>
#include <mutex>

#include "lns/internal/CompressionAlgorithm.h"
#include "lns/internal/IBuffer.h"
#include "lns/LZDecompressor.h"

namespace LNS {

class DecompressorImplLns : public IDecompressorImpl, public std::enable_shared_from_this<DecompressorImplLns> {
public:
    void initWithMemory(std::vector<std::uint8_t>&& bytes) override;
    void initWithFile(std::unique_ptr<File> file, ReadArchiveStrategy strategy) override;
    void unpackAll() override;
    void unpackAllToFolder(const std::string& folder) override;
    void saveToMemory(std::vector<std::uint8_t>& bytes, std::vector<Entry>& entries) override;
    FILE* getFILE(const std::string& name) override;
    void streamEntries(const EntryChunkSink& chunk, const EntryEndSink& end) override;

    const Header& getHeader() const { return header_; }

private:
    struct BlockRecord {
        Block block;
        std::uint64_t payloadOffset = 0;
    };

    void readHeaderAndBlocks();
    void scanBlocks();
    const BlockRecord* findBlock(std::uint32_t type) const;
    bool payloadFits(const BlockRecord& record) const;
    std::vector<std::uint8_t> readSource(std::uint64_t offset, std::size_t length);
    void readSourceInto(std::uint64_t offset, std::size_t length, std::uint8_t* destination);
    void readEntries(const BlockRecord& record);
    void checkEntryRanges() const;
    bool loadsBlock(std::uint32_t type) const;
    // Source of an entry's stored bytes (payload offset + entry offset, length).
    BufferPtr storedBytes(const BlockRecord& record, std::uint32_t offset, std::uint32_t length, std::uint8_t mode,
                          std::uint64_t loadedBase, const ReleaseCallback& keepAlive);
    // Refuses a separated entry whose stored bytes cannot decode to its size,
    // the same way in every read mode.
    void checkSeparatedEntry(const BlockRecord& record, const Entry& entry);
    FILE* openEntry(const Entry& entry);
    void fillEntryBytes(const Entry& entry, std::uint8_t* destination);
    // Every separated entry checked and the export's total bounded ("Archive too large").
    void checkExport();
    // The checks of unpackAll without decoding the merged data; the merged block, if any.
    const BlockRecord* readLayoutForStreaming();
    void streamStoredEntry(std::size_t index, std::vector<std::uint8_t>& buffer, const EntryChunkSink& chunk);
    void streamMergedData(const BlockRecord* merged, std::vector<std::size_t> entries, const EntryChunkSink& chunk,
                          const EntryEndSink& end);

    BufferPtr source_;
    bool fromFile_ = false;
    bool decoded_ = false;
    ReadArchiveStrategy readStrategy_;
    Header header_;
    std::map<std::uint32_t, BlockRecord> blocks_;
    // The decoded merged data followed by the loaded blocks; allocated without
    // being cleared, as every byte is written before it is read.
    std::unique_ptr<std::uint8_t[]> archiveData_;
    std::size_t archiveSize_ = 0;
    std::uint64_t separatedBase_ = 0;
    std::uint64_t uncompressedBase_ = 0;
    std::unique_ptr<ICompressionAlgorithm> algorithm_;
    std::mutex readLock_;
};

}  // namespace LNS
