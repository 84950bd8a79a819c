#pragma once
// Draws particle visuals: each visual's unit holds no pass; when the renderer reaches it,
// the handler has the kit build the emitter's vertex batches, uploads them into the
// visual's dynamic mesh and draws every batch with the kit material's generated pass and
// the batch's atlases.

#include <span>

#include "Src/Diorel/Rendering/FlatIds.h"

namespace BV::Diorel::Rendering {

class ForwardRenderer;

namespace ParticlesVisualHandler {
void customRenderVisuals(ForwardRenderer& renderer, FlatCameraId camera, std::span<const FlatVisualId> visuals);
}

}  // namespace BV::Diorel::Rendering
