/*
 * Turns a zip held in memory into one output vector: room for the header, an entries block, then a
 * merged block holding a single zstd frame. The zip's listing drives every step: checkLimits
 * judges it, the entry table is laid out from its stated sizes, and the same list in the same
 * order feeds MergedStream. Sizes known only later are written as zero and patched by index,
 * because the growing vector can move its storage.
 */
#include "lns/ZipRepack.h"

#include <zstd.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "lns/Format.h"
#include "lns/internal/ZipCompression.h"

namespace LNS {

namespace {

// Low byte first on any host: 0x01020304 is appended as 04 03 02 01.
void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Overwrites four bytes that must already exist, in host byte order, which matches appendU32 on a
// little-endian machine.
void putU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) { std::memcpy(&out[at], &value, 4); }

// Throws rather than cutting a value to its low 32 bits, which would turn 4294967296 into 0.
std::uint32_t checkedU32(std::uint64_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max())
        throw std::runtime_error("Archive too large");
    return static_cast<std::uint32_t>(value);
}

[[noreturn]] void refuse(const std::string& why) { throw ZipRefused(why); }

// A zero entry or byte limit really means zero; only a zero maxRatio switches its check off.
void checkLimits(const std::vector<Entry>& entries, std::uint64_t packageBytes, const ZipLimits& limits) {
    if (entries.size() > limits.maxEntries)
        refuse(std::to_string(entries.size()) + " entries, over the limit of " + std::to_string(limits.maxEntries));
    std::uint64_t unpacked = 0, packed = 0;
    for (const Entry& entry : entries) {
        if (entry.size > limits.maxEntryBytes)
            refuse(entry.name + " unpacks to " + std::to_string(entry.size) + " bytes, over the limit of " +
                   std::to_string(limits.maxEntryBytes));
        unpacked += entry.size;
        packed += entry.compressedSize;
    }
    if (unpacked > limits.maxUnpackedBytes)
        refuse("package unpacks to " + std::to_string(unpacked) + " bytes, over the limit of " +
               std::to_string(limits.maxUnpackedBytes));
    // Stated packed sizes must fit in the package itself, or the ratios below
    // would be measured against sizes the package cannot hold.
    if (packed > packageBytes)
        refuse("entries state " + std::to_string(packed) + " packed bytes in a package of " +
               std::to_string(packageBytes));
    // Dividing avoids the overflow a multiplication could hit, and testing maxRatio first avoids
    // dividing by zero. The quotient is truncated: past the exempt size, with maxRatio 100 and 10
    // packed bytes, 1099 unpacked bytes pass and 1100 are refused.
    auto tooDense = [&](std::uint64_t unpackedBytes, std::uint64_t packedBytes) {
        return limits.maxRatio > 0 && unpackedBytes > limits.ratioFreeBytes &&
               unpackedBytes / limits.maxRatio > packedBytes;
    };
    for (const Entry& entry : entries) {
        if (tooDense(entry.size, entry.compressedSize))
            refuse(entry.name + " unpacks " + std::to_string(entry.compressedSize) + " bytes to " +
                   std::to_string(entry.size) + ", more than " + std::to_string(limits.maxRatio) + " times");
    }
    // Catches many small entries that are each exempt but together exceed ratioFreeBytes.
    if (tooDense(unpacked, packageBytes))
        refuse("package of " + std::to_string(packageBytes) + " bytes unpacks to " + std::to_string(unpacked) +
               ", more than " + std::to_string(limits.maxRatio) + " times");
}

// The merged block of a version-1 archive as one zstd frame, fed in pieces.
class MergedStream {
public:
    // zstd reports an error at the end if the bytes fed differ from the pledged size, so the add
    // calls must total exactly size. The vector must outlive the stream.
    MergedStream(std::uint64_t size, int level, std::vector<std::uint8_t>& out)
        : context_(ZSTD_createCCtx()), out_(out) {
        if (!context_ || ZSTD_isError(ZSTD_CCtx_setParameter(context_.get(), ZSTD_c_compressionLevel, level)) ||
            ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(context_.get(), size)))
            throw std::runtime_error("ZStd compress error: cannot start a stream");
    }
    void add(const std::uint8_t* data, std::size_t length) { run(data, length, ZSTD_e_continue); }
    void finish() { run(nullptr, 0, ZSTD_e_end); }

