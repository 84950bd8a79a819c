// Installs the scene's own tables and runtime into the scene core in the start-up of every program that links
// vistrel_diorel_builtins, before any scene or type factory is made, and the device-tracking
// component's placement of the tracked planes and meshes.

#include "Src/Common/LibraryStartUp.h"
#include "Src/Diorel/BuiltIns/BuiltInTables.h"
#include "Src/Diorel/Components/Tracking/DeviceTracking.h"
#include "Src/Diorel/ScriptObjects/WorldTrackingPose.h"
#include "Src/Diorel/Core/DiorelContext.h"

namespace {

bool registerPlugins() {
    BV::Diorel::registerBuiltInTables(
        {&BV::Diorel::builtInActivators, &BV::Diorel::sceneSystemTable, &BV::Diorel::scriptBindingTable});
    BV::Diorel::registerWorldTrackingPose(&BV::Diorel::Components::deviceTrackingPose);
    BV::Diorel::DiorelContext::initialise(BV::Diorel::builtInSceneRuntime());
    return true;
}

}  // namespace

namespace BV::StartUp {

// vistrel_diorel_builtins's initialiser, called by the start-up of every program that links it.
void initialiseSceneBuiltIns() {
    registerPlugins();
    libraryInitialised("vistrel_diorel_builtins");
}

}  // namespace BV::StartUp
