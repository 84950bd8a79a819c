#pragma once
// Unsigned LEB128 numbers (seven bits a byte, lowest group first) and counted blocks
// read in bounded chunks.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Src/BrevantTracking/IO/BinaryStream.h"
#include "Src/BrevantTracking/IO/ReadLimits.h"

namespace BV::IO {

void writeVarint(BinaryStream& stream, std::uint64_t value);
// False on a short read; bits past the 64th are dropped.
bool readVarint(BinaryStream& stream, std::uint64_t& value);

// Two lists of signed 32-bit values, each a count and one varint per element
// (elements sign-extended to 64 bits first).
void writeIntVectorVarint(BinaryStream& stream, std::vector<int> const& first, std::vector<int> const& second);
// One such list; false on a short read (the elements read so far stay).
bool readIntVectorVarint(BinaryStream& stream, std::vector<int>& list);

// Appends `count` bytes to `out`, growing it one chunk at a time as they arrive.
template <class Bytes>
bool readChunked(BinaryStream& stream, Bytes& out, std::size_t count) {
    while (count > 0) {
        std::size_t step = std::min(count, ReadLimits::CHUNK_BYTES);
        std::size_t at = out.size();
        out.resize(at + step);
        std::size_t got = stream.readBuffer(out.data() + at, 1, step);
        if (got != step) {
            out.resize(at + got);
            return false;
        }
        count -= step;
    }
    return true;
}

}  // namespace BV::IO
