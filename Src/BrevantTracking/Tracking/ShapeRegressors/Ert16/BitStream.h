#pragma once
// The bit stream of the packed tree forms: fields least-significant bit first in 32-bit
// little-endian words, the last word zero-padded; zigzag and Rice (k = 5) codes of
// 16-bit values.

#include <cstdint>

#include "Src/BrevantTracking/IO/BinaryStream.h"

namespace BV::Detail {

class BitWriter {
public:
    explicit BitWriter(IO::BinaryStream& stream) : stream_(stream) {}
    // The low `bits` bits of value (at most 32).
    void write(std::uint32_t value, int bits);
    void writeVarint(std::uint64_t value);
    void writeRice(std::uint16_t value);
    // Writes a partly filled word.
    void finish();

private:
    IO::BinaryStream& stream_;
    std::uint64_t pending_ = 0;
    int count_ = 0;
};

// Every read after a short read fails; ok() tells.
class BitReader {
public:
    explicit BitReader(IO::BinaryStream& stream) : stream_(stream) {}
    bool read(int bits, std::uint32_t& value);
    bool readVarint(std::uint64_t& value);
    bool readRice(std::uint16_t& value);
    bool ok() const { return ok_; }

private:
    bool readBit(std::uint32_t& bit);
    IO::BinaryStream& stream_;
    std::uint64_t pending_ = 0;
    int count_ = 0;
    bool ok_ = true;
};

inline std::uint16_t zigzag(std::int16_t t) {
    auto shifted = static_cast<std::uint16_t>(static_cast<std::uint16_t>(t) << 1);
    return static_cast<std::uint16_t>(shifted ^ static_cast<std::uint16_t>(t >> 15));
}
inline std::int16_t unzigzag(std::uint16_t u) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((u >> 1) ^ static_cast<std::uint16_t>(-(u & 1))));
}

}  // namespace BV::Detail
