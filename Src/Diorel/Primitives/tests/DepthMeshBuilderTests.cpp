// The depth mesh builder over small depth maps written here: grid vertices, distances and
// normals, the cut rules at depth jumps, index widths, downsampling, the adaptive path, the
// packed-image unpacking, refused input and the script class.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Src/Common/Depth/DepthPacking.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/ROAM.h"
#include "Src/Diorel/Primitives/DepthMeshBuilder.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Primitives;

namespace {

// Samples are taken row by row from the top-left. The iterator is never compared with the end of
// the list, so values must supply at least rows * cols numbers.
cv::Mat_<float> depthMap(int rows, int cols, std::initializer_list<float> values) {
    cv::Mat_<float> map(rows, cols);
    auto it = values.begin();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            map(r, c) = *it++;
    return map;
}

std::shared_ptr<Mesh> meshOf(const std::shared_ptr<RenderMesh>& renderMesh) { return renderMesh->getOrLoadMesh(); }

// Goes through the primitive reader and widens each index to 32 bits, so one comparison serves
// UInt16 and UInt32 meshes alike. The result is flat, three entries per triangle in winding order.
std::vector<uint32_t> indicesOf(const Mesh& mesh) {
    std::vector<uint32_t> out;
    // An unindexed mesh gives an empty list, not the running vertex numbers 0, 1, 2 and so on.
    if (mesh.indexType == IndexType::None)
        return out;
    const auto triangles = mesh.createPrimitivesIndexReader();
    for (uint64_t t = 0; t < triangles.size(); ++t)
        for (uint8_t k = 0; k < 3; ++k)
            out.push_back(triangles[static_cast<int32_t>(t)][k].vertexIndex());
    return out;
}

// Positions come back as one flat x, y, z list, so the z values sit at 2, 5, 8 and so on. The
// camera looks along -z, so a point at distance 1.5 reads as -1.5.
std::vector<float> zOf(const Mesh& mesh) {
    const auto positions = mesh.getVerticesForAttribute(defaultPositionSemantic());
    std::vector<float> z;
    for (std::size_t i = 2; i < positions.size(); i += 3)
        z.push_back(positions[i]);
    return z;
}

// With a focal length of 1 on both axes, x is simply (u - 0.5) * distance, which keeps the
// expected positions easy to work out by hand.
constexpr glm::vec2 FOCAL{1.0f, 1.0f};

}  // namespace

