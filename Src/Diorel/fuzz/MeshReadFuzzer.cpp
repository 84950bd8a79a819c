// Feeds arbitrary bytes to the mesh reader as a mesh file holds them, then runs what the
// renderer and the queries do with a loaded mesh: counts, the triangle reader, attribute
// reads, bounds and writing it again. Any exception is a clean refusal; crashes and hangs
// are faults.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "Src/Common/Log.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"

using namespace BV::Diorel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BVSetLogLevel(0);
    try {
        Serialization::BinaryDeserializer reader(data, size, nullptr);
        Primitives::Mesh mesh(&reader);
        (void)mesh.getTotalPrimitiveCount();
        (void)mesh.getIndices();
        auto triangles = mesh.createPrimitivesIndexReader();
        for (int32_t i = 0; i < static_cast<int32_t>(triangles.size()) && i < 4096; ++i)
            for (uint8_t k = 0; k < 3; ++k)
                (void)triangles[i][k].vertexIndex();
        if (mesh.bones.empty() && mesh.blendShapes.empty() && mesh.vertexCacheChannels.empty())
            (void)mesh.rayCast(glm::vec3(0.0f, 0.0f, 5.0f), glm::vec3(0.0f, 0.0f, -1.0f), true);
        for (auto& channel : mesh.vertexCacheChannels)
            (void)channel.keyframeAt(0.5f);
        for (const auto& attribute : mesh.layout.attributes())
            if (attribute.componentCount >= 2 && attribute.componentCount <= 4) {
                (void)mesh.getVerticesForAttribute(attribute.semantic);
                if (auto values = mesh.createVertexAttributeAccessor<glm::vec4>(attribute))
                    for (uint64_t v = 0; v < values->size() && v < 4096; ++v)
                        values->set(v, values->get(v));
            }
        mesh.updateAABBox();
        Serialization::BinarySerializer writer;
        mesh.write(&writer);
        std::vector<char> bytes;
        writer.close(bytes);
    } catch (const std::exception&) {
    }
    return 0;
}
