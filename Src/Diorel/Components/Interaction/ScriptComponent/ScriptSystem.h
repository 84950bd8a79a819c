#pragma once
// The scene's script system: which reference inputs the scene's script components
// left without an object.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Src/Diorel/Core/ISceneSystem.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Components {
class ScriptComponent;
}

namespace BV::Diorel::Events {

class ScriptSystem final : public ISceneSystem, public Serialization::ISerializable {
public:
    explicit ScriptSystem(Scene* scene) : scene_(scene) {}
    std::string_view systemName() const override { return "ScriptSystem"; }
    void read(Serialization::IDeserializationContext*) override {}
    void write(Serialization::ISerializationContext*) override {}

    // Each live script component re-reads its declarations, then names its empty inputs.
    std::vector<std::pair<std::shared_ptr<Components::ScriptComponent>, std::string>> getUnsetRefs();

private:
    Scene* scene_;
};

}  // namespace BV::Diorel::Events