TEST(DepthMeshBuilder, GridOfAConstantMapFacesTheCamera) {
    DepthMeshBuilder builder;
    auto mesh = meshOf(builder.build(depthMap(2, 2, {0.5f, 0.5f, 0.5f, 0.5f}), 1.0f, 3.0f, FOCAL));
    ASSERT_EQ(mesh->getTotalVertexCount(), 4u);
    EXPECT_EQ(mesh->indexType, IndexType::UInt16);
    EXPECT_EQ(mesh->topology, Topology::Triangles);
    // Vertices are numbered row by row: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
    // The two triangles share the edge from 1 to 2, and both run counter-clockwise for a viewer at
    // the origin.
    EXPECT_EQ(mesh->getIndices(), (std::vector<uint16_t>{0, 2, 1, 3, 1, 2}));
    // d = 0.5 between near 1 and far 3 (1/distance linear in d): distance 1.5.
    const auto positions = mesh->getVerticesForAttribute(defaultPositionSemantic());
    // Vertices sit at pixel centres, here u = 0.25 and 0.75. The left column gives x = (0.25 -
    // 0.5) * 1.5 = -0.375, and the top row comes first with positive y.
    const std::vector<float> expected = {-0.375f, 0.375f,  -1.5f, 0.375f, 0.375f,  -1.5f,
                                         -0.375f, -0.375f, -1.5f, 0.375f, -0.375f, -1.5f};
    ASSERT_EQ(positions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(positions[i], expected[i], 1e-5f) << i;
    const auto normals = mesh->getVerticesForAttribute(defaultNormalSemantic());
    // The grid path's normals on a flat map point along +z, back towards the camera.
    for (std::size_t i = 0; i < normals.size(); i += 3) {
        EXPECT_NEAR(normals[i], 0.0f, 1e-6f);
        EXPECT_NEAR(normals[i + 2], 1.0f, 1e-6f);
    }
    // s grows to the right and t grows upwards, so the top row, listed first, has t = 1 - 0.25 =
    // 0.75.
    EXPECT_EQ(mesh->getVerticesForAttribute(defaultTexture0Semantic()),
              (std::vector<float>{0.25f, 0.75f, 0.75f, 0.75f, 0.25f, 0.25f, 0.75f, 0.25f}));
    EXPECT_NEAR(mesh->aabbMin.z, -1.5f, 1e-5f);

    // Distances at the ends for near 10 and far 1000; the texture coordinates scaled.
    builder.setTexCoordScale({0.5f, 2.0f});
    // A sample of 1 lies at the near distance and 0 at the far one. The scale is applied to the
    // coordinate measured from the top, and the flip follows: the single row has its centre at
    // 0.5, so t = 1 - 0.5 * 2 = 0. Flipping first would give 1. Across, s = 0.25 * 0.5 = 0.125 and
    // 0.75 * 0.5 = 0.375.
    auto ends = meshOf(builder.build(depthMap(1, 2, {1.0f, 0.0f}), 10.0f, 1000.0f, FOCAL));
    const auto z = zOf(*ends);
    ASSERT_EQ(z.size(), 2u);
    // Both tolerances are one part in ten thousand of the distance, since float error grows with
    // the value.
    EXPECT_NEAR(z[0], -10.0f, 1e-3f);
    EXPECT_NEAR(z[1], -1000.0f, 1e-1f);
    EXPECT_EQ(ends->getVerticesForAttribute(defaultTexture0Semantic()),
              (std::vector<float>{0.125f, 0.0f, 0.375f, 0.0f}));
}

// The threshold is compared with differences between raw samples, not between distances. When one
// corner stands apart, the cell may be split along its other diagonal to save a triangle: with b
// off, e-g-a stays (2, 3, 0), and with e off, b-a-g stays (1, 0, 3). When a stands apart or is NaN
// nothing stays, even though b, e and g agree.
TEST(DepthMeshBuilder, CutThresholdDropsTrianglesSpanningDepthJumps) {
    // Cell corners a (top left), b (top right), e (bottom left), g (bottom right).
    struct Case {
        const char* name;
        float threshold;
        // The array behind each list lives as long as the cases array, because the member is
        // initialized directly within it. A Case copied to somewhere that outlives the array would
        // be left with a dangling list.
        std::initializer_list<float> samples;  // a, b, e, g
        std::vector<uint16_t> indices;
    };
    // With a threshold of 0.1, a step from 0.2 to 0.7 is a jump of 0.5 and cuts. With a threshold
    // of 1, the step from 0 to 0.9 stays below it, so both triangles remain.
    const Case cases[] = {
        {"flat", 0.1f, {0.2f, 0.2f, 0.2f, 0.2f}, {0, 2, 1, 3, 1, 2}},
        {"right column deeper", 0.1f, {0.2f, 0.7f, 0.2f, 0.7f}, {}},
        {"g off", 0.1f, {0.2f, 0.2f, 0.2f, 0.7f}, {0, 2, 1}},
        {"b off", 0.1f, {0.2f, 0.7f, 0.2f, 0.2f}, {2, 3, 0}},
        {"e off", 0.1f, {0.2f, 0.2f, 0.7f, 0.2f}, {1, 0, 3}},
        {"a off", 0.1f, {0.7f, 0.2f, 0.2f, 0.2f}, {}},
        {"a NaN", 0.1f, {std::nanf(""), 0.2f, 0.2f, 0.2f}, {}},
        {"threshold 1 keeps all", 1.0f, {0.0f, 0.9f, 0.9f, 0.0f}, {0, 2, 1, 3, 1, 2}},
        {"default keeps all", std::numeric_limits<float>::max(), {0.0f, 0.9f, 0.9f, 0.0f}, {0, 2, 1, 3, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DepthMeshBuilder builder;
        builder.setCutThreshold(c.threshold);
        auto mesh = meshOf(builder.build(depthMap(2, 2, c.samples), 1.0f, 3.0f, FOCAL));
        // Cutting shortens the index list alone. The vertices stay, including those that no
        // triangle names any more, so vertex numbers don't depend on the threshold.
        EXPECT_EQ(mesh->getTotalVertexCount(), 4u);
        EXPECT_EQ(mesh->getIndices(), c.indices);
        // Every kept triangle is counter-clockwise seen from the camera.
        const auto positions = mesh->getVerticesForAttribute(defaultPositionSemantic());
        // Written as t + 2 < size because size() - 2 would wrap round to a huge number for the
        // cases that expect no indices.
        for (std::size_t t = 0; t + 2 < c.indices.size(); t += 3) {
            auto p = [&](std::size_t k) {
                const std::size_t i = 3 * std::size_t(c.indices[t + k]);
                return glm::vec3(positions[i], positions[i + 1], positions[i + 2]);
            };
            // The camera is at the origin, so p(0) is also the direction from the camera to the
            // triangle. A counter-clockwise triangle has its normal pointing back, against that
            // direction, which makes the dot product negative. For a flat cell at distance 2 the
            // normal is along +z and p(0).z is -2.
            EXPECT_LT(glm::dot(glm::cross(p(1) - p(0), p(2) - p(0)), p(0)), 0.0f) << t;
        }
    }
}

// A 256 x 256 map has 65536 vertices, whose highest index, 65535, is the largest that 16 bits
// hold. One more column makes 65792 vertices and needs 32 bits. A single row or column has no
// cells, so the mesh has vertices but no index type.
TEST(DepthMeshBuilder, IndexWidthFollowsTheVertexCount) {
    DepthMeshBuilder builder;
    struct Case {
        int rows, cols;
        IndexType type;
    };
    for (const Case c : {Case{1, 5, IndexType::None}, Case{5, 1, IndexType::None}, Case{256, 256, IndexType::UInt16},
                         Case{256, 257, IndexType::UInt32}}) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols);
        auto mesh = meshOf(builder.build(cv::Mat_<float>(c.rows, c.cols, 0.5f), 1.0f, 3.0f, FOCAL));
        EXPECT_EQ(mesh->getTotalVertexCount(), std::size_t(c.rows) * c.cols);
        EXPECT_EQ(mesh->indexType, c.type);
        const auto indices = indicesOf(*mesh);
        // Each cell between four neighbouring samples gives two triangles, so 256 x 256 has 6 *
        // 255 * 255 = 390150 indices and 1 x 5 has none.
        EXPECT_EQ(indices.size(), std::size_t(6) * (c.rows - 1) * (c.cols - 1));
        // The guard is needed because max_element returns the end iterator for an empty list,
        // which must not be dereferenced. Where there are indices, the highest one has to name the
        // last vertex.
        if (!indices.empty()) {
            EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), uint32_t(c.rows) * c.cols - 1);
        }
    }
    // createMesh: the boundary itself, and indices without positions dropped.
    std::vector<glm::vec3> positions(65537, glm::vec3(0.0f));
    // 65537 positions are one more than 16 bits can number. The empty normal and texture
    // coordinate lists are allowed and simply leave those attributes out.
    auto wide = meshOf(DepthMeshBuilder::createMesh(positions, {}, {}, {0, 65535, 65536}));
    EXPECT_EQ(wide->indexType, IndexType::UInt32);
    EXPECT_EQ(indicesOf(*wide), (std::vector<uint32_t>{0, 65535, 65536}));
    // With one position fewer, the highest possible index is 65535 and the narrow type is enough.
    positions.pop_back();
    auto narrow = meshOf(DepthMeshBuilder::createMesh(positions, {}, {}, {0, 65535, 1}));
    EXPECT_EQ(narrow->indexType, IndexType::UInt16);
    EXPECT_EQ(narrow->getIndices(), (std::vector<uint16_t>{0, 65535, 1}));
    // Three floats of 4 bytes: nothing but the position is in the layout.
    EXPECT_EQ(narrow->layout.getVertexSize(), 12u);

    // The capture has to exist before the calls whose messages it counts. Its counts add up over
    // its lifetime, which is why the empty map further down brings the same message to 2.
    BV::Testing::LogCapture log;
    auto empty = meshOf(DepthMeshBuilder::createMesh({}, {}, {}, {0, 1, 2}));
    EXPECT_EQ(empty->getTotalVertexCount(), 0u);
    EXPECT_EQ(empty->indexType, IndexType::None);
    EXPECT_EQ(log.count("Assertion failed - Positions should not be empty"), 1u);
    // An empty map is not refused with an exception. It ends in the same logged assertion and the
    // same empty mesh as createMesh without positions.
    auto fromEmptyMap = meshOf(builder.build(cv::Mat_<float>(), 1.0f, 3.0f, FOCAL));
    EXPECT_EQ(fromEmptyMap->getTotalVertexCount(), 0u);
    EXPECT_EQ(log.count("Assertion failed - Positions should not be empty"), 2u);
    // Short attribute lists log and leave the missing values zero.
    auto shortLists =
        meshOf(DepthMeshBuilder::createMesh({glm::vec3(1), glm::vec3(2)}, {glm::vec3(3)}, {glm::vec2(4)}, {}));
    EXPECT_EQ(log.count("Normals must be empty or the same size as positions"), 1u);
    EXPECT_EQ(log.count("Texcoords must be empty or the same size as positions"), 1u);
    // The first vertex gets the one normal supplied, and the second, which has none, reads as
    // zeros.
    EXPECT_EQ(shortLists->getVerticesForAttribute(defaultNormalSemantic()), (std::vector<float>{3, 3, 3, 0, 0, 0}));
}

