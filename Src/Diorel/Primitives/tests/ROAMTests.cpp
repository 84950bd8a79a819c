#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/ROAM.h"

namespace BV::Diorel::Components {
namespace {

struct Mesh {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> texCoords;
    std::size_t triangles() const { return positions.size() / 3; }
};

Mesh tessellate(const cv::Mat_<float>& map, const ROAM::Params& params) {
    Mesh mesh;
    ROAM(map, params).fillBuffers(mesh.positions, mesh.normals, mesh.texCoords);
    EXPECT_EQ(mesh.normals.size(), mesh.positions.size());
    EXPECT_EQ(mesh.texCoords.size(), mesh.positions.size());
    return mesh;
}

ROAM::Params params(int32_t depth, float threshold) {
    ROAM::Params p;
    p.subdivisionMaxDepth = depth;
    p.errorThreshold = threshold;
    p.minDepth = 1.0f;
    p.maxDepth = 4.0f;
    return p;
}

// Every edge inside the mesh is shared by exactly two triangles; an edge used
// once must lie on the map's outline, else a neighbour was not split with it.
int cracks(const Mesh& mesh, const cv::Mat_<float>& map) {
    const auto key = [](const glm::vec2& t) {
        return std::make_pair(static_cast<long>(std::lround(t.x * 1e5)), static_cast<long>(std::lround(t.y * 1e5)));
    };
    std::map<std::pair<std::pair<long, long>, std::pair<long, long>>, int> edges;
    for (std::size_t t = 0; t < mesh.texCoords.size(); t += 3) {
        for (std::size_t k = 0; k < 3; ++k) {
            auto a = key(mesh.texCoords[t + k]);
            auto b = key(mesh.texCoords[t + (k + 1) % 3]);
            if (b < a)
                std::swap(a, b);
            ++edges[{a, b}];
        }
    }
    const auto onOutline = [&](std::pair<long, long> p) {
        const long left = std::lround(0.5 / map.cols * 1e5), right = std::lround((1 - 0.5 / map.cols) * 1e5);
        const long top = std::lround((1 - 0.5 / map.rows) * 1e5), bottom = std::lround(0.5 / map.rows * 1e5);
        return std::abs(p.first - left) <= 1 || std::abs(p.first - right) <= 1 || std::abs(p.second - top) <= 1 ||
               std::abs(p.second - bottom) <= 1;
    };
    int count = 0;
    for (const auto& [edge, uses] : edges) {
        const bool sameSide = onOutline(edge.first) && onOutline(edge.second) &&
                              (std::abs(edge.first.first - edge.second.first) <= 1 ||
                               std::abs(edge.first.second - edge.second.second) <= 1);
        if (uses > 2 || (uses == 1 && !sameSide))
            ++count;
    }
    return count;
}

TEST(ROAMTessellation, SplitsAsTheErrorTreesAsk) {
    const cv::Mat_<float> flat(9, 9, 0.3f);
    struct Case {
        int32_t depth;
        float threshold;
        std::size_t triangles;
    };
    for (const Case& c : {Case{16, 0.01f, 2}, Case{0, 0.0f, 2}, Case{1, 0.0f, 4}, Case{4, 0.0f, 32}})
        EXPECT_EQ(tessellate(flat, params(c.depth, c.threshold)).triangles(), c.triangles) << c.depth;

    // A bump on the left edge, inside the first root only: the first root splits,
    // the second is split with it across their shared diagonal.
    cv::Mat_<float> bump(9, 9, 0.0f);
    bump(4, 0) = 1.0f;
    const Mesh forced = tessellate(bump, params(2, 0.5f));
    EXPECT_EQ(forced.triangles(), 5u);
    EXPECT_EQ(cracks(forced, bump), 0);
}

TEST(ROAMTessellation, RefinesAlongDetailWithoutCracks) {
    cv::Mat_<float> hill(33, 33);
    for (int r = 0; r < 33; ++r)
        for (int c = 0; c < 33; ++c)
            hill(r, c) = std::exp(-static_cast<float>((r - 20) * (r - 20) + (c - 11) * (c - 11)) / 20.0f);
    const Mesh coarse = tessellate(hill, params(16, 0.5f));
    const Mesh fine = tessellate(hill, params(16, 0.02f));
    EXPECT_GT(fine.triangles(), coarse.triangles());
    EXPECT_GT(coarse.triangles(), 2u);
    EXPECT_EQ(cracks(coarse, hill), 0);
    EXPECT_EQ(cracks(fine, hill), 0);
    // Triangles gather at the hill: the far corner stays coarse.
    std::size_t nearHill = 0;
    for (const glm::vec2& t : fine.texCoords)
        nearHill += std::hypot(t.x - 11.5f / 33, (1 - t.y) - 20.5f / 33) < 0.25f ? 1 : 0;
    EXPECT_GT(nearHill * 2, fine.texCoords.size());
}

TEST(ROAMTessellation, PlacesVerticesInCameraSpace) {
    ROAM::Params p = params(16, 0.01f);
    p.minDepth = 10.0f;
    p.maxDepth = 1000.0f;
    p.focalLength = {1.0f, 0.5f};
    const cv::Mat_<float> map(5, 8, 0.5f);
    const Mesh mesh = tessellate(map, p);
    ASSERT_EQ(mesh.triangles(), 2u);
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        EXPECT_NEAR(mesh.positions[i].z, -19.80f, 0.005f);
        EXPECT_NEAR(mesh.normals[i].z, -1.0f, 1e-5f);
        const glm::vec2 uv(mesh.texCoords[i].x, 1 - mesh.texCoords[i].y);
        EXPECT_NEAR(mesh.positions[i].x, 19.80f * (uv.x - 0.5f) / 1.0f, 0.01f);
        EXPECT_NEAR(mesh.positions[i].y, -19.80f * (uv.y - 0.5f) / 0.5f, 0.01f);
    }
    // The first root starts at the bottom-left pixel centre; the top-left centre is its apex.
    EXPECT_NEAR(mesh.texCoords[2].x, 0.5f / 8, 1e-6f);
    EXPECT_NEAR(mesh.texCoords[2].y, 1 - 0.5f / 5, 1e-6f);
    // Counter-clockwise seen from the camera.
    const glm::vec3 n = glm::cross(mesh.positions[1] - mesh.positions[0], mesh.positions[2] - mesh.positions[0]);
    EXPECT_GT(glm::dot(n, -mesh.positions[0]), 0.0f);

