// Plugs the multiplayer system into the scene's systems and script bindings in every program
// that links this library.

#include "Src/Common/LibraryStartUp.h"
#include "Src/Diorel/Features/Multiplayer/MultiplayerSystem.h"
#include "Src/Diorel/Core/PluggedTypes.h"

namespace {

using BV::Diorel::Scene;
using BV::Diorel::Infrastructure::MultiplayerSystem;

bool registerPlugins() {
    BV::Diorel::registerSceneSystem("MultiplayerSystem",
                                    [](Scene& scene) { return std::make_shared<MultiplayerSystem>(&scene); });
    BV::Diorel::registerScriptBinding("Infrastructure::MultiplayerSystem", &MultiplayerSystem::bindScript);
    BV::Diorel::registerSceneSystemBinding(BV::Diorel::SceneSystemBinding::onceMade<MultiplayerSystem>());
    return true;
}

}  // namespace

namespace BV::StartUp {

// vistrel_multiplayer's initialiser, called by the start-up of every program that links it.
void initialiseMultiplayer() {
    registerPlugins();
    libraryInitialised("vistrel_multiplayer");
}

}  // namespace BV::StartUp
