#pragma once
// Up to two neighbour strands of the same group for every processed strand,
// for multi-strand interpolation.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "Src/Diorel/Components/FaceVisuals/HairStrands.h"

namespace BV::Diorel::Components {

enum class HairStrandNeighbourSearchType : std::int32_t {
    NearestOnCurrent = 0,
    NearestOnNext = 1,
    TriangleGrids = 2,
};

// First and second neighbour by strand index within the group; -1 for none.
using HairStrandNeighbourList = std::vector<std::pair<std::int32_t, std::int32_t>>;
using HairStrandNeighbourMap = std::map<std::uint32_t, HairStrandNeighbourList>;

namespace HairStrandNeighbours {

// Nearest and second-nearest strands whose roots lie at least `radius` away with
// root directions above `cosThreshold`; each pair is linked one way only.
void populateTriangleGrids(const HairStrandMap& strands, HairStrandNeighbourMap& neighbours, float radius,
                           float lengthThreshold, float cosThreshold);
// The older chain walks: neighbours within `radius`, walked from strand to strand.
void populateChains(HairStrandNeighbourSearchType type, const HairStrandMap& strands, float radius, float cosThreshold,
                    HairStrandNeighbourMap& neighbours);

}  // namespace HairStrandNeighbours
}  // namespace BV::Diorel::Components