    Mesh twice;
    ROAM roam(map, p);
    roam.fillBuffers(twice.positions, twice.normals, twice.texCoords);
    roam.fillBuffers(twice.positions, twice.normals, twice.texCoords);
    EXPECT_EQ(twice.triangles(), 4u);
}

TEST(ROAMTessellation, CutsTrianglesAcrossAStep) {
    cv::Mat_<float> step(16, 16, 0.2f);
    step.colRange(8, 16).setTo(0.8f);
    ROAM::Params p = params(12, 0.01f);
    const std::size_t whole = tessellate(step, p).triangles();
    p.cutThreshold = 0.1f;
    const Mesh cut = tessellate(step, p);
    EXPECT_LT(cut.triangles(), whole);
    EXPECT_GT(cut.triangles(), 0u);
    for (std::size_t t = 0; t < cut.positions.size(); t += 3) {
        const bool low = std::fabs(cut.positions[t].z - cut.positions[t + 1].z) < 1e-4f &&
                         std::fabs(cut.positions[t].z - cut.positions[t + 2].z) < 1e-4f;
        EXPECT_TRUE(low) << "a kept triangle lies on one side of the step";
    }
}

TEST(ROAMTessellation, BoundsItsTreesAndRefusesAnEmptyMap) {
    const cv::Mat_<float> small(4, 4, 0.0f);
    EXPECT_EQ(ROAM(small, params(31, 1.0f)).getSubdivisionDepth(), 22);
    EXPECT_EQ(ROAM(small, params(5, 0.0f)).getSubdivisionDepth(), 5);
    EXPECT_EQ(ROAM(small, params(-3, 0.0f)).getSubdivisionDepth(), 0);
    // Threshold 0 splits every triangle down to the last level, also below the pixel size.
    EXPECT_EQ(tessellate(small, params(12, 0.0f)).triangles(), std::size_t{2} << 12);
    for (const cv::Mat_<float>& map : {cv::Mat_<float>(), cv::Mat_<float>(0, 8), cv::Mat_<float>(8, 0)})
        EXPECT_THROW(ROAM(map, params(4, 0.0f)), BV::Exception);
}

// The corners of a map of one row or one column lie on one line: the mesh is made of
// zero-area triangles on that line, and every sample read stays inside the map.
TEST(ROAMTessellation, AMapOfOneRowOrColumnGivesZeroAreaTriangles) {
    struct Case {
        const char* name;
        cv::Mat_<float> map;
        bool flatX, flatY;  // the positions' coordinate that stays 0
    };
    const Case cases[] = {
        {"one row", cv::Mat_<float>(1, 8, 0.5f), false, true},
        {"one column", cv::Mat_<float>(8, 1, 0.5f), true, false},
        {"one sample", cv::Mat_<float>(1, 1, 0.5f), true, true},
    };
    for (const Case& c : cases) {
        for (const bool bilinear : {true, false}) {
            ROAM::Params p = params(6, 0.0f);
            p.bilinearInterpolation = bilinear;
            const Mesh mesh = tessellate(c.map, p);
            EXPECT_EQ(mesh.triangles(), std::size_t{2} << 6) << c.name;
            for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
                // A sample of 0.5 between depths 1 and 4 lies at 1.6.
                EXPECT_NEAR(mesh.positions[i].z, -1.6f, 1e-5f) << c.name << " " << i;
                EXPECT_TRUE(!c.flatX || mesh.positions[i].x == 0.0f) << c.name << " " << i;
                EXPECT_TRUE(!c.flatY || mesh.positions[i].y == 0.0f) << c.name << " " << i;
                EXPECT_TRUE(std::isnan(mesh.normals[i].x)) << c.name << " " << i;
            }
        }
    }
    // Nearest sampling along a ramp reads only the row's own samples.
    cv::Mat_<float> ramp(1, 5);
    ramp << 0.0f, 0.25f, 0.5f, 0.75f, 1.0f;
    ROAM::Params p = params(8, 0.0f);
    p.bilinearInterpolation = false;
    for (const glm::vec3& position : tessellate(ramp, p).positions) {
        const float sample = (4.0f - 4.0f / -position.z) / 3.0f;  // from z = 1 * 4 / (4 - 3 s)
        EXPECT_NEAR(sample * 4.0f, std::round(sample * 4.0f), 1e-4f) << position.z;
    }
}

