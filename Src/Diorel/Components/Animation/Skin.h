#pragma once
// Ties a skinned mesh to its skeleton: bone name -> the scene object whose world matrix
// drives that bone. Pure data read by the renderer and the visuals each frame. The meshes
// it drives are sorted into rendering groups by Primitives/SkinRenderingGroups.h.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Primitives/SkinRenderingGroups.h"

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Components {

class Skin : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.Skin";
    static int32_t getVisibility() { return 100; }
    Skin() { bones.max_load_factor(1.0f); }
    explicit Skin(const BV::uid& id) : Component(id) { bones.max_load_factor(1.0f); }

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    Component* copy(SceneObject* newOwner, Serialization::ReferenceSerializationContext* context) const override;

    static void bindScript(Scripting::Binder& binder);

    // A new mesh of `source`'s triangles in rendering groups of at most `boneBound` bones
    // (Primitives/SkinRenderingGroups.h, where importers below the components reach it).
    static std::shared_ptr<Primitives::Mesh> prepareRenderingGroups(const Primitives::Mesh* source,
                                                                    std::size_t boneBound,
                                                                    std::vector<uint32_t>* vertexMap) {
        return Primitives::prepareRenderingGroups(source, boneBound, vertexMap);
    }
    // The first rendering group of `mesh` that can take `bones` (distinct) within
    // `boneBound`; Primitives::SkinConstants::NO_GROUP when none can.
    static uint32_t findBestGroup(const std::shared_ptr<Primitives::Mesh>& mesh, const uint32_t* bones,
                                  std::size_t count, std::size_t boneBound) {
        return Primitives::findBestGroup(mesh, bones, count, boneBound);
    }

    // Bone name -> the scene object that moves it; expired entries stay.
    std::unordered_map<std::string, std::weak_ptr<SceneObject>> bones;
};

}  // namespace BV::Diorel::Components
