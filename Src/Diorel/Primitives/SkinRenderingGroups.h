#pragma once
// The step that sorts a skinned triangle mesh into rendering groups of a bounded number of
// bones, rewriting each vertex's bone numbers to positions in its group's bone list (the
// back ends bind one group's bone matrices per draw).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace BV::Diorel::Primitives {

class Mesh;

namespace SkinConstants {
// Bone matrices one rendering group may bind: what every caller passes.
inline constexpr std::size_t RENDERING_GROUP_BONES = 12;
inline constexpr uint32_t NO_GROUP = 0xFFFFFFFF;
}  // namespace SkinConstants

// A new mesh whose triangles are grouped so that each group uses at most `boneBound`
// bones (a single triangle may exceed a bound below 12). Every corner becomes its own
// vertex; `vertexMap`, when given, gets the source vertex of each. Throws for a
// non-triangle mesh or one without 4-float "boneData", for blend shapes shorter than
// the vertices, and for indices past the vertices. Bone values that are negative, not
// finite or past the mesh's bone list are read as "no bone" (one warning per mesh).
std::shared_ptr<Mesh> prepareRenderingGroups(const Mesh* source, std::size_t boneBound,
                                             std::vector<uint32_t>* vertexMap);
// The first group of `mesh` that can take `bones` (distinct) within `boneBound`;
// SkinConstants::NO_GROUP when none can.
uint32_t findBestGroup(const std::shared_ptr<Mesh>& mesh, const uint32_t* bones, std::size_t count,
                       std::size_t boneBound);

}  // namespace BV::Diorel::Primitives
