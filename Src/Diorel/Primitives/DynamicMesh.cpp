/*
 * Keeps a mesh as two growing byte buffers, one of interleaved vertices and one of 16-bit indices,
 * that callers fill at run time. The layout has to come first, since vertex appends, overwrites
 * and erasures are measured in its vertex size, and setting it again empties both buffers. The
 * float forms of append meet in one raw method that copies the bytes, grows the bounding box and
 * marks the mesh dirty. Indices are stored without a look at the vertices; validate() compares the
 * two afterwards.
 */
#include "Src/Diorel/Primitives/DynamicMesh.h"

#include <cfloat>
#include <cstring>
#include <numeric>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Primitives/internal/ScriptPropertyReader.h"

namespace BV::Diorel::Primitives {

namespace {
// The test works on Duktape's value stack, so the pushed value must be popped again before
// returning or the stack would grow with each call.
bool isNullOrUndefined(const JsRef& value) {
    value.push();
    const bool missing = duk_is_null_or_undefined(value.context(), -1);
    duk_pop(value.context());
    return missing;
}

void checkReservation(uint64_t bytes) {
    if (bytes > DynamicMesh::MAX_RESERVATION)
        throw Exception(string_format("DynamicMesh: can't reserve %llu bytes, the limit is %llu",
                                      static_cast<unsigned long long>(bytes),
                                      static_cast<unsigned long long>(DynamicMesh::MAX_RESERVATION)));
}

// The request counts bytes beyond the present data, so the limit applies to the request and not to
// the whole buffer. With 1,000 bytes stored, asking for 500 reserves 1,500. Checking the limit
// first also keeps the sum from wrapping.
void reserveMore(std::vector<uint8_t>& data, uint64_t bytes) {
    checkReservation(bytes);
    const uint64_t wanted = data.size() + bytes;
    if (wanted > data.capacity())
        data.reserve(wanted);
}

// Positions count elements of unit bytes and last is exclusive: [2, 5) with a unit of 12 removes
// bytes 24 to 59. An empty or reversed range throws, and the test for a zero unit must stay first
// because it guards the division.
void eraseRange(std::vector<uint8_t>& data, uint64_t first, uint64_t last, uint64_t unit, const char* message) {
    // Products that wrap would pass the range test: refuse them first.
    if (unit == 0 || first >= last || last > data.size() / unit)
        throw Exception(message);
    data.erase(data.begin() + static_cast<std::ptrdiff_t>(first * unit),
               data.begin() + static_cast<std::ptrdiff_t>(last * unit));
}
}  // namespace

// Starts as unindexed triangles, so appended indices count for nothing in validate() until the
// index type is set to UInt16.
DynamicMesh::DynamicMesh() {
    indexType = IndexType::None;
    topology = Topology::Triangles;
    vertices.reserve(INITIAL_CAPACITY);
    indices.reserve(INITIAL_CAPACITY);
}

// Collects the attributes in a local layout and hands it to the other overload only after the last
// element has passed, which is why an exception halfway changes nothing.
void DynamicMesh::setLayout(const std::vector<std::shared_ptr<JsRef>>& description) {
    VertexLayout built;
    for (const auto& element : description) {
        if (!element || !element->isLive() || isNullOrUndefined(*element))
            throw Exception("DynamicMesh: wrong layout format");
        const auto name = readScriptProperty<std::string>(*element, "name");
        const auto components = readScriptProperty<uint32_t>(*element, "components");
        if (name.empty())
            throw Exception("DynamicMesh: can't set layout with empty name");
        if (components == 0)
            throw Exception("DynamicMesh: can't set layout with zero components");
        // Larger counts would make vertex sizes no attribute reader handles (and that wrap).
        if (components > 4)
            throw Exception("DynamicMesh: can't set layout with more than 4 components");
        bool normalized = false;
        if (element->hasProperty("normalized"))
            normalized = readScriptProperty<bool>(*element, "normalized");
        // Scripts can only describe float attributes, which is what the float append and overwrite
        // methods require.
        built.addAttribute(PooledString(name), AttributeType::Float, components, normalized);
    }
    setLayout(built);
}

void DynamicMesh::setLayout(const VertexLayout& newLayout) {
    // These counts mirror the layout's attributes in order; appendVertices relies on that to match
    // its lists to attributes.
    componentCounts_.clear();
    for (const Attribute& attribute : newLayout.attributes())
        componentCounts_.push_back(attribute.componentCount);
    layout = newLayout;
    // Bytes written for the old layout would be misread with the new vertex size, so the data
    // cannot outlive the change.
    vertices.clear();
    indices.clear();
    markDirty();
}

uint64_t DynamicMesh::getComponentCount() const {
    uint64_t sum = 0;
    for (const Attribute& attribute : layout.attributes())
        sum += attribute.componentCount;
    return sum;
}

// The division drops an incomplete vertex at the end: 100 bytes at 24 bytes each are 4 vertices.
// Without a layout the answer is 0, not a division by zero.
uint64_t DynamicMesh::getVerticesCount() const {
    const uint32_t size = layout.getVertexSize();
    return size == 0 ? 0 : vertices.size() / size;
}

void DynamicMesh::requireLayout() const {
    if (layout.getVertexSize() == 0 || getComponentCount() == 0)
        throw Exception("DynamicMesh: the mesh has no vertex layout");
}

// The first list sets the vertex count and the others must agree. With attributes of 3 and 2
// components, lists of 6 and 4 floats make 2 vertices, stored as 10 floats in the order 3, 2, 3,
// 2.
void DynamicMesh::appendVertices(const std::vector<std::vector<float>>& perAttribute) {
    const std::size_t k = perAttribute.size();
    if (k == 0 || k != componentCounts_.size())
        throw Exception("Wrong number of components");
    const std::size_t n = perAttribute[0].size() / componentCounts_[0];
    for (std::size_t j = 0; j < k; ++j)
        if (perAttribute[j].size() / componentCounts_[j] != n)
            throw Exception("Wrong number of vertices");
    const uint64_t total = std::accumulate(componentCounts_.begin(), componentCounts_.end(), uint64_t(0));
    std::vector<float> interleaved;
    interleaved.reserve(n * total);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < k; ++j) {
            const float* first = perAttribute[j].data() + i * componentCounts_[j];
            interleaved.insert(interleaved.end(), first, first + componentCounts_[j]);
        }
    appendVerticesInterleavedRaw(interleaved.data(), interleaved.size());
}

