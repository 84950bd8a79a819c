// Plugs the optical flow texture provider into the scene's type factory and script bindings
// in every program that links this library.

#include "Src/Diorel/Core/PluggedTypes.h"
#include "Src/Diorel/Resources/Flow/OpticalFlowTextureProvider.h"

namespace {

using BV::Diorel::Scene;
using BV::Diorel::Resources::OpticalFlowTextureProvider;
using BV::Diorel::Serialization::ISerializable;

bool registerPlugins() {
    BV::Diorel::registerActivator(
        OpticalFlowTextureProvider::TYPE_NAME,
        [](Scene* scene, const BV::uid&) -> ISerializable* { return new OpticalFlowTextureProvider(scene); });
    BV::Diorel::registerScriptBinding("Resources::OpticalFlowTextureProvider", &OpticalFlowTextureProvider::bindScript);
    return true;
}

}  // namespace

// Kept by the linker in every program that links vistrel_flow_texture (quor_keep_registration).
extern "C" const bool quor_registration_vistrel_flow_texture;
extern "C" const bool quor_registration_vistrel_flow_texture = registerPlugins();
