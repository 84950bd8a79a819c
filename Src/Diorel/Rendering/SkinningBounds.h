#pragma once
// Bounds of skinned and blend-shaped meshes: the box of a skinned mesh from its bones, how far the active blend shapes
// reach beyond the mesh box, and the order in which the back ends stack blend shapes.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "Src/Common/Geometry/Aabb.h"
#include "Src/Diorel/Rendering/FlatScene.h"

namespace BV::Diorel::Primitives {
class Mesh;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Rendering {

struct FlatBlendShapeStateEntry {
    std::string_view name;
    FlatBlendShapeState state;
};

// The bones' world positions and the skinned box in the visual's model space; false, with
// both outputs untouched, for a mesh without bone boxes.
bool getSkinAabb(const Primitives::Mesh& mesh, const glm::mat4& inverseWorld,
                 const std::vector<glm::mat4>& boneMatrices, Aabb& bonePositions, Aabb& skinned);

// The largest reach of any single active shape per axis and direction (minReach <= 0 <= maxReach).
void getBlendShapeAabbPadding(const Primitives::Mesh& mesh,
                              const std::unordered_map<std::string, FlatBlendShapeState>& states, glm::vec3& minReach,
                              glm::vec3& maxReach);

// Ascending elapsed time: the most recently changed shape first.
void sortFlatBlendShapeStatesByElapsed(std::vector<FlatBlendShapeStateEntry>& entries);

}  // namespace BV::Diorel::Rendering
