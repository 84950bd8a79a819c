#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <vector>

#include "src/PellinCV/Depth/ORV_Depth/ORV_Mesh_Producer_Module.h"

namespace ORV_STEREO {
namespace {

// Welds `m` as the module does.
void weld(ORVMesh& m) {
    const ORV_Mesh_Producer_Module module("weld", false);
    module.OptimizeMesh(m.vertices, m.aux, m.texCoords, m.faces);
}

void addVertex(ORVMesh& m, cv::Vec3f v, float wall = 0.0f) {
    m.vertices.push_back(v);
    m.aux.emplace_back(v[2], wall, 0.0f);
    m.texCoords.emplace_back(v[0] / 100.0f, v[1] / 100.0f);
}

TEST(MeshWeldingTest, WeldKeyResolvesSixteenthsWithoutWrapping) {
    struct Case {
        const char* name;
        cv::Vec3f other;
        float otherWall;
        bool welds;
    };
    const cv::Vec3f base(10.0f, 5.0f, 3.0f);
    const Case cases[] = {
        {"same sixteenth", {10.05f, 5.0f, 3.0f}, 0.0f, true},  {"next sixteenth", {10.0625f, 5.0f, 3.0f}, 0.0f, false},
        {"far wall flag", {10.0f, 5.0f, 3.0f}, 1.0f, false},   {"2048 px right", {2058.0f, 5.0f, 3.0f}, 0.0f, false},
        {"2048 px down", {10.0f, 2053.0f, 3.0f}, 0.0f, false}, {"256 disparity", {10.0f, 5.0f, 259.0f}, 0.0f, false},
    };
    for (const Case& c : cases) {
        // Two triangles: (0, 2, 3) on the base vertex, (1, 4, 5) on the other.
        ORVMesh m;
        addVertex(m, base);
        addVertex(m, c.other, c.otherWall);
        addVertex(m, {20, 5, 3});
        addVertex(m, {20, 15, 3});
        addVertex(m, {30, 5, 3});
        addVertex(m, {30, 15, 3});
        m.faces.emplace_back(0, 2, 3);
        m.faces.emplace_back(1, 4, 5);
        weld(m);
        ASSERT_EQ(m.faces.size(), 2u) << c.name;
        EXPECT_EQ(m.vertices.size(), c.welds ? 5u : 6u) << c.name;
        EXPECT_EQ(m.faces[1][0], c.welds ? 0 : 1) << c.name;
        EXPECT_EQ(m.vertices[0], base) << c.name;  // the representative keeps its own position
        ASSERT_EQ(m.aux.size(), m.vertices.size());
        ASSERT_EQ(m.texCoords.size(), m.vertices.size());
    }
}

TEST(MeshWeldingTest, CollapsedFacesAndTheirOnlyVerticesGo) {
    ORVMesh m;
    addVertex(m, {0, 0, 1});
    addVertex(m, {1, 0, 1});
    addVertex(m, {0, 1, 1});
    addVertex(m, {1, 0.01f, 1});  // welds into vertex 1
    addVertex(m, {7, 7, 1});      // used only by the collapsing face
    addVertex(m, {-1, 0, 1});     // negatives clamp to 0 and weld into vertex 0
    m.faces.emplace_back(0, 1, 2);
    m.faces.emplace_back(1, 3, 4);
    m.faces.emplace_back(5, 0, 2);
    weld(m);
    ASSERT_EQ(m.faces.size(), 1u);
    EXPECT_EQ(m.faces[0], cv::Vec3i(0, 1, 2));
    EXPECT_EQ(m.vertices.size(), 3u);

    ORVMesh empty;
    weld(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(MeshWeldingTest, ZeroCrossDerivativesOfARamp) {
    cv::Mat ramp(9, 13, CV_32F);  // width not a multiple of four
    for (int y = 0; y < ramp.rows; ++y) {
        for (int x = 0; x < ramp.cols; ++x) {
            ramp.at<float>(y, x) = 3.0f * static_cast<float>(x) + 0.5f * static_cast<float>(y);
        }
    }
    cv::Mat lap(ramp.size(), CV_32F, cv::Scalar(99)), grad(ramp.size(), CV_32F, cv::Scalar(99));
    ORV_Mesh_Producer_Module::ComputeZCrossDerivs(ramp, 3, 2.0f, lap, grad);
    const cv::Rect inner(1, 1, ramp.cols - 2, ramp.rows - 2);
    EXPECT_LT(cv::norm(lap(inner), cv::NORM_INF), 1e-3);
    // Sobel 3 x 3 has gain 8, times the scale 2: |3| * 16 + |0.5| * 16.
    cv::Mat expected(inner.size(), CV_32F, cv::Scalar(56.0f));
    EXPECT_LT(cv::norm(grad(inner), expected, cv::NORM_INF), 1e-3);
}

TEST(MeshWeldingTest, BilinearColourReads) {
    cv::Mat image(3, 4, CV_8UC3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(10 * x + 50 * y), static_cast<uchar>(x),
                                                  static_cast<uchar>(200 - 7 * x - 3 * y));
        }
    }
    const auto sample = [&](float x, float y) {
        return ORV_Mesh_Producer_Module::sampleBilinearColor(image, x, y, cv::BORDER_REFLECT);
    };
    EXPECT_EQ(sample(2, 1), image.at<cv::Vec3b>(1, 2));
    // Mean of (0,0), (1,0), (0,1), (1,1): 30, 0.5 -> 0 (truncated), 195.
    EXPECT_EQ(sample(0.5f, 0.5f), cv::Vec3b(30, 0, 195));
    // The last column's right neighbour is itself under reflection.
    EXPECT_EQ(sample(3.5f, 0.0f), image.at<cv::Vec3b>(0, 3));
}

TEST(MeshWeldingTest, ContoursChainJoinAndDropShortOnes) {
    // Faces whose second and third vertices are far give the wall edges.
    MeshPointArray vertices, aux;
    for (int i = 0; i < 30; ++i) {
        vertices.emplace_back(static_cast<float>(i), 0.0f, 1.0f);
        aux.emplace_back(1.0f, i == 0 ? 0.0f : 1.0f, 0.0f);
    }
    std::vector<std::vector<int>> contours;
    MeshFaceArray edges;
    edges.emplace_back(0, 5, 1);
    edges.emplace_back(0, 1, 7);
    ORV_Mesh_Producer_Module::ComputeContours(edges, aux, vertices, contours);
    EXPECT_TRUE(contours.empty());  // [7, 1, 5] has fewer than ten vertices

    // Two chains 11 -> ... -> 16 and 20 -> ... -> 25 whose ends share a grid
    // position (vertex 20 sits where 16 does) are joined into one.
    vertices[20] = vertices[16];
    MeshFaceArray faces;
    for (int i = 11; i < 16; ++i) {
        faces.emplace_back(0, i, i + 1);
    }
    for (int i = 20; i < 25; ++i) {
        faces.emplace_back(0, i, i + 1);
    }
    ORV_Mesh_Producer_Module::ComputeContours(faces, aux, vertices, contours);
    ASSERT_EQ(contours.size(), 1u);
    EXPECT_EQ(contours[0], (std::vector<int>{25, 24, 23, 22, 21, 20, 16, 15, 14, 13, 12, 11}));
}

}  // namespace
}  // namespace ORV_STEREO
