/*
 * Draws face stretch and liquify visuals that share one batch, stretching first and then warping
 * with meshes cut out of the stretch grid. render() splits the batch by visual type, runs the face
 * stretch plugin, borrows its grid and hands the rest to the inherited liquify render. Mesh
 * building turns the screen boxes of each visual into a triangle list of glm::vec4, with the
 * position in x and y and the shift in z and w. FaceStretchLiquifyRenderingPlugin picks cells by
 * their resting corners, LiquifyFaceStretchRenderingPlugin picks triangles by their shifted ones.
 */
#include <algorithm>
#include <limits>

#include "Src/Common/PooledString.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/SceneRendering/Plugins/FaceStretchRenderingPlugin.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/SceneRendering/Plugins/LiquifyRenderingPlugin.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Rendering/RenderUnit.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"

namespace BV::Diorel::Rendering {

namespace {
// Edges count as inside. Boxes snapped to the grid have edges exactly on vertex coordinates: with
// strict comparisons a box from 0 to 0.5 would reject the vertex at 0.5 and lose its border cells.
bool inside(const LiquifyRenderingPlugin::Box& box, float x, float y) {
    return box.minX <= x && x <= box.maxX && box.minY <= y && y <= box.maxY;
}
}  // namespace

// render() calls through this pointer without a null check, and faceStretchGrid points into the
// plugin behind it, so that plugin must exist whenever this one renders or builds meshes.
FaceStretchLiquifyRenderingPlugin::FaceStretchLiquifyRenderingPlugin(FaceStretchRenderingPlugin* faceStretch)
    : LiquifyRenderingPlugin(4), faceStretch(faceStretch) {}

void FaceStretchLiquifyRenderingPlugin::initMatSpecific() { material->createPass(COMBINED_SHADER_FILE, true); }

void FaceStretchLiquifyRenderingPlugin::render(ForwardRenderer* renderer, FlatCameraId camera, RenderUnit* unit) {
    ProfilingMarkerScope marker(ProfilingFilter::NativeCPU->isEnabled(), __PRETTY_FUNCTION__);
    marker.begin();
    if (!renderer || !unit)
        return;
    // A reference to the batch itself: the assignments further down change what unit holds, and
    // the original list is not put back.
    std::vector<RenderUnit>& children = unit->batched;
    for (std::size_t i = 0; i < children.size(); ++i) {
        RenderUnit& child = children[i];
        // The first child returns to its stored order; the others store their own before taking
        // the first one's. With orders 7 and 9 and a stored 5 in the first child, both end at 5
        // and the second keeps 9 inside.
        if (i == 0) {
            child.renderOrder = child.internalRenderOrder;
        } else {
            child.internalRenderOrder = child.renderOrder;
            child.renderOrder = children.front().renderOrder;
        }
    }
    // The units are copied out before the batch is overwritten. Units of any other visual type are
    // dropped.
    faceStretchUnits.clear();
    liquifyUnits.clear();
    for (const RenderUnit& child : children)
        if (child.visualType == RenderUnit::VisualType::Liquify)
            liquifyUnits.push_back(child);
        else if (child.visualType == RenderUnit::VisualType::FaceStretch)
            faceStretchUnits.push_back(child);
    // Each stage refuses a batch without units of its kind.
    children = faceStretchUnits;
    faceStretch->render(renderer, camera, unit);
    // Read only after the stretch has rendered, because that call may rebuild the grid in another
    // size. The counts must match the vertex list, as the index arithmetic in regenerateMeshes()
    // depends on them.
    faceStretchGrid = &faceStretch->getGridVertices();
    gridColumns = faceStretch->getColumns();
    gridRows = faceStretch->getRows();
    gridSize = faceStretch->getGridSize();
    // The liquify draws share the face stretch's render order, for which the screen
    // texture was already taken: taken again, it shows the warp they build on rather
    // than the picture from before it.
    if (!liquifyUnits.empty() && renderer->getChainState().attachments.colorCount > 0)
        renderer->getCurrentScreenTexture(true);
    children = liquifyUnits;
    LiquifyRenderingPlugin::render(renderer, camera, unit);
}

void FaceStretchLiquifyRenderingPlugin::recreateBoundingBoxes(const glm::mat4& viewProjection,
                                                              const FlatContent& content,
                                                              std::span<const FlatVisualId> ids) {
    // Boxes of groups from this index on are moved onto grid vertices, so that cells can be chosen
    // by comparing corners. With vertices every 0.5, edges at -0.6 and 0.3 become -0.5 and 0.5.
    const std::size_t first = groups.size();
    LiquifyRenderingPlugin::recreateBoundingBoxes(viewProjection, content, ids);
    if (!hasGrid())
        return;
    // Compares resting positions and ignores the shift in z and w; on equal distances the earlier
    // vertex wins. front() needs a grid with vertices, hence the hasGrid() test before it.
    const auto nearest = [&](float x, float y) {
        const glm::vec4* best = &faceStretchGrid->front();
        float bestDistance = std::numeric_limits<float>::max();
        for (const glm::vec4& v : *faceStretchGrid) {
            const float d = (v.x - x) * (v.x - x) + (v.y - y) * (v.y - y);
            if (d < bestDistance) {
                bestDistance = d;
                best = &v;
            }
        }
        return *best;
    };
    for (std::size_t g = first; g < groups.size(); ++g)
        for (Box& box : groups[g].boxes) {
            const glm::vec4 low = nearest(box.minX, box.minY), high = nearest(box.maxX, box.maxY);
            box = {low.x, low.y, high.x, high.y};
        }
}

// Used when there is no stretch grid. Each x, y pair becomes a vertex with zero shift, so both
// paths give the same vertex format.
void FaceStretchLiquifyRenderingPlugin::appendUnshiftedCells(const BoundingBoxGroup& group) {
    vertices.clear();
    for (const Box& box : group.boxes)
        appendCells(box, vertices);
    for (std::size_t i = 0; i + 1 < vertices.size(); i += 2)
        combinedVertices.emplace_back(vertices[i], vertices[i + 1], 0.0f, 0.0f);
}

void FaceStretchLiquifyRenderingPlugin::bindCombinedMesh(FlatContent& content, FlatVisualId id) {
    auto provider = acquireUnusedMeshProvider();
    setFrameRenderObjectProvider(content, id, provider.get());
    auto acquired = provider->acquire(Resources::NoArgs(), true);
    if (!acquired.resource)
        return;
    // An empty list skips the upload but still sets the count to zero, or a reused mesh could draw
    // the triangles of its earlier use.
    if (!combinedVertices.empty())
        acquired.resource->updateVertices(combinedVertices.data(), 0, combinedVertices.size() * sizeof(glm::vec4));
    acquired.resource->setElementCount(static_cast<std::uint32_t>(combinedVertices.size()));
}

void FaceStretchLiquifyRenderingPlugin::regenerateMeshes(const glm::mat4& viewProjection, FlatContent& content,
                                                         std::span<const FlatVisualId> ids) {
    recreateBoundingBoxes(viewProjection, content, ids);
    removeBoundingBoxDuplications(content);
    const auto columns = static_cast<std::size_t>(gridColumns);
    for (const BoundingBoxGroup& group : groups) {
        combinedVertices.clear();
        if (!hasGrid()) {
            appendUnshiftedCells(group);
        } else {
            const std::vector<glm::vec4>& grid = *faceStretchGrid;
            // The last p that has a diagonal neighbour. For 2 columns and 2 rows there are 9
            // vertices and last is 9 - 2 - 3 = 4, whose d = 4 + 2 + 2 = 8 is the final vertex.
            const std::size_t last = (columns + 1) * (static_cast<std::size_t>(gridRows) + 1) - columns - 3;
            for (const Box& box : group.boxes)
                for (std::size_t p = 0; p <= last; ++p) {
                    const std::size_t d = p + columns + 2;
                    // p also visits the last vertex of a row, which starts no cell. With 2
                    // columns, p = 2 pairs with d = 6 on the left edge, so d lies left of p and
                    // the first test drops it.
                    if (grid[d].x <= grid[p].x || !inside(box, grid[p].x, grid[p].y) ||
                        !inside(box, grid[d].x, grid[d].y))
                        continue;
                    for (std::size_t v : {p, d, p + 1, p, p + columns + 1, d})
                        combinedVertices.push_back(grid[v]);
                }
        }
        bindCombinedMesh(content, group.id);
    }
}

void LiquifyFaceStretchRenderingPlugin::initMaterial() {
    FaceStretchLiquifyRenderingPlugin::initMaterial();
    static const PooledString LIQUIFY_FIRST("LIQUIFY_FACESTRETCH");
    // Added to both collections after the parent's setup, so whichever one a pass takes its
    // defines from carries it.
    for (auto& set : defineSets)
        set.insert(LIQUIFY_FIRST);
    for (auto& set : orthoDefineSets)
        set.insert(LIQUIFY_FIRST);
}

void LiquifyFaceStretchRenderingPlugin::recreateBoundingBoxes(const glm::mat4& viewProjection,
                                                              const FlatContent& content,
                                                              std::span<const FlatVisualId> ids) {
    // The points' own boxes: triangles are chosen by their deformed corners instead.
    LiquifyRenderingPlugin::recreateBoundingBoxes(viewProjection, content, ids);
}

void LiquifyFaceStretchRenderingPlugin::regenerateMeshes(const glm::mat4& viewProjection, FlatContent& content,
                                                         std::span<const FlatVisualId> ids) {
    recreateBoundingBoxes(viewProjection, content, ids);
    removeBoundingBoxDuplications(content);
    if (!hasGrid()) {
        for (const BoundingBoxGroup& group : groups) {
            combinedVertices.clear();
            appendUnshiftedCells(group);
            bindCombinedMesh(content, group.id);
        }
        return;
    }
    const auto deformed = [](const glm::vec4& v) { return glm::vec2(v.x + v.z, v.y + v.w); };
    constexpr float BIG = std::numeric_limits<float>::max();
    // The boxes start inverted, so the first vertex of a row replaces all four edges.
    rowBands.assign(static_cast<std::size_t>(gridRows) + 1, Box{BIG, BIG, -BIG, -BIG});
    for (int r = 0; r <= gridRows; ++r)
        for (int j = 0; j <= gridColumns; ++j) {
            const glm::vec2 p = deformed(gridVertex(r, j));
            Box& band = rowBands[static_cast<std::size_t>(r)];
            band = {std::min(band.minX, p.x), std::min(band.minY, p.y), std::max(band.maxX, p.x),
                    std::max(band.maxY, p.y)};
        }
    // A cell row lies between vertex rows r and r + 1, so its bounds are the union of both.
    // Merging in place works because band r + 1 is still unmerged when r reads it. With 2 cell
    // rows, three bands become 0+1 and 1+2, and the resize cuts off the third.
    for (std::size_t r = 0; r + 1 < rowBands.size(); ++r) {
        const Box& next = rowBands[r + 1];
        Box& band = rowBands[r];
        band = {std::min(band.minX, next.minX), std::min(band.minY, next.minY), std::max(band.maxX, next.maxX),
                std::max(band.maxY, next.maxY)};
    }
    rowBands.resize(static_cast<std::size_t>(gridRows));
    for (const BoundingBoxGroup& group : groups) {
        combinedVertices.clear();
        for (const Box& b : group.boxes)
            for (int r = 0; r < gridRows; ++r) {
                const Box& band = rowBands[static_cast<std::size_t>(r)];
                // A row whose bounds miss the box has no shifted vertex in it, so skipping it
                // loses nothing the corner tests would keep.
                if (band.minX > b.maxX || b.minX > band.maxX || b.minY > band.maxY || band.minY > b.maxY)
                    continue;
                const auto in = [&](const glm::vec4& v) {
                    const glm::vec2 p = deformed(v);
                    return inside(b, p.x, p.y);
                };
                for (int j = 0; j < gridColumns; ++j) {
                    const glm::vec4 &a = gridVertex(r, j), &c = gridVertex(r + 1, j + 1), &right = gridVertex(r, j + 1),
                                    &below = gridVertex(r + 1, j);
                    // The two triangles of a cell are tested separately, and one shifted corner
                    // inside the box is enough. The vertices are pushed with position and shift
                    // still apart.
                    if (in(a) || in(c) || in(right))
                        for (const glm::vec4* v : {&a, &c, &right})
                            combinedVertices.push_back(*v);
                    if (in(a) || in(c) || in(below))
                        for (const glm::vec4* v : {&a, &below, &c})
                            combinedVertices.push_back(*v);
                }
            }
        bindCombinedMesh(content, group.id);
    }
}

}  // namespace BV::Diorel::Rendering
