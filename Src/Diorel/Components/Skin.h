#pragma once
// Ties a skinned mesh to its skeleton: bone name -> the scene object whose world matrix
// drives that bone. Pure data read by the renderer and the visuals each frame. Also owns
// the step that sorts a skinned triangle mesh into rendering groups of a bounded number
// of bones, rewriting each vertex's bone numbers to positions in its group's bone list.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/Diorel/Component.h"

namespace BV::Diorel::Primitives {
class Mesh;
}
namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Components {

namespace SkinConstants {
// Bone matrices one rendering group may bind: what every caller passes.
inline constexpr std::size_t RENDERING_GROUP_BONES = 12;
inline constexpr uint32_t NO_GROUP = 0xFFFFFFFF;
}  // namespace SkinConstants

class Skin : public Component {
public:
    static constexpr const char* TYPE = "Component.Skin";
    static constexpr std::string_view TYPE_NAME = "Component.Skin";
    Skin() { bones.max_load_factor(1.0f); }
    explicit Skin(const BV::uid& id) : Component(id) { bones.max_load_factor(1.0f); }

    std::string getTypeName() const override { return std::string(TYPE_NAME); }
    bool isOfType(const std::string& name) const override { return name == TYPE_NAME || Component::isOfType(name); }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    Component* copy(SceneObject* newOwner, Serialization::ReferenceSerializationContext* context) const override;

    static void bindScript(Scripting::Binder& binder);

    // A new mesh whose triangles are grouped so that each group uses at most `boneBound`
    // bones (a single triangle may exceed a bound below 12). Every corner becomes its own
    // vertex; `vertexMap`, when given, gets the source vertex of each. Throws for a
    // non-triangle mesh or one without 4-float "boneData", for blend shapes shorter than
    // the vertices, and for indices past the vertices. Bone values that are negative, not
    // finite or past the mesh's bone list are read as "no bone" (one warning per mesh).
    static std::shared_ptr<Primitives::Mesh> prepareRenderingGroups(const Primitives::Mesh* source,
                                                                    std::size_t boneBound,
                                                                    std::vector<uint32_t>* vertexMap);
    // The first group of `mesh` that can take `bones` (distinct) within `boneBound`;
    // SkinConstants::NO_GROUP when none can.
    static uint32_t findBestGroup(const std::shared_ptr<Primitives::Mesh>& mesh, const uint32_t* bones,
                                  std::size_t count, std::size_t boneBound);

    // Bone name -> the scene object that moves it; expired entries stay.
    std::unordered_map<std::string, std::weak_ptr<SceneObject>> bones;
};

}  // namespace BV::Diorel::Components
