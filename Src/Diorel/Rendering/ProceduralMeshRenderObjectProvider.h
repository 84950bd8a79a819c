#pragma once
// The mesh provider of a procedural source: its owner calls update() each frame or after
// a change; when the source rebuilt, the render object is marked and the next load refills
// its buffers in place (both are dynamic).

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"

namespace BV::Diorel::Primitives {
class TriangleProcedural;
}

namespace BV::Diorel::Resources {

class ProceduralMeshRenderObjectProvider : public MeshRenderObjectProvider {
public:
    static constexpr const char* PROCEDURAL_TYPE_NAME = "Provider.ProceduralMeshRenderObjectProvider";

    // "meshArg cannot be nullptr" for a null source.
    ProceduralMeshRenderObjectProvider(Scene* scene, std::shared_ptr<Primitives::TriangleProcedural> source);

    bool isOfType(std::string_view name) const override {
        return name == PROCEDURAL_TYPE_NAME || MeshRenderObjectProvider::isOfType(name);
    }
    // The source's settings belong to its owner: nothing is read, only the type written.
    void read(Serialization::IDeserializationContext* context) override {}
    void write(Serialization::ISerializationContext* context) override;

    using MeshRenderObjectProvider::update;
    // Rebuilds the source when forced or changed; true when it rebuilt.
    bool update(bool force);

    static void bindScript(Scripting::Binder& binder);
};

}  // namespace BV::Diorel::Resources
