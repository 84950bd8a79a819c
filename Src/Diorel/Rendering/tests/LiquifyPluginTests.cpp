// The liquify plug-ins' screen areas: point boxes, the cutting of one box out of another
// and the grid cells a box covers; the face-stretch grid's size and the smoothing of its
// shifts; the legacy plug-in's once per camera and frame.

#include "Src/Diorel/SceneRendering/Plugins/FaceStretchRenderingPlugin.h"
#include "Src/Diorel/SceneRendering/Plugins/LiquifyRenderingPlugin.h"
#include "Src/Diorel/Components/FaceVisuals/FaceStretchVisual.h"
#include "Src/Diorel/Components/FaceVisuals/LiquifyVisual.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/RenderUnit.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using BV::Diorel::Rendering::LiquifyRenderingPlugin;
using Box = LiquifyRenderingPlugin::Box;

float area(const Box& b) { return std::max(0.0f, b.maxX - b.minX) * std::max(0.0f, b.maxY - b.minY); }

Box overlap(const Box& a, const Box& b) {
    return {std::max(a.minX, b.minX), std::max(a.minY, b.minY), std::min(a.maxX, b.maxX), std::min(a.maxY, b.maxY)};
}

// Whatever the cutter's place, the pieces cover the target less the cutter exactly once.
TEST(LiquifyBoxes, CuttingLeavesExactlyTheTargetOutsideTheCutter) {
    const Box target{-0.5f, -0.5f, 0.5f, 0.5f};
    const Box cutters[] = {
        {-0.2f, -0.2f, 0.2f, 0.2f},   // a hole
        {-0.2f, -0.9f, 0.2f, 0.1f},   // inside horizontally, from below
        {-0.2f, 0.1f, 0.2f, 0.9f},    // inside horizontally, from above
        {-0.2f, -0.9f, 0.2f, 0.9f},   // inside horizontally, over the whole height
        {0.1f, -0.2f, 0.9f, 0.2f},    // from the right
        {0.1f, -0.9f, 0.9f, 0.9f},    // the right side, whole height
        {-0.9f, 0.1f, -0.1f, 0.9f},   // the top-left corner
        {-0.9f, -0.2f, 0.9f, 0.2f},   // across the width, inside vertically
        {-0.9f, 0.1f, 0.9f, 0.9f},    // across the width, the top
        {-0.9f, -0.9f, 0.9f, -0.1f},  // across the width, the bottom
        {-0.9f, -0.9f, 0.9f, 0.9f},   // everything
    };
    for (const Box& cutter : cutters) {
        SCOPED_TRACE(testing::Message() << cutter.minX << " " << cutter.minY << " " << cutter.maxX << " "
                                        << cutter.maxY);
        std::vector<Box> boxes{target};
        ASSERT_TRUE(LiquifyRenderingPlugin::intersectAndChange(0, cutter, boxes));
        float total = 0.0f;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            total += area(boxes[i]);
            EXPECT_NEAR(area(overlap(boxes[i], cutter)), 0.0f, 1e-6f) << "piece " << i << " under the cutter";
            EXPECT_NEAR(area(overlap(boxes[i], target)), area(boxes[i]), 1e-6f) << "piece " << i << " outside";
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_NEAR(area(overlap(boxes[i], boxes[j])), 0.0f, 1e-6f) << "pieces " << j << " and " << i;
        }
        EXPECT_NEAR(total, area(target) - area(overlap(target, cutter)), 1e-5f);
    }
}

TEST(LiquifyBoxes, TouchingEdgesDoNotOverlap) {
    std::vector<Box> boxes{{0, 0, 1, 1}};
    EXPECT_FALSE(LiquifyRenderingPlugin::intersectAndChange(0, {1, 0, 2, 1}, boxes));
    EXPECT_FALSE(LiquifyRenderingPlugin::cutAway(boxes, {0, -1, 1, 0}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], (Box{0, 0, 1, 1}));
}

TEST(LiquifyBoxes, PointBoxesAndGridCells) {
    const Box point = LiquifyRenderingPlugin::getPointBB(glm::mat4(1.0f), 0.25f);
    EXPECT_EQ(point, (Box{-0.25f, -0.25f, 0.25f, 0.25f}));
    glm::mat4 flat(1.0f);
    flat[3][3] = 0.0f;  // w = 0 at every corner: each lands at the centre
    EXPECT_EQ(LiquifyRenderingPlugin::getPointBB(flat, 1.0f), (Box{0, 0, 0, 0}));

    std::vector<float> vertices;
    LiquifyRenderingPlugin::appendCells({-3, -3, 3, 3}, vertices);  // clamped to the screen
    EXPECT_EQ(vertices.size(),
              std::size_t{LiquifyRenderingPlugin::GRID_COLUMNS} * LiquifyRenderingPlugin::GRID_ROWS * 6 * 2);
    vertices.clear();
    LiquifyRenderingPlugin::appendCells({0.05f, 0.01f, 0.15f, 0.03f}, vertices);  // inside one cell
    ASSERT_EQ(vertices.size(), 12u);
    EXPECT_EQ(*std::min_element(vertices.begin(), vertices.end()), 0.01f);
    EXPECT_EQ(*std::max_element(vertices.begin(), vertices.end()), 0.15f);
}

