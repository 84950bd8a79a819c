/*
 * Lets a procedural triangle source act as the mesh of a render object provider. The constructor
 * hands the source to the base class as its mesh, and update() later fetches it back from there,
 * so no second pointer is kept. A rebuild reported by the source invalidates the render object;
 * otherwise the existing one stays in use.
 */
#include "Src/Diorel/Rendering/ProceduralMeshRenderObjectProvider.h"

#include "Src/Diorel/Primitives/TriangleProcedural.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

ProceduralMeshRenderObjectProvider::ProceduralMeshRenderObjectProvider(
    Scene* scene, std::shared_ptr<Primitives::TriangleProcedural> source)
    : MeshRenderObjectProvider(scene, std::shared_ptr<Primitives::Mesh>(std::move(source))) {
    setVertexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    setIndexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    updateCurrentMesh();
}

void ProceduralMeshRenderObjectProvider::write(Serialization::ISerializationContext* context) {
    context->writeString("type", PROCEDURAL_TYPE_NAME);
}

bool ProceduralMeshRenderObjectProvider::update(bool force) {
    // The base class keeps a plain mesh, so the cast recovers the procedural type; a missing or
    // different mesh gives null and the update reports false.
    auto source = std::dynamic_pointer_cast<Primitives::TriangleProcedural>(getOrLoadMesh());
    if (!source || !source->update(force))
        return false;
    invalidateRenderObject();
    return true;
}

void ProceduralMeshRenderObjectProvider::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<ProceduralMeshRenderObjectProvider, RenderObjectProvider>("ProceduralMeshRenderObjectProvider",
                                                                                PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
