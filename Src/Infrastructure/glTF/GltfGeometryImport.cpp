/*
 * Turns each primitive of each glTF mesh into a render mesh. The attributes are first collected as
 * separate packed arrays that share the vertex count of POSITION, then interleaved in the order in
 * which they were added to the layout. Indices, bounds, blend shapes and skinning groups follow,
 * and the mesh is optimised last. Morph target names are written to the import context along the
 * way, where the animation import later looks them up. Input that does not fit together throws and
 * ends the import.
 */
#include "Src/Infrastructure/glTF/GltfGeometryImport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "Src/Common/Log.h"
#include "Src/Diorel/Primitives/SkinRenderingGroups.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Infrastructure/glTF/GltfUtils.h"

namespace BV::Infrastructure::glTF::GeometryImport {

namespace {

using Diorel::Primitives::AttributeType;
using Diorel::Primitives::IndexType;
using Diorel::Primitives::Mesh;
using Diorel::Primitives::Topology;

constexpr float WEIGHT_EPSILON = 1.1920929e-7f;
// Stays below 1 because fillBoneDataAttribute packs joint and weight into one float. Joint 5 with
// weight 1 would become 6.0, the same number as joint 6 with weight 0; with this cap it becomes
// 5.99.
constexpr float MAX_FIRST_WEIGHT = 0.99f;
constexpr int LINE_LOOP = 2;

struct VertexAttribute {
    std::vector<uint8_t> data;
    std::size_t bytesPerVertex = 0;
    Diorel::Primitives::Attribute attribute;
};

// Working state for one primitive. The attributes and the layout must grow together and in the
// same order, which addAttribute sees to, because the interleaving loop follows the first while
// readers of the mesh follow the second. Both references have to outlive the context.
struct GeometryContext {
    const tinygltf::Primitive& primitive;
    std::size_t vertexCount;
    const GltfImportContext& import;
    std::vector<VertexAttribute> attributes;
    Diorel::Primitives::VertexLayout layout;
};

const tinygltf::Accessor& accessorAt(const tinygltf::Model& model, int index) {
    if (!Utils::isIndexValid(index, model.accessors.size()))
        throw std::runtime_error("Invalid accessor index " + std::to_string(index));
    return model.accessors[static_cast<std::size_t>(index)];
}

int attributeIndex(const tinygltf::Primitive& primitive, const std::string& name) {
    auto found = primitive.attributes.find(name);
    return found == primitive.attributes.end() ? TinyGltfConstants::NO_PROPERTY_IDX : found->second;
}

// Takes floats only, hence 4 bytes per component. The size check guards the interleaving loop,
// which reads bytesPerVertex bytes for each vertex: 100 vertices with 3 components must bring
// exactly 1200 bytes.
void addAttribute(GeometryContext& g, std::vector<uint8_t> data, const std::string& name, std::size_t components) {
    VertexAttribute a;
    a.bytesPerVertex = components * 4;
    if (data.size() != g.vertexCount * a.bytesPerVertex)
        throw std::runtime_error(std::string("Vertex attribute ") + name + " does not match the positions");
    a.data = std::move(data);
    a.attribute = Diorel::Primitives::Attribute(PooledString(name), AttributeType::Float,
                                                static_cast<uint32_t>(components), false);
    g.layout.addAttribute(a.attribute);
    g.attributes.push_back(std::move(a));
}

// POSITION, NORMAL and TANGENT are float vectors of a fixed size and one per vertex.
void addFloatAttribute(GeometryContext& g, const AttributeSemantic::Pair& semantic, std::size_t components) {
    // The attribute is looked up by its glTF name but stored under the engine's name. A missing
    // one is skipped without an error; importGeometry has already insisted on POSITION.
    const int index = attributeIndex(g.primitive, semantic.gltf);
    if (index == TinyGltfConstants::NO_PROPERTY_IDX)
        return;
    const tinygltf::Accessor& accessor = accessorAt(g.import.model, index);
    if (accessor.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT ||
        DataMaps::TYPE_COMPONENTS_NUMBER.at(accessor.type) != components || accessor.count != g.vertexCount)
        throw std::runtime_error(std::string("Attribute ") + semantic.gltf + " differs from POSITION in count or type");
    addAttribute(g, Utils::getBufferData(g.import.model, accessor), semantic.engine, components);
}

template <typename Src, typename Dst>
Dst convertOne(const uint8_t* bytes, bool normalized) {
    Src c;
    std::memcpy(&c, bytes, sizeof(Src));
    if constexpr (std::is_same_v<Dst, float>) {
        if constexpr (std::is_integral_v<Src>) {
            if (normalized) {
                const float v = static_cast<float>(c) / static_cast<float>(std::numeric_limits<Src>::max());
                // Signed types reach slightly below -1, as in -128 / 127, so the result is
                // clamped.
                return std::is_signed_v<Src> ? std::max(v, -1.0f) : v;
            }
        }
        return static_cast<float>(c);
    } else {
        if constexpr (std::is_floating_point_v<Src>) {
            // A float index or joint the target type cannot hold (or NaN) is a broken file.
            const auto wide = static_cast<long double>(c);
            // The cast drops the fraction, so the open bounds lie one beyond the target range: for
            // uint16_t, 65535.9 passes and becomes 65535, while 65536 is refused. NaN fails both
            // comparisons and is refused through the negation.
            if (!(wide > static_cast<long double>(std::numeric_limits<Dst>::lowest()) - 1.0L &&
                  wide < static_cast<long double>(std::numeric_limits<Dst>::max()) + 1.0L))
                throw std::runtime_error("An index or joint value of the model is out of range");
        }
        return static_cast<Dst>(c);
    }
}

// Reads an accessor into elements of a fixed width, converting the component type on the way.
// Components the file does not supply keep the fill value, so two-component weights widened to
// four end in two zeros.
template <typename Dst>
std::vector<Dst> convertAccessor(const tinygltf::Model& model, const tinygltf::Accessor& accessor,
                                 std::size_t components, Dst fill) {
    const int type = accessor.componentType;
    if (type < 5120 || type > 5126 || type == 5124) {
        if (type != 5124)
            throw std::runtime_error("Unsupported component type - " + std::to_string(type));
    }
    const std::size_t n = DataMaps::TYPE_COMPONENTS_NUMBER.at(accessor.type);
    const std::size_t s = DataMaps::COMPONENT_TYPE_SIZE.at(type);
    // The source element may be neither wider in components nor larger in bytes than the target: a
    // 32-bit scalar read as one uint16_t fails with 2 < 4.
    if (components < n || components * sizeof(Dst) < n * s)
        throw std::runtime_error("Invalid accessor with element type = " + std::to_string(accessor.type) +
                                 " and component type = " + std::to_string(type));
    const std::vector<uint8_t> bytes = Utils::getBufferData(model, accessor);
    std::vector<Dst> out(accessor.count * components, fill);
    for (std::size_t e = 0; e < accessor.count; ++e) {
        for (std::size_t c = 0; c < n; ++c) {
            // Source and target strides differ when the element is widened. From 3 to 4
            // components, component 1 of element 2 is read at position 7 and written at position
            // 9.
            const uint8_t* at = bytes.data() + (e * n + c) * s;
            Dst& to = out[e * components + c];
            switch (type) {
                case 5120: to = convertOne<int8_t, Dst>(at, accessor.normalized); break;
                case 5121: to = convertOne<uint8_t, Dst>(at, accessor.normalized); break;
                case 5122: to = convertOne<int16_t, Dst>(at, accessor.normalized); break;
                case 5123: to = convertOne<uint16_t, Dst>(at, accessor.normalized); break;
                case 5125: to = convertOne<uint32_t, Dst>(at, false); break;
                default: to = convertOne<float, Dst>(at, false); break;
            }
        }
    }
    return out;
}

template <typename T>
std::vector<uint8_t> asBytes(const std::vector<T>& values) {
    std::vector<uint8_t> out(values.size() * sizeof(T));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!out.empty())
        std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// Gathers the influences of all joint and weight sets, keeps the four strongest per vertex,
// rescales them and packs each into one float, with the joint as the whole part and the weight as
// the fraction.
void fillBoneDataAttribute(GeometryContext& g) {
    struct Influence {
        uint32_t joint;
        float weight;
    };
    std::vector<std::vector<Influence>> influences(g.vertexCount);
    // Sets are numbered without gaps, so the first k that lacks joints or weights ends the search.
    for (std::size_t k = 0;; ++k) {
        const int jointsIndex = attributeIndex(g.primitive, AttributeSemantic::GLTF_JOINT_PREFIX + std::to_string(k));
        const int weightsIndex = attributeIndex(g.primitive, AttributeSemantic::GLTF_WEIGHT_PREFIX + std::to_string(k));
        if (jointsIndex == TinyGltfConstants::NO_PROPERTY_IDX || weightsIndex == TinyGltfConstants::NO_PROPERTY_IDX)
            break;
        if (k >= 1)
            BV_LOG_WARNING(
                "More than %zu joints per vertex are not supported, the result may visually differ from the "
                "original.\n",
                DiorelConstants::Skinning::MAX_JOINT_NUMBER);
        const tinygltf::Accessor& joints = accessorAt(g.import.model, jointsIndex);
        const tinygltf::Accessor& weights = accessorAt(g.import.model, weightsIndex);
        if (weights.count != g.vertexCount || joints.count != weights.count)
            throw std::runtime_error(
                "If bone data presents then every vertex must have both joint and weight attributes");
        const auto j = convertAccessor<uint32_t>(g.import.model, joints, 4, 0u);
        const auto w = convertAccessor<float>(g.import.model, weights, 4, 0.0f);
        for (std::size_t v = 0; v < g.vertexCount; ++v) {
            for (std::size_t i = 0; i < 4; ++i)
                influences[v].push_back({j[4 * v + i], w[4 * v + i]});
        }
    }
    std::vector<float> packed(g.vertexCount * 4, 0.0f);
    for (std::size_t v = 0; v < g.vertexCount; ++v) {
        auto& list = influences[v];
        // Strongest first, so that the first four are the ones to keep. The stable sort leaves
        // equal weights in file order, which makes the choice repeatable.
        std::stable_sort(list.begin(), list.end(),
                         [](const Influence& a, const Influence& b) { return a.weight > b.weight; });
        list.resize(std::max<std::size_t>(list.size(), 4));
        // Only the four kept weights are summed, so they make up for the dropped ones: 0.4, 0.3,
        // 0.2, 0.05, 0.05 sum to 0.95 here and the first becomes about 0.421. A sum near zero is
        // left undivided.
        float sum = 0.0f;
        for (std::size_t i = 0; i < 4; ++i)
            sum += list[i].weight;
        if (std::fabs(sum) > WEIGHT_EPSILON) {
            for (std::size_t i = 0; i < 4; ++i)
                list[i].weight /= sum;
        }
        list[0].weight = std::clamp(list[0].weight, 0.0f, MAX_FIRST_WEIGHT);
        for (std::size_t i = 0; i < 4; ++i)
            packed[4 * v + i] = static_cast<float>(list[i].joint) + list[i].weight;
    }
    addAttribute(g, asBytes(packed), AttributeSemantic::DIOREL_BONEDATA, 4);
}

// Returns the target's packed vectors, or nothing when the target lacks the attribute. The
// accessor's name is taken as the candidate only while that is still empty, so a name from the
// mesh extras wins.
std::vector<uint8_t> readMorphTargetAttribute(const GeometryContext& g, std::string& nameCandidate,
                                              const std::string& attribute, const std::map<std::string, int>& target) {
    auto found = target.find(attribute);
    if (found == target.end())
        return {};
    const tinygltf::Accessor& accessor = accessorAt(g.import.model, found->second);
    if (nameCandidate.empty() && !accessor.name.empty())
        nameCandidate = accessor.name;
    if (accessor.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || accessor.type != TINYGLTF_TYPE_VEC3 ||
        accessor.count != g.vertexCount)
        throw std::runtime_error(std::string("Morph target ") + attribute + " differs from POSITION in count or type");
    if (accessor.sparse.isSparse) {
        // Sparse data is resolved against the primitive's own attribute of the same name; without
        // one the result is empty, as if the target did not have the attribute.
        const int base = attributeIndex(g.primitive, attribute);
        if (base == TinyGltfConstants::NO_PROPERTY_IDX)
            return {};
        return Utils::getSparseBufferData(g.import.model, accessor, accessorAt(g.import.model, base), true);
    }
    return Utils::getBufferData(g.import.model, accessor);
}

void fillBlendShapes(const GeometryContext& g, Mesh& mesh, std::vector<std::string>& targetNames) {
    std::size_t positions = 0;
    std::size_t normals = 0;
    bool tangents = false;
    for (const auto& target : g.primitive.targets) {
        positions += target.count(AttributeSemantic::POSITION.gltf);
        normals += target.count(AttributeSemantic::NORMAL.gltf);
        tangents = tangents || target.count(AttributeSemantic::TANGENT.gltf) != 0;
    }
    // Either kind may be absent altogether, but two position targets with one normal target are
    // refused.
    if (positions != normals && positions != 0 && normals != 0)
        throw std::runtime_error("Quantity of position and normal morph targets don't match");
    if (tangents)
        BV_LOG_WARNING("Unsupported morph target attribute: %s\n", AttributeSemantic::TANGENT.gltf.c_str());
    // Decided before the loop, because the first push_back makes the list non-empty. The list
    // belongs to the whole mesh, so names recorded for one primitive are reused by the next.
    const bool recordNames = targetNames.empty();
    mesh.blendShapes.resize(g.primitive.targets.size());
    for (std::size_t m = 0; m < g.primitive.targets.size(); ++m) {
        auto& shape = mesh.blendShapes[m];
        const auto& target = g.primitive.targets[m];
        shape.vertices.assign(g.vertexCount, {});
        std::string candidate = targetNames.size() > m ? targetNames[m] : std::string();
        // Must come before the name is settled, since reading the positions may supply it. The
        // order of choice is the mesh's list, the position accessor's name, then a numbered
        // default.
        const std::vector<uint8_t> p = readMorphTargetAttribute(g, candidate, AttributeSemantic::POSITION.gltf, target);
        shape.name = candidate.empty() ? DisplayNames::MORPH_TARGET + std::to_string(m) : candidate;
        if (recordNames)
            targetNames.push_back(shape.name);
        const std::vector<uint8_t> n = readMorphTargetAttribute(g, candidate, AttributeSemantic::NORMAL.gltf, target);
        // The vectors are three packed floats, 12 bytes each. A target without positions or
        // normals keeps the default values assigned above.
        for (std::size_t v = 0; v < g.vertexCount; ++v) {
            if (!p.empty())
                std::memcpy(&shape.vertices[v].position, p.data() + 12 * v, 12);
            if (!n.empty())
                std::memcpy(&shape.vertices[v].normal, n.data() + 12 * v, 12);
        }
    }
}

void setSequentialIndices(Mesh& mesh, std::size_t count) {
    // The highest index is count - 1, so exactly 65536 vertices still fit in 16 bits.
    if (count > 65536) {
        mesh.indexType = IndexType::UInt32;
        std::vector<uint32_t> values(count);
        for (std::size_t i = 0; i < count; ++i)
            values[i] = static_cast<uint32_t>(i);
        mesh.indices = asBytes(values);
    } else {
        mesh.indexType = IndexType::UInt16;
        std::vector<uint16_t> values(count);
        for (std::size_t i = 0; i < count; ++i)
            values[i] = static_cast<uint16_t>(i);
        mesh.indices = asBytes(values);
    }
}

void checkIndices(const Mesh& mesh, std::size_t vertexCount) {
    const std::size_t size = mesh.indexType == IndexType::UInt16 ? 2 : 4;
    for (std::size_t i = 0; i < mesh.indices.size() / size; ++i) {
        // Starts at zero because a 16-bit index fills only two of the four bytes, the low ones on
        // a little-endian machine.
        uint32_t v = 0;
        std::memcpy(&v, mesh.indices.data() + i * size, size);
        if (v >= vertexCount)
            throw std::runtime_error("Mesh index " + std::to_string(v) + " is not below the vertex count " +
                                     std::to_string(vertexCount));
    }
}

// A line loop is drawn as a line strip that returns to its first vertex.
void closeLineLoop(Mesh& mesh) {
    const std::size_t size = mesh.indexType == IndexType::UInt16 ? 2 : 4;
    if (mesh.indices.size() < size)
        return;
    // Copied out first, since a vector must not be given its own range to insert. Indices 0, 1, 2
    // become 0, 1, 2, 0.
    std::vector<uint8_t> first(mesh.indices.begin(), mesh.indices.begin() + static_cast<std::ptrdiff_t>(size));
    mesh.indices.insert(mesh.indices.end(), first.begin(), first.end());
}

// Builds one render mesh. The count of the POSITION accessor is the vertex count that the other
// attributes and the indices are checked against.
std::shared_ptr<Diorel::Primitives::RenderMesh> importPrimitive(const tinygltf::Primitive& primitive,
                                                                GltfImportContext& context,
                                                                std::vector<std::string>& targetNames) {
    const tinygltf::Accessor& positions =
        accessorAt(context.model, attributeIndex(primitive, AttributeSemantic::POSITION.gltf));
    GeometryContext g{primitive, positions.count, context, {}, {}};
    auto mesh = std::make_shared<Mesh>();
    auto topology = DataMaps::TOPOLOGY.find(primitive.mode);
    mesh->topology = primitive.mode == LINE_LOOP            ? Topology::LineStrip
                     : topology != DataMaps::TOPOLOGY.end() ? topology->second
                                                            : Topology::Triangles;

    // Positions go first: the bounds fallback further down reads them as g.attributes.front().
    addFloatAttribute(g, AttributeSemantic::POSITION, 3);
    addFloatAttribute(g, AttributeSemantic::NORMAL, 3);
    if (context.settings.importTangents)
        addFloatAttribute(g, AttributeSemantic::TANGENT, 4);
    const int colorIndex = attributeIndex(primitive, AttributeSemantic::VERTEX_COLOR.gltf);
    if (context.settings.importVertexColors && colorIndex != TinyGltfConstants::NO_PROPERTY_IDX)
        addAttribute(g, asBytes(convertAccessor<float>(context.model, accessorAt(context.model, colorIndex), 4, 0.0f)),
                     AttributeSemantic::VERTEX_COLOR.engine, 4);
    for (std::size_t k = 0;; ++k) {
        const int index = attributeIndex(primitive, AttributeSemantic::TEXCOORDS_PREFIX.gltf + std::to_string(k));
        if (index == TinyGltfConstants::NO_PROPERTY_IDX)
            break;
        auto uv = convertAccessor<float>(context.model, accessorAt(context.model, index), 2, 0.0f);
        // Every second float is a v coordinate. It is flipped to the opposite vertical origin, so
        // 0.25 becomes 0.75.
        for (std::size_t v = 1; v < uv.size(); v += 2)
            uv[v] = 1.0f - uv[v];
        const std::string name = AttributeSemantic::TEXCOORDS_PREFIX.engine + std::to_string(k);
        addAttribute(g, asBytes(uv), name.c_str(), 2);
    }
    if (attributeIndex(primitive, AttributeSemantic::GLTF_JOINT_PREFIX + "0") != TinyGltfConstants::NO_PROPERTY_IDX &&
        attributeIndex(primitive, AttributeSemantic::GLTF_WEIGHT_PREFIX + "0") != TinyGltfConstants::NO_PROPERTY_IDX)
        fillBoneDataAttribute(g);

    mesh->layout = g.layout;
    const std::size_t vertexSize = mesh->layout.getVertexSize();
    mesh->vertices.reserve(g.vertexCount * vertexSize);
    // Writes vertex after vertex, attribute after attribute. With position, normal and one texture
    // coordinate the stride is 12 + 12 + 8 = 32, and the texture coordinate of vertex v starts at
    // byte 32v + 24.
    for (std::size_t v = 0; v < g.vertexCount; ++v) {
        for (const auto& a : g.attributes) {
            const auto* from = a.data.data() + v * a.bytesPerVertex;
            mesh->vertices.insert(mesh->vertices.end(), from, from + a.bytesPerVertex);
        }
    }

    if (Utils::isIndexValid(primitive.indices, context.model.accessors.size())) {
        const tinygltf::Accessor& indices = context.model.accessors[static_cast<std::size_t>(primitive.indices)];
        if (indices.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
            mesh->indexType = IndexType::UInt32;
            mesh->indices = Utils::getBufferData(context.model, indices);
        } else if (indices.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
            mesh->indexType = IndexType::UInt16;
            mesh->indices = Utils::getBufferData(context.model, indices);
        } else if (indices.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
            // Byte indices are widened, as the mesh is given 16-bit or 32-bit ones only.
            mesh->indexType = IndexType::UInt16;
            mesh->indices = asBytes(convertAccessor<uint16_t>(context.model, indices, 1, uint16_t{0}));
        } else {
            setSequentialIndices(*mesh, g.vertexCount);
        }
        checkIndices(*mesh, g.vertexCount);
    } else if (primitive.indices != TinyGltfConstants::NO_PROPERTY_IDX) {
        throw std::runtime_error("Invalid accessor index " + std::to_string(primitive.indices));
    } else {
        setSequentialIndices(*mesh, g.vertexCount);
    }
    if (primitive.mode == LINE_LOOP)
        closeLineLoop(*mesh);

    // Bounds declared by the accessor are used as they are and spare a pass over the vertices;
    // otherwise they grow from the positions.
    if (positions.minValues.size() >= 3 && positions.maxValues.size() >= 3) {
        for (int c = 0; c < 3; ++c) {
            mesh->aabbMin[c] = static_cast<float>(positions.minValues[static_cast<std::size_t>(c)]);
            mesh->aabbMax[c] = static_cast<float>(positions.maxValues[static_cast<std::size_t>(c)]);
        }
    } else {
        const auto& data = g.attributes.front().data;
        for (std::size_t v = 0; v < g.vertexCount; ++v) {
            float p[3];
            std::memcpy(p, data.data() + 12 * v, 12);
            for (int c = 0; c < 3; ++c) {
                mesh->aabbMin[c] = std::min(mesh->aabbMin[c], p[c]);
                mesh->aabbMax[c] = std::max(mesh->aabbMax[c], p[c]);
            }
        }
    }
    // Shapes are filled by the file's vertex numbers, so this comes before the grouping and
    // optimising steps, which work on the mesh as a whole.
    if (!primitive.targets.empty())
        fillBlendShapes(g, *mesh, targetNames);
    // Only skinned meshes are grouped. The call hands back another mesh pointer, and the steps
    // after it must use that one.
    if (mesh->layout.containsAttribute(PooledString(AttributeSemantic::DIOREL_BONEDATA)))
        mesh = Diorel::Primitives::prepareRenderingGroups(
            mesh.get(), Diorel::Primitives::SkinConstants::RENDERING_GROUP_BONES, nullptr);
    mesh->optimize(nullptr);
    return std::make_shared<Diorel::Primitives::RenderMesh>(context.scene, mesh);
}

}  // namespace

// The result, the extras array and context.morphTargetNames all run parallel to model.meshes, so a
// mesh index is good for each of them. A mesh without extras adds an empty object to keep that
// true.
std::vector<std::vector<std::shared_ptr<Diorel::Primitives::RenderMesh>>> importGeometry(GltfImportContext& context,
                                                                                         nlohmann::json& extras) {
    context.morphTargetNames.resize(context.model.meshes.size());
    extras["meshes"] = nlohmann::json::array();
    std::vector<std::vector<std::shared_ptr<Diorel::Primitives::RenderMesh>>> result;
    for (std::size_t i = 0; i < context.model.meshes.size(); ++i) {
        const tinygltf::Mesh& gltfMesh = context.model.meshes[i];
        if (gltfMesh.extras.IsObject()) {
            const tinygltf::Value& names = gltfMesh.extras.Get("targetNames");
            if (names.IsArray()) {
                for (std::size_t n = 0; n < names.ArrayLen(); ++n) {
                    const tinygltf::Value& name = names.Get(static_cast<int>(n));
                    // An entry that is not a string still takes its place as an empty name, so
                    // later names stay with their targets and fillBlendShapes picks a substitute
                    // for the shape.
                    context.morphTargetNames[i].push_back(name.IsString() ? name.Get<std::string>() : std::string());
                }
            }
            extras["meshes"].push_back(nlohmann::json::parse(gltfMesh.extras_json_string));
        } else {
            extras["meshes"].push_back(nlohmann::json::object());
        }
        std::vector<std::shared_ptr<Diorel::Primitives::RenderMesh>> list;
        for (const auto& primitive : gltfMesh.primitives) {
            // Tested here to give a clear message, before importPrimitive would fail on the absent
            // accessor index.
            if (attributeIndex(primitive, AttributeSemantic::POSITION.gltf) == TinyGltfConstants::NO_PROPERTY_IDX)
                throw std::runtime_error("Cannot parse mesh without vertices positions.");
            auto renderMesh = importPrimitive(primitive, context, context.morphTargetNames[i]);
            renderMesh->setName(gltfMesh.name);
            list.push_back(std::move(renderMesh));
        }
        result.push_back(std::move(list));
    }
    return result;
}

}  // namespace BV::Infrastructure::glTF::GeometryImport
