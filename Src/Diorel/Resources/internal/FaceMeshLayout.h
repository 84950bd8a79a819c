#pragma once
// The vertex layout that face meshes are served in: position, normal, 4-component tangent
// and first texture coordinates, all floats, then optional second coordinates and bone data.

#include <cstddef>
#include <cstdint>

#include "Src/Diorel/Primitives/VertexLayout.h"

namespace BV::Diorel::Resources::FaceMeshLayout {

Primitives::VertexLayout make(bool withTexture1, bool withBoneData = false);
// The same layouts made once, for the meshes refreshed every frame to compare and copy.
const Primitives::VertexLayout& shared(bool withTexture1, bool withBoneData = false);
// Writes `count` floats of one vertex's attribute; nothing for a missing attribute.
void put(uint8_t* vertex, const Primitives::Attribute* attribute, const float* values, std::size_t count);

}  // namespace BV::Diorel::Resources::FaceMeshLayout
