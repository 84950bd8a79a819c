/*
 * Ties each vertex of a mesh to a triangle in a separate set of 2-D points, as three point
 * numbers, barycentric weights and the number of the part that holds the triangle. A map is either
 * built from a mesh by createVertexMap or read from stored data, and both paths fill the same
 * entries. Storage uses parallel blocks with 16-bit corners, two 16-bit weights and one part byte
 * per entry; the third weight is derived on reading. Reading compares the blocks only with each
 * other, so checkFits must be called before the entries index a particular mesh and point set.
 */
#include "Src/Diorel/Primitives/MeshVertexMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/File.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
namespace Keys {
constexpr Serialization::Key VERSION("version");
constexpr Serialization::Key VERTEX_INDEX("vertexIndex");
constexpr Serialization::Key WEIGHTS("weights");
constexpr Serialization::Key PART_INDEX("partIndex");
}  // namespace Keys

// The largest 16-bit value, so that weights of 0 and 1 are stored exactly.
constexpr float WEIGHT_SCALE = 65535.0f;

Serialization::ByteView requiredBlock(Serialization::IDeserializationContext* context, const Serialization::Key& key) {
    auto view = context->readBytes(key);
    if (!view)
        throw Exception("Header '" + std::string(key.name()) + "' is not found during deserialization");
    return *view;
}

// An odd byte count cannot be whole 16-bit values and is refused. The copy is skipped for an empty
// block, whose data pointer may be null.
std::vector<uint16_t> shortsOf(const Serialization::ByteView& view, const Serialization::Key& key) {
    if (view.length % 2 != 0)
        throw Exception("Header '" + std::string(key.name()) + "' has invalid size");
    std::vector<uint16_t> values(view.length / 2);
    if (!values.empty())
        std::memcpy(values.data(), view.data, view.length);
    return values;
}

// Clamps, then rounds to the nearest step: 0.25 becomes 16383.75, stored as 16384, which reads
// back as about 0.250004.
uint16_t quantize(float weight) {
    return static_cast<uint16_t>(std::round(std::clamp(weight, 0.0f, 1.0f) * WEIGHT_SCALE));
}

// Gives the value a weight will have after being written and read again.
float quantized(float weight) { return static_cast<float>(quantize(weight)) / WEIGHT_SCALE; }
}  // namespace

void MeshVertexMap::load(IO::File& file) {
    const std::vector<uint8_t> bytes = file.readAllBytes();
    Serialization::BinaryDeserializer reader(bytes, nullptr);
    read(&reader);
}

void MeshVertexMap::read(Serialization::IDeserializationContext* context) {
    mAssert(context->readUInt32(Keys::VERSION, 0) == VERSION, "");
    const std::vector<uint16_t> corners = shortsOf(requiredBlock(context, Keys::VERTEX_INDEX), Keys::VERTEX_INDEX);
    mAssert(corners.size() % 3 == 0, "Vertex map: corner count is not a multiple of 3");
    // One entry per three corners: 12 corner bytes make 2 entries, which need 8 weight bytes and 2
    // part bytes.
    const std::size_t triangles = corners.size() / 3;
    const std::vector<uint16_t> weights = shortsOf(requiredBlock(context, Keys::WEIGHTS), Keys::WEIGHTS);
    mAssert(weights.size() % 2 == 0 && weights.size() / 2 == triangles,
            "Vertex map: weight pairs differ from the triangles");
    const Serialization::ByteView parts = requiredBlock(context, Keys::PART_INDEX);
    mAssert(parts.length == triangles, "Vertex map: part bytes differ from the triangles");

    // Filled apart from the member and moved in at the end, so an exception over a missing or
    // odd-sized block leaves the previous entries in place.
    std::vector<VertexMapEntry> read(triangles);
    for (std::size_t i = 0; i < triangles; ++i) {
        VertexMapEntry& entry = read[i];
        entry.vertexIndex = {corners[3 * i], corners[3 * i + 1], corners[3 * i + 2]};
        if (2 * i + 1 < weights.size()) {
            entry.weights[0] = static_cast<float>(weights[2 * i]) / WEIGHT_SCALE;
            entry.weights[1] = static_cast<float>(weights[2 * i + 1]) / WEIGHT_SCALE;
        }
        // Not stored; it follows from barycentric weights adding up to one.
        entry.weights[2] = 1.0f - entry.weights[0] - entry.weights[1];
        entry.partIndex = i < parts.length ? parts.data[i] : 0;
    }
    entries = std::move(read);
}

