#include "lns/internal/DStreamBuffer.h"

#include <lz4.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "lns/Format.h"

namespace LNS {

namespace {
// Skips decode through a bounded scratch so that a long forward seek never
// allocates the whole distance.
constexpr std::size_t SKIP_CHUNK = 256 * 1024;
// Stream headers come from the data: anything beyond these cannot be ours and
// would only make the decoder allocate or spin.
constexpr std::int32_t MAX_LZ4_BLOCK_SIZE = 4 * 1024 * 1024;
constexpr std::int32_t MAX_LZ4_DICTIONARY_SIZE = 64 * 1024;
}  // namespace

void DStreamBuffer::read(void* destination, std::size_t count) {
    if (count == 0 || position_ >= size_)
        return;
    std::size_t n = std::min(count, size_ - position_);
    if (!destination) {
        std::vector<std::uint8_t> scratch(std::min(n, SKIP_CHUNK));
        while (n > 0) {
            std::size_t step = std::min(n, scratch.size());
            std::size_t before = position_;
            read(scratch.data(), step);
            if (position_ == before)
                return;
            n -= position_ - before;
        }
        return;
    }
    auto* out = static_cast<std::uint8_t*>(destination);
    if (cachedBytes() > 0) {
        std::size_t t = std::min(n, cachedBytes());
        std::memcpy(out, getCacheData(), t);
        position_ += t;
        out += t;
        popCachedData(t);
        n -= t;
    }
    if (n > 0)
        decompress(out, n);
}

void DStreamBuffer::seek(std::size_t offset, int origin) {
    switch (origin) {
        case 2:
            position_ = size_;
            clearCache();
            break;
        case 1:
            if (offset > 0)
                read(nullptr, offset);
            break;
        case 0:
            if (offset > position_) {
                read(nullptr, offset - position_);
            } else if (offset < position_) {
                restart();
                read(nullptr, offset);
            }
            break;
        default: break;
    }
}

void DStreamBuffer::cacheData(std::size_t count) {
    std::size_t n = std::min(count, size_ - std::min(position_, size_));
    std::vector<std::uint8_t> bytes(n);
    std::size_t before = position_;
    read(bytes.data(), n);
    bytes.resize(position_ - before);
    position_ = before;
    // Decoded bytes the read left over belong after the ones just cached.
    bytes.insert(bytes.end(), getCacheData(), getCacheData() + cachedBytes());
    cache_ = std::move(bytes);
    cacheOffset_ = 0;
}

void DStreamBuffer::popCachedData(std::size_t count) {
    cacheOffset_ += count;
    if (cacheOffset_ >= cache_.size())
        clearCache();
}

void DStreamBuffer::keepInCache(std::vector<std::uint8_t>&& decoded, std::size_t used) {
    cache_ = std::move(decoded);
    cacheOffset_ = 0;
    popCachedData(used);
}

void DStreamBuffer::clearCache() {
    cache_.clear();
    cacheOffset_ = 0;
}

namespace Lz4 {

namespace {
std::uint32_t readU32(IBuffer& source) {
    std::uint8_t bytes[4] = {};
    source.read(bytes, 4);
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}
}  // namespace

StreamBuffer::StreamBuffer(BufferPtr source, std::size_t size) : DStreamBuffer(size), source_(std::move(source)) {
    source_->seek(0, 0);
    if (source_->getSize() < 12 || readU32(*source_) != FormatConstants::LZ4_STREAM_MAGIC)
        throw std::runtime_error("LZ4: Data is not blocks compressed. Use non-stream decompression!");
    blockSize_ = static_cast<std::int32_t>(readU32(*source_));
    dictionarySize_ = static_cast<std::int32_t>(readU32(*source_));
    if (blockSize_ <= 0 || blockSize_ > MAX_LZ4_BLOCK_SIZE || dictionarySize_ < 0 ||
        dictionarySize_ > MAX_LZ4_DICTIONARY_SIZE)
        throw std::runtime_error("LZ4: Invalid data: wrong stream header.");
    cache_.reserve(std::min<std::size_t>(blockSize_, size));
    dictionary_.reserve(dictionarySize_);
    state_ = LZ4_createStreamDecode();
    if (!state_)
        throw std::runtime_error("LZ4: Cannot create decompressing stream.");
    position_ = 0;
    source_->seek(12, 0);
}

StreamBuffer::~StreamBuffer() { LZ4_freeStreamDecode(state_); }

void StreamBuffer::restart() {
    LZ4_freeStreamDecode(state_);
    state_ = LZ4_createStreamDecode();
    if (!state_)
        throw std::runtime_error("LZ4: Cannot create decompressing stream.");
    dictionary_.clear();
    clearCache();
    position_ = 0;
    source_->seek(12, 0);
}

void StreamBuffer::decompress(std::uint8_t* destination, std::size_t n) {
    while (n > 0 && position_ < size_) {
        std::size_t remaining = source_->getSize() - std::min(source_->getPosition(), source_->getSize());
        if (remaining < 4)
            return;
        std::uint32_t c = readU32(*source_);
        remaining -= 4;
        if (c > remaining || c > static_cast<std::uint32_t>(LZ4_compressBound(blockSize_)))
            throw std::runtime_error("LZ4: Invalid data: wrong compressed block size.");
        source_->cacheData(c);
        const char* compressed = reinterpret_cast<const char*>(source_->getCacheData());
        LZ4_setStreamDecode(state_, reinterpret_cast<const char*>(dictionary_.data()),
                            static_cast<int>(dictionary_.size()));
        std::size_t k = std::min<std::size_t>(size_ - position_, blockSize_);
        std::vector<std::uint8_t> chunk;
        std::uint8_t* out = destination;
        if (n < k) {
            chunk.resize(k);
            out = chunk.data();
        }
        int decoded = LZ4_decompress_safe_continue(state_, compressed, reinterpret_cast<char*>(out),
                                                   static_cast<int>(c), static_cast<int>(k));
        if (decoded < 0 || static_cast<std::size_t>(decoded) != k)
            throw std::runtime_error("LZ4: Error while decompressing stream.");
        rememberOutput(out, k);
        source_->seek(c, 1);
        source_->popCachedData(c);
        if (n < k) {
            std::memcpy(destination, chunk.data(), n);
            position_ += n;
            keepInCache(std::move(chunk), n);
            return;
        }
        position_ += k;
        destination += k;
        n -= k;
    }
}

void StreamBuffer::rememberOutput(const std::uint8_t* bytes, std::size_t length) {
    const auto limit = static_cast<std::size_t>(dictionarySize_);
    if (length >= limit) {
        dictionary_.assign(bytes + length - limit, bytes + length);
        return;
    }
    std::size_t keep = std::min(dictionary_.size(), limit - length);
    dictionary_.erase(dictionary_.begin(), dictionary_.end() - keep);
    dictionary_.insert(dictionary_.end(), bytes, bytes + length);
}

}  // namespace Lz4

namespace Zstd {

StreamBuffer::StreamBuffer(BufferPtr source, std::size_t size)
    : DStreamBuffer(size),
      source_(std::move(source)),
      recommendedInput_(ZSTD_DStreamInSize()),
      recommendedOutput_(ZSTD_DStreamOutSize()) {
    cache_.reserve(std::min(size, recommendedOutput_));
    restart();
}

StreamBuffer::~StreamBuffer() { ZSTD_freeDStream(stream_); }

void StreamBuffer::restart() {
    ZSTD_freeDStream(stream_);
    stream_ = ZSTD_createDStream();
    if (!stream_)
        throw std::runtime_error("ZSTD: Cannot create decompressing stream.");
    std::size_t first = ZSTD_initDStream(stream_);
    if (ZSTD_isError(first))
        throw std::runtime_error("ZSTD: Cannot create decompressing stream.");
    nextInputSize_ = std::min(first == 0 ? recommendedInput_ : first, source_->getSize());
    clearCache();
    position_ = 0;
    source_->seek(0, 0);
}

void StreamBuffer::decompress(std::uint8_t* destination, std::size_t n) {
    while (n > 0 && position_ < size_) {
        std::size_t sourcePosition = std::min(source_->getPosition(), source_->getSize());
        std::size_t left = source_->getSize() - sourcePosition;
        if (left == 0)
            return;
        std::size_t inputSize = std::min(std::max<std::size_t>(nextInputSize_, 1), left);
        source_->cacheData(inputSize);
        ZSTD_inBuffer input{source_->getCacheData(), inputSize, 0};

        std::size_t room = std::min(size_ - position_, std::max(n, recommendedOutput_));
        std::vector<std::uint8_t> scratch;
        std::uint8_t* out = destination;
        if (n < room) {
            scratch.resize(room);
            out = scratch.data();
        }
        ZSTD_outBuffer output{out, room, 0};
        std::size_t hint = ZSTD_decompressStream(stream_, &output, &input);
        if (ZSTD_isError(hint))
            throw std::runtime_error("ZSTD: Error while decompressing stream.");
        source_->seek(input.pos, 1);
        source_->popCachedData(input.pos);
        left -= input.pos;
        nextInputSize_ = std::min(left, hint == 0 ? recommendedInput_ : hint);

        std::size_t produced = output.pos;
        std::size_t delivered = std::min(n, produced);
        if (n < room) {
            std::memcpy(destination, scratch.data(), delivered);
            scratch.resize(produced);
            keepInCache(std::move(scratch), delivered);
        }
        position_ += delivered;
        destination += delivered;
        n -= delivered;
        // The frame has ended, or the decoder made no progress: nothing more
        // will come out of this piece.
        if (hint == 0 || (input.pos == 0 && produced == 0))
            return;
    }
}

}  // namespace Zstd

}  // namespace LNS
