#pragma once
// Varint index lists and counted name lists of the mesh payloads. Lists grow as their
// elements arrive, so a corrupt count cannot allocate ahead of the data.

#include <cstdint>
#include <vector>

#include "Src/BrevantTracking/Data/String.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Utilities/StringUtils.h"

namespace BV::Detail {

inline void writeIndices(IO::BinaryStream& stream, std::vector<int> const& list) {
    IO::writeVarint(stream, list.size());
    for (int v : list)
        IO::writeVarint(stream, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
}

inline bool readIndices(IO::BinaryStream& stream, std::vector<int>& list) {
    std::uint64_t count = 0;
    list.clear();
    if (!IO::readVarint(stream, count))
        return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t value = 0;
        if (!IO::readVarint(stream, value))
            return false;
        list.push_back(static_cast<int>(static_cast<std::uint32_t>(value)));
    }
    return true;
}

inline void writeNames(IO::BinaryStream& stream, std::vector<String> const& names) {
    IO::writeVarint(stream, names.size());
    for (String const& name : names)
        IO::serialize(stream, name);
}

// With `trimmed`, every name read (also before a failure) loses its surrounding blanks.
inline bool readNames(IO::BinaryStream& stream, std::vector<String>& names, bool trimmed) {
    std::uint64_t count = 0;
    names.clear();
    bool ok = IO::readVarint(stream, count);
    for (std::uint64_t i = 0; ok && i < count; ++i) {
        String name;
        ok = IO::deserialize(stream, name);
        if (ok)
            names.push_back(name);
    }
    if (trimmed)
        for (String& name : names)
            name = String(StringUtils::trim(name.view()));
    return ok;
}

}  // namespace BV::Detail
