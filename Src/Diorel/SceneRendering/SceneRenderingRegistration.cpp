// Plugs the scene's own visual kinds into the renderer's visual handler table and the
// rendering plug-ins into every batcher, in every program that links this library.

#include "Src/Diorel/SceneRendering/Plugins/ScenePlugins.h"
#include "Src/Diorel/SceneRendering/internal/SceneVisualHandlers.h"

namespace {

bool registerPlugins() {
    BV::Diorel::Rendering::registerSceneVisualHandlers();
    BV::Diorel::Rendering::registerRendererPlugins(&BV::Diorel::Rendering::makeSceneRendererPlugins);
    return true;
}

}  // namespace

// Kept by the linker in every program that links vistrel_scene_rendering (quor_keep_registration).
extern "C" const bool quor_registration_vistrel_scene_rendering;
extern "C" const bool quor_registration_vistrel_scene_rendering = registerPlugins();
