#pragma once
// Guide strands of a hair visual: read from spline components, grouped by
// point count, resampled to one count and scaled in length.

#include <cstdint>
#include <map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace BV::Diorel {
class SceneObject;
}

namespace BV::Diorel::Components {

// Strands of one group, root first; every strand has the group's point count.
using HairStrandCollection = std::vector<std::vector<glm::vec3>>;
// Groups keyed by points per strand, visited in ascending key order everywhere.
using HairStrandMap = std::map<std::uint32_t, HairStrandCollection>;

namespace HairStrands {

// Depth first: the first spline component of each object gives a strand of 3 or
// more points when it is turned on; children are visited whatever their parent's state.
// The strands object's matrix is handed down but not applied: points keep the coordinates
// stored in the spline components.
void populateLoadedStrands(const SceneObject& object, const glm::mat4& matrix, HairStrandMap& strands);
// Counts of 0-2 pass the groups through; 3 or more resample every strand into one
// group of `pointCount` points (Catmull-Rom over the source).
void buildStrandsForProcessing(std::uint32_t pointCount, const HairStrandMap& input, HairStrandMap& output);
// Writes the strands of `input` into `output` with every length scaled by `scale`
// along its own path, or with `relative` cuts strands longer than scale × the longest
// strand to that length. `output` may be `input`: the strands are then cut in place.
void cutStrands(const HairStrandMap& input, HairStrandMap& output, bool relative, float scale);

}  // namespace HairStrands
}  // namespace BV::Diorel::Components