private:
    void run(const std::uint8_t* data, std::size_t length, ZSTD_EndDirective directive) {
        ZSTD_inBuffer input{data, length, 0};
        // Each pass offers zstd fresh room at the end of out_, then trims it to what was written.
        for (;;) {
            const std::size_t start = out_.size();
            out_.resize(start + ZSTD_CStreamOutSize());
            ZSTD_outBuffer output{out_.data() + start, out_.size() - start, 0};
            const std::size_t left = ZSTD_compressStream2(context_.get(), &output, &input, directive);
            out_.resize(start + output.pos);
            if (ZSTD_isError(left))
                throw std::runtime_error(std::string("ZStd compress error: ") + ZSTD_getErrorName(left));
            // Continuing is done once all input is taken, though output may still sit in the
            // context; ending is done once nothing is left to flush.
            if (directive == ZSTD_e_end ? left == 0 : input.pos == input.size)
                return;
        }
    }

    struct Free {
        void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
    };
    std::unique_ptr<ZSTD_CCtx, Free> context_;
    std::vector<std::uint8_t>& out_;
};

}  // namespace

std::vector<std::uint8_t> repackZip(std::vector<std::uint8_t>&& zip, const ZipLimits& limits, int level) {
    // Taken before zip is moved from.
    const std::uint64_t packageBytes = zip.size();
    ZipCompression source(std::move(zip));
    std::vector<Entry> entries = source.listedEntries();
    checkLimits(entries, packageBytes, limits);

    // The entries block first: every size is stated, so offsets are known
    // before a byte is inflated.
    std::vector<std::uint8_t> out(sizeof(Header));
    const std::size_t blockStart = out.size();
    appendU32(out, BlockType::ENTRIES);
    // Placeholder for the payload size, patched once the block is complete.
    appendU32(out, 0);
    std::uint64_t offset = 0;
    for (const Entry& entry : entries) {
        appendU32(out, checkedU32(entry.name.size()));
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        appendU32(out, 0);
        appendU32(out, entry.size);
        // Offset in the merged data before this entry is added: sizes 5 and 3 give offsets 0 and
        // 5, and a mergedSize of 8.
        appendU32(out, checkedU32(offset));
        offset += entry.size;
    }
    const std::uint32_t mergedSize = checkedU32(offset);
    putU32(out, blockStart + 4, checkedU32(out.size() - blockStart - FormatConstants::BLOCK_HEADER_SIZE));

    Header header;
    header.version = 1;
    header.entriesCount = checkedU32(entries.size());
    header.dataOffset = checkedU32(out.size());
    header.layout = FormatConstants::LAYOUT_BLOCKS;
    header.algorithm = static_cast<std::uint32_t>(AlgorithmCode::ZSTD);
    header.mergedSize = mergedSize;

    const std::size_t mergedStart = out.size();
    appendU32(out, BlockType::MERGED);
    appendU32(out, 0);
    MergedStream stream(mergedSize, level, out);
    // Must follow the table's order, or the offsets already written would point at other entries'
    // bytes.
    for (const Entry& entry : entries)
        source.inflate(entry.offset, entry.size,
                       [&stream](const std::uint8_t* data, std::size_t length) { stream.add(data, length); });
    stream.finish();
    header.mergedCompressedSize = checkedU32(out.size() - mergedStart - FormatConstants::BLOCK_HEADER_SIZE);
    putU32(out, mergedStart + 4, header.mergedCompressedSize);
    // Copied last, since mergedCompressedSize is known only after finish.
    std::memcpy(out.data(), &header, sizeof header);
    return out;
}

}  // namespace LNS
