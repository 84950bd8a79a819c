#pragma once
// Decides, per entry of a version-2 archive, whether it joins the merged data,
// is compressed on its own, or is stored as it is.

#include <cstdint>
#include <string>
#include <vector>

#include "lns/Format.h"

namespace LNS {

class ICompressionStrategy {
public:
    // Sorts the folder's entries and appends each file's bytes to out.
    virtual void preprocessEntries(const std::string& folder, std::vector<Entry>& entries,
                                   std::vector<std::uint8_t>& out) const = 0;
    // Sorts the entries and rebuilds bytes in that order.
    virtual void preprocessEntriesFromMemory(std::vector<Entry>& entries, std::vector<std::uint8_t>& bytes) const = 0;
    virtual std::uint32_t getCompressionType(const Entry& entry) const = 0;
    virtual ~ICompressionStrategy() = default;
};

class DefaultCompressionStrategy : public ICompressionStrategy {
public:
    void preprocessEntries(const std::string& folder, std::vector<Entry>& entries,
                           std::vector<std::uint8_t>& out) const override;
    void preprocessEntriesFromMemory(std::vector<Entry>& entries, std::vector<std::uint8_t>& bytes) const override;
    std::uint32_t getCompressionType(const Entry&) const override { return CompressionType::MERGED; }

    static void sortEntries(std::vector<Entry>& entries);
    static void addEntryDataToBuffer(Entry& entry, const std::uint8_t* bytes, std::size_t length,
                                     std::vector<std::uint8_t>& data);
};

// Leaves PNG and JPEG files uncompressed, so readers serve them without decoding.
class TexturesToUncomressedBlockStrategy : public DefaultCompressionStrategy {
public:
    std::uint32_t getCompressionType(const Entry& entry) const override;
};

// Ascending order of names read backwards, so files of one kind lie together.
bool reversedNameLess(const std::string& a, const std::string& b);

// The 64-bit content hash under which identical files are stored once.
std::uint64_t contentHash(const std::uint8_t* data, std::size_t length);

}  // namespace LNS
