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
void populateStrandNeigbours(const HairStrandMap& strands, HairStrandNeighbourMap& neighbours, float radius,
                             float lengthThreshold, float cosThreshold);
// The older chain walks: neighbours within `radius`, walked from strand to strand.
void populateStrandNeigboursOld(HairStrandNeighbourSearchType type, const HairStrandMap& strands, float radius,
                                float cosThreshold, HairStrandNeighbourMap& neighbours);
// The chain walks' two steps. The nearest strand to `centre` within `radius` (a maximum)
// not yet linked to it nor visited, with a root direction above `cosThreshold`; -1 when
// none, or when both of centre's neighbours are set.
std::int32_t findNearestNeighbourStrand(const HairStrandCollection& group, const HairStrandNeighbourList& list,
                                        const std::vector<std::int32_t>& visited, std::int32_t centre, float radius,
                                        float cosThreshold);
// Links a to b, then walks on (from b for NearestOnNext, else from a) while a next strand
// is found, appending each walked strand to `visited`.
void findAndSetNextNeigbourStrand(HairStrandNeighbourSearchType type, const HairStrandCollection& group, std::int32_t a,
                                  std::int32_t b, std::vector<std::int32_t>& visited, float radius, float cosThreshold,
                                  HairStrandNeighbourList& list);

}  // namespace HairStrandNeighbours
}  // namespace BV::Diorel::Components
