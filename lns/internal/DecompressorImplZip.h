#pragma once
// A zip archive served in place of the lens container; entries are
// decompressed whenever they are asked for.

#include "lns/LZDecompressor.h"
#include "lns/internal/ZipCompression.h"

namespace LNS {

class DecompressorImplZip : public IDecompressorImpl {
public:
    void initWithMemory(std::vector<std::uint8_t>&& bytes) override;
    void initWithFile(std::unique_ptr<File> file, ReadArchiveStrategy strategy) override;
    void unpackAll() override {}
    void unpackAllToFolder(const std::string& folder) override;
    void saveToMemory(std::vector<std::uint8_t>& bytes, std::vector<Entry>& entries) override;
    FILE* getFILE(const std::string& name) override;
    void streamEntries(const EntryChunkSink& chunk, const EntryEndSink& end) override;

private:
    std::unique_ptr<MemoryBuffer> entryBytes(const Entry& entry);

    std::unique_ptr<ZipCompression> zip_;
};

}  // namespace LNS
