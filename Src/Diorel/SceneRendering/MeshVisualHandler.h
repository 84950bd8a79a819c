#pragma once
// The callbacks of generic mesh visuals, shared by the mesh-like handler types: refreshing a
// visual's model matrix and its render object's bounds, culling against the camera's
// frustum, adding one unit per material pass and the visualisation units.

#include <span>

#include <glm/vec3.hpp>

#include "Src/Diorel/Graphics/FlatIds.h"

namespace BV {
struct Frustum;
}

namespace BV::Diorel::Rendering {

class FlatContent;
class RenderUnitListBuilder;
class VisualizationRenderUnitListBuilder;

struct MeshVisualHandler {
    static void updateVisibilities(FlatContent& content, std::span<const FlatVisualId> visuals);
    // Writes the visible ids to out in order and returns the new end.
    static FlatVisualId* checkVisibilities(const FlatContent& content, std::span<const FlatVisualId> visuals,
                                           const Frustum& frustum, const glm::vec3& cameraAxis, FlatVisualId* out);
    static void addUnits(FlatContent& content, std::span<const FlatVisualId> visuals, RenderUnitListBuilder& builder);
    // The units of each visual through the visualisation builder's views, unit type generic.
    static void addVisualizationUnits(FlatContent& content, std::span<const FlatVisualId> visuals,
                                      VisualizationRenderUnitListBuilder& builder);
};

}  // namespace BV::Diorel::Rendering
