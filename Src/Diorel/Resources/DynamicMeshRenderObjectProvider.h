#pragma once
// Serves a dynamic mesh to the renderer and takes its owner's updates: either a full
// refresh at the next load (copy on) or the vertex and index data written at once into
// the existing render object's buffers (copy off). A scene file may carry the mesh.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Rendering/ProceduralMeshRenderObjectProvider.h"

namespace BV::Diorel::Primitives {
class DynamicMesh;
}

namespace BV::Diorel::Resources {

class DynamicMeshRenderObjectProvider : public ProceduralMeshRenderObjectProvider {
public:
    static constexpr const char* DYNAMIC_TYPE_NAME = "Provider.DynamicMeshRenderObjectProvider";
    static int32_t getVisibility() { return 100; }

    // Over a new empty dynamic mesh (the type factory's form).
    explicit DynamicMeshRenderObjectProvider(Scene* scene);
    // "meshArg cannot be nullptr" for a null mesh.
    DynamicMeshRenderObjectProvider(Scene* scene, std::shared_ptr<Primitives::DynamicMesh> mesh);

    bool isOfType(std::string_view name) const override {
        return name == DYNAMIC_TYPE_NAME || ProceduralMeshRenderObjectProvider::isOfType(name);
    }
    // "mesh", when present, becomes the served mesh and makes the provider serializable.
    void read(Serialization::IDeserializationContext* context) override;
    // "type", then "mesh" only when serializable.
    void write(Serialization::ISerializationContext* context) override;

    bool getSerializable() const { return serializable_; }
    void setSerializable(bool value) { serializable_ = value; }

    // Copy on: the current mesh takes the given one's data (nothing to copy when it is the
    // current mesh) and the render object is refreshed in full at the next load. Copy off:
    // the render object is loaded now and its buffers take the given mesh's vertices and
    // indices (grown to the mesh's reserved capacity); layout and topology stay.
    void updateMesh(const std::shared_ptr<Primitives::Mesh>& mesh, bool copy);

    static void bindScript(Scripting::Binder& binder);

private:
    bool serializable_ = false;
};

}  // namespace BV::Diorel::Resources
