/*
 * Edits made through the builder go to one shared DynamicMesh, which is also handed to a provider
 * that a single RenderMesh wraps. The append, erase and set calls are forwarded to the mesh, while
 * setLayout and updateMesh are the two places that call updateDynamicMesh on the provider. A
 * caller therefore fills in vertices and indices first and finishes with updateMesh. Provider
 * operations are looked up in the assetProviderMakers table at each use, through
 * requireProviderMaker. The script binding at the end exposes the same methods, with the
 * enumeration values as plain numbers.
 */
#include "Src/Diorel/Primitives/MeshBuilder.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Primitives/DynamicMesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/internal/ScriptPropertyReader.h"
#include "Src/Diorel/Primitives/AssetProviderMakers.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Primitives {

namespace {
// Switching on the integer lets a value outside the named topologies reach the default text. The
// numbers must agree with the MeshTopology values registered in bindScript.
const char* topologyName(Topology topology) {
    switch (static_cast<int32_t>(topology)) {
        case 0: return "Triangles";
        case 1: return "TriangleStrip";
        case 2: return "TriangleFan";
        case 3: return "Points";
        case 4: return "Lines";
        case 5: return "LineStrip";
        default: return "Undefined Topology";
    }
}

// Both sizes count array elements, and using the whole array is allowed. This has to run before
// the raw appends, which get just a pointer and a length and so cannot see where the array ends.
void checkUsedSize(uint64_t usedSize, std::size_t count) {
    if (usedSize > count)
        throw Exception(string_format("usedSize = %llu, buffer size = %zu. Used size cannot be more than buffer size",
                                      static_cast<unsigned long long>(usedSize), count));
}

// Products that would wrap past the reservation limit are refused like the limit itself.
uint64_t bytesFor(uint64_t count, uint64_t unit) {
    // Dividing the limit avoids the overflow that multiplying first could hit: 2^60 items of 16
    // bytes would wrap to 0 and look like a tiny request. The unit is 0 when the layout has no
    // size yet; the test for it prevents a division by zero, and the result is then 0 bytes.
    if (unit != 0 && count > DynamicMesh::MAX_RESERVATION / unit)
        return DynamicMesh::MAX_RESERVATION + 1;
    return count * unit;
}
}  // namespace

// Members are initialised in the order the class declares them, and each needs the one before: the
// provider takes the mesh, the render mesh takes the provider. Reordering the fields in the header
// would pass empty pointers along.
MeshBuilder::MeshBuilder()
    : mesh_(std::make_shared<DynamicMesh>()),
      provider_(requireProviderMaker(assetProviderMakers().dynamicMesh, "dynamic mesh")(nullptr, mesh_)),
      renderMesh_(std::make_shared<RenderMesh>(nullptr, provider_)) {}

// The empty description is refused before a mesh or provider is created. setLayout comes last
// because it dereferences the provider.
MeshBuilder::MeshBuilder(const std::vector<std::shared_ptr<JsRef>>& description) {
    if (description.empty())
        throw Exception("Layout couldn't be empty");
    mesh_ = std::make_shared<DynamicMesh>();
    provider_ = requireProviderMaker(assetProviderMakers().dynamicMesh, "dynamic mesh")(nullptr, mesh_);
    renderMesh_ = std::make_shared<RenderMesh>(nullptr, provider_);
    setLayout(description);
}

// Sets the layout on the mesh alone, without the provider update that setLayout makes; the
// provider is next told by updateMesh.
MeshBuilder::MeshBuilder(const VertexLayout& layout) : MeshBuilder() { mesh_->setLayout(layout); }

MeshBuilder::~MeshBuilder() = default;

void MeshBuilder::setLayout(const std::vector<std::shared_ptr<JsRef>>& description) {
    mesh_->setLayout(description);
    // The false is the copy flag and does not follow copyMesh_, so a new layout reaches the render
    // object at once even when updateMesh would defer to the next load.
    requireProviderMaker(assetProviderMakers().updateDynamicMesh, "dynamic mesh")(*provider_, mesh_, false);
}

void MeshBuilder::appendVertices(const std::vector<std::vector<float>>& perAttribute) {
    mesh_->appendVertices(perAttribute);
}
void MeshBuilder::appendVerticesInterleaved(const std::vector<float>& values) {
    mesh_->appendVerticesInterleaved(values);
}
void MeshBuilder::appendVerticesInterleavedRaw(std::span<const uint8_t> bytes) {
    mesh_->appendVerticesInterleavedRaw(bytes);
}
void MeshBuilder::setVertexInterleaved(uint64_t index, const std::vector<float>& values) {
    mesh_->setVertexInterleaved(index, values);
}
void MeshBuilder::eraseVertices(uint64_t first, uint64_t last) { mesh_->eraseVertices(first, last); }
void MeshBuilder::appendIndices(const std::vector<uint16_t>& values) { mesh_->appendIndices(values); }
void MeshBuilder::eraseIndices(uint64_t first, uint64_t last) { mesh_->eraseIndices(first, last); }
uint64_t MeshBuilder::getVerticesCount() const { return mesh_->getVerticesCount(); }
uint64_t MeshBuilder::getIndicesCount() const { return mesh_->getIndicesCount(); }
void MeshBuilder::setTopology(Topology topology) { mesh_->setTopology(topology); }
Topology MeshBuilder::getTopology() const { return mesh_->getTopology(); }
IndexType MeshBuilder::getIndexType() const { return mesh_->getIndexType(); }
bool MeshBuilder::validate() const { return mesh_->validate(); }

