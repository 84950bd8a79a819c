#pragma once
// Counted number blocks of the operator payloads, read in bounded chunks: a corrupt
// count allocates no more than the bytes that actually arrive.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Src/BrevantTracking/IO/BinaryStream.h"
#include "Src/BrevantTracking/IO/Float16.h"

namespace BV::Math::PayloadReading {

inline constexpr std::uint64_t CHUNK_ELEMENTS = 16 * 1024;

// Appends `count` values; with `half` each is a 2-byte float. False when they are not all there.
template <class T>
bool readBlock(IO::BinaryStream& stream, std::vector<T>& out, std::uint64_t count, bool half = false) {
    while (count > 0) {
        std::size_t step = static_cast<std::size_t>(std::min(count, CHUNK_ELEMENTS));
        std::size_t at = out.size();
        out.resize(at + step);
        if constexpr (std::is_same_v<T, float>) {
            if (half) {
                for (std::size_t i = 0; i < step; ++i)
                    if (!IO::deserialize(stream, IO::Float16{}, out[at + i]))
                        return false;
                count -= step;
                continue;
            }
        }
        if (stream.readBuffer(out.data() + at, sizeof(T), step) != step)
            return false;
        count -= step;
    }
    return true;
}

}  // namespace BV::Math::PayloadReading
