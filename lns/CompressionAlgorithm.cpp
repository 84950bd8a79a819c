#include "lns/internal/CompressionAlgorithm.h"

#include <lz4.h>
#include <lz4hc.h>
#include <zstd.h>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "lns/internal/DStreamBuffer.h"

namespace LNS {

namespace {

// LZ4 cannot expand a byte into more than 255 output bytes; zstd's densest
// form (RLE blocks) stays well under 1:2^16.
constexpr std::size_t LZ4_MAX_RATIO = 256;
constexpr std::size_t ZSTD_MAX_RATIO = 65536;

void appendU32(std::vector<std::uint8_t>& output, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        output.push_back(static_cast<std::uint8_t>(value >> shift));
}

void checkInputFits(std::size_t length, const char* error) {
    if (length > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE))
        throw std::runtime_error(error);
}

// The LZ4 block stream: a 12-byte header, then one (length, block) chunk per
// 64 KiB of input, each compressed with the 32 KiB before it as dictionary.
template <typename LoadDictionary, typename CompressChunk>
std::uint32_t writeLz4Stream(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output,
                             LoadDictionary loadDictionary, CompressChunk compressChunk, const char* error) {
    using namespace FormatConstants;
    output.clear();
    appendU32(output, LZ4_STREAM_MAGIC);
    appendU32(output, LZ4_STREAM_BLOCK_SIZE);
    appendU32(output, LZ4_STREAM_DICTIONARY_SIZE);
    std::vector<char> scratch(LZ4_compressBound(LZ4_STREAM_BLOCK_SIZE));
    const char* bytes = reinterpret_cast<const char*>(input.data());
    for (std::size_t offset = 0; offset < input.size(); offset += LZ4_STREAM_BLOCK_SIZE) {
        int chunk = static_cast<int>(std::min<std::size_t>(LZ4_STREAM_BLOCK_SIZE, input.size() - offset));
        int dictionary = static_cast<int>(std::min<std::size_t>(offset, LZ4_STREAM_DICTIONARY_SIZE));
        loadDictionary(bytes + offset - dictionary, dictionary);
        int written = compressChunk(bytes + offset, scratch.data(), chunk, static_cast<int>(scratch.size()));
        if (written <= 0)
            throw std::runtime_error(error);
        appendU32(output, static_cast<std::uint32_t>(written));
        output.insert(output.end(), scratch.data(), scratch.data() + written);
    }
    if (output.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::runtime_error(error);
    return static_cast<std::uint32_t>(output.size());
}

BufferPtr decodeWhole(const ICompressionAlgorithm& algorithm, BufferPtr source, std::size_t size) {
    source->cacheData(source->getSize());
    std::vector<std::uint8_t> decoded(size);
    algorithm.decompress(source->getCacheData(), source->getSize(), decoded.data(), decoded.size());
    return std::make_unique<MemoryBuffer>(std::move(decoded));
}

}  // namespace

std::unique_ptr<ICompressionAlgorithm> ICompressionAlgorithm::create(const LNSCompressorConfig& config) {
    std::unique_ptr<ICompressionAlgorithm> algorithm;
    switch (config.algorithm) {
        case AlgorithmCode::LZ4: algorithm = std::make_unique<LZ4Compression>(); break;
        case AlgorithmCode::ZSTD: algorithm = std::make_unique<ZStdCompression>(); break;
        case AlgorithmCode::LZ4HC: algorithm = std::make_unique<LZ4HcCompression>(); break;
        default: throw std::runtime_error("Compression algorithm not supported");
    }
    algorithm->init(config);
    return algorithm;
}

std::uint32_t LZ4Compression::compress(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output,
                                       CompressionMode mode) const {
    return mode == CompressionMode::Stream ? compressStream(input, output) : compressSingle(input, output);
}

std::uint32_t LZ4Compression::compressSingle(const std::vector<std::uint8_t>& input,
                                             std::vector<std::uint8_t>& output) const {
    checkInputFits(input.size(), "LZ4: Error in compress!");
    output.resize(LZ4_compressBound(static_cast<int>(input.size())));
    int written =
        LZ4_compress_default(reinterpret_cast<const char*>(input.data()), reinterpret_cast<char*>(output.data()),
                             static_cast<int>(input.size()), static_cast<int>(output.size()));
    if (written < 0 || (written == 0 && !input.empty()))
        throw std::runtime_error("LZ4: Error in compress!");
    output.resize(written);
    return static_cast<std::uint32_t>(written);
}

std::uint32_t LZ4Compression::compressStream(const std::vector<std::uint8_t>& input,
                                             std::vector<std::uint8_t>& output) const {
    std::unique_ptr<LZ4_stream_t, int (*)(LZ4_stream_t*)> state(LZ4_createStream(), LZ4_freeStream);
    if (!state)
        throw std::runtime_error("LZ4: Error in compress!");
    LZ4_resetStream_fast(state.get());
    return writeLz4Stream(
        input, output, [&](const char* dictionary, int length) { LZ4_loadDict(state.get(), dictionary, length); },
        [&](const char* source, char* destination, int length, int capacity) {
            return LZ4_compress_fast_continue(state.get(), source, destination, length, capacity, 1);
        },
        "LZ4: Error in compress!");
}

std::uint32_t LZ4HcCompression::compressSingle(const std::vector<std::uint8_t>& input,
                                               std::vector<std::uint8_t>& output) const {
    output.clear();
    if (input.empty())
        return 0;
    checkInputFits(input.size(), "LZ4HC: Error in compress!");
    output.resize(LZ4_compressBound(static_cast<int>(input.size())));
    int written = LZ4_compress_HC(reinterpret_cast<const char*>(input.data()), reinterpret_cast<char*>(output.data()),
                                  static_cast<int>(input.size()), static_cast<int>(output.size()), level_);
    if (written <= 0)
        throw std::runtime_error("LZ4HC: Error in compress!");
    output.resize(written);
    return static_cast<std::uint32_t>(written);
}

std::uint32_t LZ4HcCompression::compressStream(const std::vector<std::uint8_t>& input,
                                               std::vector<std::uint8_t>& output) const {
    std::unique_ptr<LZ4_streamHC_t, int (*)(LZ4_streamHC_t*)> state(LZ4_createStreamHC(), LZ4_freeStreamHC);
    if (!state)
        throw std::runtime_error("LZ4HC: Error in compress!");
    LZ4_resetStreamHC_fast(state.get(), level_);
    return writeLz4Stream(
        input, output,
        [&](const char* dictionary, int length) {
            LZ4_resetStreamHC_fast(state.get(), level_);
            LZ4_loadDictHC(state.get(), dictionary, length);
        },
        [&](const char* source, char* destination, int length, int capacity) {
            return LZ4_compress_HC_continue(state.get(), source, destination, length, capacity);
        },
        "LZ4HC: Error in compress!");
}

std::uint32_t LZ4Compression::decompress(const std::uint8_t* source, std::size_t sourceLength,
                                         std::uint8_t* destination, std::size_t destinationLength) const {
    if (sourceLength == 0)
        return 0;
    if (sourceLength > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        destinationLength > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::runtime_error("LZ4: Error in decompress!");
    int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(source), reinterpret_cast<char*>(destination),
                                      static_cast<int>(sourceLength), static_cast<int>(destinationLength));
    if (decoded < 0 || static_cast<std::size_t>(decoded) != destinationLength)
        throw std::runtime_error("LZ4: Error in decompress!");
    return static_cast<std::uint32_t>(sourceLength);
}

BufferPtr LZ4Compression::getDecompressedBuffer(BufferPtr source, std::size_t size, bool stream) const {
    if (stream)
        return std::make_unique<Lz4::StreamBuffer>(std::move(source), size);
    return decodeWhole(*this, std::move(source), size);
}

bool LZ4Compression::canDecodeTo(const std::uint8_t*, std::size_t, std::size_t sourceLength, std::size_t size) const {
    return size / LZ4_MAX_RATIO <= sourceLength;
}

std::uint32_t ZStdCompression::compress(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output,
                                        CompressionMode) const {
    output.resize(ZSTD_compressBound(input.size()));
    std::size_t written = ZSTD_compress(output.data(), output.size(), input.data(), input.size(), level_);
    if (ZSTD_isError(written))
        throw std::runtime_error(std::string("ZStd compress error: ") + ZSTD_getErrorName(written));
    if (written > std::numeric_limits<std::uint32_t>::max())
        throw std::runtime_error("ZStd compress error: output too large");
    output.resize(written);
    return static_cast<std::uint32_t>(written);
}

std::uint32_t ZStdCompression::decompress(const std::uint8_t* source, std::size_t sourceLength,
                                          std::uint8_t* destination, std::size_t destinationLength) const {
    std::size_t decoded = ZSTD_decompress(destination, destinationLength, source, sourceLength);
    if (ZSTD_isError(decoded))
        throw std::runtime_error(std::string("ZStd decompress error: ") + ZSTD_getErrorName(decoded));
    // A frame that holds fewer bytes than announced would leave the tail of
    // the destination undefined for the caller.
    if (decoded != destinationLength)
        throw std::runtime_error("ZStd decompress error: decompressed size mismatch");
    return static_cast<std::uint32_t>(sourceLength);
}

BufferPtr ZStdCompression::getDecompressedBuffer(BufferPtr source, std::size_t size, bool stream) const {
    if (stream)
        return std::make_unique<Zstd::StreamBuffer>(std::move(source), size);
    return decodeWhole(*this, std::move(source), size);
}

bool ZStdCompression::canDecodeTo(const std::uint8_t* head, std::size_t headLength, std::size_t sourceLength,
                                  std::size_t size) const {
    if (head && headLength > 0) {
        unsigned long long declared = ZSTD_getFrameContentSize(head, headLength);
        if (declared == ZSTD_CONTENTSIZE_ERROR)
            return false;
        // A frame header may declare any size; the bytes that follow must
        // also be able to hold it.
        if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != size)
            return false;
    }
    return size / ZSTD_MAX_RATIO <= sourceLength;
}

}  // namespace LNS
