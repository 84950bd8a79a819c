#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <mutex>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORV_Depth/ORV_Mesh_Producer_Module.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {
namespace {

std::mutex g_linesMutex;
std::vector<std::string> g_lines;
void keepLine(const char* line) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    g_lines.emplace_back(line);
}
int linesWith(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    int n = 0;
    for (const std::string& l : g_lines) {
        n += l.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

constexpr int IMAGE_SIDE = 33;  // 32 steps: texture coordinates map to exact pixels
constexpr float NEAR_D = 20.0f;
constexpr float FAR_D = 5.0f;

MeshArraysRef backOf(ORV_Mesh_Producer_Module& module) {
    return {module.backVertices, module.backVertexAux, module.backTexCoords, module.backFaces};
}

// Wall quads along a polyline, laid out as the triangulation lays them: per
// segment (a, b) the far copies of a and b, then the near a and b, and the
// faces (near a, near b, far b), (near a, far b, far a). Texture v is stored
// flipped, as the triangulation leaves it.
void addWalls(const MeshArraysRef& back, const std::vector<cv::Point>& points, bool closed) {
    const std::size_t segments = closed ? points.size() : points.size() - 1;
    const auto tex = [](cv::Point p) {
        return cv::Vec2f(static_cast<float>(p.x) / (IMAGE_SIDE - 1), 1.0f - static_cast<float>(p.y) / (IMAGE_SIDE - 1));
    };
    for (std::size_t i = 0; i < segments; ++i) {
        const cv::Point a = points[i], b = points[(i + 1) % points.size()];
        const int k = static_cast<int>(back.vertices.size());
        for (const cv::Point p : {a, b}) {
            back.vertices.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y), FAR_D);
            back.aux.emplace_back(NEAR_D, 1.0f, 0.0f);
            back.texCoords.push_back(tex(p));
        }
        for (const cv::Point p : {a, b}) {
            back.vertices.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y), NEAR_D);
            back.aux.emplace_back(NEAR_D, 0.0f, 0.0f);
            back.texCoords.push_back(tex(p));
        }
        back.faces.emplace_back(k + 2, k + 3, k + 1);
        back.faces.emplace_back(k + 2, k + 1, k);
    }
}

// A square loop of 4 n contour points of side 2 n with its corner at `origin`.
std::vector<cv::Point> squareLoop(cv::Point origin, int n, int step) {
    std::vector<cv::Point> p;
    for (int i = 0; i < n; ++i) {
        p.push_back(origin + cv::Point(i * step, 0));
    }
    for (int i = 0; i < n; ++i) {
        p.push_back(origin + cv::Point(n * step, i * step));
    }
    for (int i = 0; i < n; ++i) {
        p.push_back(origin + cv::Point(n * step - i * step, n * step));
    }
    for (int i = 0; i < n; ++i) {
        p.push_back(origin + cv::Point(0, n * step - i * step));
    }
    return p;
}

class MeshBackTextureTest : public testing::Test {
protected:
    void SetUp() override {
        StereoLog::ReportingLevel() = logDEBUG1;
        g_lines.clear();
        Output2FILE::m_CustomCB = keepLine;
        module.leftImage.create(IMAGE_SIDE, IMAGE_SIDE, CV_8UC3);
        for (int y = 0; y < IMAGE_SIDE; ++y) {
            for (int x = 0; x < IMAGE_SIDE; ++x) {
                module.leftImage.at<cv::Vec3b>(y, x) =
                    cv::Vec3b(static_cast<uchar>(5 * x + 40), static_cast<uchar>(5 * y + 20), 200);
            }
        }
    }
    void TearDown() override {
        Output2FILE::m_CustomCB = nullptr;
        StereoLog::ReportingLevel() = logDEBUG4;
    }
    ORV_Mesh_Producer_Module module{"ORV_Mesh_Producer", false};
};

TEST_F(MeshBackTextureTest, ClosedLoopOfEightGivesOneStripAndOneColumn) {
    addWalls(backOf(module), squareLoop({8, 8}, 2, 4), true);
    ORV_Mesh_Producer_Module strips("strips", false);
    strips.backVertices = module.backVertices;
    strips.backVertexAux = module.backVertexAux;
    strips.backTexCoords = module.backTexCoords;
    strips.backFaces = module.backFaces;
    ORV_Mesh_Producer_Module::OptimizeMesh(strips.backVertices, strips.backVertexAux, strips.backTexCoords,
                                           strips.backFaces, 64);
    ASSERT_EQ(strips.backVertices.size(), 16u);  // near and far of 8 points
    std::vector<std::vector<int>> s;
    strips.CreateVertexStrips(s);
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0].size(), 18u);
    for (std::size_t i = 1; i < s[0].size(); ++i) {
        EXPECT_NE(isFarVertex(strips.backVertexAux, s[0][i]),
                  isFarVertex(strips.backVertexAux, s[0][i - 1]));  // alternating
    }
    // The loop closes on duplicates of its first two vertices.
    EXPECT_EQ(strips.backVertices.size(), 18u);
    EXPECT_EQ(strips.backVertices[s[0][16]], strips.backVertices[s[0][0]]);
    EXPECT_EQ(strips.backVertices[s[0][17]], strips.backVertices[s[0][1]]);

    cv::Mat texture;
    module.CreateBackTexture(texture, false);
    ASSERT_EQ(texture.size(), cv::Size(22, 22));
    EXPECT_EQ(linesWith("Number of required strip column=1"), 1);
    EXPECT_EQ(linesWith("Back texture (width,height)=(22,22)"), 1);
    for (std::size_t i = 0; i < module.backVertices.size(); ++i) {
        const float column = module.backTexCoords[i][0] * 21.0f;
        const float row = (1.0f - module.backTexCoords[i][1]) * 21.0f;
        EXPECT_NEAR(column, isFarVertex(module.backVertexAux, static_cast<int>(i)) ? 19.0f : 2.0f, 1e-4);
        EXPECT_GE(row, 2.0f - 1e-4);
        EXPECT_LE(row, 10.0f + 1e-4);
    }
    const cv::Mat band = texture.colRange(1, 21);
    EXPECT_EQ(cv::norm(band.row(0), band.row(2), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(band.row(1), band.row(2), cv::NORM_INF), 0.0);
    for (int r = 11; r <= 13; ++r) {
        EXPECT_EQ(cv::norm(band.row(r), band.row(10), cv::NORM_INF), 0.0);
    }
    EXPECT_GT(cv::norm(band.row(2), band.row(10), cv::NORM_INF), 0.0);  // colours follow the wall
    EXPECT_EQ(cv::countNonZero(texture.col(0).reshape(1)), 0);
    EXPECT_EQ(cv::countNonZero(texture.col(21).reshape(1)), 0);
}

