#pragma once
// Buffers that decode a compressed piece while it is read. Forward seeks
// decode and drop, backward seeks restart from the beginning, a seek to the
// end costs nothing.

#include <cstdint>
#include <vector>

#include "lns/internal/IBuffer.h"

typedef union LZ4_streamDecode_u LZ4_streamDecode_t;
typedef struct ZSTD_DCtx_s ZSTD_DStream;

namespace LNS {

class DStreamBuffer : public IBuffer {
public:
    explicit DStreamBuffer(std::size_t size) : size_(size) {}

    void read(void* destination, std::size_t count) override;
    void write(const void*, std::size_t) override {}
    std::size_t getSize() const override { return size_; }
    std::size_t getPosition() const override { return position_; }
    void seek(std::size_t offset, int origin) override;
    const std::uint8_t* getData() const override { return nullptr; }
    const std::uint8_t* getCacheData() const override { return cache_.data() + cacheOffset_; }
    void cacheData(std::size_t count) override;
    void popCachedData(std::size_t count) override;

protected:
    // Decodes up to length bytes straight into destination, advancing position;
    // may stop short when the source runs out.
    virtual void decompress(std::uint8_t* destination, std::size_t length) = 0;
    virtual void restart() = 0;

    std::size_t cachedBytes() const { return cache_.size() - cacheOffset_; }
    // Keeps bytes [used, produced) of what the decoder wrote into the cache.
    void keepInCache(std::vector<std::uint8_t>&& decoded, std::size_t used);
    void clearCache();

    std::size_t size_;
    std::size_t position_ = 0;
    std::vector<std::uint8_t> cache_;
    std::size_t cacheOffset_ = 0;
};

namespace Lz4 {

class StreamBuffer : public DStreamBuffer {
public:
    StreamBuffer(BufferPtr source, std::size_t size);
    ~StreamBuffer() override;

protected:
    void decompress(std::uint8_t* destination, std::size_t length) override;
    void restart() override;

private:
    void rememberOutput(const std::uint8_t* bytes, std::size_t length);

    BufferPtr source_;
    LZ4_streamDecode_t* state_ = nullptr;
    std::int32_t blockSize_ = 0;
    std::int32_t dictionarySize_ = 0;
    std::vector<std::uint8_t> dictionary_;
};

}  // namespace Lz4

namespace Zstd {

class StreamBuffer : public DStreamBuffer {
public:
    StreamBuffer(BufferPtr source, std::size_t size);
    ~StreamBuffer() override;

protected:
    void decompress(std::uint8_t* destination, std::size_t length) override;
    void restart() override;

private:
    BufferPtr source_;
    ZSTD_DStream* stream_ = nullptr;
    std::size_t nextInputSize_ = 0;
    std::size_t recommendedInput_ = 0;
    std::size_t recommendedOutput_ = 0;
};

}  // namespace Zstd

}  // namespace LNS
