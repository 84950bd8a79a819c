/*
 * Holds the lookup tables that translate glTF codes into engine enums, component counts and byte
 * sizes. The tables are private to this source and reach the importers as read-only references
 * under DataMaps, while the TypeLength constants are copied out of them during start-up.
 */
#include "Src/Infrastructure/glTF/GltfImportRecords.h"

namespace BV::Infrastructure::glTF {

namespace {
using Diorel::Primitives::BlendMode;
using Diorel::Primitives::Topology;

// Mode 2 has no entry: importPrimitive turns it into a line strip and closes it itself, and it
// draws other unlisted modes as triangles.
const std::unordered_map<int, Topology> TOPOLOGY_TABLE{
    {0, Topology::Points},    {1, Topology::Lines},         {3, Topology::LineStrip},
    {4, Topology::Triangles}, {5, Topology::TriangleStrip}, {6, Topology::TriangleFan},
};
const std::unordered_map<int, int> WRAP_TABLE{{33071, 0}, {10497, 1}, {33648, 2}};
const std::unordered_map<std::string, BlendMode> BLEND_TABLE{
    {"OPAQUE", BlendMode::Disabled}, {"BLEND", BlendMode::Normal}, {"MASK", BlendMode::AlphaTest}};
const std::unordered_map<int, std::size_t> COMPONENTS_TABLE{{65, 1}, {2, 2},  {3, 3},  {4, 4},
                                                            {34, 4}, {35, 9}, {36, 16}};
// 5124 has no entry, so looking it up with at() throws std::out_of_range.
const std::unordered_map<int, std::size_t> SIZE_TABLE{{5120, 1}, {5121, 1}, {5122, 2}, {5123, 2}, {5125, 4}, {5126, 4}};
}  // namespace

namespace DataMaps {
const std::unordered_map<int, Diorel::Primitives::Topology>& TOPOLOGY = TOPOLOGY_TABLE;
const std::unordered_map<int, int>& WRAP_MODE = WRAP_TABLE;
const std::unordered_map<std::string, Diorel::Primitives::BlendMode>& BLEND_MODE = BLEND_TABLE;
const std::unordered_map<int, std::size_t>& TYPE_COMPONENTS_NUMBER = COMPONENTS_TABLE;
const std::unordered_map<int, std::size_t>& COMPONENT_TYPE_SIZE = SIZE_TABLE;
}  // namespace DataMaps

// Defined after the tables they read, which this file constructs first.
namespace TinyGltfConstants::TypeLength {
const std::size_t SCALAR = COMPONENTS_TABLE.at(TINYGLTF_TYPE_SCALAR);
const std::size_t VEC2 = COMPONENTS_TABLE.at(TINYGLTF_TYPE_VEC2);
const std::size_t VEC3 = COMPONENTS_TABLE.at(TINYGLTF_TYPE_VEC3);
const std::size_t VEC4 = COMPONENTS_TABLE.at(TINYGLTF_TYPE_VEC4);
}  // namespace TinyGltfConstants::TypeLength

}  // namespace BV::Infrastructure::glTF