// One fewer points than the smaller limit below 12, else 10; a graphics layer answering
// under the GL minima (as a failed query's 0 does) still gets batches of 7.
TEST(LiquifyLimits, PointsPerDrawFollowTheGraphicsLimits) {
    const struct {
        int points, uniforms, limit;
    } cases[] = {
        {10, 32, 9},  // Metal
        {10, 10, 9}, {11, 64, 10}, {12, 12, 10}, {64, 256, 10}, {8, 16, 7}, {0, 0, 7}, {-1, 1024, 7}, {1024, 3, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LiquifyRenderingPlugin::pointLimit(c.points, c.uniforms), c.limit) << c.points << ", " << c.uniforms;
}

}  // namespace

// The face-stretch grid: the frame fitted into 720 × 1280 grid pixels, cells of about 16
// pixels, even counts; no frame, no grid.
TEST(FaceStretchGrid, TheFrameFitsTheGridBoxInEvenCells) {
    using BV::Diorel::Rendering::FaceStretchRenderingPlugin;
    const struct {
        int width, height;
        std::pair<int, int> grid, cells;
    } cases[] = {
        {1280, 720, {720, 405}, {46, 26}}, {720, 1280, {720, 1280}, {46, 80}}, {64, 36, {720, 405}, {46, 26}},
        {640, 480, {720, 540}, {46, 34}},  {0, 480, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        const auto grid = FaceStretchRenderingPlugin::fitGridSize(c.width, c.height);
        EXPECT_EQ(grid, c.grid) << c.width << " x " << c.height;
        EXPECT_EQ(FaceStretchRenderingPlugin::gridCells(grid), c.cells) << c.width << " x " << c.height;
    }
}

namespace {
// A face-stretch grid of `columns` x `rows` cells of `cell` grid pixels whose cell shifts
// the test sets, smoothed with a radius.
struct SmoothedGrid : BV::Diorel::Rendering::FaceStretchRenderingPlugin {
    SmoothedGrid(int gridColumns, int gridRows, glm::vec2 cell) {
        columns = gridColumns;
        rows = gridRows;
        cellSize = cell;
        gridSize = {static_cast<int>(cell.x) * gridColumns, static_cast<int>(cell.y) * gridRows};
        initGrid(rows, columns, cellSize, gridSize);
    }
    glm::vec2& cell(int i, int j) { return cellShifts[static_cast<std::size_t>(i * columns + j)]; }
    glm::vec2 vertexShift(int i, int j) const {
        const glm::vec4& v = gridVertices[static_cast<std::size_t>(i * (columns + 1) + j)];
        return {v.z, v.w};
    }
    void smooth(float radius) {
        BV::Testing::GLTestContext::useRepositoryCoreResources();  // the visual's face model
        BV::Diorel::Components::FaceStretchVisual visual;
        smoothShifts(visual, columns, rows, radius);
    }
};

// The box filter of half width r cells over a line, the whole taps one by one, clamped at
// both ends, and the two next ones weighted by the fraction.
template <typename Read>
glm::dvec2 boxSum(int at, int count, double r, Read read) {
    const int f = static_cast<int>(r);
    const auto clamped = [&](int k) { return read(std::clamp(k, 0, count - 1)); };
    glm::dvec2 sum(0.0);
    for (int k = at - f; k <= at + f; ++k)
        sum += clamped(k);
    return sum + (r - f) * (clamped(at - f - 1) + clamped(at + f + 1));
}
}  // namespace

// The cell shifts are averaged onto the cell corners, box-filtered across and then down with
// the radius in cells, normalised, turned into device units (y up) and copied onto the top
// row and left column: a radius under one cell, one of some cells and one wider than the grid.
TEST(FaceStretchSmoothing, ShiftsAreBoxFilteredOntoTheGridVertices) {
    constexpr int COLUMNS = 6, ROWS = 4;
    const glm::vec2 cell(10.0f, 12.0f);
    for (float radius : {4.0f, 27.0f, 130.0f}) {
        SCOPED_TRACE(radius);
        SmoothedGrid grid(COLUMNS, ROWS, cell);
        for (int i = 0; i < ROWS; ++i)
            for (int j = 0; j < COLUMNS; ++j)
                grid.cell(i, j) = {std::sin(1.3f * i + 0.7f * j) * 5.0f, std::cos(0.4f * i - 1.1f * j) * 3.0f};
        std::vector<glm::dvec2> corners(COLUMNS * ROWS);
        for (int i = 0; i < ROWS; ++i) {
            const int next = std::min(i + 1, ROWS - 1);
            for (int j = 0; j < COLUMNS; ++j) {
                const auto s = [&](int r, int c) { return glm::dvec2(grid.cell(r, c)); };
                corners[i * COLUMNS + j] = j + 1 < COLUMNS
                                               ? 0.25 * (s(i, j) + s(next, j) + s(i, j + 1) + s(next, j + 1))
                                               : 0.5 * (s(i, j) + s(next, j));
            }
        }
        const double rx = radius / cell.x, ry = radius / cell.y;
        std::vector<glm::dvec2> across(COLUMNS * ROWS);
        for (int i = 0; i < ROWS; ++i)
            for (int j = 0; j < COLUMNS; ++j)
                across[i * COLUMNS + j] = boxSum(j, COLUMNS, rx, [&](int k) { return corners[i * COLUMNS + k]; });
        const double norm = 1.0 / ((2 * rx + 1) * (2 * ry + 1));
        grid.smooth(radius);
        const auto expected = [&](int i, int j) {
            const glm::dvec2 v = boxSum(i, ROWS, ry, [&](int k) { return across[k * COLUMNS + j]; }) * norm;
            return glm::dvec2(v.x * 2 / (cell.x * COLUMNS), -v.y * 2 / (cell.y * ROWS));
        };
        for (int i = 0; i <= ROWS; ++i)
            for (int j = 0; j <= COLUMNS; ++j) {
                // The top row and the left column repeat their neighbours.
                const glm::dvec2 want = expected(std::max(i, 1) - 1, std::max(j, 1) - 1);
                EXPECT_NEAR(grid.vertexShift(i, j).x, want.x, 1e-5) << i << ", " << j;
                EXPECT_NEAR(grid.vertexShift(i, j).y, want.y, 1e-5) << i << ", " << j;
            }
    }
}

namespace {
struct LegacyPlugin : BV::Diorel::Rendering::LegacyLiquifyRenderingPlugin {
    using LegacyLiquifyRenderingPlugin::processMergedList;
};
}  // namespace

// Older content draws a liquify visual once per camera and render frame: a second batch of
// the same camera in the frame skips it, another camera or the next frame draws it again.
TEST(LegacyLiquify, AVisualIsDrawnOncePerCameraAndFrame) {
    auto scene = BV::Diorel::Testing::makeScene(25);
    auto liquify = std::make_shared<BV::Diorel::Components::LiquifyVisual>();
    scene->addSceneObject("Point")->addComponent(liquify);
    BV::Diorel::Rendering::FlatCameraSrc first, second;
    first.uid = BV::uid(1, 2);
    second.uid = BV::uid(1, 3);
    LegacyPlugin plugin;
    EXPECT_TRUE(plugin.processMergedList(liquify.get(), first));
    EXPECT_FALSE(plugin.processMergedList(liquify.get(), first));
    EXPECT_TRUE(plugin.processMergedList(liquify.get(), second));
    scene->getTime()->nextRenderFrame();
    EXPECT_TRUE(plugin.processMergedList(liquify.get(), second));
    EXPECT_FALSE(plugin.processMergedList(liquify.get(), second));
    plugin.endFrame();
    EXPECT_TRUE(plugin.processMergedList(liquify.get(), second));
}

namespace {
struct PooledPlugin : BV::Diorel::Rendering::LiquifyRenderingPlugin {
    using LiquifyRenderingPlugin::LiquifyRenderingPlugin;
    std::size_t firstMeshBytes() const { return meshPool[0].front()->getOrLoadMesh()->vertices.size(); }
};
}  // namespace

// A pooled mesh starts with components x vertex size x 510 / 4 bytes: 2,040 for screen
// positions, 8,160 for the four-float vertices of the face-stretch variant.
TEST(LiquifyMeshes, PooledMeshesReserveTheirVertexBytes) {
    using namespace BV::Diorel::Primitives;
    const struct {
        int components;
        int bytes;
    } cases[] = {{2, 2040}, {4, 8160}};
    for (const auto& c : cases) {
        Mesh mesh;
        mesh.layout.addAttribute(Attribute(BV::PooledString("atbCoord2d"), AttributeType::Float,
                                           static_cast<std::uint32_t>(c.components), false));
        mesh.layout.calculateVertexSize();
        EXPECT_EQ(LiquifyRenderingPlugin::bytesMeshReserves(mesh, c.components), c.bytes) << c.components;
        EXPECT_EQ(PooledPlugin(c.components).firstMeshBytes(), static_cast<std::size_t>(c.bytes)) << c.components;
    }
    // Any other count is asserted, once for each of the three slots' first mesh, and used.
    BV::Testing::LogCapture log;
    EXPECT_EQ(PooledPlugin(3).firstMeshBytes(), 4590u);
    EXPECT_EQ(log.count("Assertion failed - Wrong component count LiquifyRenderingPlugin\n"), 3u);
}

// A unit whose visual is gone, or lost its scene object, stops the batch with a dump of
// the visual and of every unit; a visual in a scene passes.
TEST(LiquifyMeshes, AVisualWithoutSceneObjectStopsTheBatch) {
    using namespace BV::Diorel::Rendering;
    const auto unitOf = [](std::uint32_t visual) {
        return RenderUnit(FlatVisualId(visual), FlatPassId(0), visual, 0, 0.0f, false, FlatCameraId(0),
                          RenderUnit::VisualType::Liquify, true, true);
    };
    const RenderUnit unit = unitOf(7);
    const std::vector<RenderUnit> units{unitOf(1), unitOf(2)};
    try {
        LiquifyRenderingPlugin::checkException(unit, nullptr, units);
        FAIL() << "no exception";
    } catch (const BV::Exception& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("===LiquifyRenderingPlugin::checkException===\nliquify visual: ", 0), 0u) << text;
        EXPECT_NE(text.find("liqVis->getSceneObject(): "), std::string::npos) << text;
        EXPECT_NE(text.find(units[0].toString() + units[1].toString()), std::string::npos) << text;
    }
    auto loose = std::make_shared<BV::Diorel::Components::LiquifyVisual>();
    EXPECT_THROW(LiquifyRenderingPlugin::checkException(unit, loose.get(), units), BV::Exception);

    auto scene = BV::Diorel::Testing::makeScene(25);
    auto placed = std::make_shared<BV::Diorel::Components::LiquifyVisual>();
    scene->addSceneObject("Point")->addComponent(placed);
    EXPECT_NO_THROW(LiquifyRenderingPlugin::checkException(unit, placed.get(), units));
}

