#pragma once
// Readers of unit records shared by the model file parser and the deformed model's
// unit files.

#include "Src/FaceModel/Candide/Candide.h"

#include <cstdio>
#include <string>

namespace BV::CandideUnitReader {

// `where` names the source in the refusal: "<where> is invalid: <what>".
[[noreturn]] void refuse(const std::string& where, const std::string& what);

// The entries of a unit; more than N entries or a vertex index outside the model's
// `vertices` are refused.
template <std::size_t N>
void readEntries(CandideUnitInfo<N>& unit, FILE* file, std::size_t vertices, const std::string& where) {
    if (unit.entryCount < 0 || static_cast<std::size_t>(unit.entryCount) > N)
        refuse(where, "a unit has " + std::to_string(unit.entryCount) + " entries (at most " + std::to_string(N) + ")");
    for (std::int32_t j = 0; j < unit.entryCount; ++j) {
        auto& offset = unit.vertexOffsets[static_cast<std::size_t>(j)];
        auto& index = unit.vertexIndices[static_cast<std::size_t>(j)];
        (void)std::fscanf(file, "%d%f%f%f", &index, &offset.x, &offset.y, &offset.z);
        if (index < 0 || static_cast<std::size_t>(index) >= vertices)
            refuse(where, "a unit moves vertex " + std::to_string(index));
    }
}

// A shape or deformation unit's header: a token holding '#' names the unit from the
// rest of its line (trimmed when `trimName`) and the entry count follows; otherwise
// the token is the entry count.
void readNamedHeader(char* name, std::int32_t& entryCount, FILE* file, char* line, bool trimName);

}  // namespace BV::CandideUnitReader
