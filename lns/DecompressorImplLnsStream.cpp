// The container's entries handed over a piece at a time: merged zstd data decoded as it
// streams and cut into the entries that lie in it, the other entries read through their
// streams. Nothing the size of the unpacked data is ever held.

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "Src/Common/IO/MemFile.h"
#include "lns/internal/DecompressorImplLns.h"

namespace LNS {

namespace {

[[noreturn]] void parseError(std::string reason, std::string entry = {}) {
    throw ArchiveError("Parse archive error", std::move(reason), std::move(entry));
}

// Tables before version 2 carry no type field and their entries are read as unspecified, which
// means merged data here as it does in openEntry.
bool isMerged(const Entry& entry) {
    return entry.compressionType == CompressionType::UNSPECIFIED || entry.compressionType == CompressionType::MERGED;
}

// Decoded merged bytes, arriving in order, cut into the entries that lie in them (which
// may overlap: identical files are stored once).
class MergedRanges {
public:
    // Sorting by offset lets feed activate entries with a single forward index. The sort is
    // stable, so entries at the same offset keep their table order. The entry list is held by
    // reference and must outlive this object.
    MergedRanges(const std::vector<Entry>& entries, std::vector<std::size_t> order)
        : entries_(entries), order_(std::move(order)) {
        std::stable_sort(order_.begin(), order_.end(),
                         [this](std::size_t a, std::size_t b) { return entries_[a].offset < entries_[b].offset; });
    }

    // Each call must continue where the last one stopped. For a piece at 100 with length 50, an
    // entry at offset 120 with size 60 gets 30 bytes from data + 20 and stays active; the next
    // piece, at 150, brings its other 30 bytes and its end.
    void feed(std::uint64_t at, const std::uint8_t* data, std::size_t length, const EntryChunkSink& chunk,
              const EntryEndSink& end) {
        const std::uint64_t until = at + length;
        // Strictly less: an empty entry exactly at the end of this piece waits for the next one,
        // or for finish if none follows.
        while (next_ < order_.size() && entries_[order_[next_]].offset < until)
            active_.push_back(order_[next_++]);
        // Compacts active_ in place. kept never exceeds k, so an index is not overwritten before
        // it has been visited.
        std::size_t kept = 0;
        for (std::size_t k = 0; k < active_.size(); ++k) {
            const std::size_t index = active_[k];
            const Entry& entry = entries_[index];
            const std::uint64_t entryEnd = std::uint64_t{entry.offset} + entry.size;
            const std::uint64_t from = std::max<std::uint64_t>(entry.offset, at);
            const std::uint64_t to = std::min(entryEnd, until);
            if (to > from)
                chunk(index, data + (from - at), static_cast<std::size_t>(to - from));
            // Also true for an empty entry, which gets its end call without a chunk.
            if (entryEnd <= until)
                end(index);
            else
                active_[kept++] = index;
        }
        active_.resize(kept);
    }

