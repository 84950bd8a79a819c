#pragma once
// Zip archives through minizip: listing at construction, one entry
// decompressed per request, into memory or a chunk at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lns/File.h"
#include "lns/Format.h"
#include "lns/internal/IBuffer.h"

namespace LNS {

// Where a zip's bytes come from; opens minizip handles over them.
class ZipCompressionImpl {
public:
    using Handle = std::unique_ptr<void, std::function<void(void*)>>;
    virtual ~ZipCompressionImpl() = default;
    virtual Handle createUnzFile() = 0;
};

class ZipCompression {
public:
    // mode: the read mode for separated entries of the caller's read policy.
    ZipCompression(std::unique_ptr<File> file, std::uint8_t mode);
    explicit ZipCompression(std::vector<std::uint8_t>&& bytes);
    ~ZipCompression();

    const std::vector<Entry>& listedEntries() const { return listed_; }
    // The entry at index (its offset), decompressed: exactly size bytes.
    std::unique_ptr<MemoryBuffer> decompress(std::size_t index, std::uint32_t size);
    // The same bytes handed to `sink` a chunk (at most 1 MiB) at a time, so an
    // entry never has to fit in memory whole. Throws like decompress.
    using ChunkSink = std::function<void(const std::uint8_t* data, std::size_t length)>;
    void inflate(std::size_t index, std::uint32_t size, const ChunkSink& sink);

private:
    void list();
    std::unique_ptr<MemoryBuffer> decompressWith(void* handle, std::size_t index, std::uint32_t size);
    void inflateWith(void* handle, std::size_t index, std::uint32_t size, const ChunkSink& sink);

    struct Position {
        std::uint64_t directoryOffset;
        std::uint64_t fileNumber;
    };

    std::unique_ptr<ZipCompressionImpl> access_;
    ZipCompressionImpl::Handle handle_;
    std::mutex lock_;
    std::vector<Position> positions_;
    std::vector<Entry> listed_;
    std::uint8_t mode_ = 0;
};

}  // namespace LNS
