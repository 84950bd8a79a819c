/*
 * Appends little-endian words to a string and reads them back through a reader that moves an
 * offset over a buffer it does not own. Fields and payloads are both fetched through take(), so
 * its check covers each read; when it throws, the offset has not moved.
 */
#include "ombrels/Common/ByteRecords.h"

namespace BV::Ombrels::Common::Records {

void appendUInt32(std::string& out, uint32_t value) {
    const char bytes[4] = {static_cast<char>(value & 0xffu), static_cast<char>((value >> 8) & 0xffu),
                           static_cast<char>((value >> 16) & 0xffu), static_cast<char>((value >> 24) & 0xffu)};
    out.append(bytes, sizeof bytes);
}

void padToFour(std::string& out) { out.append(roundUpToFour(out.size()) - out.size(), '\0'); }

uint32_t ByteReader::readUInt32() {
    const unsigned char* bytes = take(4);
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

const unsigned char* ByteReader::take(std::size_t count) {
    // Comparing with the bytes left cannot wrap around, as offset_ + count could for a huge count.
    // The first test keeps the subtraction itself from wrapping.
    if (offset_ > size_ || count > size_ - offset_)
        throw RecordTruncated{};
    const unsigned char* start = buffer_ + offset_;
    offset_ += count;
    return start;
}

void ByteReader::alignFrom(std::size_t recordStart) {
    // Padding is counted from the record's start, not the buffer's: a record from 6 to 19 has 13
    // bytes, rounds to 16 and ends at 22.
    const std::size_t aligned = recordStart + roundUpToFour(offset_ - recordStart);
    if (aligned > size_)
        throw RecordTruncated{};
    offset_ = aligned;
}

}  // namespace BV::Ombrels::Common::Records