namespace {
// The renderer's back-end primitives answered plainly: the combined plug-in is refused
// before any of them is reached.
class PlainRenderer : public BV::Diorel::Rendering::ForwardRenderer {
public:
    void render(BV::Diorel::Resources::RenderObjectProvider*, BV::Diorel::Rendering::FlatPassId,
                const glm::mat4&) override {}
    std::int32_t getTextureOrigin() const override { return 1; }
    void blit(const std::shared_ptr<BV::Graphics::INativeTexture>&, std::uint32_t,
              const std::shared_ptr<BV::Graphics::INativeTexture>&, std::uint32_t) override {}
    int getMaxSamplesSupported() const override { return 1; }
    bool canGenerateMipmap(int, int, BV::Graphics::INativeTexture::Format) const override { return false; }
    void renderVisual(BV::Diorel::Rendering::FlatVisualId, BV::Diorel::Rendering::FlatPassId) override {}
    bool getAllowAntialiasing(const Chain&) const override { return false; }
    bool getAllowFXAA() const override { return false; }
    bool isHardwareSupported(BV::Diorel::Primitives::WrapMode, bool) const override { return true; }
    bool isShaderBound() const override { return false; }
    void drawFullScreenQuad(std::span<const BV::Diorel::Rendering::ScreenTextureEffect::ColorDescriptor>) override {}
};
}  // namespace

