#pragma once
// One interface over the archive's three compression algorithms (LZ4, LZ4 high
// compression, zstd). Single mode is the library's one-shot form; stream mode
// is a chunked form that decodes from the front while it is read.

#include <cstdint>
#include <memory>
#include <vector>

#include "lns/Format.h"
#include "lns/internal/IBuffer.h"

namespace LNS {

enum class CompressionMode : std::uint32_t { Single = 0, Stream = 1 };

class ICompressionAlgorithm {
public:
    virtual std::uint32_t compress(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output,
                                   CompressionMode mode) const = 0;
    // Decodes exactly destinationLength bytes; returns the source bytes consumed.
    virtual std::uint32_t decompress(const std::uint8_t* source, std::size_t sourceLength, std::uint8_t* destination,
                                     std::size_t destinationLength) const = 0;
    std::uint32_t decompress(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output) const {
        return decompress(input.data(), input.size(), output.data(), output.size());
    }
    // A buffer that yields the size decompressed bytes of source.
    virtual BufferPtr getDecompressedBuffer(BufferPtr source, std::size_t size, bool stream) const = 0;
    // Whether sourceLength compressed bytes, of which the first headLength are
    // at head, can hold size decoded bytes; lets readers refuse absurd sizes
    // before allocating for them. The head is enough to read a frame header.
    virtual bool canDecodeTo(const std::uint8_t* head, std::size_t headLength, std::size_t sourceLength,
                             std::size_t size) const = 0;
    bool canDecodeTo(const std::uint8_t* source, std::size_t sourceLength, std::size_t size) const {
        return canDecodeTo(source, sourceLength, sourceLength, size);
    }
    virtual void init(const LNSCompressorConfig& config) = 0;
    virtual ~ICompressionAlgorithm() = default;

    static std::unique_ptr<ICompressionAlgorithm> create(const LNSCompressorConfig& config);
};

class LZ4Compression : public ICompressionAlgorithm {
public:
    std::uint32_t compress(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output,
                           CompressionMode mode) const override;
    std::uint32_t decompress(const std::uint8_t* source, std::size_t sourceLength, std::uint8_t* destination,
                             std::size_t destinationLength) const override;
    using ICompressionAlgorithm::decompress;
    BufferPtr getDecompressedBuffer(BufferPtr source, std::size_t size, bool stream) const override;
    bool canDecodeTo(const std::uint8_t* head, std::size_t headLength, std::size_t sourceLength,
                     std::size_t size) const override;
    using ICompressionAlgorithm::canDecodeTo;
    void init(const LNSCompressorConfig&) override {}

protected:
    virtual std::uint32_t compressSingle(const std::vector<std::uint8_t>& input,
                                         std::vector<std::uint8_t>& output) const;
    virtual std::uint32_t compressStream(const std::vector<std::uint8_t>& input,
                                         std::vector<std::uint8_t>& output) const;
};

class LZ4HcCompression : public LZ4Compression {
public:
    void init(const LNSCompressorConfig& config) override { level_ = config.level; }

protected:
    std::uint32_t compressSingle(const std::vector<std::uint8_t>& input,
                                 std::vector<std::uint8_t>& output) const override;
    std::uint32_t compressStream(const std::vector<std::uint8_t>& input,
                                 std::vector<std::uint8_t>& output) const override;

private:
    std::int32_t level_ = 0;
};

class ZStdCompression : public ICompressionAlgorithm {
public:
    std::uint32_t compress(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output,
                           CompressionMode mode) const override;
    std::uint32_t decompress(const std::uint8_t* source, std::size_t sourceLength, std::uint8_t* destination,
                             std::size_t destinationLength) const override;
    using ICompressionAlgorithm::decompress;
    BufferPtr getDecompressedBuffer(BufferPtr source, std::size_t size, bool stream) const override;
    bool canDecodeTo(const std::uint8_t* head, std::size_t headLength, std::size_t sourceLength,
                     std::size_t size) const override;
    using ICompressionAlgorithm::canDecodeTo;
    void init(const LNSCompressorConfig& config) override { level_ = config.level; }

private:
    std::int32_t level_ = 1;
};

}  // namespace LNS
