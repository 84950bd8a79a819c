// glTF primitives become engine meshes: layouts and conversions, indices and topologies,
// bone packing and rendering groups, morph targets, and the refusals of attributes and
// indices that do not fit the positions.

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "Src/Infrastructure/glTF/tests/GltfImportTestSupport.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Infrastructure::glTF;
using namespace BV::Infrastructure::glTF::Testing;
using BV::Diorel::Primitives::IndexType;
using BV::Diorel::Primitives::Topology;
using BV::Infrastructure::ImportResult;

namespace {

// Joins each attribute's semantic and component count in layout order, so one vector comparison
// checks names, order and widths together. A three-component position that comes first gives
// "position/3" as the first entry.
std::vector<std::string> layoutOf(const BV::Diorel::Primitives::Mesh& mesh) {
    std::vector<std::string> names;
    for (const auto& a : mesh.layout.attributes())
        names.push_back(std::string(a.semantic.view()) + "/" + std::to_string(a.componentCount));
    return names;
}

// The values come back flat, vertex after vertex: with two components per vertex, vertex 1 starts
// at element 2.
std::vector<float> attribute(const BV::Diorel::Primitives::Mesh& mesh, const char* name) {
    return mesh.getVerticesForAttribute(BV::PooledString(name));
}

using GeometryImport = ImportFixture;

TEST_F(GeometryImport, LayoutsConversionsAndTheTextureFlip) {
    GltfBuilder b;
    tinygltf::Primitive p;
    // The false leaves out min and max, on which the box expectations below rest. No corner has a
    // coordinate below 5, so a minimum of 0 can only come from the fold's starting point.
    p.attributes["POSITION"] = b.addVec3({{5, 5, 5}, {10, 5, 5}, {5, 10, 5}}, false);
    p.attributes["NORMAL"] = b.addVec3({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, false);
    p.attributes["COLOR_0"] = b.addFloats({0.5f, 0.5f, 0.5f, 1, 1, 1, 0, 0, 0}, TINYGLTF_TYPE_VEC3, 3);
    p.attributes["TEXCOORD_0"] = b.addFloats({0.25f, 0.25f, 1, 0, 0, 1}, TINYGLTF_TYPE_VEC2, 2);
    // The coordinate sets skip number 1. The expected layout holds texture0 alone, so the set
    // after the gap gets no attribute.
    p.attributes["TEXCOORD_2"] = b.addFloats({0, 0, 0, 0, 0, 0}, TINYGLTF_TYPE_VEC2, 2);
    const auto mesh = importPrimitive(b, p);
    // importPrimitive returns null when the import lists no mesh, so this must stop the test
    // before the dereferences below.
    ASSERT_TRUE(mesh);
    EXPECT_EQ(layoutOf(*mesh), (std::vector<std::string>{"position/3", "normal/3", "color/4", "texture0/2"}));
    // Each v becomes 1 - v while u is unchanged: (0.25, 0.25) turns into (0.25, 0.75) and (0, 1)
    // into (0, 0).
    EXPECT_EQ(attribute(*mesh, "texture0"), (std::vector<float>{0.25f, 0.75f, 1, 1, 0, 0}));
    // A missing fourth colour component is 0.
    EXPECT_EQ(attribute(*mesh, "color"), (std::vector<float>{0.5f, 0.5f, 0.5f, 0, 1, 1, 1, 0, 0, 0, 0, 0}));
    // Without min and max the box is folded from the data, starting at the origin.
    EXPECT_EQ(mesh->aabbMin, glm::vec3(0.0f));
    EXPECT_EQ(mesh->aabbMax, glm::vec3(10.0f, 10.0f, 5.0f));
    // The primitive names no index accessor, so the importer numbers the vertices itself, and
    // three of them fit 16 bits.
    EXPECT_EQ(mesh->indexType, IndexType::UInt16);
    EXPECT_EQ(mesh->getIndices(), (std::vector<uint16_t>{0, 1, 2}));

    GltfImportSettings off;
    off.importVertexColors = false;
    // The copy keeps the buffers and accessors, so the accessor numbers stored in p still hold in
    // c. Meshes, nodes and scenes are cleared because importPrimitive adds its own and returns the
    // first mesh of the result.
    GltfBuilder c = b;
    c.model.meshes.clear();
    c.model.nodes.clear();
    c.model.scenes.clear();
    const auto plain = importPrimitive(c, p, off);
    // Turning vertex colours off drops only that attribute; the others keep their order and
    // widths.
    EXPECT_EQ(layoutOf(*plain), (std::vector<std::string>{"position/3", "normal/3", "texture0/2"}));
}

TEST_F(GeometryImport, NormalisedIntegersAndRefusedTextureCoordinates) {
    GltfBuilder b;
    tinygltf::Primitive p;
    p.attributes["POSITION"] = b.addVec3(triangleCorners());
    // The last argument marks the bytes as normalised, so each is divided by 255: 255 gives 1 and
    // 51 gives 0.2. Those are the red and blue of vertex 0, read below as elements 0 and 2.
    p.attributes["COLOR_0"] = b.addData(std::vector<uint8_t>{255, 0, 51, 255, 0, 0, 0, 0, 0, 0, 0, 0},
                                        TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, 4, true);
    p.attributes["TEXCOORD_0"] = b.addScalars({0.5f, 0.5f, 0.5f});
    const auto mesh = importPrimitive(b, p);
    ASSERT_TRUE(mesh);
    const auto color = attribute(*mesh, "color");
    EXPECT_FLOAT_EQ(color[0], 1.0f);
    EXPECT_FLOAT_EQ(color[2], 0.2f);
    // A scalar coordinate gets v = 0 before the flip.
    EXPECT_EQ(attribute(*mesh, "texture0"), (std::vector<float>{0.5f, 1, 0.5f, 1, 0.5f, 1}));

    GltfBuilder v;
    tinygltf::Primitive q;
    q.attributes["POSITION"] = v.addVec3(triangleCorners());
    // Two components, or one as above, are accepted for a texture coordinate; three are refused.
    // The message gives tinygltf's own codes, 3 for VEC3 and 5126 for float.
    q.attributes["TEXCOORD_0"] = v.addVec3(triangleCorners());
    // The scene is built by hand because importPrimitive would let the exception escape, while
    // importFailure turns it into text.
    v.addScene({v.addNode("n", v.addMesh(q))});
    EXPECT_EQ(importFailure(v), "Invalid accessor with element type = 3 and component type = 5126");
}

TEST_F(GeometryImport, IndexWidthsTopologiesAndLineLoops) {
    // The indexType is the component type stored in the document and width is the one expected in
    // the engine mesh; they differ for bytes, which widen to 16 bits.
    struct Case {
        int mode;
        int indexType;  // 0: none
        Topology topology;
        IndexType width;
        std::vector<uint32_t> indices;
    };
    // The first number is the glTF primitive mode: 0 points, 2 line loop, 4 triangles, 5 strip, 6
    // fan. The 32-bit case keeps its width although its indices are tiny, so the width follows the
    // stored type and not the largest index.
    const std::vector<Case> cases{
        {4, 0, Topology::Triangles, IndexType::UInt16, {0, 1, 2}},
        {4, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, Topology::Triangles, IndexType::UInt16, {2, 1, 0}},
        {4, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, Topology::Triangles, IndexType::UInt16, {2, 1, 0}},
        {5, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, Topology::TriangleStrip, IndexType::UInt32, {2, 1, 0}},
        {6, 0, Topology::TriangleFan, IndexType::UInt16, {0, 1, 2}},
        {0, 0, Topology::Points, IndexType::UInt16, {0, 1, 2}},
        // A line loop is a line strip back to its first vertex.
        {2, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, Topology::LineStrip, IndexType::UInt16, {2, 1, 0, 2}},
    };
    for (const Case& c : cases) {
        GltfBuilder b;
        tinygltf::Primitive p;
        p.mode = c.mode;
        p.attributes["POSITION"] = b.addVec3(triangleCorners());
        // When no branch matches, p.indices keeps tinygltf's default of -1, which means no index
        // accessor, and the importer has to generate 0, 1, 2.
        if (c.indexType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE)
            p.indices = b.addData(std::vector<uint8_t>{2, 1, 0}, c.indexType, TINYGLTF_TYPE_SCALAR, 1);
        else if (c.indexType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT)
            p.indices = b.addData(std::vector<uint16_t>{2, 1, 0}, c.indexType, TINYGLTF_TYPE_SCALAR, 1);
        else if (c.indexType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
            p.indices = b.addData(std::vector<uint32_t>{2, 1, 0}, c.indexType, TINYGLTF_TYPE_SCALAR, 1);
        const auto mesh = importPrimitive(b, p);
        ASSERT_TRUE(mesh) << c.mode;
        EXPECT_EQ(mesh->topology, c.topology) << c.mode;
        // This has to stop the test on a mismatch, since the width picks both the divisor and the
        // way the bytes are read below.
        ASSERT_EQ(mesh->indexType, c.width) << c.mode;
        // The mesh holds its indices as raw bytes, so the count is the size over the width: the
        // line loop's 8 bytes at 2 each make 4 indices, the fourth being the repeated first
        // vertex.
        std::vector<uint32_t> indices(mesh->indices.size() / (c.width == IndexType::UInt16 ? 2 : 4));
        // getIndices gives 16-bit values, so 32-bit indices are read straight from the bytes
        // instead.
        for (std::size_t i = 0; i < indices.size(); ++i)
            indices[i] = c.width == IndexType::UInt16 ? mesh->getIndices()[i]
                                                      : reinterpret_cast<const uint32_t*>(mesh->indices.data())[i];
        // Triangle lists are renumbered in first-use order by the mesh optimiser.
        if (c.topology != Topology::Triangles)
            EXPECT_EQ(indices, c.indices) << c.mode;
        else
            EXPECT_EQ(indices.size(), 3u);
    }

    // More than 65,536 generated indices need 32 bits.
    GltfBuilder big;
    tinygltf::Primitive points;
    // Points avoid the renumbering of triangle lists, and with no index accessor the importer must
    // generate one index per vertex.
    points.mode = 0;
    // All 70,000 positions are equal, yet each keeps its own index, as the size check shows:
    // 280,000 bytes at 4 per index.
    points.attributes["POSITION"] = big.addVec3(std::vector<glm::vec3>(70000, glm::vec3(1.0f)));
    const auto many = importPrimitive(big, points);
    ASSERT_TRUE(many);
    EXPECT_EQ(many->indexType, IndexType::UInt32);
    EXPECT_EQ(many->indices.size(), 70000u * 4);
}

TEST_F(GeometryImport, RefusesAttributesAndIndicesThatDoNotFitThePositions) {
    // The breakIt function damages one thing in a primitive that is otherwise a valid triangle,
    // and error is a piece of the text the refusal must contain.
    struct Case {
        const char* name;
        std::function<void(GltfBuilder&, tinygltf::Primitive&)> breakIt;
        std::string error;
    };
    const std::vector<Case> cases{
        {"no positions",
         [](auto&, auto& p) {
             // The normals take over the position accessor before the position entry is erased.
             // That accessor is valid, so the missing positions are the only reason left to
             // refuse.
             p.attributes["NORMAL"] = p.attributes["POSITION"];
             p.attributes.erase("POSITION");
         },
         "Cannot parse mesh without vertices positions."},
        {"short normals",
         [](auto& b, auto& p) {
             // One normal for three vertices: the count differs while the type is right. The next
             // case does the reverse, with three normals of four components.
             p.attributes["NORMAL"] = b.addVec3({{0, 0, 1}});
         },
         "Attribute NORMAL differs from POSITION in count or type"},
        {"vec4 normals",
         [](auto& b, auto& p) { p.attributes["NORMAL"] = b.addFloats(std::vector<float>(12, 0.0f), 4, 4); },
         "Attribute NORMAL differs from POSITION in count or type"},
        {"index past vertices",
         [](auto& b, auto& p) {
             // The codes are tinygltf's: 5123 is unsigned short and 65 is scalar. Index 3 is the
             // smallest bad value for three vertices, so this pins the exact boundary.
             p.indices = b.addData(std::vector<uint16_t>{0, 1, 3}, 5123, 65, 1);
         },
         "Mesh index 3 is not below the vertex count 3"},
        {"missing index accessor", [](auto&, auto& p) { p.indices = 40; }, "Cannot parse file"},
        {"short weights",
         [](auto& b, auto& p) {
             // The joints cover all three vertices, but 8 floats at 4 per vertex give weights for
             // only two.
             p.attributes["JOINTS_0"] = b.addData(std::vector<uint8_t>(12, 0), 5121, 4, 4);
             p.attributes["WEIGHTS_0"] = b.addFloats(std::vector<float>(8, 0.5f), 4, 4);
         },
         "If bone data presents then every vertex must have both joint and weight attributes"},
        {"float joints past any bone",
         [](auto& b, auto& p) {
             // No 64-bit integer can hold 1e31, and converting such a float to an integer type is
             // undefined in C++, so the range has to be checked before the conversion. The weights
             // are complete and sum to 1 per vertex, leaving the joints as the only cause.
             p.attributes["JOINTS_0"] = b.addFloats(std::vector<float>(12, 1e31f), 4, 4);
             p.attributes["WEIGHTS_0"] = b.addFloats(std::vector<float>(12, 0.25f), 4, 4);
         },
         "An index or joint value of the model is out of range"},
        {"skinned strip",
         [](auto& b, auto& p) {
             // Joints and weights are complete here, so the triangle strip mode alone causes the
             // refusal.
             p.mode = 5;
             p.attributes["JOINTS_0"] = b.addData(std::vector<uint8_t>(12, 0), 5121, 4, 4);
             p.attributes["WEIGHTS_0"] = b.addFloats(std::vector<float>(12, 0.25f), 4, 4);
         },
         "Only Triangles supported for skinned mesh"},
        {"int colours",
         [](auto& b, auto& p) { p.attributes["COLOR_0"] = b.addData(std::vector<int32_t>(12, 0), 5124, 4, 4); },
         "unordered_map::at"},
        {"short morph positions",
         [](auto& b, auto& p) {
             // A morph target maps attribute names to accessors. This one holds a single delta for
             // three vertices.
             p.targets.push_back({{"POSITION", b.addVec3({{1, 0, 0}})}});
         },
         "Morph target POSITION differs from POSITION in count or type"},
        {"morph quantities",
         [](auto& b, auto& p) {
             // One accessor serves every entry, so the counts per vertex agree. What differs is
             // the number of targets: two carry positions and only one carries normals.
             const int delta = b.addVec3(std::vector<glm::vec3>(3, glm::vec3(0.0f)));
             p.targets.push_back({{"POSITION", delta}, {"NORMAL", delta}});
             p.targets.push_back({{"POSITION", delta}});
         },
         "Quantity of position and normal morph targets don't match"},
    };
    for (const Case& c : cases) {
        GltfBuilder b;
        tinygltf::Primitive p;
        p.attributes["POSITION"] = b.addVec3(triangleCorners());
        // The damage must come before addMesh, which receives the primitive as it stands at that
        // point.
        c.breakIt(b, p);
        b.addScene({b.addNode("n", b.addMesh(p))});
        const std::string error = importFailure(b);
        // A substring is searched because importFailure may return the exception's text or a
        // string of joined log lines.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        // A failed import leaves no object behind.
        EXPECT_EQ(liveImports(), 0u) << c.name;
    }
}

TEST_F(GeometryImport, BoneDataPacksTheFourHeaviestInfluences) {
    // Each boneData float holds an influence in two parts: the whole part is the bone and the
    // fraction its weight, so 4.4 is joint 4 with weight 0.4.
    struct Case {
        std::vector<uint8_t> joints;  // per vertex, set 0 then set 1
        std::vector<float> weights;
        std::vector<float> expected;  // boneData of the vertex, before group renumbering
    };
    // Influences are expected heaviest first. A full weight is stored as 0.99, because 7 + 1 would
    // read back as joint 8 with weight 0. Unused influences are plain 0.
    const std::vector<Case> cases{
        {{1, 2, 3, 4}, {0.1f, 0.2f, 0.3f, 0.4f}, {4.4f, 3.3f, 2.2f, 1.1f}},
        {{7, 0, 0, 0}, {1, 0, 0, 0}, {7.99f, 0, 0, 0}},
        // Two sets: the four heaviest of eight, renormalised.
        {{1, 2, 3, 4, 5, 6, 7, 8}, {0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.1f, 0.1f}, {}},
    };
    for (const Case& c : cases) {
        GltfBuilder b;
        tinygltf::Primitive p;
        p.attributes["POSITION"] = b.addVec3(triangleCorners());
        const std::size_t sets = c.joints.size() / 4;
        // The case's list is cut into glTF attribute sets of four: set 1 takes entries 4 to 7. All
        // three vertices get the same influences, so checking vertex 0 is enough.
        for (std::size_t s = 0; s < sets; ++s) {
            std::vector<uint8_t> joints;
            std::vector<float> weights;
            for (int v = 0; v < 3; ++v) {
                for (std::size_t i = 4 * s; i < 4 * s + 4; ++i) {
                    joints.push_back(c.joints[i]);
                    weights.push_back(c.weights[i]);
                }
            }
            p.attributes["JOINTS_" + std::to_string(s)] = b.addData(joints, 5121, 4, 4);
            p.attributes["WEIGHTS_" + std::to_string(s)] = b.addFloats(weights, 4, 4);
        }
        BV::Testing::LogCapture log;
        const auto mesh = importPrimitive(b, p);
        ASSERT_TRUE(mesh);
        // One warning is expected per set beyond the first, not one per vertex: none for four
        // joints and one for eight.
        EXPECT_EQ(log.count("More than 4 joints per vertex are not supported"), sets - 1);
        ASSERT_EQ(mesh->renderGroups.size(), 1u);
        // Entry i of the remapping is the joint number that position i in the group stands for.
        const auto& group = mesh->renderGroups[0].boneRemapping;
        const auto bone = attribute(*mesh, "boneData");
        ASSERT_EQ(bone.size(), 12u);
        // Back from group positions to joint numbers.
        std::vector<float> joints;
        float sum = 0.0f;
        for (int i = 0; i < 4; ++i) {
            const float v = bone[static_cast<std::size_t>(i)];
            const auto slot = static_cast<std::size_t>(v);
            // The whole part is a position in the group, so it is swapped for the joint at that
            // position and the fraction is kept: with joint 7 at position 0, a stored 0.99 becomes
            // 7.99. An exact 0 is an unused influence and must not turn into the joint at position
            // 0.
            joints.push_back(v == 0.0f ? 0.0f : static_cast<float>(group.at(slot)) + (v - static_cast<float>(slot)));
            sum += v - std::trunc(v);
        }
        // An empty expectation marks the two-set case. Joints 5 and 6 lead with 0.2 each, but six
        // others tie at 0.1, so the last two places are not checked. The kept weights add up to
        // 0.6 before they are scaled, and the sum of 1 proves the scaling.
        if (c.expected.empty()) {
            EXPECT_EQ(std::trunc(joints[0]), 5.0f);
            EXPECT_EQ(std::trunc(joints[1]), 6.0f);
            EXPECT_NEAR(sum, 1.0f, 1e-5f);
        } else {
            // Taking the whole part off a float such as 4.4 loses low bits, so the comparison
            // needs a tolerance.
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(joints[static_cast<std::size_t>(i)], c.expected[static_cast<std::size_t>(i)], 1e-5f);
        }
    }
}

TEST_F(GeometryImport, MorphTargetsTakeTheirNamesAndSparseDeltas) {
    GltfBuilder b;
    tinygltf::Primitive p;
    p.attributes["POSITION"] = b.addVec3(triangleCorners());
    // Target 0: dense; target 1: sparse over zeros, only vertex 2 moves.
    const int dense = b.addVec3({{1, 0, 0}, {1, 0, 0}, {1, 0, 0}});
    // Copying the dense accessor carries over its type, component type and count, so only the
    // storage has to change.
    tinygltf::Accessor sparse = b.model.accessors[static_cast<std::size_t>(dense)];
    // A view of -1 means the accessor has no base data, and glTF then takes zeros as the base that
    // the sparse values overwrite.
    sparse.bufferView = -1;
    sparse.name = "fromAccessor";
    // The copied bounds describe the dense deltas, not the sparse ones.
    sparse.minValues.clear();
    sparse.maxValues.clear();
    sparse.sparse.isSparse = true;
    sparse.sparse.count = 1;
    const uint16_t index = 2;
    // The sparse part needs two views: one 16-bit vertex index of 2 bytes and one delta of three
    // floats, 12 bytes.
    sparse.sparse.indices.bufferView = b.addView(&index, 2);
    sparse.sparse.indices.byteOffset = 0;
    sparse.sparse.indices.componentType = 5123;
    const std::vector<float> delta{0, 3, 0};
    sparse.sparse.values.bufferView = b.addView(delta.data(), 12);
    sparse.sparse.values.byteOffset = 0;
    b.model.accessors.push_back(sparse);
    p.targets.push_back({{"POSITION", dense}});
    p.targets.push_back({{"POSITION", static_cast<int>(b.model.accessors.size() - 1)}});
    p.indices = b.addData(std::vector<uint16_t>{0, 1, 2}, 5123, 65, 1);
    const int mesh = b.addMesh(p, "face");
    // The same primitive is added a second time, so one glTF mesh yields two engine meshes, both
    // listed as "face".
    b.model.meshes[static_cast<std::size_t>(mesh)].primitives.push_back(p);
    b.addScene({b.addNode("n", mesh)});

    ImportResult result = import(b);
    ASSERT_EQ(result.meshes.size(), 2u);
    for (const auto& [name, renderMesh] : result.meshes) {
        EXPECT_EQ(name, "face");
        const auto m = renderMesh->getOrLoadMesh();
        ASSERT_EQ(m->blendShapes.size(), 2u);
        // No names in extras: the first primitive names them and the second reuses them.
        EXPECT_EQ(m->blendShapes[0].name, "Morph Target0");
        // The dense accessor has no name, so target 0 fell back to "Morph Target" and its number,
        // while this one takes its accessor's name.
        EXPECT_EQ(m->blendShapes[1].name, "fromAccessor");
        EXPECT_EQ(m->blendShapes[0].vertices[0].position, glm::vec3(1, 0, 0));
        // Vertices that the sparse indices don't list keep the zero base.
        EXPECT_EQ(m->blendShapes[1].vertices[0].position, glm::vec3(0.0f));
        EXPECT_EQ(m->blendShapes[1].vertices[2].position, glm::vec3(0, 3, 0));
    }

    // Names from the mesh's extras win; a short list leaves the rest to the accessors.
    GltfBuilder named = b;
    tinygltf::Value::Object extras;
    // One name is given for two targets, which forces the fallback for the second.
    extras["targetNames"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(std::string("smile"))});
    named.model.meshes[0].extras = tinygltf::Value(extras);
    ImportResult withNames = import(named);
    ASSERT_FALSE(withNames.meshes.empty());
    const auto m = withNames.meshes.front().second->getOrLoadMesh();
    EXPECT_EQ(m->blendShapes[0].name, "smile");
    EXPECT_EQ(m->blendShapes[1].name, "fromAccessor");
    const auto json = nlohmann::json::parse(withNames.extras);
    // The mesh's extras are also copied into the result's JSON, under the mesh's own entry.
    EXPECT_EQ(json["meshes"][0]["targetNames"][0], "smile");
}

}  // namespace
