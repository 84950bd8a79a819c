#include "lns/internal/DecompressorImplZip.h"

#include <limits>
#include <stdexcept>

#include "lns/internal/EntryPath.h"
#include "lns/internal/MemFileBuffer.h"

namespace LNS {

void DecompressorImplZip::initWithMemory(std::vector<std::uint8_t>&& bytes) {
    zip_ = std::make_unique<ZipCompression>(std::move(bytes));
    entries_ = zip_->listedEntries();
    rebuildNameMap();
}

void DecompressorImplZip::initWithFile(std::unique_ptr<File> file, ReadArchiveStrategy strategy) {
    if (!file || !file->isOpened())
        throw std::runtime_error("Archive file not found: " + (file ? file->getPath() : std::string()));
    zip_ = std::make_unique<ZipCompression>(std::move(file), strategy.separatedMode);
    entries_ = zip_->listedEntries();
    rebuildNameMap();
}

std::unique_ptr<MemoryBuffer> DecompressorImplZip::entryBytes(const Entry& entry) {
    return zip_->decompress(entry.offset, entry.size);
}

FILE* DecompressorImplZip::getFILE(const std::string& name) {
    std::ptrdiff_t index = findEntry(name);
    if (index < 0 || !zip_)
        return nullptr;
    return MemFileBuffer::memFileRead(entryBytes(entries_[index]), nullptr);
}

void DecompressorImplZip::saveToMemory(std::vector<std::uint8_t>& bytes, std::vector<Entry>& entries) {
    if (&entries != &entries_)
        entries = entries_;
    bytes.clear();
    // Stated sizes are bounded before anything is decompressed, which also
    // keeps every offset within 32 bits.
    static_assert(FormatConstants::MAX_EXPORT_SIZE <= std::numeric_limits<std::uint32_t>::max(),
                  "export offsets are 32-bit");
    std::uint64_t total = 0;
    for (const Entry& entry : entries_) {
        total += entry.size;
        if (total > FormatConstants::MAX_EXPORT_SIZE)
            throw std::runtime_error("Archive too large");
    }
    bytes.reserve(static_cast<std::size_t>(total));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto buffer = entryBytes(entries_[i]);
        entries[i].offset = static_cast<std::uint32_t>(bytes.size());
        bytes.insert(bytes.end(), buffer->bytes().begin(), buffer->bytes().end());
    }
}

void DecompressorImplZip::streamEntries(const EntryChunkSink& chunk, const EntryEndSink& end) {
    // The bound saveToMemory holds exports to, for the same answer.
    std::uint64_t total = 0;
    for (const Entry& entry : entries_) {
        total += entry.size;
        if (total > FormatConstants::MAX_EXPORT_SIZE)
            throw std::runtime_error("Archive too large");
    }
    if (!zip_)
        return;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        zip_->inflate(entries_[i].offset, entries_[i].size,
                      [&chunk, i](const std::uint8_t* data, std::size_t length) { chunk(i, data, length); });
        end(i);
    }
}

void DecompressorImplZip::unpackAllToFolder(const std::string& folder) {
    for (const Entry& entry : entries_) {
        std::string path = joinEntryPath(folder, entry.name);
        File out(path, "wb");
        if (!out.isOpened())
            throw std::runtime_error("Can't save file to folder: " + folder + entry.name);
        out.writeAll(entryBytes(entry)->bytes());
    }
}

}  // namespace LNS
