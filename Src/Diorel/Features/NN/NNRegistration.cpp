// Plugs the neural-network component, asset, transformer and crop providers into the scene's
// type factory and script bindings in the start-up of every program that links this library.

#include "Src/Common/LibraryStartUp.h"
#include "Src/Diorel/Features/NN/Components/MLComponent.h"
#include "Src/Diorel/Features/NN/Components/RectangleSetter.h"
#include "Src/Diorel/Features/NN/Primitives/MLAsset.h"
#include "Src/Diorel/Features/NN/Primitives/Transformer.h"
#include "Src/Diorel/Features/NN/Providers/CropTextureProvider.h"
#include "Src/Diorel/Features/NN/Providers/FaceCropTextureProvider.h"
#include "Src/Diorel/Features/NN/Providers/ObjectTrackingTextureProvider.h"
#include "Src/Diorel/Features/NN/Providers/RectCropTextureProvider.h"
#include "Src/Diorel/Core/PluggedTypes.h"

namespace {

using BV::Diorel::Scene;
using BV::Diorel::Serialization::ISerializable;
namespace NN = BV::Diorel::Features::NN;

// Registers one crop provider twice: under its typeNameString for the type factory, and under
// className for scripts. Provider must offer a constructor taking just the scene, plus
// typeNameString, getVisibility and bindScript, or the instantiation does not compile.
template <typename Provider>
void registerProvider(std::string_view className) {
    // The uid passed by the factory is dropped because the provider is built from the scene alone.
    // The result is a bare pointer from new, so the caller of the activator has to take ownership.
    BV::Diorel::registerActivator(
        Provider::typeNameString, [](Scene* scene, const BV::uid&) -> ISerializable* { return new Provider(scene); },
        Provider::getVisibility());
    BV::Diorel::registerScriptBinding(className, &Provider::bindScript);
}

// Runs through the fixed list below and returns true; a failure could show only as an exception. A
// new type needs an activator to be created by name, and a script binding to be seen by scripts.
bool registerPlugins() {
    // Uses both arguments: the asset is built from the scene as well as the id, while the
    // components below take the id alone.
    BV::Diorel::registerActivator(
        NN::Primitives::MLAsset::typeNameString,
        [](Scene* scene, const BV::uid& id) -> ISerializable* { return new NN::Primitives::MLAsset(scene, id); },
        NN::Primitives::MLAsset::getVisibility());
    BV::Diorel::registerActivator(
        NN::Components::MLComponent::typeNameString,
        [](Scene*, const BV::uid& id) -> ISerializable* { return new NN::Components::MLComponent(id); },
        NN::Components::MLComponent::getVisibility());
    BV::Diorel::registerActivator(
        NN::Components::RectangleSetter::typeNameString,
        [](Scene*, const BV::uid& id) -> ISerializable* { return new NN::Components::RectangleSetter(id); },
        NN::Components::RectangleSetter::getVisibility());
    BV::Diorel::registerActivator(
        NN::Primitives::Transformer::typeNameString,
        [](Scene*, const BV::uid& id) -> ISerializable* { return new NN::Primitives::Transformer(id); },
        NN::Primitives::Transformer::getVisibility());
    registerProvider<NN::Providers::FaceCropTextureProvider>("Features::NN::Providers::FaceCropTextureProvider");
    registerProvider<NN::Providers::ObjectTrackingTextureProvider>(
        "Features::NN::Providers::ObjectTrackingTextureProvider");
    registerProvider<NN::Providers::RectCropTextureProvider>("Features::NN::Providers::RectCropTextureProvider");
    // A script binding without an activator, so nothing registered here lets the factory create a
    // bare CropTextureProvider.
    BV::Diorel::registerScriptBinding("Features::NN::Providers::CropTextureProvider",
                                      &NN::Providers::CropTextureProvider::bindScript);
    BV::Diorel::registerScriptBinding("Features::NN::Components::RectangleSetter",
                                      &NN::Components::RectangleSetter::bindScript);
    BV::Diorel::registerScriptBinding("Features::NN::Components::MLComponent",
                                      &NN::Components::MLComponent::bindScript);
    BV::Diorel::registerScriptBinding("Features::NN::Primitives::MLAsset", &NN::Primitives::MLAsset::bindScript);
    return true;
}

}  // namespace

namespace BV::StartUp {

// vistrel_nn's initialiser, called by the start-up of every program that links it.
void initialiseSceneNN() {
    // Registration comes first, so that the library is reported as initialised only once its types
    // are in place.
    registerPlugins();
    libraryInitialised("vistrel_nn");
}

}  // namespace BV::StartUp