// Samples sit at pixel centres: bilinear between them, else the nearest one (halves
// rounding up).
TEST(ROAMTessellation, SamplesBetweenPixelCentresOrAtTheNearest) {
    cv::Mat_<float> map(2, 2);
    map << 0.0f, 1.0f, 2.0f, 3.0f;
    ROAM::Params bilinearParams = params(2, 0.0f);
    ROAM::Params nearestParams = bilinearParams;
    nearestParams.bilinearInterpolation = false;
    const ROAM bilinear(map, bilinearParams), nearest(map, nearestParams);
    struct Case {
        glm::vec2 at;
        float bilinear, nearest;
    } cases[] = {
        {{0.25f, 0.25f}, 0.0f, 0.0f}, {{0.75f, 0.25f}, 1.0f, 1.0f}, {{0.25f, 0.75f}, 2.0f, 2.0f},
        {{0.5f, 0.5f}, 1.5f, 3.0f},   {{0.5f, 0.25f}, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(bilinear.sample(c.at), c.bilinear) << c.at.x << ", " << c.at.y;
        EXPECT_FLOAT_EQ(nearest.sample(c.at), c.nearest) << c.at.x << ", " << c.at.y;
    }
    EXPECT_EQ(ROAM::uv({0.25f, 0.75f}), glm::vec2(0.25f, 0.25f));
    EXPECT_FLOAT_EQ(bilinear.ray({0.5f, 0.5f}).z, -1.0f);
}

}  // namespace
}  // namespace BV::Diorel::Components
