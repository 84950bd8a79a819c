/*
 * Checks the geometry Quad generates and the provider that rebuilds a procedural mesh on demand.
 * The Quad tests set sizes, stretch modes or grid counts, call update to build the mesh, and then
 * read bounds, attributes and indices; reading before the update would not show the new settings.
 * CountingSource replaces real geometry with a counter and a switch for failure, so the provider
 * test can tell when a rebuild ran and what a failed one leaves behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/Quad.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Rendering/ProceduralMeshRenderObjectProvider.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Primitives;
using BV::Diorel::Testing::failureOf;

namespace {
struct Range {
    glm::vec2 min, max;
};

// The range an attribute of two components covers over all vertices.
Range rangeOf(const Quad& quad, const BV::PooledString& name) {
    const std::vector<float> values = quad.getVerticesForAttribute(name);
    // Starts inverted, with min far above max, so the first vertex sets both ends. An attribute
    // without values leaves it inverted, and the comparison then fails instead of passing by
    // accident.
    Range r{glm::vec2(1e30f), glm::vec2(-1e30f)};
    // Takes the floats in pairs. The i + 1 test keeps a leftover single value from being read as a
    // pair.
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
        r.min = glm::min(r.min, glm::vec2(values[i], values[i + 1]));
        r.max = glm::max(r.max, glm::vec2(values[i], values[i + 1]));
    }
    return r;
}

// Compares within a small tolerance, as the coordinates come from float divisions and products.
void expectNear(const glm::vec2& a, const glm::vec2& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
}

class CountingSource final : public TriangleProcedural {
public:
    // Calls init so that the mesh has its vertex layout and index type from the start; the
    // provider test reads both before a rebuild has run.
    CountingSource() { init(); }
    void rebuild() override {
        // Counted before the failure switch is looked at, so an attempt that throws counts as
        // well.
        ++rebuilds;
        if (fail)
            throw BV::Exception("rebuild failed");
    }
    int rebuilds = 0;
    bool fail = false;
};
}  // namespace

TEST(Quad, RectangleAndTextureCoordinatesByStretchMode) {
    using M = TextureStretchMode;
    struct Case {
        M mode;
        float aspect, secondary;
        // base and scale are inputs; rect and the two texture coordinate ranges are the expected
        // results.
        glm::vec2 base, scale;
        Range rect, uv0, uv1;
    };
    const Range unit{{-0.5f, -0.5f}, {0.5f, 0.5f}};
    const Range full{{0, 0}, {1, 1}};
    // FitWidth at aspect 2 keeps width 1 and halves the height, giving y from -0.25 to 0.25. Fill
    // keeps the square and shows the middle half of a texture twice as wide, u from 0.25 to 0.75.
    // Where the second set is fitted to the width, v ends at its aspect over that of the
    // rectangle: 1 / 2 = 0.5 in the second row, 2 / 1 = 2 in the fifth.
    const Case cases[] = {
        {M::Fit, 1, 1, {1, 1}, {1, 1}, unit, full, full},
        {M::FitWidth, 2, 1, {1, 1}, {1, 1}, {{-0.5f, -0.25f}, {0.5f, 0.25f}}, full, {{0, 0}, {1, 0.5f}}},
        {M::Fill, 2, 2, {1, 1}, {1, 1}, unit, {{0.25f, 0}, {0.75f, 1}}, {{0.25f, 0}, {0.75f, 1}}},
        {M::FillAndCut, 2, 2, {2, 2}, {1, 1}, {{-1, -1}, {1, 1}}, {{0.25f, 0}, {0.75f, 1}}, {{0.25f, 0}, {0.75f, 1}}},
        {M::Fit, 1, 2, {1, 1}, {1, 1}, unit, full, {{0, 0}, {1, 2}}},
        {M::Stretch, 3, 1, {2, 1}, {1, 0}, {{-1, -0.5f}, {1, 0.5f}}, full, full},  // scale y 0: aspect 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Quad quad;
        quad.setTextureStretchMode(c.mode);
        quad.setTextureAspect(c.aspect);
        quad.setSecondaryTextureAspect(c.secondary);
        quad.setBaseSize(c.base);
        // The scale affects texture coordinates but not the bounds: the last row has scale y 0 and
        // still expects a height of 1.
        quad.setScale(c.scale);
        quad.update(false);
        expectNear(glm::vec2(quad.aabbMin), c.rect.min);
        expectNear(glm::vec2(quad.aabbMax), c.rect.max);
        const Range uv0 = rangeOf(quad, defaultTexture0Semantic());
        expectNear(uv0.min, c.uv0.min);
        expectNear(uv0.max, c.uv0.max);
        // The second set uses its own aspect, so it can differ from the first on the same
        // rectangle.
        const Range uv1 = rangeOf(quad, BV::PooledString("texture1"));
        expectNear(uv1.min, c.uv1.min);
        expectNear(uv1.max, c.uv1.max);
    }
}

TEST(Quad, GridSizesUpToTheSixteenBitLimit) {
    struct Case {
        int32_t columns, rows;
        std::size_t vertices;
        bool refused;
    };
    // A grid has (columns + 1) * (rows + 1) vertices. 255 by 255 gives 256 * 256 = 65536, whose
    // last index 65535 just fits in sixteen bits; 256 by 255 gives 65792 and is refused. The
    // INT32_MAX row makes sure that a product too big for 32 bits is refused as well and does not
    // wrap round to a small count.
    const Case cases[] = {{1, 1, 4, false},    {2, 1, 6, false},         {255, 255, 65536, false},
                          {256, 255, 0, true}, {1, 65535, 131072, true}, {INT32_MAX, INT32_MAX, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        Quad quad;
        if (c.refused) {
            // Both setters are inside the check, so the test does not fix which of them throws.
            EXPECT_THROW(
                {
                    quad.setColumns(c.columns);
                    quad.setRows(c.rows);
                },
                BV::Exception);
            continue;
        }
        quad.setColumns(c.columns);
        quad.setRows(c.rows);
        quad.update(false);
        EXPECT_EQ(quad.getTotalVertexCount(), c.vertices);
        const auto triangles = quad.createPrimitivesIndexReader();
        // Two triangles per cell. Starting the product with a std::size_t keeps it from being
        // computed in int.
        EXPECT_EQ(triangles.size(), std::size_t(2) * c.columns * c.rows);
        uint32_t largest = 0;
        for (uint64_t t = 0; t < triangles.size(); ++t)
            for (uint8_t k = 0; k < 3; ++k)
                largest = std::max(largest, triangles[static_cast<int32_t>(t)][k].vertexIndex());
        EXPECT_EQ(largest + 1, c.vertices) << "every vertex is reached, none past";
    }
    Quad two;
    two.setColumns(2);
    two.update(false);
    // Two columns and one row make vertices 0 to 2 in the first line and 3 to 5 in the second. The
    // first cell is 0, 1, 3 and 1, 4, 3; the second is 1, 2, 4 and 2, 5, 4, sharing vertices 1 and
    // 4 instead of repeating them.
    EXPECT_EQ(two.getIndices(), (std::vector<uint16_t>{0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4}));
}

TEST(Quad, BuildFaceWritesAStripOrIndexedTriangles) {
    // The corners run in zigzag order, so as a strip they already form the triangles 0, 1, 2 and
    // 1, 2, 3 that cover the square.
    const std::vector<glm::vec3> corners{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const std::vector<glm::vec2> uv{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    struct Case {
        const char* name;
        std::vector<glm::vec2> secondary;
        std::vector<uint16_t> indices;
        bool refused;
        Topology topology;
        IndexType indexType;
    };
    // Four corners allow indices 0 to 3, so 4 is the first one out of range. A secondary set needs
    // one entry per corner, and a single entry is too short. The topology and index type in the
    // refused rows are not checked.
    const Case cases[] = {
        {"no index list", uv, {}, false, Topology::TriangleStrip, IndexType::None},
        {"indexed", uv, {0, 1, 2, 1, 3, 2}, false, Topology::Triangles, IndexType::UInt16},
        {"index past the vertices", uv, {0, 1, 4}, true, Topology::TriangleStrip, IndexType::None},
        {"secondary set too short", {{0, 0}}, {}, true, Topology::TriangleStrip, IndexType::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Quad quad;  // a new quad is a strip of four vertices
        if (c.refused) {
            EXPECT_THROW(quad.buildFace(corners, uv, c.secondary, {0, 0, 1}, {1, 0, 0, 1}, c.indices), BV::Exception);
            EXPECT_EQ(quad.getTotalVertexCount(), 4u) << "the mesh is left as it was";
            continue;
        }
        quad.buildFace(corners, uv, c.secondary, {0, 0, 1}, {1, 0, 0, 1}, c.indices);
        EXPECT_EQ(quad.topology, c.topology);
        EXPECT_EQ(quad.indexType, c.indexType);
        EXPECT_EQ(quad.getIndices(), c.indices);
        EXPECT_EQ(quad.getVerticesForAttribute(defaultPositionSemantic()),
                  (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
        // One tangent is passed in for the face and repeated for each of the four vertices.
        EXPECT_EQ(quad.getVerticesForAttribute(defaultTangentSemantic()),
                  (std::vector<float>{1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}));
    }
}

TEST(ProceduralMeshRenderObjectProvider, RebuildsOnlyWhenChangedAndRefillsTheSameRenderObject) {
    Testing::FakeResolver caps;
    auto source = std::make_shared<CountingSource>();
    EXPECT_EQ(source->layout.getAttributeCount(), 5u);
    EXPECT_EQ(source->indexType, IndexType::UInt16);
    Resources::ProceduralMeshRenderObjectProvider provider(nullptr, source);
    EXPECT_EQ(provider.getLoadStatus(), Resources::LoadStatus::Loaded);
    // A new source counts as changed, so the first update rebuilds without being forced.
    EXPECT_TRUE(provider.update(false));
    EXPECT_FALSE(provider.update(false)) << "clean after the rebuild";
    // Passing true rebuilds a clean source too, which makes this the second of the two rebuilds
    // counted below.
    EXPECT_TRUE(provider.update(true));
    EXPECT_EQ(source->rebuilds, 2);
    source->markDirty();
    source->fail = true;
    EXPECT_THROW(provider.update(false), BV::Exception);
    // The dirty mark must outlast the exception, or the next unforced update would skip the
    // rebuild and leave the mesh unbuilt.
    EXPECT_TRUE(source->isDirty()) << "a failed rebuild stays dirty";

    auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& w) { provider.write(&w); });
    Serialization::BinaryDeserializer reader(bytes, nullptr);
    EXPECT_EQ(reader.readString("type"), "Provider.ProceduralMeshRenderObjectProvider");
    // The type is the one entry in the record; the mesh is not stored with the provider.
    EXPECT_EQ(reader.getCount(), 1);
    // The scene may be null, as it is for the provider above, but the mesh may not.
    EXPECT_EQ(failureOf([] { Resources::ProceduralMeshRenderObjectProvider(nullptr, nullptr); }),
              "meshArg cannot be nullptr");
}