TEST_F(MeshBackTextureTest, StripsThatDoNotFitStartNewColumns) {
    addWalls(backOf(module), squareLoop({2, 2}, 2, 3), true);
    addWalls(backOf(module), squareLoop({16, 2}, 1, 4), true);
    addWalls(backOf(module), squareLoop({2, 20}, 1, 4), true);
    addWalls(backOf(module), {{20, 20}, {24, 20}, {28, 22}, {30, 28}}, false);
    cv::Mat texture;
    module.CreateBackTexture(texture, false);
    EXPECT_EQ(texture.size(), cv::Size(84, 22));
    EXPECT_EQ(linesWith("Number of required strip column=4"), 1);
}

// One wall quad makes a strip of two rows: its smear reads only those rows, so
// a wall of one colour keeps it to the far edge instead of fading to black.
TEST_F(MeshBackTextureTest, AOneQuadWallKeepsItsColourAcrossTheSmear) {
    module.leftImage.setTo(cv::Scalar::all(200));
    addWalls(backOf(module), {{8, 16}, {24, 16}}, false);
    cv::Mat texture;
    module.CreateBackTexture(texture, false);
    ASSERT_FALSE(texture.empty());
    int banded = 0;
    for (int r = 0; r < texture.rows; ++r) {
        if (texture.at<cv::Vec3b>(r, 1) == cv::Vec3b(0, 0, 0)) {
            continue;
        }
        ++banded;
        for (int x = 1; x <= 20; ++x) {
            ASSERT_EQ(texture.at<cv::Vec3b>(r, x), cv::Vec3b(200, 200, 200)) << r << " " << x;
        }
    }
    EXPECT_GT(banded, 0);
}

TEST_F(MeshBackTextureTest, NoWallsGiveAnEmptyTexture) {
    cv::Mat texture(5, 5, CV_8UC3);
    module.CreateBackTexture(texture, false);
    EXPECT_EQ(texture.rows * texture.cols, 0);
    EXPECT_EQ(linesWith("Number of required strip column=0"), 1);
    EXPECT_EQ(linesWith("Back texture (width,height)=(0,12)"), 1);
}

TEST_F(MeshBackTextureTest, FirstSmearColumnBlendsMirroredNeighbours) {
    // Rows 8, 16 and 24 of the image hold 40, 60 and 80; a vertical chain
    // there samples exactly those colours (the sideways shift is horizontal).
    for (int y = 0; y < IMAGE_SIDE; ++y) {
        module.leftImage.row(y).setTo(cv::Scalar::all(y == 8 ? 40 : y == 16 ? 60 : y == 24 ? 80 : 0));
    }
    addWalls(backOf(module), {{16, 8}, {16, 16}, {16, 24}}, false);
    cv::Mat texture;
    module.CreateBackTexture(texture, false);
    ASSERT_FALSE(texture.empty());
    std::vector<int> sampled;
    int rowOf40 = -1;
    for (int r = 0; r < texture.rows; ++r) {
        const int v = texture.at<cv::Vec3b>(r, 1)[0];
        if (sampled.empty() || sampled.back() != v) {
            sampled.push_back(v);
        }
        if (v == 40 && rowOf40 < 0) {
            rowOf40 = r + 2;  // after the two margin rows
        }
    }
    // The near edge's colours in order (either direction), between margins.
    const bool down = sampled == std::vector<int>{40, 60, 80, 0};
    const bool up = sampled == std::vector<int>{80, 60, 40, 0};
    ASSERT_TRUE(down || up) << cv::Mat(sampled).t();
    if (up) {
        for (int r = texture.rows - 1; r >= 0; --r) {
            if (texture.at<cv::Vec3b>(r, 1)[0] == 40) {
                rowOf40 = r - 3;  // before the three margin rows
                break;
            }
        }
    }
    // (46 * 40 + 80 + 60 + 60 + 80) * 0.02 = 42.4
    EXPECT_EQ(texture.at<cv::Vec3b>(rowOf40, 2)[0], 42);
}

}  // namespace
}  // namespace ORV_STEREO