    // Empty entries at the very end of the data.
    void finish(const EntryEndSink& end) {
        for (std::size_t index : active_)
            end(index);
        for (; next_ < order_.size(); ++next_)
            end(order_[next_]);
        active_.clear();
    }

private:
    const std::vector<Entry>& entries_;
    std::vector<std::size_t> order_;
    std::size_t next_ = 0;
    std::vector<std::size_t> active_;
};

struct FreeDecoder {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// Closes the stream even when a sink throws. unique_ptr does not call its deleter on null, so an
// entry that failed to open never reaches fclose.
struct CloseFile {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

// Makes the checks of unpackAll and fills entries_ and the name map, but decodes nothing and
// leaves decoded_ false. Returns the merged block, or null for a per-entry layout without merged
// data.
const DecompressorImplLns::BlockRecord* DecompressorImplLns::readLayoutForStreaming() {
    const BlockRecord* entriesBlock = findBlock(BlockType::ENTRIES);
    const BlockRecord* merged = findBlock(BlockType::MERGED);
    if (!entriesBlock)
        parseError("no entry table");
    if (!merged && (header_.mergedSize != 0 || header_.mergedCompressedSize != 0 ||
                    header_.layout != FormatConstants::LAYOUT_PER_ENTRY))
        parseError("no merged data block");
    if (merged && (merged->block.size != header_.mergedCompressedSize || !payloadFits(*merged)))
        parseError(payloadFits(*merged) ? "the merged block's size differs from the header's"
                                        : "the merged block runs past the end of the archive");
    readEntries(*entriesBlock);
    if (header_.mergedSize > 0) {
        const std::size_t compressedSize = merged ? merged->block.size : 0;
        // At most ENTRY_HEAD_SIZE bytes are read to judge the stated size; the full compressed
        // length is passed beside them.
        const std::vector<std::uint8_t> head =
            compressedSize == 0 ? std::vector<std::uint8_t>()
                                : readSource(merged->payloadOffset,
                                             std::min<std::size_t>(compressedSize, FormatConstants::ENTRY_HEAD_SIZE));
        if (compressedSize == 0 ||
            !algorithm_->canDecodeTo(head.data(), head.size(), compressedSize, header_.mergedSize))
            parseError("the merged data does not decode to its stated size");
    }
    checkEntryRanges();
    rebuildNameMap();
    return merged;
}

// Passes exactly entry.size bytes to the sink, while the end call is left to streamEntries. The
// buffer is reused for later pieces and entries, so a sink must use or copy a chunk before it
// returns.
void DecompressorImplLns::streamStoredEntry(std::size_t index, std::vector<std::uint8_t>& buffer,
                                            const EntryChunkSink& chunk) {
    const Entry& entry = entries_[index];
    if (entry.size == 0)
        return;
    buffer.resize(std::min<std::size_t>(entry.size, StreamConstants::CHUNK_BYTES));
    std::size_t done = 0;
    // getFILE would refuse here while decoded_ is false, and a lookup by name could not tell
    // repeated names apart, so the entry is opened directly.
    if (std::unique_ptr<FILE, CloseFile> file{openEntry(entry)}) {
        while (done < entry.size) {
            const std::size_t got =
                BV::MemFile::read(file.get(), buffer.data(), std::min<std::size_t>(buffer.size(), entry.size - done));
            if (got == 0)
                break;
            chunk(index, buffer.data(), got);
            done += got;
        }
    }
    // What an export holds for bytes that cannot be read: zeros.
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    // Also covers an entry that did not open. If a 10-byte entry ends after 6 bytes, 4 zeros
    // follow, so the sink still receives the stated size.
    while (done < entry.size) {
        const std::size_t length = std::min<std::size_t>(buffer.size(), entry.size - done);
        chunk(index, buffer.data(), length);
        done += length;
    }
}

// Decodes the merged block through one output buffer of CHUNK_BYTES and lets MergedRanges cut each
// piece into entries. Without a merged block, the listed entries just get their end calls.
void DecompressorImplLns::streamMergedData(const BlockRecord* merged, std::vector<std::size_t> entries,
                                           const EntryChunkSink& chunk, const EntryEndSink& end) {
    MergedRanges ranges(entries_, std::move(entries));
    if (merged) {
        std::unique_ptr<ZSTD_DCtx, FreeDecoder> decoder(ZSTD_createDCtx());
        if (!decoder)
            throw std::runtime_error("ZStd decompress error: cannot start a stream");
        const std::uint64_t total = merged->block.size;
        std::vector<std::uint8_t> input(fromFile_ ? std::min<std::uint64_t>(total, StreamConstants::CHUNK_BYTES) : 0);
        std::vector<std::uint8_t> output(StreamConstants::CHUNK_BYTES);
        // Position and size start equal, so the first pass of the loop fetches input.
        ZSTD_inBuffer in{nullptr, 0, 0};
        std::uint64_t read = 0;
        std::uint64_t produced = 0;
        // 0 when a frame has just ended; an empty block holds no frame.
        std::size_t last = total == 0 ? 0 : 1;
        while (total > 0) {
            // The input buffer is refilled after the decoder has consumed all of it; an earlier
            // refill would overwrite bytes still waiting.
            if (in.pos == in.size && read < total) {
                // A file is read a buffer at a time; memory is decoded where it lies.
                const std::uint64_t step = fromFile_ ? input.size() : total - read;
                const auto length = static_cast<std::size_t>(std::min(total - read, step));
                if (fromFile_) {
                    readSourceInto(merged->payloadOffset + read, length, input.data());
                    in = {input.data(), length, 0};
                } else {
                    in = {source_->getData() + merged->payloadOffset + read, length, 0};
                }
                read += length;
            }
            ZSTD_outBuffer out{output.data(), output.size(), 0};
            const std::size_t consumedBefore = in.pos;
            last = ZSTD_decompressStream(decoder.get(), &out, &in);
            if (ZSTD_isError(last))
                throw std::runtime_error(std::string("ZStd decompress error: ") + ZSTD_getErrorName(last));
            // produced never exceeds mergedSize, so the subtraction cannot wrap. Testing before
            // feed keeps surplus bytes from reaching the sinks.
            if (out.pos > header_.mergedSize - produced)
                throw std::runtime_error("ZStd decompress error: decompressed size mismatch");
            ranges.feed(produced, output.data(), out.pos, chunk, end);
            produced += out.pos;
            // Done once all input is in and a frame has ended (asked again, the decoder
            // would wait for another frame), or when nothing moves any more (cut short).
            const bool inputDone = in.pos == in.size && read == total;
            if (inputDone && (last == 0 || (out.pos == 0 && in.pos == consumedBefore)))
                break;
        }
        // Catches a frame cut short and data smaller than announced. Chunks have already been
        // delivered by then, so a receiver must not treat its output as complete until the whole
        // call returns.
        if (last != 0 || produced != header_.mergedSize)
            throw std::runtime_error("ZStd decompress error: decompressed size mismatch");
    }
    ranges.finish(end);
}

// Entries do not arrive in table order: stored ones come first, then merged ones, and when
// streamed, overlapping merged entries interleave their chunks. A sink must go by the index it is
// given. Each entry gets one end call unless an exception stops the run.
void DecompressorImplLns::streamEntries(const EntryChunkSink& chunk, const EntryEndSink& end) {
    // Blocks the read policy loads whole, and LZ4 merged data (one block, decoded only
    // whole), go through the ordinary unpacking first.
    if (!decoded_ && (loadsBlock(BlockType::SEPARATED) || loadsBlock(BlockType::UNCOMPRESSED) ||
                      header_.algorithm != static_cast<std::uint32_t>(AlgorithmCode::ZSTD)))
        unpackAll();
    // Null when the data is already unpacked, in which case the merged entries are served from
    // archiveData_ below.
    const BlockRecord* merged = decoded_ ? nullptr : readLayoutForStreaming();
    // Needs entries_ filled by either path above, and runs before the first chunk, so an oversized
    // archive or a bad separated entry fails with nothing delivered.
    checkExport();

    std::vector<std::uint8_t> buffer;
    std::vector<std::size_t> mergedEntries;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (isMerged(entries_[i])) {
            mergedEntries.push_back(i);
            continue;
        }
        streamStoredEntry(i, buffer, chunk);
        end(i);
    }
    // Tells the two paths apart; a null merged pointer would not, since streaming can also have no
    // merged block.
    if (!decoded_) {
        streamMergedData(merged, std::move(mergedEntries), chunk, end);
        return;
    }
    for (std::size_t i : mergedEntries) {
        const Entry& entry = entries_[i];
        // An empty entry skips this loop and receives just its end call, as in the streamed path.
        for (std::size_t done = 0; done < entry.size;) {
            const std::size_t length = std::min<std::size_t>(entry.size - done, StreamConstants::CHUNK_BYTES);
            chunk(i, archiveData_.get() + entry.offset + done, length);
            done += length;
        }
        end(i);
    }
}

}  // namespace LNS
