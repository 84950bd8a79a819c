// Plugs the data components into the scene's type factory and script bindings in every
// program that links this library.

#include "Src/Diorel/Components/Data/DataComponent.h"
#include "Src/Diorel/Components/Data/DataStoreComponent.h"
#include "Src/Diorel/Components/Data/UserContextSystemImpl.h"
#include "Src/Diorel/Components/Data/UserInfoSystem.h"
#include "Src/Diorel/Components/Data/WeatherSystem.h"
#include "Src/Diorel/Core/PluggedTypes.h"

namespace {

using BV::Diorel::Scene;
using BV::Diorel::Serialization::ISerializable;
namespace Components = BV::Diorel::Components;

// Its work is the side effects; the result exists to give the exported constant below an
// initialiser that has to be run.
bool install() {
    BV::Diorel::plugActivator(Components::DataComponent::TYPE_NAME, [](Scene*, const BV::uid& id) -> ISerializable* {
        return new Components::DataComponent(id);
    });
    BV::Diorel::plugActivator(
        Components::DataStoreComponent::TYPE_NAME,
        [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::DataStoreComponent(id); });
    // The string is the key under which the binding is plugged; the function's address is passed,
    // so this line does not itself bind anything.
    BV::Diorel::plugScriptBinding("Components::DataComponent", &Components::DataComponent::bindScript);
    BV::Diorel::plugScriptBinding("Components::DataStoreComponent", &Components::DataStoreComponent::bindScript);
    using BV::Diorel::Infrastructure::UserContextSystemImpl;
    // The factory receives a reference and passes on its address; the new system is returned in a
    // shared pointer, and the lambda keeps none itself.
    BV::Diorel::plugSceneSystem("UserContextSystem",
                                [](Scene& scene) { return std::make_shared<UserContextSystemImpl>(&scene); });
    BV::Diorel::plugScriptBinding("Infrastructure::UserContextSystem", &UserContextSystemImpl::bindScript);
    using BV::Diorel::Infrastructure::UserInfoSystem;
    BV::Diorel::plugSceneSystem("UserInfoSystem",
                                [](Scene& scene) { return std::make_shared<UserInfoSystem>(&scene); });
    BV::Diorel::plugScriptBinding("Infrastructure::UserInfoSystem", &UserInfoSystem::bindScript);
    using BV::Diorel::Infrastructure::WeatherSystem;
    BV::Diorel::plugSceneSystem("WeatherSystem", [](Scene& scene) { return std::make_shared<WeatherSystem>(&scene); });
    BV::Diorel::plugScriptBinding("Infrastructure::WeatherSystem", &WeatherSystem::bindScript);
    return true;
}

}  // namespace

// Kept by the linker in every program that links vistrel_data_components (quor_link_hooks).
extern "C" const bool quor_hooks_vistrel_data_components;
// install() runs while the program's globals are being initialised. The order across source files
// is not fixed, so the plug functions must work before other files' globals are built, and an
// exception escaping from here ends the program. The extern matters because a const at namespace
// scope would otherwise have internal linkage and no name for other objects to link to.
extern "C" const bool quor_hooks_vistrel_data_components = install();
