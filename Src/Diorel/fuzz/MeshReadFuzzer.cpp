// Feeds arbitrary bytes to the mesh reader as a mesh file holds them, then runs what the
// renderer and the queries do with a loaded mesh: counts, the triangle reader, attribute
// reads, bounds and writing it again. Any exception is a clean refusal; crashes and hangs
// are faults.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "Src/Common/Logging.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Serialization/BinarySerializer.h"

using namespace BV::Diorel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BVSetLogLevel(0);
    try {
        Serialization::BinaryDeserializer reader(data, size, nullptr);
        Primitives::Mesh mesh(&reader);
        (void)mesh.getTotalPrimitiveCount();
        (void)mesh.getIndices();
        auto triangles = mesh.createPrimitivesIndexReader();
        for (uint32_t i = 0; i < triangles.size() && i < 4096; ++i)
            (void)triangles[i];
        for (const auto& attribute : mesh.layout.attributes())
            if (attribute.componentCount >= 2 && attribute.componentCount <= 4)
                (void)mesh.getVerticesForAttribute(attribute.semantic);
        mesh.updateAABBox();
        Serialization::BinarySerializer writer;
        mesh.write(&writer);
        std::vector<uint8_t> bytes;
        writer.close(bytes);
    } catch (const std::exception&) {
    }
    return 0;
}