// A combined batch whose face-stretch part is empty fails in the face-stretch stage, the
// face-stretch-first and liquify-first plug-ins alike; the unit has lost its other children.
TEST(CombinedLiquify, ABatchWithoutFaceStretchUnitsIsRefused) {
    using namespace BV::Diorel::Rendering;
    FaceStretchRenderingPlugin faceStretch;
    FaceStretchLiquifyRenderingPlugin faceStretchFirst(&faceStretch);
    LiquifyFaceStretchRenderingPlugin liquifyFirst(&faceStretch);
    PlainRenderer renderer;
    for (IRendererPlugin* plugin : std::initializer_list<IRendererPlugin*>{&faceStretchFirst, &liquifyFirst}) {
        RenderUnit head(FlatVisualId(0), FlatPassId(0), 0, 0, 0.0f, false, FlatCameraId(0),
                        RenderUnit::VisualType::Liquify, true, true);
        head.batched = {RenderUnit(FlatVisualId(1), FlatPassId(0), 0, 0, 0.0f, false, FlatCameraId(0),
                                   RenderUnit::VisualType::Liquify, true, true)};
        try {
            plugin->render(&renderer, FlatCameraId(0), &head);
            FAIL() << "drawn";
        } catch (const BV::Exception& error) {
            EXPECT_STREQ(error.what(), "face stretch rendering plugin was given an empty batch\n");
        }
        EXPECT_TRUE(head.batched.empty());
    }
}
