#pragma once
// Counted name lists of the mesh payloads. Lists grow as their elements arrive, so a
// corrupt count cannot allocate ahead of the data.

#include <cstdint>
#include <vector>

#include "Src/BrevantTracking/Data/String.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Utilities/StringUtils.h"

namespace BV::Detail {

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
