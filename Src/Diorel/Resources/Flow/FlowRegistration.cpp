// Plugs the optical flow texture provider into the scene's type factory and script bindings
// in the start-up of every program that links this library.

#include "Src/Common/LibraryStartUp.h"
#include "Src/Diorel/Core/PluggedTypes.h"
#include "Src/Diorel/Resources/Flow/OpticalFlowTextureProvider.h"

namespace {

using BV::Diorel::Scene;
using BV::Diorel::Resources::OpticalFlowTextureProvider;
using BV::Diorel::Serialization::ISerializable;

bool registerPlugins() {
    BV::Diorel::registerActivator(
        OpticalFlowTextureProvider::typeNameString,
        [](Scene* scene, const BV::uid&) -> ISerializable* { return new OpticalFlowTextureProvider(scene); },
        OpticalFlowTextureProvider::getVisibility());
    BV::Diorel::registerScriptBinding("Resources::OpticalFlowTextureProvider", &OpticalFlowTextureProvider::bindScript);
    return true;
}

}  // namespace

namespace BV::StartUp {

// vistrel_flow_texture's initialiser, called by the start-up of every program that links it.
void initialiseFlowTexture() {
    registerPlugins();
    libraryInitialised("vistrel_flow_texture");
}

}  // namespace BV::StartUp