void DynamicMesh::appendVerticesInterleaved(const std::vector<float>& values) {
    appendVerticesInterleavedRaw(values.data(), values.size());
}

// The count is in floats, not vertices, and must be a multiple of the components per vertex: 10
// floats at 5 components add 2 vertices.
void DynamicMesh::appendVerticesInterleavedRaw(const float* values, uint64_t count) {
    const uint64_t components = getComponentCount();
    if (components == 0 || count % components != 0)
        throw Exception("Wrong number of vertices");
    requireLayout();
    // The float forms hold one float per component: a padded or non-float layout would
    // need other sizes than its vertex size.
    if (components * sizeof(float) != layout.getVertexSize())
        throw Exception("DynamicMesh: float vertices need a layout of unpadded float attributes");
    const uint64_t added = count / components;
    const uint32_t size = layout.getVertexSize();
    // A byte append can leave an incomplete vertex behind. Cutting it off keeps the new vertices
    // on a multiple of the vertex size: 50 bytes at 24 each shrink to 48.
    vertices.resize(vertices.size() - vertices.size() % size);
    const std::size_t start = vertices.size();
    vertices.resize(start + count * sizeof(float));
    // An empty vector may hand over a null pointer, which memcpy must not get even for zero bytes.
    if (count != 0)
        std::memcpy(vertices.data() + start, values, count * sizeof(float));
    // The box update finds the new vertices by counting back from the end, so it has to follow the
    // copy.
    updateAABBoxForNewVertices(static_cast<uint32_t>(added));
    markDirty();
}

// Needs no float components, so this is the way to fill a layout that is padded or has other
// attribute types.
void DynamicMesh::appendVerticesInterleavedRaw(std::span<const uint8_t> bytes) {
    requireLayout();
    vertices.insert(vertices.end(), bytes.begin(), bytes.end());
    updateAABBoxForNewVertices(static_cast<uint32_t>(bytes.size() / layout.getVertexSize()));
    markDirty();
}

void DynamicMesh::setVertexInterleaved(uint64_t index, const std::vector<float>& values) {
    setVertexInterleavedRaw(index, values.data(), values.size());
}

