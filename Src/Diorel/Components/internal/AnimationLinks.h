#pragma once
// The components that deform a mesh visual's mesh: the skin with its bone objects (its
// least form: what the visuals read of it), the blend-shapes component with its own
// weights, and the vertex cache with its playback.

#include <map>
#include <memory>
#include <string>

#include "Src/Diorel/Component.h"
#include "Src/Diorel/Components/BlendShapes.h"
#include "Src/Diorel/Components/VertexCache.h"

namespace BV::Diorel::Components {

class Skin : public Component {
public:
    static constexpr std::string_view TYPE_NAME = "Component.Skin";
    Skin() = default;
    explicit Skin(const BV::uid& id) : Component(id) {}
    std::string getTypeName() const override { return std::string(TYPE_NAME); }
    bool isOfType(const std::string& name) const override { return name == TYPE_NAME || Component::isOfType(name); }
    // Bone name to the scene object that moves it.
    std::map<std::string, std::weak_ptr<SceneObject>> bones;
};

}  // namespace BV::Diorel::Components
