/*
 * Packs and unpacks bit fields through a 64-bit buffer that trades whole 32-bit words with the
 * stream. Varint and Rice codes are built on the plain write and read, so they may start at any
 * bit. A writer must end with finish, or its last partial word never reaches the stream; the
 * reader takes whole words too and so stops on the same boundary.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/BitStream.h"

namespace BV::Detail {

namespace {
constexpr int RICE_K = 5;
constexpr std::uint32_t RICE_ESCAPE = 47;  // zero bits that announce a 16-bit quotient
}  // namespace

void BitWriter::write(std::uint32_t value, int bits) {
    // A 32-bit shift by 32 is undefined, so full-width fields skip the mask.
    std::uint64_t masked = bits >= 32 ? value : value & ((std::uint32_t{1} << bits) - 1);
    // Fewer than 32 bits are pending between calls, so even a 32-bit field fits the 64-bit buffer.
    pending_ |= masked << count_;
    count_ += bits;
    while (count_ >= 32) {
        auto word = static_cast<std::uint32_t>(pending_);
        unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                                  static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
        stream_.writeBuffer(bytes, 1, 4);
        pending_ >>= 32;
        count_ -= 32;
    }
}

void BitWriter::writeVarint(std::uint64_t value) {
    do {
        // Seven bits per group, low group first, with 0x80 marking that more follow: 300 becomes
        // 0xAC, 0x02.
        std::uint32_t byte = value & 0x7F;
        value >>= 7;
        write(value ? byte | 0x80 : byte, 8);
    } while (value);
}

void BitWriter::writeRice(std::uint16_t value) {
    // 70 splits into q = 2 and remainder 6: two zeros, a one, then 6 in five bits. From 1504 up q
    // reaches 47, and the code takes a fixed 69 bits.
    std::uint32_t q = value >> RICE_K;
    std::uint32_t zeros = q < RICE_ESCAPE ? q : RICE_ESCAPE;
    for (std::uint32_t i = 0; i < zeros; ++i)
        write(0, 1);
    write(1, 1);
    if (q >= RICE_ESCAPE)
        write(q, 16);
    write(value & 31u, RICE_K);
}

void BitWriter::finish() {
    // Padding to exactly 32 bits makes write flush the word; with nothing pending, no word is
    // added.
    if (count_ > 0)
        write(0, 32 - count_);
}

bool BitReader::readBit(std::uint32_t& bit) { return read(1, bit); }

bool BitReader::read(int bits, std::uint32_t& value) {
    if (!ok_)
        return false;
    while (count_ < bits) {
        unsigned char bytes[4];
        if (stream_.readBuffer(bytes, 1, 4) != 4) {
            ok_ = false;
            return false;
        }
        std::uint64_t word = bytes[0] | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
                             (std::uint32_t{bytes[3]} << 24);
        pending_ |= word << count_;
        count_ += 32;
    }
    value = bits >= 32 ? static_cast<std::uint32_t>(pending_)
                       : static_cast<std::uint32_t>(pending_) & ((std::uint32_t{1} << bits) - 1);
    pending_ = bits >= 64 ? 0 : pending_ >> bits;
    count_ -= bits;
    return true;
}

bool BitReader::readVarint(std::uint64_t& value) {
    value = 0;
    // Groups past the 64th bit are read and dropped, however many a writer padded; the
    // stream's end stops an unended one.
    for (int shift = 0;; shift = shift < 64 ? shift + 7 : shift) {
        std::uint32_t byte = 0;
        if (!read(8, byte))
            return false;
        if (shift < 64)
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return true;
    }
}

bool BitReader::readRice(std::uint16_t& value) {
    std::uint32_t zeros = 0;
    std::uint32_t bit = 0;
    while (true) {
        if (!readBit(bit))
            return false;
        if (bit)
            break;
        ++zeros;
    }
    std::uint32_t q = zeros;
    // From 47 zeros on, the count is only a marker and the real quotient follows.
    if (zeros >= RICE_ESCAPE && !read(16, q))
        return false;
    std::uint32_t r = 0;
    if (!read(RICE_K, r))
        return false;
    value = static_cast<std::uint16_t>((q << RICE_K) | r);
    return true;
}

}  // namespace BV::Detail