// Replaces exactly one existing vertex; it never extends the buffer, so an index equal to the
// vertex count throws.
void DynamicMesh::setVertexInterleavedRaw(uint64_t index, const float* values, uint64_t count) {
    const uint64_t components = getComponentCount();
    if (count != components)
        throw Exception("Wrong number of vertices");
    const uint64_t vertexCount = getVerticesCount();
    if (index >= vertexCount)
        throw Exception(string_format("DynamicMesh: Can't set vertex, index = %llu, size = %llu ",
                                      static_cast<unsigned long long>(index),
                                      static_cast<unsigned long long>(vertexCount)));
    if (components * sizeof(float) != layout.getVertexSize())
        throw Exception("DynamicMesh: float vertices need a layout of unpadded float attributes");
    std::memcpy(vertices.data() + index * layout.getVertexSize(), values, layout.getVertexSize());
    // The old vertex may have defined an edge of the box, and growing alone could never pull that
    // edge in. The box is therefore turned inside out and rebuilt from all vertices on each
    // overwrite.
    aabbMin = glm::vec3(FLT_MAX);
    aabbMax = glm::vec3(-FLT_MAX);
    updatePositionAABBox(0, static_cast<uint32_t>(vertexCount));
    markDirty();
}

// The range is in vertices. Without a layout the unit is 0, so the call throws.
void DynamicMesh::eraseVertices(uint64_t first, uint64_t last) {
    eraseRange(vertices, first, last, layout.getVertexSize(), "DynamicMesh Wrong parameters in eraseVertices");
}

void DynamicMesh::appendIndices(const std::vector<uint16_t>& values) { appendIndicesRaw(values.data(), values.size()); }

void DynamicMesh::appendIndicesRaw(const uint16_t* values, uint64_t count) {
    const std::size_t start = indices.size();
    indices.resize(start + count * sizeof(uint16_t));
    if (count != 0)
        std::memcpy(indices.data() + start, values, count * sizeof(uint16_t));
    markDirty();
}

void DynamicMesh::eraseIndices(uint64_t first, uint64_t last) {
    eraseRange(indices, first, last, sizeof(uint16_t), "Wrong parameters in eraseIndices");
}

void DynamicMesh::setTopology(Topology value) {
    // The unsigned cast turns negative numbers into huge ones, so one comparison refuses both
    // ends.
    if (static_cast<uint32_t>(value) > 5)
        throw Exception("Wrong mesh topology");
    topology = value;
}

void DynamicMesh::setIndexType(IndexType value) {
    if (static_cast<uint32_t>(value) > 1)
        throw Exception("Wrong IndexType");
    indexType = value;
}

void DynamicMesh::setReservedVerticesSize(uint64_t bytes) { reserveMore(vertices, bytes); }

void DynamicMesh::setReservedIndicesSize(uint64_t bytes) { reserveMore(indices, bytes); }

bool DynamicMesh::indicesInRange() const {
    if (indexType != IndexType::UInt16)
        return true;
    const uint64_t count = getVerticesCount();
    const std::size_t n = indices.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        uint16_t value;
        // The buffer holds plain bytes; copying two of them out avoids reading it through a
        // pointer of another type.
        std::memcpy(&value, indices.data() + i * 2, 2);
        if (value >= count)
            return false;
    }
    return true;
}

// Unindexed data must divide evenly: 7 vertices fail as triangles and as lines, while other
// topologies accept any count. An empty unindexed mesh is valid.
bool DynamicMesh::validate() const {
    if (indexType == IndexType::UInt16)
        return indicesInRange();
    if (indexType == IndexType::None) {
        if (vertices.empty())
            return true;
        const uint64_t count = getVerticesCount();
        if (topology == Topology::Triangles)
            return count % 3 == 0;
        if (topology == Topology::Lines)
            return count % 2 == 0;
    }
    return true;
}

// Copies the buffers, so later edits to one mesh do not reach the other. Null or the mesh itself
// changes nothing.
void DynamicMesh::setFromMesh(const Mesh* mesh) {
    if (!mesh || mesh == this)
        return;
    layout = mesh->layout;
    topology = mesh->topology;
    indexType = mesh->indexType;
    indices = mesh->indices;
    vertices = mesh->vertices;
    aabbMin = mesh->aabbMin;
    aabbMax = mesh->aabbMax;
}

void DynamicMesh::updateAABBoxForNewVertices(uint32_t n) {
    const uint64_t count = getVerticesCount();
    // Without this cap the subtraction below could wrap. With 10 vertices, n = 4 covers vertices 6
    // to 9 and n = 12 covers all of them.
    const uint64_t added = std::min<uint64_t>(n, count);
    updatePositionAABBox(static_cast<uint32_t>(count - added), static_cast<uint32_t>(added));
}

}  // namespace BV::Diorel::Primitives
