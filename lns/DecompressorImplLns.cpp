/*
 * Opens an LZC archive from a file or a memory block, decodes its merged data and hands out
 * entries as streams, one byte array or files in a folder. Both init methods end in
 * readHeaderAndBlocks, which records where each block lies but decodes nothing. unpackAll then
 * parses the entry table, fills archiveData_ with the merged data followed by the blocks the read
 * strategy loads whole, checks the entries and sets decoded_. getFILE and saveToMemory depend on
 * that flag. Payload reads from the source go through readSourceInto, which guards the shared
 * source position with a lock.
 */
#include "lns/internal/DecompressorImplLns.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "Src/Common/IO/MemFile.h"
#include "lns/internal/EntryPath.h"
#include "lns/internal/FileMapping.h"
#include "lns/internal/MemFileBuffer.h"

namespace LNS {

// Header, block headers and table fields are copied from the archive byte for byte with no
// swapping, so a big-endian build would misread each number.
static_assert(std::endian::native == std::endian::little, "the archive format is little-endian");

namespace {

[[noreturn]] void parseError(std::string reason, std::string entry = {}) {
    throw ArchiveError("Parse archive error", std::move(reason), std::move(entry));
}

// Memory streams need a non-null block even for empty entries.
const std::uint8_t EMPTY_BYTE = 0;

// Comparing length with limit - offset avoids the sum offset + length, which could wrap; the first
// test keeps the subtraction from going below zero. With limit 100, offset 90 takes length 10 but
// not 11, and offset 100 still takes length 0.
bool rangeFits(std::uint64_t offset, std::uint64_t length, std::uint64_t limit) {
    return offset <= limit && length <= limit - offset;
}

// Cursor over the entry table bytes. It keeps a reference, so the vector must outlive the reader.
// position_ never passes the end, which is why the size - position_ checks cannot wrap.
class RecordReader {
public:
    RecordReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::uint32_t u32() {
        if (bytes_.size() - position_ < 4)
            parseError("the entry table ends inside a record");
        std::uint32_t value;
        // Names have arbitrary lengths, so a field may start at an unaligned address; memcpy reads
        // it where a pointer cast could not be relied on.
        std::memcpy(&value, bytes_.data() + position_, 4);
        position_ += 4;
        return value;
    }
    std::string text(std::uint32_t length) {
        if (bytes_.size() - position_ < length)
            parseError("the entry table ends inside a name");
        std::string value(reinterpret_cast<const char*>(bytes_.data() + position_), length);
        position_ += length;
        return value;
    }
    bool atEnd() const { return position_ == bytes_.size(); }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t position_ = 0;
};

}  // namespace

// The strategy matters for file archives alone; an archive in memory is read in place whatever the
// strategy says.
void DecompressorImplLns::initWithFile(std::unique_ptr<File> file, ReadArchiveStrategy strategy) {
    if (!file || !file->isOpened())
        throw std::runtime_error("Archive file not found: " + (file ? file->getPath() : std::string()));
    // Later code casts source_ to FileBuffer whenever this flag is set, so the flag and the kind
    // of buffer must change together.
    fromFile_ = true;
    source_ = std::make_unique<FileBuffer>(std::move(file), 0, 0);
    readStrategy_ = strategy;
    readHeaderAndBlocks();
}

void DecompressorImplLns::initWithMemory(std::vector<std::uint8_t>&& bytes) {
    fromFile_ = false;
    source_ = std::make_unique<MemoryBuffer>(std::move(bytes));
    readHeaderAndBlocks();
}

// Leaves the source position just after the header, where scanBlocks starts. Entries stay
// unavailable until unpackAll has run, because decoded_ is cleared here.
void DecompressorImplLns::readHeaderAndBlocks() {
    decoded_ = false;
    header_ = Header{};
    // A file cut inside its header is no archive, not an empty one.
    if (source_->getSize() < FormatConstants::HEADER_SIZE)
        parseError("shorter than its header");
    source_->seek(0, 0);
    source_->read(&header_, sizeof header_);
    // Four bytes are compared, so the zero that ends the literal is part of the signature.
    if (std::memcmp(header_.magic, "LZC", 4) != 0)
        parseError("not an LZC archive");
    scanBlocks();
    if (header_.algorithm > static_cast<std::uint32_t>(AlgorithmCode::LZ4HC))
        throw std::runtime_error("Compression algorithm not supported");
    LNSCompressorConfig config;
    config.algorithm = static_cast<std::int32_t>(header_.algorithm);
    algorithm_ = ICompressionAlgorithm::create(config);
}

// Walks the chain of block headers from the current position to the end of the source, skipping
// the payloads. Sizes are taken as stated here; whether a payload fits in the archive is tested
// later by payloadFits or the range check in readSource.
void DecompressorImplLns::scanBlocks() {
    blocks_.clear();
    const std::size_t size = source_->getSize();
    while (source_->getPosition() < size) {
        if (size - source_->getPosition() < FormatConstants::BLOCK_HEADER_SIZE)
            parseError("cut inside a block header");
        Block block;
        source_->read(&block, sizeof block);
        // After the header is read, the position is the payload's first byte. Blocks are keyed by
        // type, so a later block of the same type replaces the earlier one.
        blocks_[block.type] = BlockRecord{block, source_->getPosition()};
        source_->seek(block.size, 1);
    }
}

// The pointer refers into blocks_, so it must not be kept across another scanBlocks, which clears
// the map.
const DecompressorImplLns::BlockRecord* DecompressorImplLns::findBlock(std::uint32_t type) const {
    auto found = blocks_.find(type);
    return found == blocks_.end() ? nullptr : &found->second;
}

bool DecompressorImplLns::payloadFits(const BlockRecord& record) const {
    return rangeFits(record.payloadOffset, record.block.size, source_->getSize());
}

// Tells whether unpackAll copies this block into archiveData_. Memory archives answer false since
// their payloads are already addressable; entry and merged blocks answer false because they have
// handling of their own.
bool DecompressorImplLns::loadsBlock(std::uint32_t type) const {
    if (!fromFile_)
        return false;
    if (type == BlockType::SEPARATED)
        return readStrategy_.separatedMode == ReadMode::LOAD_BLOCK;
    if (type == BlockType::UNCOMPRESSED)
        return readStrategy_.uncompressedMode == ReadMode::LOAD_BLOCK;
    return false;
}

std::vector<std::uint8_t> DecompressorImplLns::readSource(std::uint64_t offset, std::size_t length) {
    // Checked before the vector is allocated, so a damaged length cannot ask for more memory than
    // the archive's own size.
    if (!rangeFits(offset, length, source_->getSize()))
        parseError("data past the end of the archive");
    std::vector<std::uint8_t> bytes(length);
    readSourceInto(offset, length, bytes.data());
    return bytes;
}

void DecompressorImplLns::readSourceInto(std::uint64_t offset, std::size_t length, std::uint8_t* destination) {
    if (!rangeFits(offset, length, source_->getSize()))
        parseError("data past the end of the archive");
    // Seek, read and restore work on one shared position. Without the lock, two concurrent calls
    // could read from each other's offsets.
    std::lock_guard<std::mutex> lock(readLock_);
    std::size_t saved = source_->getPosition();
    source_->seek(offset, 0);
    source_->read(destination, length);
    // A short read shows up as a position before the expected end. The old position is put back
    // before the error is raised, so a failure does not disturb it.
    bool complete = source_->getPosition() == offset + length;
    source_->seek(saved, 0);
    if (!complete)
        parseError("the archive file ended early");
}

// Rebuilds entries_ from the table. A record is the name length, the name, compressed size, size
// and offset, followed by a type from version 2 on. The ranges are not judged here; that is left
// to checkEntryRanges.
void DecompressorImplLns::readEntries(const BlockRecord& record) {
    const bool withType = header_.version >= 2;
    // The smallest record is its fixed fields; a count that cannot fit is
    // refused before anything is reserved for it.
    const std::uint64_t minimumRecord = withType ? 20 : 16;
    // With an empty name a record takes four 4-byte fields, or five with the type. A version 2
    // table of 100 bytes therefore holds at most 100 / 20 = 5 entries, and a count of 6 is
    // refused.
    if (header_.entriesCount > record.block.size / minimumRecord)
        parseError("more entries than the entry table can hold");
    std::vector<std::uint8_t> payload = readSource(record.payloadOffset, record.block.size);
    RecordReader reader(payload);
    entries_.clear();
    entries_.reserve(header_.entriesCount);
    for (std::uint32_t i = 0; i < header_.entriesCount; ++i) {
        Entry entry;
        entry.name = reader.text(reader.u32());
        entry.compressedSize = reader.u32();
        entry.size = reader.u32();
        entry.offset = reader.u32();
        entry.compressionType = withType ? reader.u32() : CompressionType::UNSPECIFIED;
        entries_.push_back(std::move(entry));
    }
    // The count and the block size must agree exactly; leftover bytes are treated as damage.
    if (!reader.atEnd())
        parseError("the entry records do not fill the entry table");
}

// Confirms that each entry of a known type lies inside the data it points into. Merged entries are
// measured by unpacked size against the merged data, separated ones by compressed size against
// their block. Other types pass here, and openEntry returns null for them.
void DecompressorImplLns::checkEntryRanges() const {
    const BlockRecord* separated = findBlock(BlockType::SEPARATED);
    const BlockRecord* uncompressed = findBlock(BlockType::UNCOMPRESSED);
    for (const Entry& entry : entries_) {
        switch (entry.compressionType) {
            case CompressionType::UNSPECIFIED:
            case CompressionType::MERGED:
                if (!rangeFits(entry.offset, entry.size, header_.mergedSize))
                    parseError("its data lies past the merged data", entry.name);
                break;
            case CompressionType::SEPARATED:
                if (!separated || !rangeFits(entry.offset, entry.compressedSize, separated->block.size))
                    parseError(separated ? "its data lies past the separated block" : "no separated block", entry.name);
                break;
            case CompressionType::UNCOMPRESSED:
                if (!uncompressed || !rangeFits(entry.offset, entry.size, uncompressed->block.size))
                    parseError(uncompressed ? "its data lies past the stored block" : "no stored block", entry.name);
                break;
            default: break;
        }
    }
}

void DecompressorImplLns::unpackAll() {
    // Cleared first and set again as the last step, so an exception in between leaves getFILE
    // returning null instead of serving half-built data.
    decoded_ = false;
    const BlockRecord* entriesBlock = findBlock(BlockType::ENTRIES);
    const BlockRecord* merged = findBlock(BlockType::MERGED);
    // Without its entry table, or without merged data that the header
    // announces, the archive is damaged rather than empty.
    if (!entriesBlock)
        parseError("no entry table");
    if (!merged && (header_.mergedSize != 0 || header_.mergedCompressedSize != 0 ||
                    header_.layout != FormatConstants::LAYOUT_PER_ENTRY))
        parseError("no merged data block");

    // The merged block is decoded where it lies: in the archive's memory, or
    // in a mapping of its file (read into a buffer only where the file
    // cannot be mapped).
    const std::uint8_t* compressed = nullptr;
    // Stays 0 when there is no merged block or it is empty; the check after the loop then refuses
    // a header that still announces merged data.
    std::size_t compressedSize = 0;
    // compressed may point into the mapping or into readCopy, so both must live until the
    // decompress call near the end.
    FileMapping mapping;
    std::vector<std::uint8_t> readCopy;
    std::vector<const BlockRecord*> loaded;
    for (const auto& [type, record] : blocks_) {
        if (type == BlockType::MERGED) {
            // Tested before the payload address is formed or mapped, because the decoder is later
            // given this size as the length of its input.
            if (record.block.size != header_.mergedCompressedSize || !payloadFits(record))
                parseError(payloadFits(record) ? "the merged block's size differs from the header's"
                                               : "the merged block runs past the end of the archive");
            compressedSize = record.block.size;
            if (!fromFile_) {
                compressed = source_->getData() + record.payloadOffset;
            } else {
                mapping = FileMapping::map(static_cast<FileBuffer*>(source_.get())->getFilePtr()->getFILE(),
                                           record.payloadOffset, record.block.size);
                if (!mapping.valid())
                    readCopy = readSource(record.payloadOffset, record.block.size);
                compressed = mapping.valid() ? mapping.data() : readCopy.data();
            }
        } else if (type == BlockType::ENTRIES) {
            readEntries(record);
        } else if (loadsBlock(type)) {
            if (!payloadFits(record))
                parseError("a data block runs past the end of the archive");
            loaded.push_back(&record);
        }
    }
    // Runs before the output buffer is allocated, so a header whose stated size the data cannot
    // produce fails without that allocation.
    if (header_.mergedSize > 0 &&
        (compressedSize == 0 || !algorithm_->canDecodeTo(compressed, compressedSize, header_.mergedSize)))
        parseError("the merged data does not decode to its stated size");

    // Loaded payloads follow the merged data in the order they lie in the archive.
    std::sort(loaded.begin(), loaded.end(),
              [](const BlockRecord* a, const BlockRecord* b) { return a->payloadOffset < b->payloadOffset; });
    // Lays out archiveData_. With 1000 merged bytes, then a loaded separated block of 300 and an
    // uncompressed one of 200, separatedBase_ becomes 1000, uncompressedBase_ 1300 and the total
    // 1500. The sum is 64-bit, so 32-bit block sizes do not overflow it.
    std::uint64_t total = header_.mergedSize;
    for (const BlockRecord* record : loaded) {
        (record->block.type == BlockType::SEPARATED ? separatedBase_ : uncompressedBase_) = total;
        total += record->block.size;
    }
    // The previous buffer goes before the new one is allocated, so this object never holds both.
    // If the allocation throws, the pointer is null and the size 0.
    archiveData_.reset();
    archiveSize_ = 0;
    // The memory starts uninitialised: the loop below fills the loaded blocks and decompress fills
    // the first mergedSize bytes.
    archiveData_ = std::make_unique_for_overwrite<std::uint8_t[]>(total);
    archiveSize_ = total;
    for (const BlockRecord* record : loaded) {
        std::uint64_t base = record->block.type == BlockType::SEPARATED ? separatedBase_ : uncompressedBase_;
        readSourceInto(record->payloadOffset, record->block.size, archiveData_.get() + base);
    }

    if (merged) {
        std::uint32_t consumed =
            algorithm_->decompress(compressed, compressedSize, archiveData_.get(), header_.mergedSize);
        // The decoder must use up exactly the compressed bytes the header states; a different
        // count means the two disagree about where the data ends.
        if (consumed != header_.mergedCompressedSize)
            throw std::runtime_error("Can't decompress file");
    }
    // Needs entries_ and the block records, and must pass before decoded_ is set, since openEntry
    // adds entry offsets to base pointers without testing them again.
    checkEntryRanges();
    rebuildNameMap();
    decoded_ = true;
}

// Gives the raw bytes of one entry, still compressed if it is a separated one. Shared buffers
// point into memory of this object and carry keepAlive; the other modes own their bytes or their
// file handle. Returns null for an unknown mode or when the file cannot be opened again, and
// callers must test for that.
BufferPtr DecompressorImplLns::storedBytes(const BlockRecord& record, std::uint32_t offset, std::uint32_t length,
                                           std::uint8_t mode, std::uint64_t loadedBase,
                                           const ReleaseCallback& keepAlive) {
    if (!fromFile_) {
        const std::uint8_t* data = source_->getData() + record.payloadOffset + offset;
        return std::make_unique<SharedMemoryBuffer>(data, length, keepAlive);
    }
    switch (mode) {
        case ReadMode::LOAD_BLOCK:
            return std::make_unique<SharedMemoryBuffer>(archiveData_.get() + loadedBase + offset, length, keepAlive);
        case ReadMode::ON_DEMAND:
            return std::make_unique<MemoryBuffer>(readSource(record.payloadOffset + offset, length));
        case ReadMode::FILE_WINDOW: {
            // initWithFile passes 0, 0 to cover the whole archive, so a zero length cannot
            // describe an empty window; an empty buffer is returned instead.
            if (length == 0)
                return std::make_unique<MemoryBuffer>();
            auto* window = static_cast<FileBuffer*>(source_.get());
            // The window gets its own file handle, so reading it does not move the position of
            // source_.
            auto copy = window->getFilePtr()->makeCopy();
            if (!copy->isOpened())
                return nullptr;
            return std::make_unique<FileBuffer>(std::move(copy), record.payloadOffset + offset, length);
        }
        default: return nullptr;
    }
}

// Returns null before unpackAll has succeeded and for an unknown name. A separated entry whose
// data fails its check raises ArchiveError instead.
FILE* DecompressorImplLns::getFILE(const std::string& name) {
    if (!decoded_)
        return nullptr;
    std::ptrdiff_t index = findEntry(name);
    return index < 0 ? nullptr : openEntry(entries_[index]);
}

// Tests an entry's stated size from the first bytes of its compressed data, before a decoder is
// built for it. In the load-block mode the head comes from archiveData_, so unpackAll must have
// filled it.
void DecompressorImplLns::checkSeparatedEntry(const BlockRecord& record, const Entry& entry) {
    const std::size_t headLength = std::min<std::size_t>(entry.compressedSize, FormatConstants::ENTRY_HEAD_SIZE);
    std::vector<std::uint8_t> readHead;
    const std::uint8_t* head = nullptr;
    if (!fromFile_) {
        head = source_->getData() + record.payloadOffset + entry.offset;
    } else if (readStrategy_.separatedMode == ReadMode::LOAD_BLOCK) {
        head = archiveData_.get() + separatedBase_ + entry.offset;
    } else {
        // A file window or a read on demand: the head is read from the file.
        readHead = readSource(record.payloadOffset + entry.offset, headLength);
        head = readHead.data();
    }
    if (!algorithm_->canDecodeTo(head, headLength, entry.compressedSize, entry.size))
        parseError("its compressed data does not decode to its stated size", entry.name);
}

FILE* DecompressorImplLns::openEntry(const Entry& entry) {
    // Every stream holds the archive's memory alive until it is closed.
    std::shared_ptr<DecompressorImplLns> self = shared_from_this();
    // The body is empty on purpose: the captured pointer does the work, keeping this object alive
    // as long as a copy of the callback exists.
    ReleaseCallback keepAlive = [self]() {};

    switch (entry.compressionType) {
        case CompressionType::UNSPECIFIED:
        case CompressionType::MERGED: {
            const std::uint8_t* data = entry.size ? archiveData_.get() + entry.offset : &EMPTY_BYTE;
            return BV::MemFile::memFileRead(data, entry.size, false, keepAlive);
        }
        case CompressionType::SEPARATED: {
            const BlockRecord* record = findBlock(BlockType::SEPARATED);
            if (!record)
                parseError("no separated block", entry.name);
            checkSeparatedEntry(*record, entry);
            BufferPtr stored = storedBytes(*record, entry.offset, entry.compressedSize, readStrategy_.separatedMode,
                                           separatedBase_, keepAlive);
            if (!stored)
                return nullptr;
            BufferPtr decoded = algorithm_->getDecompressedBuffer(std::move(stored), entry.size, true);
            return MemFileBuffer::memFileRead(std::move(decoded), keepAlive);
        }
        case CompressionType::UNCOMPRESSED: {
            const BlockRecord* record = findBlock(BlockType::UNCOMPRESSED);
            if (!record)
                parseError("no stored block", entry.name);
            // The payload is already in memory here, so the stream is opened over it directly; the
            // two modes that go back to the file take the path through storedBytes.
            if (!fromFile_ || readStrategy_.uncompressedMode == ReadMode::LOAD_BLOCK) {
                const std::uint8_t* data =
                    fromFile_ ? archiveData_.get() + uncompressedBase_ : source_->getData() + record->payloadOffset;
                return BV::MemFile::memFileRead(entry.size ? data + entry.offset : &EMPTY_BYTE, entry.size, false,
                                                keepAlive);
            }
            BufferPtr stored = storedBytes(*record, entry.offset, entry.size, readStrategy_.uncompressedMode,
                                           uncompressedBase_, keepAlive);
            return stored ? MemFileBuffer::memFileRead(std::move(stored), keepAlive) : nullptr;
        }
        default: return nullptr;
    }
}

// The destination must have room for entry.size bytes. If the entry cannot be opened or ends
// early, the rest is left untouched, so callers pass zero-filled vectors and get zeros there.
void DecompressorImplLns::fillEntryBytes(const Entry& entry, std::uint8_t* destination) {
    if (entry.size == 0)
        return;
    if (entry.compressionType == CompressionType::UNSPECIFIED || entry.compressionType == CompressionType::MERGED) {
        std::memcpy(destination, archiveData_.get() + entry.offset, entry.size);
        return;
    }
    // By the entry itself, not its name: an earlier entry of a repeated name
    // has bytes of its own.
    FILE* file = openEntry(entry);
    if (!file)
        return;
    std::size_t done = 0;
    while (done < entry.size) {
        // A read may return less than asked, so the loop goes on until the entry is full or a read
        // yields nothing.
        std::size_t got = BV::MemFile::read(file, destination + done, entry.size - done);
        if (got == 0)
            break;
        done += got;
    }
    std::fclose(file);
}

// Checks all separated entries and the summed unpacked size without producing output. The limit is
// tested after each addition, so the sum stops growing soon after it is passed.
void DecompressorImplLns::checkExport() {
    std::uint64_t total = 0;
    for (const Entry& entry : entries_) {
        if (entry.compressionType == CompressionType::SEPARATED) {
            const BlockRecord* record = findBlock(BlockType::SEPARATED);
            if (!record)
                parseError("no separated block", entry.name);
            checkSeparatedEntry(*record, entry);
        }
        total += entry.size;
        if (total > FormatConstants::MAX_EXPORT_SIZE)
            throw std::runtime_error("Archive too large");
    }
}

void DecompressorImplLns::saveToMemory(std::vector<std::uint8_t>& bytes, std::vector<Entry>& entries) {
    // The caller may pass entries_ itself, in which case no copy is needed.
    if (&entries != &entries_)
        entries = entries_;
    bytes.clear();
    // The caller still receives the entry list here, but with no bytes and with the offsets as
    // stored in the archive.
    if (!decoded_)
        return;
    // Every entry is checked and the whole export bounded before anything is
    // reserved for it.
    static_assert(FormatConstants::MAX_EXPORT_SIZE <= std::numeric_limits<std::uint32_t>::max(),
                  "export offsets are 32-bit");
    checkExport();
    std::uint64_t total = 0;
    for (const Entry& entry : entries_)
        total += entry.size;
    bytes.resize(static_cast<std::size_t>(total));
    std::size_t start = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The bytes are fetched before the offset is overwritten: when entries is entries_ itself,
        // fillEntryBytes still needs the old offset. Sizes 10, 0 and 5 get the new offsets 0, 10
        // and 10 in an array of 15 bytes.
        fillEntryBytes(entries_[i], bytes.data() + start);
        entries[i].offset = static_cast<std::uint32_t>(start);
        start += entries_[i].size;
    }
}

