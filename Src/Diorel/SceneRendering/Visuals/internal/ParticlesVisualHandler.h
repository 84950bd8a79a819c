#pragma once
// Draws particle visuals: each visual's unit holds no pass; when the renderer reaches it,
// the handler has the kit build the emitter's render arrays for the camera, uploads them
// into a dynamic mesh of their vertex format (one kept per format and visual) and draws
// every batch with the kit material's generated pass and the atlases of its render states. A live visual's component
// drives its emitter; in content replayed without components the handler loads, moves, advances and restarts the
// emitter itself from the visual's copied settings, and owns what it loaded.

#include <cstddef>
#include <span>

#include "Src/Diorel/Graphics/FlatIds.h"

namespace BV::Diorel {
class Scene;
namespace Components {
class Visual;
}
}  // namespace BV::Diorel

namespace BV::Diorel::Rendering {

class ForwardRenderer;

class FlatContent;
struct FlatSceneRes;

namespace ParticlesVisualHandler {
int present();
void* createSrcTable();
void assignSrcTable(void* table, const Components::Visual* const* visuals, std::size_t count);
void copySrcTable(void* destination, const void* source);
void destroySrcTable(void* table);
void* createResTable(Scene* scene);
void destroyResTable(void* table);
// Keeps the emitters of visuals without their component moving.
void updateResources(FlatContent& content, std::span<const FlatVisualId> visuals);
void customRenderVisuals(ForwardRenderer& renderer, FlatCameraId camera, std::span<const FlatVisualId> visuals);
// The kit's error callback: a fatal message is kept for throwPendingKitError (nothing may be
// thrown through the kit), others are logged.
void magicErrorCallback(int level, const char* message);
// Throws the kept fatal message as an Exception, once.
void throwPendingKitError();
// The emitter a visual draws: its component's, or the one the handler loaded; 0 for none.
int emitterOf(const FlatContent& content, FlatVisualId visual);
// The meshes kept for the visual of this index within its kind, one per vertex format it
// has drawn with.
std::size_t formatMeshCount(const FlatSceneRes& resources, std::size_t kindIndex);
}  // namespace ParticlesVisualHandler

}  // namespace BV::Diorel::Rendering
