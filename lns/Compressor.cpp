#include <cstring>
#include <limits>
#include <stdexcept>

#include "lns/internal/CompressorImpl.h"
#include "lns/File.h"

namespace LNS {

namespace {

std::uint32_t checkedU32(std::uint64_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max())
        throw std::runtime_error("Archive too large");
    return static_cast<std::uint32_t>(value);
}

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) { std::memcpy(&out[at], &value, 4); }

void appendBlockHeader(std::vector<std::uint8_t>& out, std::uint32_t type, std::uint32_t size) {
    appendU32(out, type);
    appendU32(out, size);
}

void checkRanges(const std::vector<std::uint8_t>& bytes, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        if (static_cast<std::uint64_t>(entry.offset) + entry.size > bytes.size())
            throw std::runtime_error("Entry data out of range: " + entry.name);
    }
}

// Header, then the entries block; the header is rewritten once sizes are known.
std::vector<std::uint8_t> headerAndEntries(Header& header, const std::vector<Entry>& entries, bool withType) {
    std::vector<std::uint8_t> out(sizeof(Header));
    std::size_t blockStart = out.size();
    appendBlockHeader(out, BlockType::ENTRIES, 0);
    for (const Entry& entry : entries) {
        appendU32(out, checkedU32(entry.name.size()));
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        appendU32(out, entry.compressedSize);
        appendU32(out, entry.size);
        appendU32(out, entry.offset);
        if (withType)
            appendU32(out, entry.compressionType);
    }
    putU32(out, blockStart + 4, checkedU32(out.size() - blockStart - FormatConstants::BLOCK_HEADER_SIZE));
    header.entriesCount = checkedU32(entries.size());
    return out;
}

void finishHeader(Header& header, std::vector<std::uint8_t>& out) {
    header.dataOffset = checkedU32(out.size());
    std::memcpy(out.data(), &header, sizeof header);
}

void appendMergedBlock(const ICompressionAlgorithm& algorithm, const std::vector<std::uint8_t>& merged, Header& header,
                       std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> compressed;
    std::uint32_t length = algorithm.compress(merged, compressed, CompressionMode::Single);
    header.layout = FormatConstants::LAYOUT_BLOCKS;
    header.mergedSize = checkedU32(merged.size());
    header.mergedCompressedSize = length;
    appendBlockHeader(out, BlockType::MERGED, length);
    out.insert(out.end(), compressed.begin(), compressed.end());
}

}  // namespace

std::ptrdiff_t Deduplicator::findOrAdd(std::size_t index, const std::uint8_t* data, std::size_t length,
                                       const std::vector<std::uint8_t>& store, std::size_t storeOffset) {
    std::uint64_t hash = contentHash(data, length);
    auto [first, last] = candidates_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        const Candidate& candidate = it->second;
        if (candidate.length == length &&
            (length == 0 || std::memcmp(store.data() + candidate.storeOffset, data, length) == 0))
            return static_cast<std::ptrdiff_t>(candidate.index);
    }
    candidates_.emplace(hash, Candidate{index, storeOffset, length});
    return -1;
}

std::unique_ptr<ICompressorImpl> ICompressorImpl::createCompressor(const LNSCompressorConfig& config) {
    if (config.version == 2)
        return std::make_unique<CompressorImplV2>(config);
    if (config.version == 1)
        return std::make_unique<CompressorImplV1>(config);
    throw std::runtime_error("Can't create compressor");
}

LZCompressor::LZCompressor(const LNSCompressorConfig& config) : impl_(ICompressorImpl::createCompressor(config)) {}
LZCompressor::~LZCompressor() = default;

void LZCompressor::compress(const std::string& folder, const std::string& archivePath) {
    impl_->compressDir(folder, archivePath);
}

void LZCompressor::compress(const std::vector<std::uint8_t>& bytes, const std::vector<Entry>& entries,
                            std::vector<std::uint8_t>& out) {
    impl_->compressMemory(bytes, entries, out);
}

void LZCompressor::setCompressionStrategy(std::unique_ptr<ICompressionStrategy> strategy) {
    impl_->setCompressionStrategy(std::move(strategy));
}

CompressorImplV1::CompressorImplV1(const LNSCompressorConfig& config)
    : config_(config), algorithm_(ICompressionAlgorithm::create(config)) {}

void CompressorImplV1::reset() {
    mergedData_.clear();
    entries_.clear();
    deduplicator_.clear();
}

void CompressorImplV1::compressDir(const std::string& folder, const std::string& archivePath) {
    reset();
    entries_ = File::getFileEntriesInFolder(folder);
    DefaultCompressionStrategy::sortEntries(entries_);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        File file(folder + entry.name, "rb");
        if (!file.isOpened())
            throw std::runtime_error("File: Error while read from file!");
        std::vector<std::uint8_t> bytes = file.readAll();
        if (config_.deduplicate) {
            std::ptrdiff_t same =
                deduplicator_.findOrAdd(i, bytes.data(), bytes.size(), mergedData_, mergedData_.size());
            if (same >= 0) {
                entry.offset = entries_[same].offset;
                entry.compressedSize = entries_[same].compressedSize;
                entry.size = entries_[same].size;
                continue;
            }
        }
        DefaultCompressionStrategy::addEntryDataToBuffer(entry, bytes.data(), bytes.size(), mergedData_);
    }
    std::vector<std::uint8_t> merged = std::move(mergedData_);
    std::vector<Entry> entries = std::move(entries_);
    std::vector<std::uint8_t> out;
    compressMemory(merged, entries, out);
    File archive(archivePath, "wb");
    if (!archive.isOpened())
        throw std::runtime_error("File: Error while write to file!");
    archive.writeAll(out);
}

