// Plugs the data components into the scene's type factory and script bindings in the start-up of every
// program that links this library.

#include "Src/Common/LibraryStartUp.h"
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

// Hands over factories and function addresses; a component or system is made only when its lambda
// is called.
bool registerPlugins() {
    // Keyed by the string that getTypeName returns, "Component.DataComponent", so an object's own
    // type name leads back to its factory. The Scene argument is unused: the component asks
    // getScene() later, when it makes its providers.
    BV::Diorel::registerActivator(
        Components::DataComponent::typeNameString,
        [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::DataComponent(id); },
        Components::DataComponent::getVisibility());
    BV::Diorel::registerActivator(
        Components::DataStoreComponent::typeNameString,
        [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::DataStoreComponent(id); },
        Components::DataStoreComponent::getVisibility());
    BV::Diorel::registerScriptBinding("Components::DataComponent", &Components::DataComponent::bindScript);
    BV::Diorel::registerScriptBinding("Components::DataStoreComponent", &Components::DataStoreComponent::bindScript);
    using BV::Diorel::Components::UserContextSystemImpl;
    // One call makes one new system for the scene it is given; the lambda captures nothing, so
    // scenes share no system through it.
    BV::Diorel::registerSceneSystem("UserContextSystem",
                                    [](Scene& scene) { return std::make_shared<UserContextSystemImpl>(&scene); });
    BV::Diorel::registerScriptBinding("Infrastructure::UserContextSystem", &UserContextSystemImpl::bindScript);
    using BV::Diorel::Infrastructure::UserInfoSystem;
    BV::Diorel::registerSceneSystem("UserInfoSystem",
                                    [](Scene& scene) { return std::make_shared<UserInfoSystem>(&scene); });
    BV::Diorel::registerScriptBinding("Infrastructure::UserInfoSystem", &UserInfoSystem::bindScript);
    // UserInfoSystem and WeatherSystem get this third entry besides their factory and script
    // binding; UserContextSystem has just the other two.
    BV::Diorel::registerSceneSystemBinding(BV::Diorel::SceneSystemBinding::onceMade<UserInfoSystem>());
    using BV::Diorel::Infrastructure::WeatherSystem;
    BV::Diorel::registerSceneSystem("WeatherSystem",
                                    [](Scene& scene) { return std::make_shared<WeatherSystem>(&scene); });
    BV::Diorel::registerScriptBinding("Infrastructure::WeatherSystem", &WeatherSystem::bindScript);
    BV::Diorel::registerSceneSystemBinding(BV::Diorel::SceneSystemBinding::onceMade<WeatherSystem>());
    // The value is constant and the caller ignores it, so a failure can show only as an exception.
    return true;
}

}  // namespace

namespace BV::StartUp {

// vistrel_data_components's initialiser, called by the start-up of every program that links it.
void initialiseDataComponents() {
    // Comes before libraryInitialised, so the library is reported only once its types are
    // registered; if a registration throws, the report is not made.
    registerPlugins();
    libraryInitialised("vistrel_data_components");
}

}  // namespace BV::StartUp
