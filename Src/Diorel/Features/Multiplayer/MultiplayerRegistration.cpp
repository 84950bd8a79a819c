// Plugs the multiplayer system into the scene's systems and script bindings in every program
// that links this library.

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

// Kept by the linker in every program that links vistrel_multiplayer (quor_keep_registration).
extern "C" const bool quor_registration_vistrel_multiplayer;
extern "C" const bool quor_registration_vistrel_multiplayer = registerPlugins();
