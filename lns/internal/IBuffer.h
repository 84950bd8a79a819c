#pragma once
// Random-access byte sources with a look-ahead cache: the byte layer under the
// archive reader, writer and compression algorithms.
//
// Cache protocol of every consumer: cacheData(n), use n bytes at
// getCacheData(), then seek(n, 1) and popCachedData(n).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace LNS {

class File;

class IBuffer {
public:
    virtual void read(void* destination, std::size_t count) = 0;
    virtual void write(const void* source, std::size_t count) = 0;
    virtual std::size_t getSize() const = 0;
    virtual std::size_t getPosition() const = 0;
    // origin 0 from the start, 1 from the position, 2 back from the end.
    virtual void seek(std::size_t offset, int origin) = 0;
    virtual const std::uint8_t* getData() const = 0;
    virtual const std::uint8_t* getCacheData() const = 0;
    virtual void cacheData(std::size_t count) = 0;
    virtual void popCachedData(std::size_t count) = 0;
    virtual ~IBuffer() = default;
};

using BufferPtr = std::unique_ptr<IBuffer>;
using ReleaseCallback = std::function<void()>;

class MemoryBuffer : public IBuffer {
public:
    MemoryBuffer();
    explicit MemoryBuffer(const std::vector<std::uint8_t>& bytes);
    explicit MemoryBuffer(std::vector<std::uint8_t>&& bytes);
    MemoryBuffer(const void* data, std::size_t length);

    void read(void* destination, std::size_t count) override;
    void write(const void* source, std::size_t count) override;
    std::size_t getSize() const override { return bytes_.size(); }
    std::size_t getPosition() const override { return position_; }
    void seek(std::size_t offset, int origin) override;
    const std::uint8_t* getData() const override { return bytes_.data(); }
    const std::uint8_t* getCacheData() const override;
    void cacheData(std::size_t) override {}
    void popCachedData(std::size_t) override {}

    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// Read-only view of memory owned elsewhere; release runs once on destruction.
class SharedMemoryBuffer : public IBuffer {
public:
    SharedMemoryBuffer(const std::uint8_t* data, std::size_t size, ReleaseCallback release);
    ~SharedMemoryBuffer() override;
    SharedMemoryBuffer(const SharedMemoryBuffer&) = delete;
    SharedMemoryBuffer& operator=(const SharedMemoryBuffer&) = delete;

    void read(void* destination, std::size_t count) override;
    void write(const void* source, std::size_t count) override;
    std::size_t getSize() const override { return size_; }
    std::size_t getPosition() const override { return position_; }
    void seek(std::size_t offset, int origin) override;
    const std::uint8_t* getData() const override { return data_; }
    const std::uint8_t* getCacheData() const override;
    void cacheData(std::size_t) override {}
    void popCachedData(std::size_t) override {}

private:
    ReleaseCallback release_;
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// A window (start, size) of a file; size 0 means up to the end of the file.
class FileBuffer : public IBuffer {
public:
    FileBuffer(std::unique_ptr<File> file, std::size_t start, std::size_t size);
    ~FileBuffer() override;

    void read(void* destination, std::size_t count) override;
    void write(const void* source, std::size_t count) override;
    std::size_t getSize() const override { return size_; }
    std::size_t getPosition() const override;
    void seek(std::size_t offset, int origin) override;
    const std::uint8_t* getData() const override { return nullptr; }
    const std::uint8_t* getCacheData() const override { return cache_.data() + cacheOffset_; }
    void cacheData(std::size_t count) override;
    void popCachedData(std::size_t count) override;

    File* getFilePtr() const { return file_.get(); }

private:
    std::unique_ptr<File> file_;
    std::size_t size_;
    std::size_t start_;
    std::vector<std::uint8_t> cache_;
    std::size_t cacheOffset_ = 0;
    std::size_t cached_ = 0;
};

}  // namespace LNS
