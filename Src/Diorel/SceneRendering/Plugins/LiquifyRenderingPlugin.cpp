/*
 * Draws liquify points as screen-space grid meshes, with the points that affect an area passed as
 * shader parameters. For a batch, render sorts the units by radius, projects each point's square
 * to a box, cuts overlaps out of the later boxes, turns the remains into triangles in pooled
 * meshes and draws one group per point. The groups and units are matched by position, so their
 * order must not change between these steps. Meshes come from three pool slots that endFrame
 * rotates, and the graphics limits are read at the first batch.
 */
#include "Src/Diorel/SceneRendering/Plugins/LiquifyRenderingPlugin.h"

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/vec4.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Rendering/CameraEnums.h"
#include "Src/Diorel/Components/FaceVisuals/LiquifyVisual.h"
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Graphics/IGraphics.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Rendering/RenderUnit.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"

namespace BV::Diorel::Rendering {

namespace {
// Points per draw when the graphics layer allows a dozen or more.
constexpr int MAX_POINTS = 10;
// Vertices a pooled mesh starts with: enough for the whole grid.
constexpr std::size_t POOLED_VERTICES =
    std::size_t{6} * LiquifyRenderingPlugin::GRID_COLUMNS * LiquifyRenderingPlugin::GRID_ROWS;
// Scales a pooled mesh's first vertex storage (see bytesMeshReserves).
constexpr int MESH_RESERVE_FACTOR = 510;
constexpr float ROW_STEP = 1.0f / LiquifyRenderingPlugin::GRID_ROWS;
constexpr float COLUMN_STEP = 1.0f / LiquifyRenderingPlugin::GRID_COLUMNS;

// Gives null for a none id, an index out of range or another handler type. Later steps then fall
// back to radius 0 and intensity 1, while checkException throws.
const Components::LiquifyVisual* liquifyOf(const FlatContent& content, FlatVisualId id) {
    const auto& visuals = content.getSrc().visuals;
    if (id.isNone() || id.index() >= visuals.size())
        return nullptr;
    const FlatVisualSrc& visual = visuals[id.index()];
    if (visual.handlerType != VisualHandlerType::LiquifyVisual)
        return nullptr;
    return static_cast<const Components::LiquifyVisual*>(visual.visual);
}

// A NaN or infinite cell index counts as 0.
int cellIndex(float value) { return std::isfinite(value) ? static_cast<int>(value) : 0; }

}  // namespace

// Throws unless the visual has both a scene and an owner. The text gathers the pointers and the
// description of the unit and its batch; snprintf cuts the first part to the buffer.
void LiquifyRenderingPlugin::checkException(const RenderUnit& unit, const Components::LiquifyVisual* visual,
                                            std::span<const RenderUnit> units) {
    if (visual && visual->getScene() && visual->getOwner())
        return;
    char buffer[256];
    std::snprintf(buffer, sizeof buffer,
                  "===LiquifyRenderingPlugin::checkException===\nliquify visual: %p\nliqVis->getScene(): %p\n"
                  "liqVis->getSceneObject(): %p\n",
                  static_cast<const void*>(visual), visual ? static_cast<const void*>(visual->getScene()) : nullptr,
                  visual ? static_cast<const void*>(visual->getOwner()) : nullptr);
    std::string text = buffer;
    text += unit.toString();
    for (const RenderUnit& member : units)
        text += member.toString();
    throw Exception(text);
}

// For two float components, 8 bytes per vertex, this gives 2 × 8 × 510 / 4 = 2040 bytes. The
// division comes last so that integer rounding does not lose bytes early, and a negative count
// gives 0.
int LiquifyRenderingPlugin::bytesMeshReserves(const Primitives::Mesh& mesh, int componentCount) {
    return std::max(0, componentCount) * static_cast<int>(mesh.layout.getVertexSize()) * MESH_RESERVE_FACTOR / 4;
}

struct LiquifyRenderingPlugin::FramePassState {
    Primitives::Pass::ParameterMap parameters;
    Primitives::Pass::DefineSet defines;
};

// The material has to wait for the first render, since its defines depend on limits read from the
// scene's graphics.
LiquifyRenderingPlugin::LiquifyRenderingPlugin(int components)
    : framePass(std::make_unique<FramePassState>()), componentCount(components) {
    // CPU meshes only: their render objects are made when a frame first draws them.
    initMeshes(componentCount);
}

LiquifyRenderingPlugin::~LiquifyRenderingPlugin() = default;

void LiquifyRenderingPlugin::endFrame() {
    poolUsed = 0;
    // Slots run 0, 1, 2, 0, so a mesh handed out in one frame is not offered again until three
    // frames later.
    poolSlot = (poolSlot + 1) % 3;
}

// Projects the corners of the square from -r to r in the point's local z = 0 plane and bounds them
// in device units. With an identity matrix and r = 0.25 the box runs from -0.25 to 0.25 both ways.
LiquifyRenderingPlugin::Box LiquifyRenderingPlugin::getPointBB(const glm::mat4& mvp, float r) {
    constexpr float BIG = std::numeric_limits<float>::max();
    Box box{BIG, BIG, -BIG, -BIG};
    for (const glm::vec4& corner :
         {glm::vec4(-r, -r, 0, 1), glm::vec4(r, -r, 0, 1), glm::vec4(r, r, 0, 1), glm::vec4(-r, r, 0, 1)}) {
        const glm::vec4 p = mvp * corner;
        // A w close to zero would make the division blow up; such a corner counts as the screen
        // centre.
        const float x = std::fabs(p.w) <= 1e-6f ? 0.0f : p.x / p.w;
        const float y = std::fabs(p.w) <= 1e-6f ? 0.0f : p.y / p.w;
        box.minX = std::min(box.minX, x);
        box.minY = std::min(box.minY, y);
        box.maxX = std::max(box.maxX, x);
        box.maxY = std::max(box.maxY, y);
    }
    return box;
}

// Cuts `c` out of the box at `index`. What is left is at most four rectangles: one replaces the
// box in place and the others are appended. Boxes that merely touch do not overlap and give false.
// Cutting -0.5..0.5 from a -1..1 square leaves a left and a right piece 0.5 wide and 1 high, and
// full-width strips 0.5 high below and above.
bool LiquifyRenderingPlugin::intersectAndChange(std::size_t index, const Box& c, std::vector<Box>& boxes) {
    // A copy, not a reference: push_back below may move the vector's storage.
    const Box t = boxes.at(index);
    if (t.maxY <= c.minY || t.maxX <= c.minX || c.maxX <= t.minX || c.maxY <= t.minY)
        return false;
    // Strict comparisons here and inclusive ones in the covering tests make a shared edge count as
    // covered, so no strips of zero width are produced.
    const bool insideX = c.minX > t.minX && c.maxX < t.maxX;
    const bool insideY = c.minY > t.minY && c.maxY < t.maxY;
    const bool coversX = c.minX <= t.minX && c.maxX >= t.maxX;
    const bool coversY = c.minY <= t.minY && c.maxY >= t.maxY;
    const bool fromBelow = c.minY <= t.minY && c.maxY < t.maxY;  // c cuts t's bottom
    const bool fromAbove = c.minY > t.minY && c.maxY >= t.maxY;  // c cuts t's top
    auto add = [&](float a, float b, float cc, float d) { boxes.push_back({a, b, cc, d}); };
    Box result = t;
    if (insideX) {
        if (insideY) {
            add(t.minX, c.minY, c.minX, c.maxY);
            add(c.maxX, c.minY, t.maxX, c.maxY);
            add(t.minX, t.minY, t.maxX, c.minY);
            result = {t.minX, c.maxY, t.maxX, t.maxY};
        } else if (fromBelow) {
            add(t.minX, t.minY, c.minX, c.maxY);
            add(c.maxX, t.minY, t.maxX, c.maxY);
            result = {t.minX, c.maxY, t.maxX, t.maxY};
        } else if (fromAbove) {
            add(t.minX, c.minY, c.minX, t.maxY);
            add(c.maxX, c.minY, t.maxX, t.maxY);
            result = {t.minX, t.minY, t.maxX, c.minY};
        } else {
            // The cutter spans the full height here, leaving one piece to its right and one to its
            // left.
            add(c.maxX, t.minY, t.maxX, t.maxY);
            result = {t.minX, t.minY, c.minX, t.maxY};
        }
    } else if (c.minX > t.minX && c.maxX >= t.maxX) {
        // The cutter reaches past the right edge: the column it enters keeps what lies below and
        // above it, and the part to its left stays at full height. The next branch mirrors this
        // for the left edge.
        if (c.minY > t.minY)
            add(c.minX, t.minY, t.maxX, c.minY);
        if (c.maxY < t.maxY)
            add(c.minX, c.maxY, t.maxX, t.maxY);
        result = {t.minX, t.minY, c.minX, t.maxY};
    } else if (c.minX <= t.minX && c.maxX < t.maxX) {
        if (c.minY > t.minY)
            add(t.minX, t.minY, c.maxX, c.minY);
        if (c.maxY < t.maxY)
            add(t.minX, c.maxY, c.maxX, t.maxY);
        result = {c.maxX, t.minY, t.maxX, t.maxY};
    } else if (coversX) {
        if (insideY) {
            add(t.minX, t.minY, t.maxX, c.minY);
            result = {t.minX, c.maxY, t.maxX, t.maxY};
        } else if (fromAbove) {
            result = {t.minX, t.minY, t.maxX, c.minY};
        } else if (fromBelow) {
            result = {t.minX, c.maxY, t.maxX, t.maxY};
        } else if (coversY) {
            // Fully covered: the box shrinks to a point instead of being erased, so the indices
            // used by cutAway's loop stay valid. Grid cells made from it have no area.
            result = {t.minX, t.minY, t.minX, t.minY};
        }
    }
    boxes[index] = result;
    return true;
}

bool LiquifyRenderingPlugin::cutAway(std::vector<Box>& boxes, const Box& cutter) {
    bool any = false;
    // The count is fixed before the loop because pieces appended during it already lie outside the
    // cutter. The call also stands before `|| any`; the other way round, short-circuiting would
    // skip the cuts after the first hit.
    const std::size_t count = boxes.size();
    for (std::size_t k = 0; k < count; ++k)
        any = intersectAndChange(k, cutter, boxes) || any;
    return any;
}

void LiquifyRenderingPlugin::appendCells(const Box& source, std::vector<float>& out) {
    // A NaN bound takes the screen's edge.
    const Box box{std::isnan(source.minX) ? -1.0f : std::max(source.minX, -1.0f),
                  std::isnan(source.minY) ? -1.0f : std::max(source.minY, -1.0f),
                  std::isnan(source.maxX) ? 1.0f : std::min(source.maxX, 1.0f),
                  std::isnan(source.maxY) ? 1.0f : std::min(source.maxY, 1.0f)};
    // Maps -1..1 to cell numbers, rounding the start down and the end up so that partly covered
    // cells are included. With 10 columns, a box from 0 to 0.5 in x would take cells 5, 6 and 7. A
    // box wholly off the screen gives an empty range.
    const int firstRow = std::max(0, cellIndex((box.minY * 0.5f + 0.5f) * GRID_ROWS));
    const int endRow = std::min(GRID_ROWS, cellIndex(std::ceil((box.maxY * 0.5f + 0.5f) * GRID_ROWS)));
    const int firstColumn = std::max(0, cellIndex((box.minX * 0.5f + 0.5f) * GRID_COLUMNS));
    const int endColumn = std::min(GRID_COLUMNS, cellIndex(std::ceil((box.maxX * 0.5f + 0.5f) * GRID_COLUMNS)));
    for (int i = firstRow; i < endRow; ++i) {
        const float y0 = i * ROW_STEP * 2 - 1, y1 = (i + 1) * ROW_STEP * 2 - 1;
        for (int j = firstColumn; j < endColumn; ++j) {
            const float x0 = j * COLUMN_STEP * 2 - 1, x1 = (j + 1) * COLUMN_STEP * 2 - 1;
            // Trims border cells to the box, so that boxes which were cut apart meet at their
            // common edge without overlapping.
            const float a = std::max(x0, box.minX), b = std::min(x1, box.maxX);
            const float c = std::max(y0, box.minY), d = std::min(y1, box.maxY);
            // Six x, y pairs, two triangles: top left, bottom left, top right, then top right,
            // bottom left, bottom right.
            for (float v : {a, d, a, c, b, d, b, d, a, c, b, c})
                out.push_back(v);
        }
    }
}

int LiquifyRenderingPlugin::pointLimit(int hardwarePoints, int fragmentUniforms) {
    // A limit of 0 or less would refuse every batch of a newer lens and draw none of an older.
    if (hardwarePoints < GL_MIN_POINTS || fragmentUniforms < GL_MIN_FRAGMENT_UNIFORMS) {
        BV_LOG_WARNING("[Liquify] Graphics limits %d points, %d fragment uniforms are below the GL minima\n",
                       hardwarePoints, fragmentUniforms);
        hardwarePoints = std::max(hardwarePoints, GL_MIN_POINTS);
        fragmentUniforms = std::max(fragmentUniforms, GL_MIN_FRAGMENT_UNIFORMS);
    }
    // Below 12 one is held back: 9 gives 8 and 11 gives 10, which is also the cap from 12 upwards.
    const int least = std::min(hardwarePoints, fragmentUniforms);
    return least < 12 ? least - 1 : MAX_POINTS;
}

void LiquifyRenderingPlugin::initMaterial() {
    // The flag is static, so the limits are logged once per process, however many plug-ins are
    // created.
    static std::once_flag logged;
    std::call_once(logged, [this] {
        BV_LOG_DEBUG("[Liquify] Max points count: %d, max fragment uniforms count: %d, max batches: %d\n",
                     hardwarePointLimit, maxFragmentUniforms, limit);
    });
    uniformNames.clear();
    defineSets.clear();
    orthoDefineSets.clear();
    static const PooledString ORTHO("CAMERA_ORTHO");
    // The define lists run up to and including `limit`, because they are indexed by the number of
    // points in a group. Names exist for points below `limit`, three in a row per point: a limit
    // of 10 gives 30 names and 11 entries in each define list.
    for (int n = 0; n <= limit; ++n) {
        if (n < limit)
            for (const char* format : {"ptsInvMat[%d]", "coeffs[%d]", "camDirO[%d]"}) {
                char name[32];
                std::snprintf(name, sizeof name, format, n);
                uniformNames.emplace_back(name);
            }
        const PooledString define("MAX_LIQUIFY " + std::to_string(n));
        defineSets.push_back({define});
        orthoDefineSets.push_back({define, ORTHO});
    }
    material = std::make_shared<Primitives::Material>(nullptr);
    material->setName(MATERIAL_NAME);
    // This has to leave at least one pass in the material, as the next statement takes the first.
    initMatSpecific();
    Primitives::Pass& pass = *material->getPasses().front();
    pass.setDepthTest(false);
    pass.setTwoSided(true);
    pass.setDepthWrite(false);
}

void LiquifyRenderingPlugin::initMatSpecific() { material->createPass(SHADER_FILE, true); }

// Accepts every group. A false from an override makes render skip that group's draw.
bool LiquifyRenderingPlugin::processMergedList(const Components::LiquifyVisual*, const FlatCameraSrc&) {
    ProfilingMarkerScope marker(ProfilingFilter::NativeCPU->isEnabled(), "LiquifyVisual_ProcessMergedList");
    marker.begin();
    return true;
}

// Appends without clearing, so render empties `groups` beforehand. Group k belongs to ids[k], and
// the ids must be valid, because the world matrix is looked up without a check.
void LiquifyRenderingPlugin::recreateBoundingBoxes(const glm::mat4& viewProjection, const FlatContent& content,
                                                   std::span<const FlatVisualId> ids) {
    for (FlatVisualId id : ids) {
        const Components::LiquifyVisual* visual = liquifyOf(content, id);
        const glm::mat4 mvp = viewProjection * content.getSrc().visuals[id.index()].worldMatrix;
        groups.push_back({id, {getPointBB(mvp, visual ? visual->radius : 0.0f)}, {id}});
    }
}

void LiquifyRenderingPlugin::removeBoundingBoxDuplications(const FlatContent&) {
    // An earlier group keeps its area, and later ones lose the overlap and add their id to it. If
    // A and B overlap, A is drawn with both points and B, without the shared area, with its own.
    // By the time group i cuts others, the groups before it have already cut its boxes, so the
    // final areas do not overlap.
    for (std::size_t i = 0; i < groups.size(); ++i)
        for (std::size_t j = i + 1; j < groups.size(); ++j) {
            bool reached = false;
            for (const Box& box : groups[i].boxes)
                reached = cutAway(groups[j].boxes, box) || reached;
            auto& ids = groups[i].ids;
            if (reached && std::find(ids.begin(), ids.end(), groups[j].id) == ids.end())
                ids.push_back(groups[j].id);
        }
}

void LiquifyRenderingPlugin::regenerateMeshes(const glm::mat4& viewProjection, FlatContent& content,
                                              std::span<const FlatVisualId> ids) {
    recreateBoundingBoxes(viewProjection, content, ids);
    removeBoundingBoxDuplications(content);
    for (const BoundingBoxGroup& group : groups) {
        vertices.clear();
        for (const Box& box : group.boxes)
            appendCells(box, vertices);
        auto provider = acquireUnusedMeshProvider();
        // A raw pointer: the pool goes on owning the provider after the local shared_ptr is gone.
        content.getSrc().visuals.at(group.id.index()).renderObjectProvider = provider.get();
        auto acquired = provider->acquire(Resources::NoArgs(), true);
        if (!acquired.resource)
            continue;
        RenderObject& object = *acquired.resource;
        if (!vertices.empty())
            object.updateVertices(vertices.data(), 0, vertices.size() * sizeof(float));
        // Two floats make a vertex, so a cell's 12 floats count as 6. The count is set for an
        // empty list too; otherwise a reused mesh would draw its previous contents.
        object.setElementCount(static_cast<std::uint32_t>(vertices.size() / 2));
    }
}

std::shared_ptr<Resources::MeshRenderObjectProvider> LiquifyRenderingPlugin::acquireUnusedMeshProvider() {
    auto& slot = meshPool[static_cast<std::size_t>(poolSlot)];
    // The slot grows on demand. addMesh appends to the slot named by poolSlot, the same one
    // referenced here, so the index below is valid.
    if (static_cast<std::size_t>(poolUsed) >= slot.size())
        addMesh(componentCount);
    return slot[static_cast<std::size_t>(poolUsed++)];
}

void LiquifyRenderingPlugin::addMesh(int components) {
    auto mesh = std::make_shared<Primitives::Mesh>();
    mAssert(components == 2 || components == 4, "Wrong component count LiquifyRenderingPlugin\n");
    mesh->layout.addAttribute(Primitives::Attribute(PooledString("atbCoord2d"), Primitives::AttributeType::Float,
                                                    static_cast<std::uint32_t>(components), false));
    // Must run before bytesMeshReserves, which reads the vertex size from the layout.
    mesh->layout.calculateVertexSize();
    mesh->topology = Primitives::Topology::Triangles;
    mesh->vertices.assign(static_cast<std::size_t>(bytesMeshReserves(*mesh, components)), 0);
    auto provider = std::make_shared<Resources::MeshRenderObjectProvider>(nullptr, std::move(mesh));
    provider->setVertexBufferDrawUsage(DrawUsage::DynamicDraw);
    meshPool[static_cast<std::size_t>(poolSlot)].push_back(provider);
}

void LiquifyRenderingPlugin::initMeshes(int components) {
    for (auto& slot : meshPool)
        slot.clear();
    // The member itself is the loop variable because addMesh writes into the slot it names. It
    // ends at 3, past the last slot, hence the reset afterwards.
    for (poolSlot = 0; poolSlot < 3; ++poolSlot)
        addMesh(components);
    poolSlot = 0;
    poolUsed = 0;
}

// Fills the parameters for one group's points. The pass must already have detached state, since
// the values and the define set are overwritten for each group.
void LiquifyRenderingPlugin::preparePass(const FlatContent& content, FlatCameraId cameraId,
                                         std::span<const FlatVisualId> ids, FlatPass& pass) {
    const FlatCameraTmp& camera = content.getTmp().cameras.at(cameraId.index());
    const bool ortho = camera.config.cameraType == Components::CameraType::Orthographic;
    const glm::mat4& viewProjection = camera.viewProjection.viewProjectionMatrix;
    // The camera's z axis in world space; normalizing removes any scale in the matrix.
    const glm::vec3 axis = glm::normalize(glm::vec3(camera.worldMatrix[2]));
    for (std::size_t n = 0; n < ids.size(); ++n) {
        const Components::LiquifyVisual* visual = liquifyOf(content, ids[n]);
        const glm::mat4& world = content.getSrc().visuals[ids[n].index()].worldMatrix;
        const glm::mat4 inverse = glm::inverse(world);
        const glm::mat4 mvp = viewProjection * world;
        const float radius = visual ? visual->radius : 0.0f, intensity = visual ? visual->intensity : 1.0f;
        // The x and y are the point's projected centre, taken from the matrix's translation
        // column. Intensity 1 maps to 0, 2 to 0.5 and 0 to -0.5; a radius of 0.5 is sent squared
        // as 0.25.
        const glm::vec4 coefficients(mvp[3].x / mvp[3].w, mvp[3].y / mvp[3].w, (intensity - 1.0f) * 0.5f,
                                     radius * radius);
        pass.setParameter(uniformNames[3 * n], inverse);
        pass.setVec4Parameter(uniformNames[3 * n + 1], coefficients);
        // An orthographic camera has one view direction for the whole picture, so it is sent once
        // per point, turned into the point's local space. The mat3 drops the translation, which
        // must not affect a direction.
        if (ortho)
            pass.setParameter(uniformNames[3 * n + 2], glm::mat3(inverse) * axis);
    }
    static const PooledString INVERSE_VIEW_PROJECTION("liquifyInverseViewProjection");
    pass.setParameter(INVERSE_VIEW_PROJECTION, glm::inverse(viewProjection));
    // Replaces the whole set, so the point count of the previous group does not linger. `at`
    // throws if a group has more points than the lists were built for.
    if (pass.defines)
        *pass.defines = ortho ? orthoDefineSets.at(ids.size()) : defineSets.at(ids.size());
}

void LiquifyRenderingPlugin::render(ForwardRenderer* renderer, FlatCameraId camera, RenderUnit* unit) {
    ProfilingMarkerScope marker(ProfilingFilter::NativeCPU->isEnabled(), __PRETTY_FUNCTION__);
    marker.begin();
    if (!renderer || !unit)
        return;
    std::vector<RenderUnit>& children = unit->batched;
    if (children.empty())
        throw Exception("Liquify Rendering Plugin recieved liquify units batch w/ size 0\n");
    FlatContent& content = renderer->getFlatContent();
    const Components::LiquifyVisual* first = liquifyOf(content, children.front().visualId);
    Scene* scene = first ? first->getScene() : nullptr;
    // checkException comes first because it guarantees the scene that servicesOf needs. The flag
    // is cleared after the material is made, so an exception before that leaves the setup to be
    // tried again.
    if (needsInit) {
        checkException(children.front(), first, children);
        IGraphics* graphics = servicesOf(scene)->getGraphics();
        hardwarePointLimit = graphics ? graphics->getMaxLiquifyPointsHardwareLimit() : 0;
        maxFragmentUniforms = graphics ? graphics->getMaxFragmentUniformsCount() : 0;
        limit = pointLimit(hardwarePointLimit, maxFragmentUniforms);
        initMaterial();
        needsInit = false;
        vertices.reserve(POOLED_VERTICES * 2);
    }
    const std::size_t count = children.size();
    // From the strict core version on, an oversized batch is an error. For older ones, or without
    // a scene, the points with the smallest radii are drawn up to the limit: of 14 units with a
    // limit of 10, four are left out.
    if (count > static_cast<std::size_t>(limit) && scene &&
        servicesOf(scene)->getExporterCoreVersion() >= FIRST_STRICT_CORE_VERSION)
        throw Exception("Liquify Rendering Plugin received liquify units batch of size " + std::to_string(count) +
                        " but hardware limit is " + std::to_string(limit) + "\n");
    // Ascending radius puts small points first, so they keep their area when larger ones are cut.
    // The unit's own list is reordered, which lets groups[i] match children[i] below. Equal radii
    // may come out in either order.
    std::sort(children.begin(), children.end(), [&](const RenderUnit& a, const RenderUnit& b) {
        const Components::LiquifyVisual* va = liquifyOf(content, a.visualId);
        const Components::LiquifyVisual* vb = liquifyOf(content, b.visualId);
        return (va ? va->radius : 0.0f) < (vb ? vb->radius : 0.0f);
    });
    const FlatPassId passId = content.findOrAddMaterialPasses(*material);
    std::vector<FlatVisualId> ids;
    for (RenderUnit& child : children) {
        // The frame owns the scene's components while it is drawn; the visual keeps the
        // generated material from now on.
        if (const Components::LiquifyVisual* visual = liquifyOf(content, child.visualId))
            const_cast<Components::LiquifyVisual*>(visual)->replaceMaterialsWith(material);
        child.passId = passId;
        if (ids.size() < static_cast<std::size_t>(limit))
            ids.push_back(child.visualId);
    }
    // Emptied before the camera check, so that leaving early keeps no groups from an interrupted
    // call.
    groups.clear();
    if (camera.isNone() || camera.index() >= content.getTmp().cameras.size())
        return;
    regenerateMeshes(content.getTmp().cameras[camera.index()].viewProjection.viewProjectionMatrix, content, ids);
    const FlatCameraSrc& cameraSrc = content.getSrc().cameras.at(camera.index());
    FlatPass& pass = content.getWritablePass(passId);
    detachPassState(pass, framePass->parameters, framePass->defines);
    // There may be fewer groups than children, because the ids stop at the limit; the children
    // past it are not drawn.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        RenderUnit& child = children[i];
        const Components::LiquifyVisual* visual = liquifyOf(content, child.visualId);
        checkException(child, visual, children);
        if (!processMergedList(visual, cameraSrc) || groups[i].ids.empty() || groups[i].boxes.empty())
            continue;
        // The groups share one pass, so a group's parameters have to be followed by its draw
        // before the next group overwrites them.
        preparePass(content, camera, groups[i].ids, pass);
        renderer->getStatisticsProcessor().onNextVisual(VisualHandlerType::LiquifyVisual);
        renderer->updateVisualRenderState(child);
        renderer->renderUnit(child);
        const FlatVisualSrc& captured = content.getSrc().visuals[child.visualId.index()];
        if (captured.debugRender)
            renderer->drawAndClearDebugRender(*captured.debugRender, captured.worldMatrix);
    }
    vertices.clear();
    groups.clear();
}

}  // namespace BV::Diorel::Rendering
