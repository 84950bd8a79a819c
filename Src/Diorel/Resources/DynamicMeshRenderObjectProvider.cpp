/*
 * Feeds changing mesh data to a render object in one of two ways. With copying, the data goes into
 * the served mesh, or the given mesh takes its place, and the render object is refreshed from it
 * later. Without copying, the bytes go straight into the vertex and index buffers of the loaded
 * render object, whose index size, element count and bounding box are then brought in line, while
 * the served mesh stays as it was. Reading a scene file replaces the served mesh and turns on the
 * flag that lets writing store it again.
 */
#include "Src/Diorel/Resources/DynamicMeshRenderObjectProvider.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Geometry/Aabb.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/DynamicMesh.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key MESH("mesh");

// Grows the buffer to `capacity` bytes when smaller, then writes the data at its start.
void writeInPlace(Rendering::INativeBuffer& buffer, const std::vector<uint8_t>& data, Rendering::DrawUsage usage) {
    // Sized by the vector's capacity, not its size, so a mesh that grows within its reserve needs
    // no new allocation. With 100 bytes in a vector of capacity 256 and a 64-byte buffer, the
    // buffer grows to 256 and 100 bytes are written; a later 200 bytes at the same capacity fit as
    // they are. The buffer is never shrunk here.
    if (buffer.getSize() < data.capacity())
        buffer.updateData(nullptr, 0, data.capacity(), usage);
    if (!data.empty())
        buffer.updateData(data.data(), 0, data.size(), usage);
}

// Called in the constructor's initializer list, so a null mesh throws before the base class is
// built on it.
std::shared_ptr<Primitives::TriangleProcedural> nonNull(std::shared_ptr<Primitives::DynamicMesh> mesh) {
    if (!mesh)
        throw Exception("meshArg cannot be nullptr");
    return mesh;
}
}  // namespace

DynamicMeshRenderObjectProvider::DynamicMeshRenderObjectProvider(Scene* scene)
    : DynamicMeshRenderObjectProvider(scene, std::make_shared<Primitives::DynamicMesh>()) {}

DynamicMeshRenderObjectProvider::DynamicMeshRenderObjectProvider(Scene* scene,
                                                                 std::shared_ptr<Primitives::DynamicMesh> mesh)
    : ProceduralMeshRenderObjectProvider(scene, nonNull(std::move(mesh))) {}

// A null mesh or one refused by the sub-mesh check throws before anything is changed.
void DynamicMeshRenderObjectProvider::updateMesh(const std::shared_ptr<Primitives::Mesh>& mesh, bool copy) {
    if (!mesh)
        throw Exception("meshArg cannot be nullptr");
    // Refused in either copy mode: in place, the object goes on drawing its sub-meshes.
    mesh->checkSubMeshes();
    if (copy) {
        const auto& current = getOrLoadMesh();
        // The served mesh is a plain Mesh after read(), and then there is no dynamic mesh to copy
        // into: the given mesh is served itself, shared with the caller.
        if (auto dynamic = std::dynamic_pointer_cast<Primitives::DynamicMesh>(current))
            dynamic->setFromMesh(mesh.get());
        else if (current != mesh)
            MeshRenderObjectProvider::update(mesh);
        updateCurrentMesh();
        return;
    }
    // Loads the render object if need be; when there is none, the update is dropped without an
    // error.
    Rendering::RenderObject* object = acquire().resource;
    if (!object)
        return;
    Resolver* resolver = Infrastructure::SharedResources::current().getResolver();
    // Buffers are created only when missing. With no resolver to create one, the pointer stays
    // null and that write is skipped.
    if (!object->vertexBuffer && resolver)
        object->vertexBuffer.reset(resolver->createPlatformBuffer(Rendering::NativeBufferType::Vertex));
    if (object->vertexBuffer)
        writeInPlace(*object->vertexBuffer, mesh->vertices, vertexBufferDrawUsage_);
    if (mesh->indexType != Primitives::IndexType::None) {
        if (!object->indexBuffer && resolver)
            object->indexBuffer.reset(resolver->createPlatformBuffer(Rendering::NativeBufferType::Index));
        if (object->indexBuffer)
            writeInPlace(*object->indexBuffer, mesh->indices, indexBufferDrawUsage_);
        object->indexElementSize = mesh->indexType == Primitives::IndexType::UInt32 ? 4 : 2;
    } else {
        // Drawn in vertex order: an index buffer left from before would still steer the draw.
        object->indexBuffer.reset();
        object->indexElementSize = 0;
    }
    // The draw covers what was written.
    const auto elements = static_cast<uint32_t>(mesh->getTotalElementsCount());
    // Only a lone sub-mesh of the object is resized, and only for a mesh that brings no sub-meshes
    // of its own; otherwise the object's counts stay.
    if (object->submeshes.size() == 1 && mesh->subMeshes.empty())
        object->submeshes[0].count = elements;
    // The box follows the data, as a full upload's would: culling and scripts read it from
    // the render object, and a builder's object was made over its still empty mesh.
    const glm::vec3 center = (mesh->aabbMin + mesh->aabbMax) * 0.5f;
    // Aabb takes the center and the half extents: corners (0, 0, 0) and (2, 4, 6) give center (1,
    // 2, 3) and half extents (1, 2, 3).
    object->setAabb(Aabb{center, mesh->aabbMax - center});
}

void DynamicMeshRenderObjectProvider::read(Serialization::IDeserializationContext* context) {
    if (!context->hasValue(MESH))
        return;
    auto mesh = std::make_shared<Primitives::Mesh>();
    context->begin(MESH);
    // The group opened above is closed on failure too, so the context's nesting stays balanced for
    // whoever catches the exception. The served mesh and the flag change only after a complete
    // read.
    try {
        mesh->read(context);
    } catch (...) {
        context->end();
        throw;
    }
    context->end();
    serializable_ = true;
    MeshRenderObjectProvider::update(std::move(mesh));
}

// The type is written in any case; the mesh group appears only for a serializable provider that
// has a mesh.
void DynamicMeshRenderObjectProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(TYPE, DYNAMIC_TYPE_NAME);
    if (!serializable_)
        return;
    if (const auto& mesh = getOrLoadMesh()) {
        context->begin(MESH);
        mesh->write(context);
        context->end();
    }
}

void DynamicMeshRenderObjectProvider::bindScript(Scripting::Binder& binder) {
    binder.beginClass<DynamicMeshRenderObjectProvider, ProceduralMeshRenderObjectProvider>(
        "DynamicMeshRenderObjectProvider", Infrastructure::VisibilityLevel::PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
