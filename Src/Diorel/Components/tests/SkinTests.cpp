// The skin's rendering groups (bone bounds, renumbering, index widths, vertex maps and
// the refusals of bone data the encoding cannot hold), its stored form and its copies.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Src/Diorel/Components/Animation/Skin.h"
#include "Src/Diorel/Primitives/SkinRenderingGroups.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using BV::Diorel::Components::Skin;
using BV::Diorel::Primitives::IndexType;
using BV::Diorel::Primitives::Mesh;

namespace {

using Bones = std::array<float, 4>;

// One vertex per entry (position x = its number) with those bone values; 16-bit indices
// 0, 1, 2, ... unless given.
std::shared_ptr<Mesh> skinnedMesh(const std::vector<Bones>& vertices, std::vector<uint32_t> indices = {},
                                  std::size_t boneCount = 32) {
    // A vertex is 28 bytes, 12 of position and then 16 for four bone floats. The fixed offsets
    // here and in bonesOf rest on the attributes being added in this order. Each bone float packs
    // two things: the whole part is the bone number and the fraction is its weight, so 2.5 is bone
    // 2 with weight 0.5.
    auto mesh = std::make_shared<Mesh>();
    mesh->layout.addAttribute(Primitives::defaultPositionAttribute());
    mesh->layout.addAttribute(Primitives::defaultBoneDataAttribute());
    // Has to follow the attributes, since the room needed per vertex comes from the layout.
    mesh->resizeVertices(vertices.size());
    for (std::size_t v = 0; v < vertices.size(); ++v) {
        const float position[3] = {static_cast<float>(v), 0.0f, 0.0f};
        std::memcpy(mesh->vertices.data() + v * 28, position, 12);
        std::memcpy(mesh->vertices.data() + v * 28 + 12, vertices[v].data(), 16);
    }
    if (indices.empty()) {
        for (uint32_t i = 0; i < vertices.size(); ++i)
            indices.push_back(i);
    }
    mesh->indexType = IndexType::UInt16;
    mesh->indices.resize(indices.size() * 2);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // Cuts the index to 16 bits, so callers must keep their indices below 65,536. Large meshes
        // are made by repeating small indices, not by adding vertices.
        const auto v = static_cast<uint16_t>(indices[i]);
        std::memcpy(mesh->indices.data() + 2 * i, &v, 2);
    }
    // Only the number of bones matters to these tests: it is the limit that bone numbers in the
    // vertices are checked against.
    mesh->bones.resize(boneCount);
    return mesh;
}

// Takes the stride from the mesh's own layout, so it also works on results, but expects the bone
// data right after the 12 bytes of position.
Bones bonesOf(const Mesh& mesh, std::size_t vertex) {
    Bones out;
    std::memcpy(out.data(), mesh.vertices.data() + vertex * mesh.layout.getVertexSize() + 12, 16);
    return out;
}

// Since x was set to the vertex number, this tells which source vertex an output vertex came from,
// wherever it ended up.
float sourceOf(const Mesh& mesh, std::size_t vertex) {
    float x;
    std::memcpy(&x, mesh.vertices.data() + vertex * mesh.layout.getVertexSize(), 4);
    return x;
}

// A triangle whose three corners use bones first..first+count-1 (weight .25 each).
std::vector<Bones> triangleUsing(uint32_t first, uint32_t count) {
    // Spreads the bones over the corners four at a time: with first 12, i = 5 goes to corner 1,
    // slot 1 as 17.25. Three corners have 12 slots, so count must not exceed 12. Slots left at 0
    // mean bone 0 with no weight.
    std::vector<Bones> corners(3, Bones{0, 0, 0, 0});
    for (uint32_t i = 0; i < count; ++i)
        corners[i / 4][i % 4] = static_cast<float>(first + i) + 0.25f;
    return corners;
}

