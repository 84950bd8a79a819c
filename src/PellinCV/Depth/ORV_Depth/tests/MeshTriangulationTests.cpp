/*
 * Checks how a disparity map d and a signed map e become a front mesh and a back mesh of walls.
 * Within a cell, a sign change of e along an edge adds a pair of crossing vertices; where the
 * disparity also jumps, the pair tears apart and a wall spans the gap. Single cells go through the
 * static AccurateTriangulation with exact expectations, and whole maps go through ComputeMesh. The
 * shared helpers verify what must hold for any result: parallel arrays, valid indices and one
 * winding direction.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "src/PellinCV/Depth/ORV_Depth/ORV_Mesh_Producer_Module.h"

namespace ORV_STEREO {
namespace {

// The triangulation's entry points over two owned meshes.
void computeMesh(ORV_Mesh_Producer_Module& module, const cv::Mat& d, const cv::Mat& e, const cv::Mat& gradient,
                 ORVMesh& front, ORVMesh& back) {
    // Empty matrices fill the inputs these tests do without; the triangulation must accept them.
    const cv::Mat none;
    module.ComputeMesh(d, e, gradient, none, none, none, front.vertices, front.aux, front.texCoords, front.faces,
                       back.vertices, back.aux, back.texCoords, back.faces, false);
}
// The rectangle counts intervals, not samples, so a 1 x 1 cell at the origin reads the four
// corners of a 2 x 2 map.
void accurateTriangulation(const cv::Rect& cell, const cv::Mat& d, const cv::Mat& e, ORVMesh& front, ORVMesh& back) {
    const cv::Mat none;
    ORV_Mesh_Producer_Module::AccurateTriangulation(cell, none, d, e, none, none, front.vertices, front.aux,
                                                    front.texCoords, front.faces, back.vertices, back.aux,
                                                    back.texCoords, back.faces);
}

// Signed area (b - a) x (c - a) with y downwards; every face of the
// triangulation winds negatively (or is degenerate).
float signedArea(const ORVMesh& m, const cv::Vec3i& f) {
    // Only x and y count; the third component is disparity. The face TL, BL, TR gives 0 x 0 - 1 x
    // 1 = -1, which is twice the triangle's area with the expected sign.
    const cv::Vec3f a = m.vertices[f[0]], b = m.vertices[f[1]], c = m.vertices[f[2]];
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// A failed ASSERT here leaves only this helper; the calling test carries on.
void expectConsistent(const ORVMesh& m, const char* what) {
    ASSERT_EQ(m.aux.size(), m.vertices.size()) << what;
    ASSERT_EQ(m.texCoords.size(), m.vertices.size()) << what;
    for (const cv::Vec3i& f : m.faces) {
        for (int c = 0; c < 3; ++c) {
            ASSERT_GE(f[c], 0) << what;
            ASSERT_LT(static_cast<std::size_t>(f[c]), m.vertices.size()) << what;
        }
    }
}

// Arguments run round the cell as TL, TR, BR, BL, but the matrix is filled row by row, which is
// why the last two swap places.
cv::Mat cell2x2(float tl, float tr, float br, float bl) { return (cv::Mat_<float>(2, 2) << tl, tr, bl, br); }

TEST(MeshTriangulationTest, ConstantMapGivesFlatCellsWeldedPerQuadrant) {
    for (float optimize : {0.0f, 1.0f}) {
        ORV_Mesh_Producer_Module module("ORV_Mesh_Producer", false);
        module.optimizeMeshEnable = optimize;
        const cv::Mat d(8, 8, CV_32F, cv::Scalar(12.0f));
        const cv::Mat e(8, 8, CV_32F, cv::Scalar(1.0f));
        ORVMesh front, back;
        computeMesh(module, d, e, cv::Mat(), front, back);
        expectConsistent(front, "front");
        // 16 cells with two triangles each.
        EXPECT_EQ(front.faces.size(), 32u);
        // Unwelded, each of the 16 cells owns four corners, giving 64. Welding shares vertices
        // inside a quadrant but not across quadrants: 2 x 2 cells need 3 x 3 vertices, and 4 x 9 =
        // 36.
        EXPECT_EQ(front.vertices.size(), optimize != 0.0f ? 36u : 64u);
        // A constant sign of e means no crossings, hence no walls.
        EXPECT_TRUE(back.vertices.empty() && back.faces.empty());
        for (std::size_t i = 0; i < front.vertices.size(); ++i) {
            const cv::Vec2f t = front.texCoords[i];
            EXPECT_GE(t[0], 0.0f);
            EXPECT_LE(t[0], 1.0f);
            const float row = front.vertices[i][1];
            if (row == 0.0f) {
                EXPECT_EQ(t[1], 1.0f);  // the top row is v = 1
            }
            if (row == 7.0f) {
                EXPECT_EQ(t[1], 0.0f);
            }
        }
        for (const cv::Vec3i& f : front.faces) {
            EXPECT_LT(signedArea(front, f), 0.0f);
        }
    }
}

TEST(MeshTriangulationTest, UnitCellCases) {
    // Corner order TL, TR, BR, BL; vertex indices: corners 0-3, then the
    // crossing pairs in edge order.
    struct Case {
        const char* name;
        float d[4];
        float e[4];
        std::vector<cv::Vec3i> faces;
        std::size_t backVertices;
    };
    // An uncut cell is split along the diagonal with the smaller disparity change: for 10, 20, 10,
    // 11 that is TL-BR (0 against 9), and a tie takes TR-BL. Crossed edges number their pairs in
    // the order top, right, bottom, left, skipping uncut ones, so the left pair is 6, 7 in case 1
    // but 10, 11 in the saddle. Each wall has four vertices, and the saddle has two walls.
    const Case cases[] = {
        {"case 0 tie splits TR-BL", {10, 12, 10, 12}, {-1, -1, -1, -1}, {{0, 3, 1}, {1, 3, 2}}, 0},
        {"case 0 steeper TR-BL splits TL-BR", {10, 20, 10, 11}, {-1, -1, -1, -1}, {{0, 2, 1}, {0, 3, 2}}, 0},
        {"case 1", {50, 10, 10, 10}, {1, -1, -1, -1}, {{4, 0, 6}, {5, 7, 3}, {5, 3, 1}, {1, 3, 2}}, 4},
        {"saddle, equal disparities",
         {10, 10, 10, 10},
         {1, -1, 1, -1},
         {{0, 10, 4}, {11, 3, 8}, {5, 6, 1}, {7, 9, 2}, {10, 6, 4}, {6, 10, 8}},
         8},
    };
    for (const Case& c : cases) {
        ORVMesh front, back;
        accurateTriangulation(cv::Rect(0, 0, 1, 1), cell2x2(c.d[0], c.d[1], c.d[2], c.d[3]),
                              cell2x2(c.e[0], c.e[1], c.e[2], c.e[3]), front, back);
        expectConsistent(front, c.name);
        expectConsistent(back, c.name);
        // Stops before the loop below could index past the end.
        ASSERT_EQ(front.faces.size(), c.faces.size()) << c.name;
        for (std::size_t i = 0; i < c.faces.size(); ++i) {
            // Faces are compared with their order and starting corner, so even an equivalent
            // rotation of the indices fails.
            EXPECT_EQ(front.faces[i], c.faces[i]) << c.name << " face " << i;
        }
        EXPECT_EQ(back.vertices.size(), c.backVertices) << c.name;
    }
}

TEST(MeshTriangulationTest, CrossingsTearOrInterpolate) {
    ORVMesh front, back;
    // The values 1 and -1 put both crossings at 1 / (1 + 1) = 0.5. Since 50 and 10 are far apart,
    // each copy keeps the disparity of its own side instead of a mean.
    accurateTriangulation(cv::Rect(0, 0, 1, 1), cell2x2(50, 10, 10, 10), cell2x2(1, -1, -1, -1), front, back);
    // T1, T2 at the middle of the top edge, L1, L2 of the left edge.
    EXPECT_EQ(front.vertices[4], cv::Vec3f(0.5f, 0.0f, 50.0f));
    EXPECT_EQ(front.vertices[5], cv::Vec3f(0.5f, 0.0f, 10.0f));
    EXPECT_EQ(front.vertices[6], cv::Vec3f(0.0f, 0.5f, 50.0f));
    EXPECT_EQ(front.vertices[7], cv::Vec3f(0.0f, 0.5f, 10.0f));
    // One wall: the far copies (d = 10) carry the near disparity and flag 1.
    ASSERT_EQ(back.vertices.size(), 4u);
    ASSERT_EQ(back.faces.size(), 2u);
    EXPECT_EQ(back.vertices[0][2], 10.0f);
    EXPECT_EQ(back.vertices[1][2], 10.0f);
    EXPECT_EQ(back.vertices[2][2], 50.0f);
    EXPECT_EQ(back.vertices[3][2], 50.0f);
    EXPECT_EQ(back.aux[0], cv::Vec3f(50, 1, 0));
    EXPECT_EQ(back.aux[1], cv::Vec3f(50, 1, 0));
    EXPECT_EQ(back.aux[2], cv::Vec3f(50, 0, 0));
    EXPECT_EQ(back.aux[3], cv::Vec3f(50, 0, 0));

    ORVMesh f2, b2;
    // The top edge is cut at 1 / (1 + 3) = 0.25, and the small step is interpolated: 10.5 - 0.25 x
    // 0.5 = 10.375.
    accurateTriangulation(cv::Rect(0, 0, 1, 1), cell2x2(10.5f, 10, 10, 10), cell2x2(1, -3, -1, -1), f2, b2);
    EXPECT_FLOAT_EQ(f2.vertices[4][0], 0.25f);  // t = 0.25 on the top edge
    EXPECT_FLOAT_EQ(f2.vertices[4][2], 10.375f);
    EXPECT_FLOAT_EQ(f2.vertices[5][2], 10.375f);  // continuous: both copies interpolate
}

TEST(MeshTriangulationTest, EveryCaseWindsNegativelyAndWallsPairUp) {
    // All 16 sign patterns over cells with a tear and without one.
    for (int pattern = 0; pattern < 16; ++pattern) {
        // TL at 40 stands far off its neighbours and tears, while 10 stays within 2 of them.
        for (const float far : {10.0f, 40.0f}) {
            ORVMesh front, back;
            // Bit k of the pattern makes corner k positive. The magnitudes differ so that some
            // crossings fall away from the edge's middle.
            const float e[4] = {(pattern & 1) ? 1.0f : -1.0f, (pattern & 2) ? 2.0f : -1.0f,
                                (pattern & 4) ? 1.0f : -3.0f, (pattern & 8) ? 1.0f : -1.0f};
            accurateTriangulation(cv::Rect(0, 0, 1, 1), cell2x2(far, 11, 12, 10.5f), cell2x2(e[0], e[1], e[2], e[3]),
                                  front, back);
            expectConsistent(front, "front");
            expectConsistent(back, "back");
            for (const cv::Vec3i& f : front.faces) {
                // Zero is allowed, because a triangle may collapse to a line.
                EXPECT_LE(signedArea(front, f), 0.0f) << pattern << " " << f;
            }
            // A wall is four vertices and two triangles, so faces are half the vertices. The first
            // two vertices of each group carry flag 1 and the last two flag 0, which the loop
            // samples at k and k + 2.
            EXPECT_EQ(back.faces.size(), back.vertices.size() / 2) << pattern;
            for (std::size_t k = 0; k < back.vertices.size(); k += 4) {
                EXPECT_EQ(back.aux[k][1], 1.0f);
                EXPECT_EQ(back.aux[k + 2][1], 0.0f);
            }
        }
    }
}

TEST(MeshTriangulationTest, DiscBeforePlaneIsWalled) {
    cv::Mat d(40, 48, CV_32F, cv::Scalar(8.0f));
    cv::circle(d, cv::Point(24, 20), 9, cv::Scalar(30.0f), cv::FILLED);
    cv::Mat e(d.size(), CV_32F), unused(d.size(), CV_32F);
    // Produces the signed map whose zero crossings follow the disc's rim; the other output is
    // handed on as the gradient.
    ORV_Mesh_Producer_Module::ComputeZCrossDerivs(d, 3, 2.0f, e, unused);
    ORV_Mesh_Producer_Module module("ORV_Mesh_Producer", false);
    ORVMesh front, back;
    computeMesh(module, d, e, unused, front, back);
    expectConsistent(front, "front");
    expectConsistent(back, "back");
    EXPECT_GT(front.faces.size(), 8u);
    ASSERT_FALSE(back.faces.empty());
    int farCount = 0;
    for (std::size_t i = 0; i < back.vertices.size(); ++i) {
        farCount += back.aux[i][1] > 0.5f ? 1 : 0;
        EXPECT_GE(back.texCoords[i][0], 0.0f);
        EXPECT_LE(back.texCoords[i][1], 1.0f);
    }
    EXPECT_GT(farCount, 0);
    // The walls span the tear: a far vertex keeps the disparity of the
    // wall's other side (8 against 30).
    bool tornWall = false;
    for (std::size_t i = 0; i < back.vertices.size(); ++i) {
        // At the rim the sides differ by 30 - 8 = 22, so a limit of 15 accepts a real tear but no
        // interpolated crossing, whose two sides lie close together.
        tornWall |= back.aux[i][1] > 0.5f && std::fabs(back.vertices[i][2] - back.aux[i][0]) > 15.0f;
    }
    EXPECT_TRUE(tornWall);
    for (const cv::Vec3i& f : front.faces) {
        EXPECT_LE(signedArea(front, f), 0.0f);
    }
}

}  // namespace
}  // namespace ORV_STEREO