// The block layout is unpacked afresh on each call. The per-entry layout uses entries_ as it
// stands, so the table must have been read before. Another layout value writes nothing.
void DecompressorImplLns::unpackAllToFolder(const std::string& folder) {
    if (header_.layout == FormatConstants::LAYOUT_BLOCKS) {
        unpackAll();
        for (const Entry& entry : entries_) {
            std::string path = joinEntryPath(folder, entry.name);
            File out(path, "wb");
            if (!out.isOpened())
                throw std::runtime_error("Can't save file to folder: " + folder + entry.name);
            std::vector<std::uint8_t> bytes(entry.size);
            fillEntryBytes(entry, bytes.data());
            out.writeAll(bytes);
        }
    } else if (header_.layout == FormatConstants::LAYOUT_PER_ENTRY) {
        for (const Entry& entry : entries_) {
            std::string path = joinEntryPath(folder + "/", entry.name);
            std::vector<std::uint8_t> stored =
                readSource(static_cast<std::uint64_t>(header_.dataOffset) + entry.offset, entry.compressedSize);
            if (!algorithm_->canDecodeTo(stored.data(), stored.size(), entry.size))
                throw std::runtime_error("Can't decompress file: " + entry.name);
            std::vector<std::uint8_t> decoded(entry.size);
            // As with the merged data, the decoder must consume exactly the compressed size the
            // entry states.
            if (algorithm_->decompress(stored, decoded) != entry.compressedSize)
                throw std::runtime_error("Can't decompress file: " + entry.name);
            // Opened after decoding succeeded, so a damaged entry neither creates an output file
            // nor truncates an existing one.
            File out(path, "wb");
            if (!out.isOpened())
                throw std::runtime_error("Can't save file to folder: " + folder + entry.name);
            out.writeAll(decoded);
        }
    }
}

}  // namespace LNS