TEST(SkinRenderingGroups, GroupsTrianglesByFirstFitUnderTheBound) {
    // {0..11}, {12..23}, {0, 1}: two groups, the third triangle joins the first.
    std::vector<Bones> vertices;
    for (const auto& t : {triangleUsing(0, 12), triangleUsing(12, 12), triangleUsing(0, 2)})
        vertices.insert(vertices.end(), t.begin(), t.end());
    const auto source = skinnedMesh(vertices);
    // Wrong in size and content on purpose, so the checks below show that the call resizes the map
    // to one entry per output vertex and overwrites the old values.
    std::vector<uint32_t> map(20, 7);
    const auto result = Primitives::prepareRenderingGroups(source.get(), 12, &map);
    // The first group takes triangles 0 and 2, six indices, because bones 0 and 1 are already in
    // its list. Triangle 1 would bring the list to 24 bones and opens the second group.
    ASSERT_EQ(result->renderGroups.size(), 2u);
    EXPECT_EQ(result->renderGroups[0].indexOffset, 0u);
    EXPECT_EQ(result->renderGroups[0].indexCount, 6u);
    EXPECT_EQ(result->renderGroups[1].indexOffset, 6u);
    EXPECT_EQ(result->renderGroups[1].indexCount, 3u);
    // boneRemapping leads from a position in the group back to the mesh's bone. Position 0 of the
    // second group is bone 12, so 12.25 at vertex 3 is rewritten as 0.25: a new number and the
    // same weight.
    EXPECT_EQ(result->renderGroups[1].boneRemapping.front(), 12u);
    // Groups are contiguous runs; corners keep their triangle's numbering.
    EXPECT_EQ(result->getIndices(), (std::vector<uint16_t>{0, 1, 2, 6, 7, 8, 3, 4, 5}));
    EXPECT_EQ(map.size(), 9u);
    for (std::size_t n = 0; n < 9; ++n)
        EXPECT_EQ(static_cast<float>(map[n]), sourceOf(*result, n));
    // Bone numbers become positions in the group's list.
    EXPECT_EQ(bonesOf(*result, 3)[0], 12.25f - 12.0f);

    // A bound below a triangle's bones still takes the triangle, in a group of its own.
    const auto small = Primitives::prepareRenderingGroups(skinnedMesh(triangleUsing(0, 6)).get(), 4, nullptr);
    ASSERT_EQ(small->renderGroups.size(), 1u);
    EXPECT_EQ(small->renderGroups[0].boneRemapping.size(), 6u);

    // findBestGroup: first fit; none fits gives the sentinel.
    const uint32_t two[] = {0, 1};
    // None of these three bones is in either group, and each group already lists 12. With a bound
    // of 15 the first group has room, 12 + 3 = 15; with 12 neither has.
    const uint32_t many[] = {30, 31, 29};
    EXPECT_EQ(Skin::findBestGroup(result, two, 2, 12), 0u);
    EXPECT_EQ(Skin::findBestGroup(result, many, 3, 15), 0u);
    EXPECT_EQ(Skin::findBestGroup(result, many, 3, 12), Primitives::SkinConstants::NO_GROUP);
}

TEST(SkinRenderingGroups, RewritesBoneValuesAndDropsWhatTheEncodingCannotHold) {
    // in is the third corner's bone data before the call and out the same corner after it;
    // warnings is how many times the log line is expected for the whole mesh.
    struct Case {
        Bones in;
        Bones out;
        std::size_t warnings;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The triangle's other corners use bones 7 and 2, in that order.
    const std::vector<Case> cases{
        {{2.5f, 0, 0, 0}, {1.5f, 0, 0, 0}, 0},
        {{3.0f, 0, 0, 0}, {0, 0, 0, 0}, 0},         // a whole number names bone 3 but weighs 0
        {{-1.5f, 7.5f, 0, 0}, {0, 0.5f, 0, 0}, 1},  // negative
        {{nan, 0, 0, 0}, {0, 0, 0, 0}, 1},
        {{40.5f, 0, 0, 0}, {0, 0, 0, 0}, 1},  // past the 32 bones
    };
    for (const Case& c : cases) {
        // The corner under test comes last, so the group's list already starts with 7 and 2. Bone
        // 2 is then position 1, which turns 2.5 into 1.5, and bone 7 is position 0, which turns
        // 7.5 into 0.5. A bad value becomes 0 without disturbing its neighbours.
        const auto source = skinnedMesh({{7.5f, 0, 0, 0}, {2.5f, 0, 0, 0}, c.in});
        // Created anew for each case and before the call, so the count covers this call alone.
        BV::Testing::LogCapture log;
        const auto result = Primitives::prepareRenderingGroups(source.get(), 12, nullptr);
        EXPECT_EQ(log.count("bone data outside its bones"), c.warnings) << c.in[0];
        const Bones out = bonesOf(*result, 2);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(i)], c.out[static_cast<std::size_t>(i)]) << c.in[0];
        // The list is in order of first use, not sorted: 7 comes before 2.
        EXPECT_EQ(result->renderGroups[0].boneRemapping[0], 7u);
    }
}

