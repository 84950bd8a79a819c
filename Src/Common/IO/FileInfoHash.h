#pragma once
// Hash of a file info for hash tables keyed by it: name, root and location kind, combined
// as Boost's hash_combine does, in 64-bit arithmetic.

#include <cstdint>
#include <functional>
#include <string>

#include "Src/Common/IO/FileInfo.h"

namespace BV::IO {

struct FileInfoHash {
    std::size_t operator()(const FileInfo& info) const {
        uint64_t seed = 0;
        const uint64_t values[] = {std::hash<std::string>{}(info.name), std::hash<std::string>{}(info.root),
                                   static_cast<uint64_t>(static_cast<uint32_t>(info.location))};
        for (uint64_t value : values)
            seed ^= value + 0x9E3779B9ULL + (seed << 6) + (seed >> 2);
        return static_cast<std::size_t>(seed);
    }
};

}  // namespace BV::IO