void CompressorImplV1::compressMemory(const std::vector<std::uint8_t>& bytes, const std::vector<Entry>& entries,
                                      std::vector<std::uint8_t>& out) {
    reset();
    checkRanges(bytes, entries);
    Header header;
    header.version = 1;
    header.algorithm = static_cast<std::uint32_t>(config_.algorithm);
    std::vector<std::uint8_t> result = headerAndEntries(header, entries, false);
    std::vector<std::uint8_t> mergedBlock;
    appendMergedBlock(*algorithm_, bytes, header, mergedBlock);
    finishHeader(header, result);
    result.insert(result.end(), mergedBlock.begin(), mergedBlock.end());
    out = std::move(result);
}

CompressorImplV2::CompressorImplV2(const LNSCompressorConfig& config)
    : config_(config),
      algorithm_(ICompressionAlgorithm::create(config)),
      strategy_(std::make_unique<TexturesToUncomressedBlockStrategy>()) {}

void CompressorImplV2::setCompressionStrategy(std::unique_ptr<ICompressionStrategy> strategy) {
    if (strategy)
        strategy_ = std::move(strategy);
}

void CompressorImplV2::reset() {
    scratch_.clear();
    mergedData_.clear();
    entries_.clear();
    separated_.clear();
    uncompressed_.clear();
    deduplicator_.clear();
}

void CompressorImplV2::compressDir(const std::string& folder, const std::string& archivePath) {
    reset();
    entries_ = File::getFileEntriesInFolder(folder);
    std::vector<std::uint8_t> input;
    strategy_->preprocessEntries(folder, entries_, input);
    std::vector<std::uint8_t> out;
    compressEntries(input, out);
    File archive(archivePath, "wb");
    if (!archive.isOpened())
        throw std::runtime_error("File: Error while write to file!");
    archive.writeAll(out);
}

void CompressorImplV2::compressMemory(const std::vector<std::uint8_t>& bytes, const std::vector<Entry>& entries,
                                      std::vector<std::uint8_t>& out) {
    reset();
    checkRanges(bytes, entries);
    entries_ = entries;
    std::vector<std::uint8_t> input = bytes;
    strategy_->preprocessEntriesFromMemory(entries_, input);
    compressEntries(input, out);
}

void CompressorImplV2::processMemoryFile(std::size_t index, const std::vector<std::uint8_t>& input) {
    Entry& entry = entries_[index];
    const std::uint8_t* data = input.data() + entry.offset;
    const std::size_t length = entry.size;
    if (config_.deduplicate) {
        std::ptrdiff_t same = deduplicator_.findOrAdd(index, data, length, input, entry.offset);
        if (same >= 0) {
            const Entry& earlier = entries_[same];
            entry.offset = earlier.offset;
            entry.compressedSize = earlier.compressedSize;
            entry.size = earlier.size;
            entry.compressionType = earlier.compressionType;
            return;
        }
    }
    if (entry.compressionType == CompressionType::UNSPECIFIED)
        entry.compressionType = strategy_->getCompressionType(entry);
    entry.size = checkedU32(length);
    switch (entry.compressionType) {
        case CompressionType::UNCOMPRESSED: uncompressedBlock(entry, data, length); break;
        case CompressionType::SEPARATED: compressSeparatedBlock(entry, data, length); break;
        case CompressionType::MERGED: compressMergedBlock(entry, data, length); break;
        default: throw std::runtime_error("Unspecified compression type");
    }
}

void CompressorImplV2::uncompressedBlock(Entry& entry, const std::uint8_t* data, std::size_t length) {
    if (uncompressed_.empty())
        appendBlockHeader(uncompressed_, BlockType::UNCOMPRESSED, 0);
    entry.compressedSize = entry.size;
    entry.offset = checkedU32(uncompressed_.size() - FormatConstants::BLOCK_HEADER_SIZE);
    uncompressed_.insert(uncompressed_.end(), data, data + length);
}

void CompressorImplV2::compressSeparatedBlock(Entry& entry, const std::uint8_t* data, std::size_t length) {
    if (separated_.empty())
        appendBlockHeader(separated_, BlockType::SEPARATED, 0);
    entry.offset = checkedU32(separated_.size() - FormatConstants::BLOCK_HEADER_SIZE);
    scratch_.assign(data, data + length);
    std::vector<std::uint8_t> compressed;
    entry.compressedSize = algorithm_->compress(scratch_, compressed, CompressionMode::Stream);
    separated_.insert(separated_.end(), compressed.begin(), compressed.end());
}

// The merged data is compressed as one block once every entry is in.
void CompressorImplV2::compressMergedBlock(Entry& entry, const std::uint8_t* data, std::size_t length) {
    entry.offset = checkedU32(mergedData_.size());
    entry.compressedSize = 0;
    mergedData_.insert(mergedData_.end(), data, data + length);
    checkedU32(mergedData_.size());
}

void CompressorImplV2::compressEntries(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& out) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        processMemoryFile(i, input);
    Header header;
    header.version = 2;
    header.algorithm = static_cast<std::uint32_t>(config_.algorithm);
    std::vector<std::uint8_t> result = headerAndEntries(header, entries_, true);
    std::vector<std::uint8_t> mergedBlock;
    appendMergedBlock(*algorithm_, mergedData_, header, mergedBlock);
    finishHeader(header, result);
    result.insert(result.end(), mergedBlock.begin(), mergedBlock.end());
    for (std::vector<std::uint8_t>* block : {&separated_, &uncompressed_}) {
        if (block->empty())
            continue;
        putU32(*block, 4, checkedU32(block->size() - FormatConstants::BLOCK_HEADER_SIZE));
        result.insert(result.end(), block->begin(), block->end());
    }
    out = std::move(result);
}

}  // namespace LNS
