// A font file in memory from the tables of a system font: the sfnt table directory, then
// every table the system could copy, in the order of its tags, padded to 4 bytes.

#include <optional>

#include "Src/Diorel/Text/GlyphLoader/internal/GlyphLoaderImpl.h"
#include "platform/fonttables/SystemFont.h"

namespace BV::Diorel::Infrastructure {

namespace {
constexpr uint32_t CFF_TAG = 0x43464620;  // 'CFF '

void put32(std::vector<uint8_t>& out, std::size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value >> 24);
    out[at + 1] = static_cast<uint8_t>(value >> 16);
    out[at + 2] = static_cast<uint8_t>(value >> 8);
    out[at + 3] = static_cast<uint8_t>(value);
}
void put16(std::vector<uint8_t>& out, std::size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
}
std::size_t padded(std::size_t length) { return (length + 3) & ~std::size_t{3}; }

uint32_t checkSumOf(const uint8_t* bytes, std::size_t length) {
    uint32_t sum = 0;
    for (std::size_t i = 0; i < (length + 3) / 4; ++i) {
        uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k)
            word = (word << 8) | (4 * i + k < length ? bytes[4 * i + k] : 0);
        sum += word;
    }
    return sum;
}
}  // namespace

uint32_t GlyphLoader::GlyphLoaderImpl::calculateTableEntryCheckSum(const uint32_t* table, unsigned length) {
    if (length == 0)
        return 0;
    // The words are big-endian in memory whatever the machine's order; the caller's
    // padding fills the last one.
    return checkSumOf(reinterpret_cast<const uint8_t*>(table), padded(length));
}

std::array<uint16_t, 3> GlyphLoader::GlyphLoaderImpl::sfntSearchFields(uint16_t tableCount) {
    // A file without tables has no power of two to search by: its search fields stay 0.
    if (tableCount == 0)
        return {0, 0, 0};
    unsigned power = 1;
    uint16_t log2 = 0;
    while (power * 2 <= tableCount) {
        power *= 2;
        ++log2;
    }
    return {static_cast<uint16_t>(16 * power), log2, static_cast<uint16_t>(16 * tableCount - 16 * power)};
}

std::vector<uint8_t> GlyphLoader::GlyphLoaderImpl::buildSFNTFromCGFont(const char* name) {
    const auto font = Platform::FontTables::SystemFont::find(name ? name : "");
    if (!font)
        return {};
    const std::vector<uint32_t>& tags = font->tags();
    std::vector<std::optional<std::vector<uint8_t>>> tables;
    tables.reserve(tags.size());
    bool cff = false;
    std::size_t size = 12 + 16 * tags.size();
    uint16_t copied = 0;
    for (uint32_t tag : tags) {
        cff = cff || tag == CFF_TAG;
        tables.push_back(font->copyTable(tag));
        if (tables.back()) {
            size += padded(tables.back()->size());
            ++copied;
        }
    }
    std::vector<uint8_t> file(size, 0);
    put32(file, 0, cff ? 0x4F54544F : 0x00010000);
    put16(file, 4, copied);
    const auto fields = sfntSearchFields(copied);
    put16(file, 6, fields[0]);
    put16(file, 8, fields[1]);
    put16(file, 10, fields[2]);
    std::size_t record = 12;
    std::size_t data = 12 + 16 * tags.size();
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (!tables[i])
            continue;
        const std::vector<uint8_t>& table = *tables[i];
        std::copy(table.begin(), table.end(), file.begin() + static_cast<std::ptrdiff_t>(data));
        put32(file, record, tags[i]);
        put32(file, record + 4, checkSumOf(file.data() + data, padded(table.size())));
        put32(file, record + 8, static_cast<uint32_t>(data));
        put32(file, record + 12, static_cast<uint32_t>(table.size()));
        record += 16;
        data += padded(table.size());
    }
    return file;
}

}  // namespace BV::Diorel::Infrastructure