// The cast to unsigned turns a negative value into a large one, so the single comparison refuses
// it as well. None and UInt16 pass, in line with the 16-bit indices the append methods take.
void MeshBuilder::setIndexType(IndexType type) {
    if (static_cast<uint32_t>(type) >= 2)
        throw Exception("Wrong IndexType.");
    mesh_->setIndexType(type);
}

// Converts vertices to bytes with the layout in force now: 100 vertices of 20 bytes ask for 2000.
// The layout must be set first, and changing it later does not rescale the reservation here.
void MeshBuilder::setReservedVerticesSize(uint64_t count) {
    mesh_->setReservedVerticesSize(bytesFor(count, mesh_->layout.getVertexSize()));
}

void MeshBuilder::setReservedIndicesSize(uint64_t count) {
    mesh_->setReservedIndicesSize(bytesFor(count, sizeof(uint16_t)));
}

// Rounds down to whole vertices: 1000 reserved bytes at 24 bytes each give 41. Without a layout
// size the answer is 0.
uint64_t MeshBuilder::getReservedVerticesCount() const {
    const uint32_t size = mesh_->layout.getVertexSize();
    return size == 0 ? 0 : mesh_->getReservedVerticesSize() / size;
}

uint64_t MeshBuilder::getReservedIndicesCount() const { return mesh_->getReservedIndicesSize() / 2; }

bool MeshBuilder::getSerializable() const {
    return requireProviderMaker(assetProviderMakers().isDynamicMeshSerializable, "dynamic mesh")(*provider_);
}

void MeshBuilder::setSerializable(bool value) {
    requireProviderMaker(assetProviderMakers().setDynamicMeshSerializable, "dynamic mesh")(*provider_, value);
}

// usedSize counts floats, not vertices or bytes, so three vertices of five floats need 15. A null
// array counts as empty: a usedSize of 0 is accepted, and anything larger throws.
void MeshBuilder::appendVerticesInterleavedFromTypedArray(const std::shared_ptr<Duk::DukTypedArray<float>>& array,
                                                          uint64_t usedSize) {
    const std::size_t count = array ? array->count() : 0;
    checkUsedSize(usedSize, count);
    mesh_->appendVerticesInterleavedRaw(array ? array->data : nullptr, usedSize);
}

void MeshBuilder::appendIndicesFromTypedArray(const std::shared_ptr<Duk::DukTypedArray<uint16_t>>& array,
                                              uint64_t usedSize) {
    const std::size_t count = array ? array->count() : 0;
    checkUsedSize(usedSize, count);
    mesh_->appendIndicesRaw(array ? array->data : nullptr, usedSize);
}

// A null or no longer live object is ignored, and an absent property keeps its current setting.
// The sizes go to the mesh as bytes, without the count conversion of the setReserved methods.
// Properties are applied one by one, so if a later one throws, the earlier ones stay in effect.
void MeshBuilder::setParameters(const std::shared_ptr<JsRef>& parameters) {
    if (!parameters || !parameters->isLive())
        return;
    // Changes nothing by itself; the flag is consulted at the next updateMesh.
    if (parameters->hasProperty("copyMesh"))
        copyMesh_ = readScriptProperty<bool>(*parameters, "copyMesh");
    if (parameters->hasProperty("reservedVerticesSize"))
        mesh_->setReservedVerticesSize(readScriptProperty<uint64_t>(*parameters, "reservedVerticesSize"));
    if (parameters->hasProperty("reservedIndicesSize"))
        mesh_->setReservedIndicesSize(readScriptProperty<uint64_t>(*parameters, "reservedIndicesSize"));
}

void MeshBuilder::updateMesh() {
    // The check depends on the mode: with copying on the full validate must pass, with it off just
    // indicesInRange is asked. It runs before the provider is touched, so a refused mesh is not
    // passed on.
    if (copyMesh_ ? !mesh_->validate() : !mesh_->indicesInRange())
        throw Exception("MeshBuilder: Mesh is not valid.");
    requireProviderMaker(assetProviderMakers().updateDynamicMesh, "dynamic mesh")(*provider_, mesh_, copyMesh_);
}

