#include "Src/BrevantTracking/IO/Varint.h"

namespace BV::IO {

void writeVarint(BinaryStream& stream, std::uint64_t value) {
    unsigned char bytes[10];
    int n = 0;
    do {
        unsigned char b = value & 0x7F;
        value >>= 7;
        bytes[n++] = static_cast<unsigned char>(value ? (b | 0x80) : b);
    } while (value);
    stream.writeBuffer(bytes, 1, static_cast<std::size_t>(n));
}

bool readVarint(BinaryStream& stream, std::uint64_t& value) {
    std::uint64_t result = 0;
    // Groups past the 64th bit are read and dropped, however many a writer padded.
    for (int shift = 0;; shift = shift < 64 ? shift + 7 : shift) {
        unsigned char b;
        if (stream.readBuffer(&b, 1, 1) != 1)
            return false;
        if (shift < 64)
            result |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) {
            value = result;
            return true;
        }
    }
}

namespace {
void writeList(BinaryStream& stream, std::vector<int> const& list) {
    writeVarint(stream, list.size());
    for (int v : list)
        writeVarint(stream, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
}
}  // namespace

void writeIntVectorVarint(BinaryStream& stream, std::vector<int> const& first, std::vector<int> const& second) {
    writeList(stream, first);
    writeList(stream, second);
}

bool readIntVectorVarint(BinaryStream& stream, std::vector<int>& list) {
    std::uint64_t count = 0;
    if (!readVarint(stream, count))
        return false;
    list.clear();
    // Every element takes at least one byte: grow as they arrive.
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t v = 0;
        if (!readVarint(stream, v))
            return false;
        list.push_back(static_cast<int>(static_cast<std::uint32_t>(v)));
    }
    return true;
}

}  // namespace BV::IO
