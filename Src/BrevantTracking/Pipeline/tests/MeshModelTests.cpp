/*
 * Tests mesh models from building through evaluation to storage. A small model with a hand-set
 * operator and a two-part topology is evaluated against sums worked out by hand, queried for the
 * faces of its parts, and sent through the binary format. The last test spoils one index or size
 * at a time and expects the builders to answer with a None object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/Math/LinearOperator.h"
#include "Src/BrevantTracking/Processing/MeshModel.h"

namespace {

using namespace BV;

constexpr int L = 4;
constexpr int UNITS = 3;  // two expression units, one identity unit

// Vertex k, coordinate c gets weight 0 times (10k + c), weight 1 times 1, weight 2 times -k.
Math::LinearOperator<float> handSetOperator() {
    // The matrix is stored row by row, one row per coordinate and one column per unit, so vertex
    // k, coordinate c is row 3k + c of twelve.
    std::vector<float> m;
    for (int k = 0; k < L; ++k)
        for (int c = 0; c < 3; ++c)
            m.insert(m.end(), {static_cast<float>(10 * k + c), 1.0f, static_cast<float>(-k)});
    return Math::LinearOperator<float>(m.data(), 3 * L, UNITS);
}

MeshTopologyBuilder twoParts() {
    MeshTopologyBuilder topology;
    // Each entry names the vertex to repeat, and the copies are numbered after the L real ones:
    // landmark 4 repeats vertex 2 and landmark 5 repeats vertex 0. Faces may refer to them, as the
    // last triangle does.
    topology.duplicatedVertices() = {2, 0};
    topology.meshFaces() = {0, 1, 2, 1, 2, 3, 3, 4, 5};
    topology.partNames() = {String("skin"), String("lips")};
    // Separators are offsets into the face indices, one more than there are parts: skin is entries
    // 0 to 5 and lips entries 6 to 8.
    topology.partFacesSeparators() = {0, 6, 9};
    return topology;
}

MeshModel model() {
    MeshModelBuilder builder(3, L, 2, 1);
    builder.setOperator(handSetOperator());
    builder.setTopology(object_cast<MeshTopology>(twoParts().build()));
    builder.setExpressionNames({String(" smile "), String("blink")});
    return object_cast<MeshModel>(builder.build());
}

Object roundTrip(Object const& object) {
    IO::BinaryFormatter formatter;
    IO::MemoryStream stream;
    formatter.serialize(stream, object);
    // A second stream over the written bytes starts at their beginning, so no rewind is needed.
    IO::MemoryStream in(stream.data(), static_cast<int>(stream.size()));
    IO::BinaryFormatter reader;
    return reader.deserialize(in);
}

TEST(MeshModel, EvaluatesOperatorVerticesAndDuplicates) {
    MeshModel m = model();
    ASSERT_FALSE(m.isNone());
    EXPECT_EQ(m.getUnitCount(), 3);
    EXPECT_EQ(m.getLandmarkCount(), L + 2);
    EXPECT_EQ(m.getCoordinateCount(), 3 * (L + 2));
    std::vector<float> w{1, 2, 1};
    std::vector<float> xyz(static_cast<std::size_t>(m.getCoordinateCount()));
    m.evaluate(w, xyz);
    // Row 10 of the operator is {31, 1, -3}, and weights {1, 2, 1} give 31 + 2 - 3 = 30.
    EXPECT_EQ(xyz[3 * 3 + 1], 31 + 2 - 3);  // vertex 3, y
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(xyz[static_cast<std::size_t>(3 * L + c)], xyz[static_cast<std::size_t>(3 * 2 + c)]);
        EXPECT_EQ(xyz[static_cast<std::size_t>(3 * (L + 1) + c)], xyz[static_cast<std::size_t>(c)]);
    }
    std::vector<float> one(3);
    // Index 4 is the first duplicate, so it must give vertex 2, floats 6 to 8 of the full result.
    // Index 6 is one past the last landmark and throws.
    m.evaluateAt(L, w, one);
    EXPECT_EQ(one, std::vector<float>(xyz.begin() + 6, xyz.begin() + 9));
    EXPECT_THROW(m.evaluateAt(L + 2, w, one), std::invalid_argument);
    std::vector<float> shortOut(3 * L);
    EXPECT_THROW(m.evaluate(w, shortOut), std::invalid_argument);

    // Without an operator a model evaluates to zeros.
    MeshModel empty = object_cast<MeshModel>(MeshModelBuilder(3, 1, 2, 0).build());
    // Starting from 7 shows that the zeros are written and not just left over.
    std::vector<float> zeros{7, 7, 7};
    empty.evaluate(w, zeros);
    EXPECT_EQ(zeros, std::vector<float>(3, 0.0f));
}

TEST(MeshModel, PartsAndMasks) {
    MeshTopology t = model().getTopology();
    // Part -1 stands for the whole mesh; other indices outside the parts give an empty result.
    EXPECT_EQ(t.getMeshFaces(-1).size(), 9u);
    EXPECT_EQ(std::vector<int>(t.getMeshFaces(1).begin(), t.getMeshFaces(1).end()), (std::vector<int>{3, 4, 5}));
    EXPECT_TRUE(t.getMeshFaces(2).empty());
    EXPECT_TRUE(t.getMeshFaces(-2).empty());
    bool none[2] = {false, false};
    EXPECT_TRUE(t.getMeshFaces(none).empty());
    // The mask has one entry more than there are parts, and the extra true adds nothing.
    bool second[3] = {false, true, true};
    EXPECT_EQ(t.getMeshFaces(second), (std::vector<int>{3, 4, 5}));
}

TEST(MeshModel, StoredFormRoundTripsWithTrimmedNames) {
    MeshModel back = object_cast<MeshModel>(roundTrip(model()));
    ASSERT_FALSE(back.isNone());
    ASSERT_EQ(back.getExpressionNames().size(), 2u);
    EXPECT_EQ(back.getExpressionNames()[0], String("smile"));
    EXPECT_EQ(back.getTopology().getPartFacesSeparators().size(), 3u);
    std::vector<float> w{0.5f, 1, 2}, a(18), b(18);
    model().evaluate(w, a);
    back.evaluate(w, b);
    EXPECT_EQ(a, b);

    MeshTopology noParts = object_cast<MeshTopology>(roundTrip(MeshTopology()));
    ASSERT_FALSE(noParts.isNone());
    // With n parts there are n + 1 separators, so a topology without parts still has one.
    EXPECT_EQ(noParts.getPartFacesSeparators().size(), 1u);
}

TEST(MeshModel, IndicesBeyondTheModelAreRefused) {
    struct Case {
        char const* what;
        void (*spoil)(MeshTopologyBuilder&);
    };
    // The topology does not know L, so these limits are checked when the model is built.
    // Duplicates must be below 4 and faces below 4 + 2 = 6. Four uvs would serve the real vertices
    // but not the two duplicates, and are refused as well.
    Case const cases[] = {
        {"duplicate beyond L", [](MeshTopologyBuilder& t) { t.duplicatedVertices()[0] = L; }},
        {"face beyond L + D", [](MeshTopologyBuilder& t) { t.meshFaces()[8] = L + 2; }},
        {"uvs neither none nor one per vertex", [](MeshTopologyBuilder& t) { t.uvs().resize(L); }},
    };
    for (Case const& c : cases) {
        MeshTopologyBuilder topology = twoParts();
        c.spoil(topology);
        MeshModelBuilder builder(3, L, 2, 1);
        builder.setTopology(object_cast<MeshTopology>(topology.build()));
        EXPECT_TRUE(builder.build().isNone()) << c.what;
    }
    // An operator of other dimensions than the model's.
    MeshModelBuilder wrong(3, L + 1, 2, 1);
    wrong.setOperator(handSetOperator());
    EXPECT_TRUE(wrong.build().isNone());
    // Separators that start late, decrease or miss the end are refused by the topology.
    for (std::vector<int> separators : {std::vector<int>{1, 6, 9}, {0, 6, 5}, {0, 6, 8}}) {
        MeshTopologyBuilder topology = twoParts();
        // The valid list is {0, 6, 9}: it starts at 0, does not decrease and ends at the nine face
        // indices. Each list here breaks one of these rules.
        topology.partFacesSeparators() = separators;
        EXPECT_TRUE(topology.build().isNone());
    }
}

}  // namespace