TEST(DepthMeshBuilder, DownsamplingPicksAreaBelowHalfAndBilinearAtHalf) {
    // Near 1, far 3: distance 3 / (1 + 2d).
    const auto distance = [](float d) { return 3.0f / (1.0f + 2.0f * d); };
    DepthMeshBuilder builder;
    // 4 x 8 with every fourth column 1: area averages blocks to 0.25; bilinear would read
    // between columns 1 and 2 (0).
    cv::Mat_<float> sparse(4, 8, 0.0f);
    // Ones in columns 0 and 4 put one column of ones in each 4 x 4 block, so the average is 4 / 16
    // = 0.25 and the distance 3 / 1.5 = 2. The factor 0.25 turns 4 x 8 into 1 x 2, hence two
    // vertices.
    sparse.col(0).setTo(1.0f);
    sparse.col(4).setTo(1.0f);
    builder.setDownsampleFactor(0.25f);
    auto quarter = meshOf(builder.build(sparse, 1.0f, 3.0f, FOCAL));
    ASSERT_EQ(quarter->getTotalVertexCount(), 2u);
    for (float z : zOf(*quarter))
        EXPECT_NEAR(z, -distance(0.25f), 1e-4f);
    // At 0.5 (OpenCV averages exact halvings either way) the map halves.
    builder.setDownsampleFactor(0.5f);
    // Half of 4 x 8 is 2 x 4, eight vertices. Sample values are not compared here because both
    // filters give the same ones.
    EXPECT_EQ(meshOf(builder.build(sparse, 1.0f, 3.0f, FOCAL))->getTotalVertexCount(), 8u);
    // Above it, bilinear: 4 x 4 with its first column 1 to 3 x 3 reads the first column at
    // 1/6 of a sample to the right (5/6; area would give 3/4).
    cv::Mat_<float> edge(4, 4, 0.0f);
    edge.col(0).setTo(1.0f);
    builder.setDownsampleFactor(0.75f);
    auto threeQuarters = meshOf(builder.build(edge, 1.0f, 3.0f, FOCAL));
    ASSERT_EQ(threeQuarters->getTotalVertexCount(), 9u);
    // Vertex 0 is centred at (0 + 0.5) * 4 / 3 - 0.5 = 1/6 in source samples. Between 1 and 0 that
    // reads 5/6, a distance of 3 / (1 + 5/3) = 1.125.
    EXPECT_NEAR(zOf(*threeQuarters)[0], -distance(5.0f / 6.0f), 1e-4f);
}

