/*
 * Warps the picture around tracked faces by drawing a grid over the whole device range whose
 * vertices carry shifts. For each visual of a batch, render() poses a face model from the
 * landmarks and projects its points before and after deformation. The last visual merges all
 * points, turns them into one shift per cell, smooths those onto the vertices and draws once. The
 * helpers find their visual's data through currentVisual, so visuals and processors must keep the
 * order of the batch. Meshes come from a pool with three slots that endFrame() rotates, and a new
 * frame size rebuilds grid, meshes and processors.
 */
#include "Src/Diorel/SceneRendering/Plugins/FaceStretchRenderingPlugin.h"

#include <glm/mat4x4.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/PooledString.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Components/FaceVisuals/FaceStretchVisual.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Rendering/RenderUnit.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/FaceStretch/StretchProcessor.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/FaceModel/Candide/DeformedCandide.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"

namespace BV::Diorel::Rendering {

namespace {
// Gives null for a none id, an index past the captured visuals, another handler type or a
// component of another class. render() keeps the null in its list so that indices still match the
// batch.
Components::FaceStretchVisual* stretchOf(const FlatContent& content, FlatVisualId id) {
    const auto& visuals = content.getSrc().visuals;
    if (id.isNone() || id.index() >= visuals.size() ||
        visuals[id.index()].handlerType != VisualHandlerType::FaceStretchVisual)
        return nullptr;
    // The frame owns the scene's components while it is drawn.
    return const_cast<Components::FaceStretchVisual*>(
        dynamic_cast<const Components::FaceStretchVisual*>(visuals[id.index()].visual));
}

// Null stands for each missing step: no scene, no tracking system, no frame, or a face index
// outside the tracked faces. greaterInit() then leaves the visual without points.
const BV::Landmarks* landmarksOf(const Components::FaceStretchVisual& visual) {
    Scene* scene = visual.getScene();
    const Infrastructure::TrackingSystem* tracking =
        scene ? servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    const Infrastructure::ITrackingFrame* frame = tracking ? tracking->getTrackingData() : nullptr;
    const std::int32_t index = visual.getFaceIndex();
    if (!frame || index < 0 || static_cast<std::size_t>(index) >= frame->getFaceLandmarkCount())
        return nullptr;
    return frame->getFaceLandmarks(static_cast<std::size_t>(index));
}

// Out-of-range filter taps read the nearest row or column.
int clampIndex(int i, int count) { return std::clamp(i, 0, count - 1); }

// The box filter of half width r (in cells) at every position of a line of `count` values.
// The whole taps' sum runs along the line: each step takes in the tap entering at j + f and
// drops the one leaving at j - f - 1; the two fractional taps are added per position.
template <typename Read, typename Write>
void boxFilter(int count, float r, Read read, Write write) {
    // The result is a sum, not a mean: its weights add up to 2r + 1, which the caller divides out.
    // For r = 1.5, f is 1 and fraction 0.5, so three whole taps and two halves weigh 4. At
    // position 0 of a longer line that is 2 * v0 + v1 plus 0.5 * (v0 + v2). read must not see what
    // write stores, or the value leaving the running sum would differ from the one that entered
    // it.
    const int f = static_cast<int>(r);
    const float fraction = r - static_cast<float>(f);
    glm::vec2 sum(0.0f);
    for (int k = -f; k <= f; ++k)
        sum += read(clampIndex(k, count));
    for (int j = 0; j < count; ++j) {
        if (j > 0)
            sum += read(clampIndex(j + f, count)) - read(clampIndex(j - f - 1, count));
        write(j, sum + fraction * (read(clampIndex(j - f - 1, count)) + read(clampIndex(j + f + 1, count))));
    }
}
}  // namespace

// Parameter and define storage that render() passes to detachPassState(). The plugin owns it, so
// it still exists after render() returns.
struct FaceStretchRenderingPlugin::FramePassState {
    Primitives::Pass::ParameterMap parameters;
    Primitives::Pass::DefineSet defines;
};

FaceStretchRenderingPlugin::FaceStretchRenderingPlugin()
    : mergedProcessor(std::make_unique<Effects::StretchProcessor>()), framePass(std::make_unique<FramePassState>()) {
    // A starting stock; render() adds more for a larger batch. They get the frame and grid sizes
    // only in init().
    for (int i = 0; i < INITIAL_PROCESSORS; ++i)
        processors.push_back(std::make_unique<Effects::StretchProcessor>());
}

// Defined here, where FramePassState is complete, because std::unique_ptr needs the full type to
// delete it.
FaceStretchRenderingPlugin::~FaceStretchRenderingPlugin() = default;

// The slots go 0, 1, 2, 0, so a mesh filled in this frame is handed out again three calls later at
// the earliest. poolUsed counts within the current slot and therefore restarts with it.
void FaceStretchRenderingPlugin::endFrame() {
    poolUsed = 0;
    poolSlot = (poolSlot + 1) % 3;
}

std::size_t FaceStretchRenderingPlugin::getMergedPointCount() const { return mergedProcessor->getPointsCount(); }

// Fits the frame into the grid box and keeps its aspect apart from rounding down; a frame smaller
// than the box is enlarged. Empty sizes leave early, as both are used as divisors.
std::pair<int, int> FaceStretchRenderingPlugin::fitGridSize(int w, int h) {
    if (w <= 0 || h <= 0)
        return {0, 0};
    const auto W = static_cast<float>(w), H = static_cast<float>(h);
    float s;
    // Cross-multiplying in 64 bits compares the aspects without division or int overflow. A frame
    // relatively wider than the box is limited by its width. With a box of 100 by 100, a 400 by
    // 200 frame takes this branch: a is 50, s is 0.25 and the result is 100 by 50.
    if (static_cast<std::int64_t>(h) * GRID_BOX_WIDTH < static_cast<std::int64_t>(w) * GRID_BOX_HEIGHT) {
        const auto a = static_cast<float>(static_cast<std::int64_t>(h) * GRID_BOX_WIDTH / w);
        s = std::min(a / H, static_cast<float>(GRID_BOX_WIDTH) / W);
    } else {
        const auto b = static_cast<float>(static_cast<std::int64_t>(w) * GRID_BOX_HEIGHT / h);
        s = std::min(static_cast<float>(GRID_BOX_HEIGHT) / H, b / W);
    }
    return {static_cast<int>(W * s), static_cast<int>(H * s)};
}

// A quotient of 5 gives (5 + 1) / 2 * 2 = 6, while 4 stays 4 through integer division. A size
// below one cell gives 0, which init() takes as having no grid to build.
std::pair<int, int> FaceStretchRenderingPlugin::gridCells(std::pair<int, int> size) {
    // The quotient rounded up to an even count.
    const auto even = [](int pixels) { return (pixels / CELL_SIZE_PIXELS + 1) / 2 * 2; };
    return {even(size.first), even(size.second)};
}

void FaceStretchRenderingPlugin::init(ForwardRenderer* renderer, FlatVisualId, Components::FaceStretchVisual*, int w,
                                      int h) {
    // The frame size is the key for everything built below, so an unchanged size costs nothing.
    if (std::pair{w, h} == frameSize)
        return;
    frameSize = {w, h};
    if (w <= 0 || h <= 0)
        return;
    gridSize = fitGridSize(w, h);
    std::tie(columns, rows) = gridCells(gridSize);
    if (columns == 0 || rows == 0)
        return;
    cellSize = {static_cast<float>(gridSize.first) / static_cast<float>(columns),
                static_cast<float>(gridSize.second) / static_cast<float>(rows)};
    // The grid comes before the meshes, because genNewMesh() takes its vertex count and indices
    // from it. The old meshes must go, as their buffers were sized for the previous grid.
    initGrid(rows, columns, cellSize, gridSize);
    clearMeshes();
    // genNewMesh() adds to the slot named by poolSlot, so the member itself is the counter. The
    // loop leaves it at 3, past the last slot in use, hence the reset that follows.
    for (poolSlot = 0; poolSlot < 3; ++poolSlot)
        genNewMesh();
    poolSlot = 0;
    initMaterial(renderer);
    if (!faceModel)
        faceModel = std::make_unique<Candide>(true);
    for (auto& processor : processors)
        processor->init(w, h, columns, rows, {cellSize.x, cellSize.y}, faceModel.get());
    mergedProcessor->init(w, h, columns, rows, {cellSize.x, cellSize.y}, faceModel.get());
}

// Each vertex holds its device position in x and y and its shift in z and w. The step comes to 2 /
// columns: with 4 columns x runs through -1, -0.5, 0, 0.5 and 1. Row 0 is the top edge at y = 1.
// Shifts are kept per cell, so their lists are one row and one column smaller than the vertex
// list.
void FaceStretchRenderingPlugin::initGrid(int gridRows, int gridColumns, glm::vec2 cell, std::pair<int, int> pixels) {
    const auto vertexColumns = static_cast<std::size_t>(gridColumns) + 1;
    gridVertices.assign(vertexColumns * (static_cast<std::size_t>(gridRows) + 1), glm::vec4(0.0f));
    cellShifts.assign(static_cast<std::size_t>(gridColumns) * gridRows, glm::vec2(0.0f));
    cornerShifts.assign(cellShifts.size(), glm::vec2(0.0f));
    const float stepX = 2.0f * cell.x / static_cast<float>(pixels.first);
    const float stepY = 2.0f * cell.y / static_cast<float>(pixels.second);
    float y = 1.0f;
    for (int i = 0; i <= gridRows; ++i, y -= stepY) {
        float x = -1.0f;
        for (int j = 0; j <= gridColumns; ++j, x += stepX)
            gridVertices[i * vertexColumns + j] = glm::vec4(x, y, 0.0f, 0.0f);
    }
    gridIndices.clear();
    gridIndices.reserve(6 * cellShifts.size());
    for (int i = 0; i < gridRows; ++i)
        for (int j = 0; j < gridColumns; ++j) {
            // The indices have 16 bits, so the grid may hold at most 65536 vertices before they
            // wrap. With 2 columns the first cell gives the triangles 0, 3, 1 and 1, 3, 4.
            const auto v = [&](int r, int c) { return static_cast<std::uint16_t>(r * vertexColumns + c); };
            for (std::uint16_t index : {v(i, j), v(i + 1, j), v(i, j + 1), v(i, j + 1), v(i + 1, j), v(i + 1, j + 1)})
                gridIndices.push_back(index);
        }
}

// poolUsed has to return to 0 together with the slots: getUnusedMesh() adds a single mesh when it
// runs short, which is enough only while poolUsed is not beyond the slot's size.
void FaceStretchRenderingPlugin::clearMeshes() {
    for (auto& slot : meshPool)
        slot.clear();
    poolUsed = 0;
}

// The one attribute of four floats matches the glm::vec4 of gridVertices, which is later uploaded
// as raw bytes. The indices are final here, while the vertices are filled on each use, hence the
// dynamic draw usage.
void FaceStretchRenderingPlugin::genNewMesh() {
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout.addAttribute(
        Primitives::Attribute(PooledString("atbCoord2d"), Primitives::AttributeType::Float, 4, false));
    mesh->layout.calculateVertexSize();
    mesh->topology = Primitives::Topology::Triangles;
    mesh->resizeVertices(gridVertices.size());
    mesh->indexType = Primitives::IndexType::UInt16;
    mesh->indices.resize(gridIndices.size() * sizeof(std::uint16_t));
    std::memcpy(mesh->indices.data(), gridIndices.data(), mesh->indices.size());
    auto provider = std::make_shared<Resources::MeshRenderObjectProvider>(nullptr, std::move(mesh));
    provider->setVertexBufferDrawUsage(DrawUsage::DynamicDraw);
    meshPool[static_cast<std::size_t>(poolSlot)].push_back(std::move(provider));
}

std::shared_ptr<Resources::MeshRenderObjectProvider> FaceStretchRenderingPlugin::getUnusedMesh() {
    auto& slot = meshPool[static_cast<std::size_t>(poolSlot)];
    if (static_cast<std::size_t>(poolUsed) >= slot.size())
        genNewMesh();
    return slot[static_cast<std::size_t>(poolUsed++)];
}

void FaceStretchRenderingPlugin::initMaterial(ForwardRenderer* renderer) {
    // The material is built once and survives size changes; later calls only enter its passes in
    // the renderer's content.
    if (!material) {
        material = std::make_shared<Primitives::Material>(nullptr);
        material->setName(MATERIAL_NAME);
        material->createPass(SHADER_FILE, true);
        Primitives::Pass& pass = *material->getPasses().front();
        pass.setDepthWrite(false);
        pass.setDepthTest(false);
        pass.setTwoSided(true);
    }
    if (renderer)
        renderer->getFlatContent().getWritablePass(renderer->getFlatContent().findOrAddMaterialPasses(*material));
}

void FaceStretchRenderingPlugin::setControlPoints(Components::FaceStretchVisual& visual, Candide& model) {
    // The posed model's shape and action units and the features' weights into the deformed
    // model, which takes the pose too.
    visual.deformCandide();
    setPointsByCandide(visual, model, visual.getDeformatedCandide());
}

void FaceStretchRenderingPlugin::setPointsByCandide(Components::FaceStretchVisual& visual, const Candide& model,
                                                    const Candide& deformed) {
    const auto& pose = model.pose;
    // The length of the pose's first row is its scale, since a rotation leaves that length at 1.
    // The smoothing radius follows the face's size in grid pixels: a scale of 100 with toGrid 0.25
    // gives 0.2 * 100 * 0.25 = 5, and it does not drop below 1.
    const double scale = std::sqrt(double(pose.at(0, 0)) * pose.at(0, 0) + double(pose.at(0, 1)) * pose.at(0, 1) +
                                   double(pose.at(0, 2)) * pose.at(0, 2));
    const double toGrid =
        std::min(double(gridSize.first) / frameSize.first, double(gridSize.second) / frameSize.second);
    visual.setSmoothRadius(static_cast<float>(std::max(1.0, 0.2 * scale * toGrid)));
    Effects::StretchProcessor& p = *processors.at(currentVisual);
    const auto& indices = visual.getVertexIndices();
    const auto& weights = visual.getVertexWeights();
    // The arrays are sized before their pointers are taken. P receives the points of the
    // undeformed model and Q the same points after deformation, both in frame pixels.
    p.resizeData(indices.size());
    model.getFastOrthogonalProjection(p.getPXData(), p.getPYData(), indices, 1);
    deformed.getFastOrthogonalProjection(p.getQXData(), p.getQYData(), indices, 1);
    const auto height = static_cast<float>(frameSize.second);
    // Flips y so that it counts from the opposite edge: with a height of 480, 0 becomes 479. A
    // point without a weight of its own gets 0.
    for (std::size_t k = 0; k < indices.size(); ++k) {
        p.getPYData()[k] = height - p.getPYData()[k] - 1.0f;
        p.getQYData()[k] = height - p.getQYData()[k] - 1.0f;
        p.getVWData()[k] = k < weights.size() ? weights[k] : 0.0f;
    }
}

void FaceStretchRenderingPlugin::fillShifts(Components::FaceStretchVisual&, Effects::StretchProcessor& p,
                                            int gridColumns, int gridRows, float) {
    // The shifts are written cell by cell into the grid's own list.
    if (cellShifts.empty() ||
        cellShifts.size() != static_cast<std::size_t>(gridColumns) * static_cast<std::size_t>(gridRows))
        return;
    // Rounding in fitGridSize() can make the two ratios differ slightly, so each axis has its own.
    // The points are scaled in place, so this must run only once for each filling of the
    // processor.
    const float sx = static_cast<float>(gridSize.first) / static_cast<float>(frameSize.first);
    const float sy = static_cast<float>(gridSize.second) / static_cast<float>(frameSize.second);
    for (std::size_t k = 0; k < p.getStride(); ++k) {
        p.getPXData()[k] *= sx;
        p.getQXData()[k] *= sx;
        p.getPYData()[k] *= sy;
        p.getQYData()[k] *= sy;
    }
    ProfilingMarkerScope marker(ProfilingFilter::NativeCPU->isEnabled(), "applyToGrid");
    marker.begin();
    p.applyToGrid(static_cast<float>(gridSize.first), static_cast<float>(gridSize.second), &cellShifts[0].x);
}

void FaceStretchRenderingPlugin::smoothShifts(Components::FaceStretchVisual&, int gridColumns, int gridRows,
                                              float radius) {
    if (cellShifts.empty() ||
        cellShifts.size() != static_cast<std::size_t>(gridColumns) * static_cast<std::size_t>(gridRows))
        return;
    const int columns = gridColumns;
    const int rows = gridRows;
    const auto at = [&](std::vector<glm::vec2>& values, int i, int j) -> glm::vec2& {
        return values[static_cast<std::size_t>(i) * columns + j];
    };
    const bool profiling = ProfilingFilter::NativeCPU->isEnabled();
    // Cell values onto the cell corners.
    {
        ProfilingMarkerScope pre(profiling, "preSmooth");
        pre.begin();
        for (int i = 0; i < rows; ++i) {
            // Entry (i, j) becomes the mean of the four cells around the lower right corner of
            // cell (i, j). In the last row next falls back to i, and in the last column two cells
            // are averaged, which amounts to repeating the edge cells outward.
            const int next = i + 1 < rows ? i + 1 : i;
            for (int j = 0; j < columns; ++j)
                at(cornerShifts, i, j) = j + 1 < columns
                                             ? 0.25f * (at(cellShifts, i, j) + at(cellShifts, next, j) +
                                                        at(cellShifts, i, j + 1) + at(cellShifts, next, j + 1))
                                             : 0.5f * (at(cellShifts, i, j) + at(cellShifts, next, j));
        }
    }
    // The radius turns from grid pixels into cells, separately per axis because cells need not be
    // square: 12 pixels over cells of 8 give 1.5.
    const float rx = radius / cellSize.x, ry = radius / cellSize.y;
    {
        ProfilingMarkerScope horizontal(profiling, "horzSmooth");
        horizontal.begin();
        // This pass reads cornerShifts and overwrites cellShifts, and the vertical one reads
        // cellShifts and writes the vertices, so neither changes its own input.
        for (int i = 0; i < rows; ++i)
            boxFilter(
                columns, rx, [&](int j) { return at(cornerShifts, i, j); },
                [&](int j, glm::vec2 v) { at(cellShifts, i, j) = v; });
    }
    ProfilingMarkerScope vertical(profiling, "vertSmooth");
    vertical.begin();
    // Both passes return plain sums, so their weights are divided out once here. With rx and ry at
    // 1.5 the factor is 1 / (4 * 4).
    const auto norm = static_cast<float>(1.0 / ((2.0 * rx + 1.0) * (2.0 * ry + 1.0)));
    const auto vertexColumns = static_cast<std::size_t>(columns) + 1;
    const float toDeviceX = 2.0f / static_cast<float>(gridSize.first);
    const float toDeviceY = 2.0f / static_cast<float>(gridSize.second);
    for (int j = 0; j < columns; ++j)
        boxFilter(
            rows, ry, [&](int i) { return at(cellShifts, i, j); },
            [&](int i, glm::vec2 v) {
                // Corner (i, j) belongs to vertex (i + 1, j + 1). Pixels become device units, so
                // 10 pixels on a grid 200 wide give 0.1. The y shift changes sign because device y
                // falls as the row number rises.
                glm::vec4& vertex = gridVertices[(i + 1) * vertexColumns + j + 1];
                vertex.z = v.x * norm * toDeviceX;
                vertex.w = -v.y * norm * toDeviceY;
            });
    // The filter writes no vertex in column 0 or row 0, so both copy their inner neighbour. The
    // column goes first: row 0 then copies a row 1 that is complete, including its first vertex.
    for (int i = 1; i <= rows; ++i) {
        gridVertices[i * vertexColumns].z = gridVertices[i * vertexColumns + 1].z;
        gridVertices[i * vertexColumns].w = gridVertices[i * vertexColumns + 1].w;
    }
    for (std::size_t j = 0; j < vertexColumns; ++j) {
        gridVertices[j].z = gridVertices[vertexColumns + j].z;
        gridVertices[j].w = gridVertices[vertexColumns + j].w;
    }
}

void FaceStretchRenderingPlugin::renderInternalHelper(Components::FaceStretchVisual& visual, FlatContent& content,
                                                      FlatVisualId id) {
    ProfilingMarkerScope marker(ProfilingFilter::NativeCPU->isEnabled(), "FaceStretchVisual_BuildShifts");
    marker.begin();
    float radius = visual.getSmoothRadius();
    Effects::StretchProcessor* source = processors.at(currentVisual).get();
    // The points of all visuals are laid end to end, so overlapping faces act on one grid. Counts
    // of 30, 0 and 20 give a total of 50, with the third visual's points starting at 30. The
    // widest smoothing radius is used for the whole grid.
    if (currentVisual + 1 == visuals.size()) {
        std::size_t total = 0;
        for (std::size_t v = 0; v < visuals.size(); ++v) {
            total += processors[v]->getPointsCount();
            if (visuals[v])
                radius = std::max(radius, visuals[v]->getSmoothRadius());
        }
        mergedProcessor->resizeData(total);
        std::size_t at = 0;
        for (std::size_t v = 0; v < visuals.size(); ++v) {
            Effects::StretchProcessor& p = *processors[v];
            const std::size_t n = p.getPointsCount();
            std::copy_n(p.getPXData(), n, mergedProcessor->getPXData() + at);
            std::copy_n(p.getPYData(), n, mergedProcessor->getPYData() + at);
            std::copy_n(p.getQXData(), n, mergedProcessor->getQXData() + at);
            std::copy_n(p.getQYData(), n, mergedProcessor->getQYData() + at);
            std::copy_n(p.getVWData(), n, mergedProcessor->getVWData() + at);
            at += n;
        }
        source = mergedProcessor.get();
    }
    // cellShifts must be filled before it is smoothed, and the vertices are uploaded only after
    // that. The merged processor holds copies, so scaling them leaves the points of each visual in
    // frame pixels.
    fillShifts(visual, *source, columns, rows, radius);
    smoothShifts(visual, columns, rows, radius);
    auto provider = getUnusedMesh();
    auto acquired = provider->acquire(Resources::NoArgs(), true);
    if (acquired.resource)
        acquired.resource->updateVertices(gridVertices.data(), 0, gridVertices.size() * sizeof(glm::vec4));
    setFrameRenderObjectProvider(content, id, provider.get());
}

void FaceStretchRenderingPlugin::greaterInit(ForwardRenderer* renderer, FlatVisualId id,
                                             Components::FaceStretchVisual* visual) {
    const BV::Landmarks* landmarks = visual ? landmarksOf(*visual) : nullptr;
    // A visual without its component or its face adds no points; the batch still draws.
    processors.at(currentVisual)->resizeData(0);
    if (!landmarks)
        return;
    // The landmarks set up the base model before it is projected. The size passed on is that of
    // the landmarks' image, which makes it the pixel space of the points.
    landmarks->setCandideWithParams(&visual->getBaseCandide());
    init(renderer, id, visual, landmarks->size.width, landmarks->size.height);
    // init() can return without a usable grid, and the projection to grid pixels divides by the
    // frame size.
    if (columns > 0 && frameSize.first > 0 && frameSize.second > 0)
        setControlPoints(*visual, visual->getBaseCandide());
}

void FaceStretchRenderingPlugin::render(ForwardRenderer* renderer, FlatCameraId camera, RenderUnit* unit) {
    ProfilingMarkerScope marker(ProfilingFilter::NativeCPU->isEnabled(), __PRETTY_FUNCTION__);
    marker.begin();
    if (!renderer || !unit)
        return;
    std::vector<RenderUnit>& children = unit->batched;
    if (children.empty())
        throw Exception("face stretch rendering plugin was given an empty batch\n");
    FlatContent& content = renderer->getFlatContent();
    visuals.clear();
    for (const RenderUnit& child : children)
        visuals.push_back(stretchOf(content, child.visualId));
    // New processors have not been through init(), which would return at once for an unchanged
    // size. A size no frame can have forces it to run for all of them.
    if (visuals.size() > processors.size()) {
        while (processors.size() < visuals.size())
            processors.push_back(std::make_unique<Effects::StretchProcessor>());
        frameSize = {-1, -1};
    }
    static const PooledString INVERSE_VIEW_PROJECTION("faceStretchInverseViewProjection");
    // The counter is a member because greaterInit(), setPointsByCandide() and
    // renderInternalHelper() use it to find their processor.
    for (currentVisual = 0; currentVisual < children.size(); ++currentVisual) {
        RenderUnit& child = children[currentVisual];
        Components::FaceStretchVisual* visual = visuals[currentVisual];
        greaterInit(renderer, child.visualId, visual);
        // Before any grid there is nothing to draw with.
        if (!material || columns == 0 || !visual)
            continue;
        visual->replaceMaterialsWith(material);
        child.passId = content.findOrAddMaterialPasses(*material);
        // Earlier children only contribute points and a pass id. The last one draws for the whole
        // batch, once every processor has been filled.
        if (currentVisual + 1 < children.size())
            continue;
        renderInternalHelper(*visual, content, child.visualId);
        // Without a valid camera the parameter is not set, but the unit is still drawn. The pass
        // gets the plugin's own storage before the parameter is written to it.
        if (!camera.isNone() && camera.index() < content.getTmp().cameras.size()) {
            FlatPass& pass = content.getWritablePass(child.passId);
            detachPassState(pass, framePass->parameters, framePass->defines);
            pass.setParameter(
                INVERSE_VIEW_PROJECTION,
                glm::inverse(content.getTmp().cameras[camera.index()].viewProjection.viewProjectionMatrix));
        }
        renderer->getStatisticsProcessor().onNextVisual(VisualHandlerType::FaceStretchVisual);
        // By now the child has its pass id and its visual has the freshly uploaded mesh, both of
        // which were set for this draw.
        renderer->updateVisualRenderState(child);
        renderer->renderUnit(child);
        // The index needs no new check: a non-null visual means stretchOf() already found it in
        // range.
        const FlatVisualSrc& captured = content.getSrc().visuals[child.visualId.index()];
        if (captured.debugRender)
            renderer->drawAndClearDebugRender(*captured.debugRender, captured.worldMatrix);
    }
}

}  // namespace BV::Diorel::Rendering
