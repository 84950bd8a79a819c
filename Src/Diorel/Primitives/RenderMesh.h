#pragma once
// The asset that stands for a mesh in a lens: a shared render-object provider, which
// several render meshes may share. Mesh visuals draw it; scripts read its bounds,
// topology and data.

#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Primitives/IAssetVisitor.h"
#include "Src/Diorel/Primitives/MeshEnums.h"

namespace BV::Diorel::Resources {
class RenderObjectProvider;
}

namespace BV::Diorel::Primitives {

class Mesh;

class RenderMesh : public Asset {
public:
    static constexpr std::string_view typeNameString = "Asset.RenderMesh";
    static int32_t getVisibility() { return 100; }

    // A null provider is taken as it is.
    RenderMesh(Scene* scene, std::shared_ptr<Resources::RenderObjectProvider> provider);
    // Over a new file provider of a lens file (its root becomes the lens folder).
    RenderMesh(Scene* scene, const std::string& fileName);
    // Over a new mesh provider; a null mesh throws "meshArg cannot be nullptr".
    RenderMesh(Scene* scene, std::shared_ptr<Mesh> mesh);
    // Made by the factory: the provider comes from the scene file.
    RenderMesh(Scene* scene, const BV::uid& id);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Asset::isOfType(name); }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // A new render mesh of the same scene sharing the provider.
    Asset* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
    void visit(IAssetVisitor* visitor) override {
        if (visitor)
            visitor->visit(this);
    }
    std::string toString() const override;

    const std::shared_ptr<Resources::RenderObjectProvider>& getProvider() const { return provider_; }
    // What scripts read as "control": the provider, possibly null.
    std::shared_ptr<Resources::RenderObjectProvider> getProviderForScript() const { return provider_; }
    // "Can't set null provider" for a null provider.
    void setRefProvider(std::shared_ptr<Resources::RenderObjectProvider> provider);
    // The provider's mesh, loading it when needed; null without provider or mesh.
    std::shared_ptr<Mesh> getOrLoadMesh() const;

    std::vector<float> getOrLoadVerticesForAttribute(const std::string& name) const;
    std::vector<uint16_t> getOrLoadIndices() const;
    IndexType getIndexTypeForScript() const;
    Topology getTopologyForScript() const;
    // The bounds once the provider is loaded; the inverted empty box otherwise.
    glm::vec3 aabbMinForScript() const;
    glm::vec3 aabbMaxForScript() const;

    static void bindScript(Scripting::Binder& binder);

private:
    // Centre and half extents of the loaded render object's box; the empty box without one.
    std::pair<glm::vec3, glm::vec3> loadedBox() const;

    std::shared_ptr<Resources::RenderObjectProvider> provider_;
};

}  // namespace BV::Diorel::Primitives