// Every refusal is a BV::Exception with a fixed message. The equal distances are tried with both
// mesh types because each has to refuse them, as the division by the difference in 1/distance has
// no meaning there.
TEST(DepthMeshBuilder, RefusesDistancesAndFactorsThatMakeNoMesh) {
    const cv::Mat_<float> map(2, 2, 0.5f);
    struct Case {
        const char* name;
        float nearDistance, farDistance, factor;
        DepthMeshBuilder::MeshType type;
        const char* message;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // On the 2 x 2 map, a factor of 0.01 leaves 0.02 of a sample per side, which comes to nothing.
    // A factor of 1e5 would ask for 200000 x 200000 samples, forty thousand million of them.
    const Case cases[] = {
        {"near = far", 5, 5, 1, DepthMeshBuilder::MeshType::Grid, "Near and far distances must differ"},
        {"near = far, ROAM", 5, 5, 1, DepthMeshBuilder::MeshType::Roam, "Near and far distances must differ"},
        {"NaN factor", 1, 3, std::nanf(""), DepthMeshBuilder::MeshType::Grid,
         "Downsample factor must be a positive finite number"},
        {"zero factor", 1, 3, 0, DepthMeshBuilder::MeshType::Grid,
         "Downsample factor must be a positive finite number"},
        {"negative factor", 1, 3, -0.5f, DepthMeshBuilder::MeshType::Grid,
         "Downsample factor must be a positive finite number"},
        {"infinite factor", 1, 3, inf, DepthMeshBuilder::MeshType::Grid,
         "Downsample factor must be a positive finite number"},
        {"factor leaving nothing", 1, 3, 0.01f, DepthMeshBuilder::MeshType::Grid, "Downsampled depth map is empty"},
        {"factor past the sample limit", 1, 3, 1e5f, DepthMeshBuilder::MeshType::Grid,
         "Downsampled depth map is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DepthMeshBuilder builder;
        builder.setMeshType(c.type);
        builder.setDownsampleFactor(c.factor);
        // A try block is used in place of EXPECT_THROW so that the message can be compared.
        // ADD_FAILURE reports a build that returns, which would otherwise pass unnoticed.
        try {
            builder.build(map, c.nearDistance, c.farDistance, FOCAL);
            ADD_FAILURE() << "built";
        } catch (const BV::Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // buildGrid can be called without build, so it has to refuse equal distances by itself.
    EXPECT_THROW(DepthMeshBuilder().buildGrid(map, 2, 2, FOCAL), BV::Exception);
}

TEST(DepthMeshBuilder, RoamPathAdaptsToTheMapAndKeepsThreeVerticesPerTriangle) {
    DepthMeshBuilder builder;
    builder.setMeshType(DepthMeshBuilder::MeshType::Roam);
    // A flat map needs only the two root triangles; samples of 0 lie at the far distance.
    auto flat = meshOf(builder.build(cv::Mat_<float>(9, 9, 0.0f), 2.0f, 6.0f, FOCAL));
    // This path shares no vertices: each triangle brings three of its own and there is no index
    // buffer, so two triangles make six vertices.
    EXPECT_EQ(flat->indexType, IndexType::None);
    ASSERT_EQ(flat->getTotalVertexCount(), 6u);
    for (float z : zOf(*flat))
        EXPECT_NEAR(z, -6.0f, 1e-5f);
    const auto normals = flat->getVerticesForAttribute(defaultNormalSemantic());
    // On a flat map this path's normals point along -z, while the grid path gives +z. Code that
    // uses normals from both paths has to allow for the opposite sign.
    for (std::size_t i = 2; i < normals.size(); i += 3)
        EXPECT_NEAR(normals[i], -1.0f, 1e-5f);
    // Vertices sit on the corner pixels' centres.
    const auto uv = flat->getVerticesForAttribute(defaultTexture0Semantic());
    for (float value : uv)
        EXPECT_TRUE(std::fabs(value - 0.5f / 9) < 1e-6f || std::fabs(value - (1 - 0.5f / 9)) < 1e-6f) << value;
    auto near = meshOf(builder.build(cv::Mat_<float>(9, 9, 1.0f), 2.0f, 6.0f, FOCAL));
    for (float z : zOf(*near))
        EXPECT_NEAR(z, -2.0f, 1e-5f);

    // A bump in the middle splits towards it, more with a finer threshold, none past depth 0.
    cv::Mat_<float> bump(17, 17);
    // A round bump that reaches 1 at sample (8, 8) and falls to exp(-8), about 0.0003, at the
    // corners. The two root triangles therefore miss the middle by almost 1, far more than either
    // threshold below.
    for (int r = 0; r < 17; ++r)
        for (int c = 0; c < 17; ++c)
            bump(r, c) = std::exp(-static_cast<float>((r - 8) * (r - 8) + (c - 8) * (c - 8)) / 16.0f);
    builder.setRoamErrorThreshold(0.2f);
    const std::size_t coarse = meshOf(builder.build(bump, 2.0f, 6.0f, FOCAL))->getTotalVertexCount();
    builder.setRoamErrorThreshold(0.001f);
    const std::size_t fine = meshOf(builder.build(bump, 2.0f, 6.0f, FOCAL))->getTotalVertexCount();
    EXPECT_GT(coarse, 6u);
    EXPECT_GT(fine, coarse);
    EXPECT_EQ(fine % 3, 0u);
    // The threshold is still 0.001 from the build before, so it is the depth limit alone that
    // brings the mesh back to the two root triangles.
    builder.setRoamSubdivisionMaxDepth(0);
    EXPECT_EQ(meshOf(builder.build(bump, 2.0f, 6.0f, FOCAL))->getTotalVertexCount(), 6u);

    // The texture-coordinate scale keeps t measured from the top.
    builder.setTexCoordScale({0.5f, 0.25f});
    // The corner pixels of a 3 x 3 map have their centres at 0.5 / 3 = 1/6 and 5/6. Scaled, s is
    // 0.5 / 6 or 0.5 * 5 / 6, and t is 1 minus 0.25 times the same fractions.
    const auto scaled = meshOf(builder.build(cv::Mat_<float>(3, 3, 0.0f), 2.0f, 6.0f, FOCAL))
                            ->getVerticesForAttribute(defaultTexture0Semantic());
    const auto near1 = [](float value, float expected) { return std::fabs(value - expected) < 1e-6f; };
    for (std::size_t i = 0; i < scaled.size(); i += 2) {
        EXPECT_TRUE(near1(scaled[i], 0.5f / 6) || near1(scaled[i], 0.5f * 5 / 6)) << scaled[i];
        EXPECT_TRUE(near1(scaled[i + 1], 1 - 0.25f / 6) || near1(scaled[i + 1], 1 - 0.25f * 5 / 6)) << scaled[i + 1];
    }
}

// This drives the ROAM class directly, where a sample of 0 lies at minDepth and 1 at maxDepth.
// That is the reverse of the builder's maps, in which 1 is near.
TEST(DepthMeshBuilder, RoamCutThresholdAndNearestSampling) {
    // Left part near, right part far, every corner on a sample: with a cut threshold the
    // triangles across the step go and the rest lie wholly near or wholly far.
    cv::Mat_<float> step(9, 9, 0.0f);
    step.colRange(5, 9).setTo(1.0f);
    Components::ROAM::Params params;
    params.minDepth = 1.0f;
    params.maxDepth = 4.0f;
    // Two splits halve a triangle's legs, so six take them from 8 samples to 1. Every corner then
    // falls on a whole sample, and no vertex reads a blend of the two sides.
    params.subdivisionMaxDepth = 6;
    // Normals and texture coordinates must come out one per position, whatever was cut, because
    // the three lists describe the same vertices.
    const auto fill = [](const cv::Mat_<float>& map, const Components::ROAM::Params& p) {
        std::vector<glm::vec3> positions, normals;
        std::vector<glm::vec2> uv;
        Components::ROAM(map, p).fillBuffers(positions, normals, uv);
        EXPECT_EQ(normals.size(), positions.size());
        EXPECT_EQ(uv.size(), positions.size());
        return positions;
    };
    const std::size_t all = fill(step, params).size();
    params.cutThreshold = 0.5f;
    const auto kept = fill(step, params);
    EXPECT_LT(kept.size(), all);
    EXPECT_GT(kept.size(), 0u);
    // The first corner settles which side a triangle is on: z = -1 is minDepth, the left part. The
    // other two must agree with it, or a triangle across the step was kept.
    for (std::size_t t = 0; t < kept.size(); t += 3) {
        const bool nearTriangle = std::fabs(kept[t].z + 1.0f) < 1e-4f;
        for (std::size_t k = 1; k < 3; ++k)
            EXPECT_EQ(nearTriangle, std::fabs(kept[t + k].z + 1.0f) < 1e-4f) << t;
    }
    // One split puts a vertex between samples: bilinear reads their mean, nearest the one
    // it rounds to.
    cv::Mat_<float> spike(4, 4, 0.0f);
    // The middle of the diagonal of a 4 x 4 map is at (1.5, 1.5), between four samples of which
    // this is the only 1.
    spike(2, 2) = 1.0f;
    // The reset also drops the cut threshold set above, which could otherwise remove the triangles
    // that reach the spike.
    params = {};
    params.minDepth = 1.0f;
    params.maxDepth = 4.0f;
    params.subdivisionMaxDepth = 1;
    params.errorThreshold = 0.0f;
    for (const bool bilinear : {true, false}) {
        params.bilinearInterpolation = bilinear;
        float deepest = 0.0f;
        for (const glm::vec3& p : fill(spike, params))
            deepest = std::min(deepest, p.z);
        // Bilinear reads 0.25, so 1/distance = 1 - 0.25 * 0.75 = 0.8125, the same as 3.25 / 4.
        // Nearest rounds 1.5 up to 2, reads the 1 and lands at maxDepth, 4.
        EXPECT_NEAR(deepest, bilinear ? -4.0f / 3.25f : -4.0f, 1e-4f) << bilinear;
    }
}

TEST(DepthMeshBuilder, UnpacksReadBackImagesInTheirByteOrder) {
    cv::Mat_<float> values(3, 4);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            values(r, c) = 0.07f * static_cast<float>(r * 4 + c);
    // Each value is spread over four 8-bit channels. One step of a single byte is about 0.004, so
    // the tolerance of 1e-5 below can't be met unless the finer channels are read in the right
    // order too.
    const cv::Mat_<cv::Vec4b> packed = BV::packDepthmap(values);
    // A wider image than the texture: only its top-left region is read.
    for (BV::ColorSpace space : {BV::ColorSpace::RGBA, BV::ColorSpace::BGRA}) {
        BV::ImageObjC image(6, 5, space, true);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                // A copy, because the swap must not change packed, which is read again for the
                // other colour space.
                cv::Vec4b px = packed(r, c);
                if (space == BV::ColorSpace::BGRA)
                    std::swap(px[0], px[2]);
                // Rows are found through bytesPerRow, since an image may pad its rows beyond width
                // * 4 bytes.
                std::memcpy(image.data + std::size_t(r) * image.bytesPerRow + 4 * std::size_t(c), px.val, 4);
            }
        // The arguments are width, then height, whereas the map answers in rows and columns. The
        // unequal sizes 4 and 3 would show a mix-up.
        const cv::Mat_<float> depth = DepthMeshBuilder::depthMapFromImage(image, 4, 3);
        ASSERT_EQ(depth.rows, 3);
        ASSERT_EQ(depth.cols, 4);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(depth(r, c), values(r, c), 1e-5f) << r << "," << c;
    }
    // An image smaller than the requested region is refused, as reading it would run past its
    // pixels.
    BV::ImageObjC small(2, 2, BV::ColorSpace::RGBA, true);
    EXPECT_THROW(DepthMeshBuilder::depthMapFromImage(small, 4, 3), BV::Exception);
}

TEST(DepthMeshBuilder, ScriptClassWithPropertiesAndMeshTypes) {
    auto scene = Testing::makeScene(25);
    const auto eval = [&](const std::string& source) { return Testing::evalScript(*scene, source); };
    // Floats widen to doubles in scripts, so 0.01 would print with a long tail and is rounded with
    // toFixed. The default cut threshold is the largest float and is only compared with 1e38.
    EXPECT_EQ(eval("(function(){ var b = new DepthMeshBuilder(); return [b.meshType, b.cutThreshold > 1e38,"
                   "b.bilinearInterpolation, b.roamErrorThreshold.toFixed(2), b.roamSubdivisionMaxDepth,"
                   "b.downsampleFactor].join('|'); })()"),
              "0|true|true|0.01|16|1");
    // 0.5 and 0.25 are exact in binary, so they print back just as they were written.
    EXPECT_EQ(eval("(function(){ var b = new DepthMeshBuilder(); b.meshType = DepthMeshBuilder.MeshType.Roam;"
                   "b.cutThreshold = 0.5; b.bilinearInterpolation = false; b.roamSubdivisionMaxDepth = 3;"
                   "b.downsampleFactor = 0.25; return [b.meshType, b.cutThreshold, b.bilinearInterpolation,"
                   "b.roamSubdivisionMaxDepth, b.downsampleFactor, DepthMeshBuilder.MeshType.Grid].join('|'); })()"),
              "1|0.5|false|3|0.25|0");
    EXPECT_EQ(eval("new DepthMeshBuilder().cutThreshold = 'x'"), "ERROR: Argument 0: Value is not a number");
    EXPECT_EQ(eval("new DepthMeshBuilder().build(null, 1, 3, new vec2(1, 1))"),
              "ERROR: DepthMeshBuilder: missing texture");
    // The number of arguments is checked before their values: the null texture is reported in the
    // call with four arguments, but not in this one with three.
    EXPECT_EQ(eval("new DepthMeshBuilder().build(null, 1, 3)"),
              "ERROR: Wrong argument number count, expected 4, got 3");
    EXPECT_EQ(eval("new DepthMeshBuilder(1)"), "ERROR: Wrong argument number count, expected 0, got 1");
}
