// Plugs the neural-network component, asset, transformer and crop providers into the scene's
// type factory and script bindings in every program that links this library.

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

// Plugs one crop provider in under two names: its TYPE for the factory and className for script
// bindings. The lambda captures nothing; it knows the class to create from the template argument.
template <typename Provider>
void plugProvider(std::string_view className) {
    // The factory supplies both activator arguments, but the id goes unused because a provider is
    // constructed from the scene only.
    BV::Diorel::plugActivator(Provider::TYPE,
                              [](Scene* scene, const BV::uid&) -> ISerializable* { return new Provider(scene); });
    BV::Diorel::plugScriptBinding(className, &Provider::bindScript);
}

// Returns true so that it can serve as the initialiser of the constant at the end; the plugging
// itself is the side effect that matters.
bool install() {
    BV::Diorel::plugActivator(NN::Primitives::MLAsset::TYPE, [](Scene* scene, const BV::uid& id) -> ISerializable* {
        return new NN::Primitives::MLAsset(scene, id);
    });
    BV::Diorel::plugActivator(NN::Components::MLComponent::TYPE, [](Scene*, const BV::uid& id) -> ISerializable* {
        return new NN::Components::MLComponent(id);
    });
    BV::Diorel::plugActivator(NN::Components::RectangleSetter::TYPE, [](Scene*, const BV::uid& id) -> ISerializable* {
        return new NN::Components::RectangleSetter(id);
    });
    // Transformer is plugged in for the factory only; no script binding for it is added in this
    // function.
    BV::Diorel::plugActivator(NN::Primitives::Transformer::TYPE, [](Scene*, const BV::uid& id) -> ISerializable* {
        return new NN::Primitives::Transformer(id);
    });
    plugProvider<NN::Providers::FaceCropTextureProvider>("Features::NN::Providers::FaceCropTextureProvider");
    plugProvider<NN::Providers::ObjectTrackingTextureProvider>(
        "Features::NN::Providers::ObjectTrackingTextureProvider");
    plugProvider<NN::Providers::RectCropTextureProvider>("Features::NN::Providers::RectCropTextureProvider");
    BV::Diorel::plugScriptBinding("Features::NN::Providers::CropTextureProvider",
                                  &NN::Providers::CropTextureProvider::bindScript);
    BV::Diorel::plugScriptBinding("Features::NN::Components::RectangleSetter",
                                  &NN::Components::RectangleSetter::bindScript);
    BV::Diorel::plugScriptBinding("Features::NN::Components::MLComponent", &NN::Components::MLComponent::bindScript);
    BV::Diorel::plugScriptBinding("Features::NN::Primitives::MLAsset", &NN::Primitives::MLAsset::bindScript);
    return true;
}

}  // namespace

// Kept by the linker in every program that links vistrel_nn (quor_link_hooks).
extern "C" const bool quor_hooks_vistrel_nn;
// The dynamic initialiser calls install once, during static initialisation and without an explicit
// call from the program. The language does not fix its order against initialisers in other source
// files, so code added to install must not count on their globals being ready.
extern "C" const bool quor_hooks_vistrel_nn = install();
