#include "lns/CompressionStrategy.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "lns/File.h"

namespace LNS {

bool reversedNameLess(const std::string& a, const std::string& b) {
    auto ia = a.rbegin();
    auto ib = b.rbegin();
    for (; ia != a.rend() && ib != b.rend(); ++ia, ++ib) {
        auto ca = static_cast<signed char>(*ia);
        auto cb = static_cast<signed char>(*ib);
        if (ca != cb)
            return ca < cb;
    }
    return ia == a.rend() && ib != b.rend();
}

std::uint64_t contentHash(const std::uint8_t* data, std::size_t length) {
    std::uint64_t h = 0;
    for (std::size_t i = 0; i + 8 <= length; i += 8) {
        std::uint64_t word = 0;
        for (int b = 7; b >= 0; --b)
            word = (word << 8) | data[i + b];
        h ^= (h << 6) + (h >> 2) + word + 0x9E3779B9ull;
    }
    h ^= length;
    std::uint64_t g = 0;
    for (std::size_t i = length >= 8 ? length - 7 : 0; i < length; ++i)
        g = g * 257 + data[i];
    return h + g;
}

void DefaultCompressionStrategy::sortEntries(std::vector<Entry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return reversedNameLess(a.name, b.name); });
}

void DefaultCompressionStrategy::addEntryDataToBuffer(Entry& entry, const std::uint8_t* bytes, std::size_t length,
                                                      std::vector<std::uint8_t>& data) {
    if (length > std::numeric_limits<std::uint32_t>::max() ||
        data.size() > std::numeric_limits<std::uint32_t>::max() - length)
        throw std::runtime_error("Archive too large");
    entry.size = static_cast<std::uint32_t>(length);
    entry.compressedSize = 0;
    entry.offset = static_cast<std::uint32_t>(data.size());
    data.insert(data.end(), bytes, bytes + length);
}

void DefaultCompressionStrategy::preprocessEntries(const std::string& folder, std::vector<Entry>& entries,
                                                   std::vector<std::uint8_t>& out) const {
    sortEntries(entries);
    for (Entry& entry : entries) {
        File file(folder + entry.name, "rb");
        if (!file.isOpened())
            throw std::runtime_error("File: Error while read from file!");
        std::vector<std::uint8_t> bytes = file.readAll();
        addEntryDataToBuffer(entry, bytes.data(), bytes.size(), out);
    }
}

void DefaultCompressionStrategy::preprocessEntriesFromMemory(std::vector<Entry>& entries,
                                                             std::vector<std::uint8_t>& bytes) const {
    sortEntries(entries);
    std::vector<std::uint8_t> rebuilt;
    rebuilt.reserve(bytes.size());
    for (Entry& entry : entries) {
        if (static_cast<std::uint64_t>(entry.offset) + entry.size > bytes.size())
            throw std::runtime_error("Entry data out of range: " + entry.name);
        addEntryDataToBuffer(entry, bytes.data() + entry.offset, entry.size, rebuilt);
    }
    bytes = std::move(rebuilt);
}

std::uint32_t TexturesToUncomressedBlockStrategy::getCompressionType(const Entry& entry) const {
    if (entry.name.find(".png") != std::string::npos || entry.name.find(".jpg") != std::string::npos)
        return CompressionType::UNCOMPRESSED;
    return CompressionType::MERGED;
}

}  // namespace LNS