void MeshVertexMap::write(Serialization::ISerializationContext* context) {
    std::vector<uint16_t> corners, weights;
    std::vector<uint8_t> parts;
    corners.reserve(entries.size() * 3);
    weights.reserve(entries.size() * 2);
    parts.reserve(entries.size());
    for (const VertexMapEntry& entry : entries) {
        corners.insert(corners.end(), entry.vertexIndex.begin(), entry.vertexIndex.end());
        weights.push_back(quantize(entry.weights[0]));
        weights.push_back(quantize(entry.weights[1]));
        // Only the low 8 bits are stored, so part numbers must stay within 0 to 255 to survive a
        // round trip.
        parts.push_back(static_cast<uint8_t>(entry.partIndex & 0xFF));
    }
    context->writeUInt32(Keys::VERSION, VERSION);
    // Block lengths are in bytes, hence the doubling for 16-bit values.
    context->writeBytes(Keys::VERTEX_INDEX, corners.data(), static_cast<uint32_t>(corners.size() * 2));
    context->writeBytes(Keys::WEIGHTS, weights.data(), static_cast<uint32_t>(weights.size() * 2));
    context->writeBytes(Keys::PART_INDEX, parts.data(), static_cast<uint32_t>(parts.size()));
}

// Locates every mesh vertex, by the two floats of the given attribute, among the triangles of all
// parts. The early returns leave the existing entries untouched.
void MeshVertexMap::createVertexMap(const Mesh& mesh, const std::vector<glm::vec2>& points,
                                    const std::vector<std::vector<uint16_t>>& parts, PredefinedAttribute attribute) {
    const Attribute* matched = mesh.layout.getAttribute(attribute);
    if (!mesh.layout.getAttribute(PredefinedAttribute::Position) || !matched)
        return;
    const auto accessor = mesh.createVertexAttributeAccessor<glm::vec2>(*matched);
    const std::size_t count = mesh.getTotalVertexCount();
    if (!accessor || accessor->size() < count)
        return;  // not readable as two floats per vertex
    entries.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const glm::vec2 p = accessor->get(i);
        VertexMapEntry& entry = entries[i];
        for (std::size_t j = 0; j < parts.size(); ++j) {
            const std::vector<uint16_t>& part = parts[j];
            // Each part is a list of point numbers taken three at a time; a trailing incomplete
            // triple is ignored, and triangles naming absent points are skipped.
            for (std::size_t t = 0; t + 2 < part.size(); t += 3) {
                const uint16_t a = part[t], b = part[t + 1], c = part[t + 2];
                if (a >= points.size() || b >= points.size() || c >= points.size())
                    continue;
                glm::vec3 barycentric;
                if (Mesh::isPointInside(p, points[a], points[b], points[c], barycentric)) {
                    entry.vertexIndex = {a, b, c};
                    entry.weights = {barycentric.x, barycentric.y, barycentric.z};
                    entry.partIndex = static_cast<uint32_t>(j);
                    // Leaves only the triangle loop. Within a part the first containing triangle
                    // wins, but later parts are still searched and overwrite it: a vertex inside
                    // parts 0 and 2 ends with part 2.
                    break;
                }
            }
        }
    }
    // Rounds the weights to storable steps, so the first two are the same in a fresh map as in one
    // written and read back. The third is taken from the rounded pair to keep the sum close to
    // one.
    for (VertexMapEntry& entry : entries) {
        const float first = quantized(entry.weights[0]);
        const float second = quantized(entry.weights[1]);
        entry.weights = {first, second, quantized(1.0f - first - second)};
    }
}

// Entry i describes mesh vertex i, so the counts must be equal, and each corner must be below
// pointCount to be usable as an index. Throws at the first mismatch.
void MeshVertexMap::checkFits(std::size_t meshVertexCount, std::size_t pointCount) const {
    if (entries.size() != meshVertexCount)
        throw Exception("Vertex map holds " + std::to_string(entries.size()) + " entries for a mesh of " +
                        std::to_string(meshVertexCount) + " vertices");
    for (const VertexMapEntry& entry : entries)
        for (uint16_t corner : entry.vertexIndex)
            if (corner >= pointCount)
                throw Exception("Vertex map names point " + std::to_string(corner) + " of a set of " +
                                std::to_string(pointCount));
}

}  // namespace BV::Diorel::Primitives