TEST(SkinRenderingGroups, WidensIndicesTrimsTrianglesAndRefusesOtherMeshes) {
    // 21,846 triangles number corners past 65,535: 32-bit indices.
    std::vector<Bones> vertices(3, Bones{1.5f, 0, 0, 0});
    std::vector<uint32_t> indices;
    // Output vertices are numbered per corner even when triangles share source vertices, so three
    // vertices are enough here. 21,846 triangles give 65,538 corners, the last numbered 65,537.
    for (int t = 0; t < 21846; ++t)
        indices.insert(indices.end(), {0, 1, 2});
    const auto wide = Primitives::prepareRenderingGroups(skinnedMesh(vertices, indices).get(), 12, nullptr);
    EXPECT_EQ(wide->indexType, IndexType::UInt32);
    uint32_t last;
    // Reads the last four bytes as one index, which is valid only because the width was found to
    // be 32 bits.
    std::memcpy(&last, wide->indices.data() + wide->indices.size() - 4, 4);
    EXPECT_EQ(last, 3u * 21846 - 1);
    // One triangle fewer gives 65,535 corners, the last numbered 65,534, which still fits 16 bits.
    indices.resize(3 * 21845);
    EXPECT_EQ(Primitives::prepareRenderingGroups(skinnedMesh(vertices, indices).get(), 12, nullptr)->indexType,
              IndexType::UInt16);

    // Trailing indices after the last whole triangle are dropped.
    const auto trimmed = Primitives::prepareRenderingGroups(skinnedMesh(vertices, {0, 1, 2, 0}).get(), 12, nullptr);
    EXPECT_EQ(trimmed->getIndices().size(), 3u);

    // Goes through the Skin component's function, while the calls above use the one in Primitives.
    // The fixed text at the end makes a missing refusal show up as a mismatch.
    auto failure = [](const std::shared_ptr<Mesh>& mesh) {
        try {
            Components::Skin::prepareRenderingGroups(mesh.get(), 12, nullptr);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    auto strip = skinnedMesh(vertices);
    strip->topology = Primitives::Topology::TriangleStrip;
    EXPECT_EQ(failure(strip), "Only Triangles supported for skinned mesh");
    auto noBones = skinnedMesh(vertices);
    // The bone attribute is present under its semantic but has three floats instead of four, and
    // that counts as having no skin data.
    noBones->layout = Primitives::VertexLayout{
        Primitives::defaultPositionAttribute(),
        Primitives::Attribute(Primitives::defaultBoneDataSemantic(), Primitives::AttributeType::Float, 3, false)};
    EXPECT_EQ(failure(noBones), "No skin data found in mesh");
    auto shortShapes = skinnedMesh(vertices);
    // Two blend shape vertices against the mesh's three.
    shortShapes->blendShapes.resize(1);
    shortShapes->blendShapes[0].vertices.resize(2);
    EXPECT_EQ(failure(shortShapes), "Blend shape data shorter than the mesh's vertices");
    EXPECT_EQ(failure(skinnedMesh(vertices, {0, 1, 5})), "Mesh index past the vertices");
}

TEST(SkinComponent, StoresBonesAndCopiesFollowTheCopiedHierarchy) {
    auto scene = Testing::makeScene();
    auto root = scene->addSceneObject("root");
    auto inside = scene->addSceneObject("inside");
    inside->setParent(root.get(), false);
    auto outside = scene->addSceneObject("outside");
    auto skin = std::dynamic_pointer_cast<Skin>(root->createComponent(Skin::typeNameString));
    ASSERT_TRUE(skin);
    // The skin refers to bones by name and through weak references, so it does not keep the scene
    // objects alive. The three entries cover a bone below the skin's object, one beside it and one
    // that no longer exists.
    skin->bones["in"] = inside;
    skin->bones["out"] = outside;
    {
        // The block ends the local strong reference as well; while it lived, the weak entry could
        // still be locked after destroy.
        auto gone = scene->addSceneObject("gone");
        skin->bones["gone"] = gone;
        gone->destroy();
    }

    for (auto form : {Testing::SceneForm::Binary, Testing::SceneForm::Flat}) {
        auto loaded = Testing::roundTrip(*scene, form);
        auto read = Testing::findComponent<Skin>(*loaded, "root");
        ASSERT_TRUE(read) << Testing::formName(form);
        // Checked before the lookup below, because operator[] would insert an empty entry for a
        // missing name.
        ASSERT_EQ(read->bones.count("in"), 1u);
        // Compared with objects of the loaded scene: a stored bone has to lead to the new scene's
        // object, not to the one it was saved from.
        EXPECT_EQ(read->bones["in"].lock(), loaded->find("root")->getChild(0));
        EXPECT_EQ(read->bones["out"].lock(), loaded->find("outside"));
    }

    auto target = scene->addSceneObject("target");
    auto copy = target->copyWholeHierarchy(root.get(), false);
    ASSERT_TRUE(copy);
    auto copied = std::dynamic_pointer_cast<Skin>(copy->getComponent(Skin::typeNameString));
    ASSERT_TRUE(copied);
    // A bone inside the copied tree is redirected to its copy. One outside was not copied, so the
    // new skin goes on pointing to the original, and a dead reference stays dead.
    EXPECT_EQ(copied->bones["in"].lock(), copy->getChild(0));
    EXPECT_EQ(copied->bones["out"].lock(), outside);
    EXPECT_TRUE(copied->bones["gone"].expired());
}

}  // namespace
