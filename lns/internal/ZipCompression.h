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

// An open minizip archive handle. close() reports a failing unzClose with the
// handle's text; a handle still open when it goes is closed without a report
// (a destructor has no one to report to).
class ZipHandle {
public:
    ZipHandle() = default;
    ZipHandle(void* file, const char* closeError) : file_(file), closeError_(closeError) {}
    ZipHandle(ZipHandle&& other) noexcept;
    ZipHandle& operator=(ZipHandle&& other) noexcept;
    ZipHandle(const ZipHandle&) = delete;
    ZipHandle& operator=(const ZipHandle&) = delete;
    ~ZipHandle();

    void* get() const { return file_; }
    // Throws std::runtime_error with the handle's text when unzClose fails.
    void close();

private:
    void* file_ = nullptr;
    const char* closeError_ = "";
};

// Where a zip's bytes come from; opens minizip handles over them.
class ZipCompressionImpl {
public:
    virtual ~ZipCompressionImpl() = default;
    virtual ZipHandle createUnzFile() = 0;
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
    ZipHandle handle_;
    std::mutex lock_;
    std::vector<Position> positions_;
    std::vector<Entry> listed_;
    std::uint8_t mode_ = 0;
};

}  // namespace LNS