// The casts match %llu, since uint64_t is a different type from unsigned long long on some
// platforms. The serialization flag is asked of the provider, as the builder keeps no copy.
std::string MeshBuilder::toString() const {
    return string_format(
        "MeshBuilder verticesCount: %llu, indicesCount: %llu, topology: %s, "
        "isMeshSerializationEnabled: %s",
        static_cast<unsigned long long>(getVerticesCount()), static_cast<unsigned long long>(getIndicesCount()),
        topologyName(getTopology()), getSerializable() ? "true" : "false");
}

// Scripts choose the layout through the constructor, since setLayout is not bound, and reach the
// reservations through setParameters.
void MeshBuilder::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using B = MeshBuilder;
    binder.beginClass<B>("MeshBuilder", PUBLIC);
    binder.addConstructor<B, std::vector<std::shared_ptr<JsRef>>>(PUBLIC);
    // The render mesh is created once per builder and not replaced by later updates, so a script
    // can assign it once and keep calling updateMesh.
    binder.addExternalMethod(
        "getMesh", [](B& b) { return b.getMesh(); }, PUBLIC);
    binder.addExternalMethod(
        "updateMesh", [](B& b) { b.updateMesh(); }, PUBLIC);
    binder.addExternalMethod(
        "isValid", [](B& b) { return b.validate(); }, PUBLIC);
    binder.addExternalMethod(
        "appendVertices", [](B& b, std::vector<std::vector<float>> values) { b.appendVertices(values); }, PUBLIC);
    binder.addExternalMethod(
        "appendVerticesInterleaved", [](B& b, std::vector<float> values) { b.appendVerticesInterleaved(values); },
        PUBLIC);
    binder.addExternalMethod(
        "appendVerticesInterleavedFromTypedArray",
        [](B& b, std::shared_ptr<Duk::DukTypedArray<float>> array, uint64_t used) {
            b.appendVerticesInterleavedFromTypedArray(array, used);
        },
        INTERNAL);
    binder.addExternalMethod(
        "setVertexInterleaved",
        [](B& b, uint64_t index, std::vector<float> values) { b.setVertexInterleaved(index, values); }, PUBLIC);
    // Script numbers are taken as unsigned 32-bit values and kept modulo 2^16.
    binder.addExternalMethod(
        "appendIndices",
        [](B& b, std::vector<uint32_t> values) {
            // The range constructor narrows each element, so 65537 becomes 1. The index check in
            // updateMesh then sees the wrapped value, not the number the script gave.
            b.appendIndices(std::vector<uint16_t>(values.begin(), values.end()));
        },
        PUBLIC);
    binder.addExternalMethod(
        "appendIndicesFromTypedArray",
        [](B& b, std::shared_ptr<Duk::DukTypedArray<uint16_t>> array, uint64_t used) {
            b.appendIndicesFromTypedArray(array, used);
        },
        INTERNAL);
    binder.addExternalMethod(
        "eraseIndices", [](B& b, uint64_t first, uint64_t last) { b.eraseIndices(first, last); }, PUBLIC);
    binder.addExternalMethod(
        "eraseVertices", [](B& b, uint64_t first, uint64_t last) { b.eraseVertices(first, last); }, PUBLIC);
    binder.addExternalMethod(
        "getVerticesCount", [](B& b) { return b.getVerticesCount(); }, PUBLIC);
    binder.addExternalMethod(
        "getIndicesCount", [](B& b) { return b.getIndicesCount(); }, PUBLIC);
    binder.addProperty(
        "topology", [](B& b) { return b.getTopology(); }, [](B& b, Topology value) { b.setTopology(value); }, PUBLIC);
    binder.addProperty(
        "indexType", [](B& b) { return b.getIndexType(); }, [](B& b, IndexType value) { b.setIndexType(value); },
        PUBLIC);
    binder.addProperty(
        "meshSerializationEnabled", [](B& b) { return b.getSerializable(); },
        [](B& b, bool value) { b.setSerializable(value); }, INTERNAL);
    binder.addExternalMethod(
        "setParameters", [](B& b, std::shared_ptr<JsRef> parameters) { b.setParameters(parameters); }, INTERNAL);
    binder.addExternalMethod(
        "toString", [](B& b) { return b.toString(); }, INTERNAL);
    binder.endClass();

    // UInt32 is left out because setIndexType refuses it.
    binder.beginScope("MeshIndexType", PUBLIC);
    binder.addEnumValue("None", 0, PUBLIC);
    binder.addEnumValue("UInt16", 1, PUBLIC);
    binder.endScope();
    binder.beginScope("MeshTopology", PUBLIC);
    binder.addEnumValue("Lines", 4, PUBLIC);
    binder.addEnumValue("LineStrip", 5, PUBLIC);
    binder.addEnumValue("Points", 3, PUBLIC);
    binder.addEnumValue("Triangles", 0, PUBLIC);
    binder.addEnumValue("TriangleFan", 2, PUBLIC);
    binder.addEnumValue("TriangleStrip", 1, PUBLIC);
    binder.endScope();
}

}  // namespace BV::Diorel::Primitives
