#pragma once
// Reader of lens archives: the "LZC" container or a zip archive, from a file
// or from memory. Entries are served as read-only C streams.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "lns/File.h"
#include "lns/Format.h"

namespace LNS {

// A damaged archive. The message is the reader's usual one ("Parse archive
// error"); what was wrong and, where one entry is to blame, its name come with
// it, so that whoever knows the file can say all three.
class ArchiveError : public std::runtime_error {
public:
    ArchiveError(const std::string& message, std::string reason, std::string entry = {})
        : std::runtime_error(message), reason_(std::move(reason)), entry_(std::move(entry)) {}
    const std::string& reason() const { return reason_; }
    const std::string& entry() const { return entry_; }  // empty: the archive as a whole

private:
    std::string reason_;
    std::string entry_;
};

// "<file>: <message>[ in entry <entry>][: <reason>]" for any failure to read an
// archive (an ArchiveError's details, else the error's message alone).
std::string describeArchiveFailure(const std::string& file, const std::exception& error);

// How entries that are not in the merged data are read from an archive file.
namespace ReadMode {
constexpr std::uint8_t FILE_WINDOW = 0;  // a window over a private copy of the file handle
constexpr std::uint8_t ON_DEMAND = 1;    // read into memory from the shared file when opened
constexpr std::uint8_t LOAD_BLOCK = 2;   // the whole block loaded by decompressAll
}  // namespace ReadMode

// Low byte: mode for separated entries; high byte: mode for uncompressed ones.
struct ReadArchiveStrategy {
    std::uint8_t separatedMode = ReadMode::ON_DEMAND;
    std::uint8_t uncompressedMode = ReadMode::LOAD_BLOCK;

    constexpr ReadArchiveStrategy() = default;
    constexpr ReadArchiveStrategy(std::uint16_t bits)  // NOLINT: the policy is passed as one word
        : separatedMode(static_cast<std::uint8_t>(bits & 0xFF)),
          uncompressedMode(static_cast<std::uint8_t>(bits >> 8)) {}
};

// Entry bytes handed over a piece at a time (see LZDecompressor::streamEntries).
using EntryChunkSink = std::function<void(std::size_t entry, const std::uint8_t* data, std::size_t length)>;
using EntryEndSink = std::function<void(std::size_t entry)>;

namespace StreamConstants {
// The largest piece handed to an EntryChunkSink, and the size of each read and decode buffer.
constexpr std::size_t CHUNK_BYTES = std::size_t{1} << 20;
}  // namespace StreamConstants

class IDecompressorImpl {
public:
    virtual ~IDecompressorImpl() = default;
    virtual void initWithMemory(std::vector<std::uint8_t>&& bytes) = 0;
    virtual void initWithFile(std::unique_ptr<File> file, ReadArchiveStrategy strategy) = 0;
    virtual void unpackAll() = 0;
    virtual void unpackAllToFolder(const std::string& folder) = 0;
    virtual void saveToMemory(std::vector<std::uint8_t>& bytes, std::vector<Entry>& entries) = 0;
    virtual FILE* getFILE(const std::string& name) = 0;
    virtual void streamEntries(const EntryChunkSink& chunk, const EntryEndSink& end) = 0;

    const std::vector<Entry>& getEntries() const { return entries_; }

protected:
    // Index of the entry of that name (the later one when names repeat), or -1.
    std::ptrdiff_t findEntry(const std::string& name) const;
    void rebuildNameMap();

    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> nameToIndex_;
};

class LZDecompressor {
public:
    LZDecompressor() = default;

    void initWithFile(const std::string& path, FileOpener opener, ReadArchiveStrategy strategy);
    void initWithMemory(std::vector<std::uint8_t>&& bytes);
    void decompressAll();
    FILE* getFILE(const std::string& name);
    const std::vector<Entry>& getEntries() const;
    void saveToMemory(std::vector<std::uint8_t>& bytes, std::vector<Entry>& entries);
    // The bytes saveToMemory would give, without holding them: every entry (by its index
    // in getEntries()) in pieces of at most StreamConstants::CHUNK_BYTES, in order, then
    // `end` once it is whole (an empty entry gets `end` alone). Memory stays near the
    // archive's stored size whatever the entries unpack to: entries of the merged data
    // come in the order they lie in it, decoded as they stream (pieces of entries that
    // share bytes interleave; zstd data; LZ4 merged data is decoded whole first), the
    // others one after another. Needs no decompressAll. Throws what saveToMemory throws
    // (a damaged archive, "Archive too large"), possibly after some entries were handed over.
    void streamEntries(const EntryChunkSink& chunk, const EntryEndSink& end);
    void saveToFolder(const std::string& folder);

    // The implementation in use (for callers that need the container header).
    const std::shared_ptr<IDecompressorImpl>& impl() const { return impl_; }

private:
    void setDecompressorImpl(const std::uint8_t* firstBytes);
    IDecompressorImpl& requireImpl() const;

    std::shared_ptr<IDecompressorImpl> impl_;
};

}  // namespace LNS
