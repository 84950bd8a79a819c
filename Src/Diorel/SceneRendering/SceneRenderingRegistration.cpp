// Plugs the scene's own visual kinds into the renderer's visual handler table and the
// rendering plug-ins into every batcher, in the start-up of every program that links this library.

#include "Src/Common/LibraryStartUp.h"
#include "Src/Diorel/SceneRendering/Plugins/ScenePlugins.h"
#include "Src/Diorel/SceneRendering/internal/SceneVisualHandlers.h"

namespace {

bool registerPlugins() {
    BV::Diorel::Rendering::registerSceneVisualHandlers();
    BV::Diorel::Rendering::registerRendererPlugins(&BV::Diorel::Rendering::makeSceneRendererPlugins,
                                                   &BV::Diorel::Rendering::endSceneRendererPluginsFrame);
    return true;
}

}  // namespace

namespace BV::StartUp {

// vistrel_scene_rendering's initialiser, called by the start-up of every program that links it.
void initialiseSceneRendering() {
    registerPlugins();
    libraryInitialised("vistrel_scene_rendering");
}

}  // namespace BV::StartUp
