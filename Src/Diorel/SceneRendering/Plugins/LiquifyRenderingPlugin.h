#pragma once
// Liquify points push the picture around them. The plug-in draws a batch of them together:
// each point's square, projected to the screen, becomes a small mesh over the cells of a
// fixed screen grid it touches; overlapping areas go to the first point (the smallest
// radius) with every point that reaches into them, so each pixel is drawn once, by a draw
// whose shader evaluates all those points over the picture drawn so far.

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "Src/Common/PooledString.h"
#include "Src/Diorel/Rendering/RendererPlugins.h"

namespace BV::Diorel::Components {
class LiquifyVisual;
}
namespace BV::Diorel::Primitives {
class Material;
class Mesh;
class Pass;
}  // namespace BV::Diorel::Primitives
namespace BV::Diorel::Resources {
class MeshRenderObjectProvider;
}

namespace BV::Diorel::Rendering {

class FaceStretchRenderingPlugin;
class FlatContent;
struct FlatCameraSrc;
struct FlatPass;

class LiquifyRenderingPlugin : public IRendererPlugin {
public:
    static constexpr const char* SHADER_FILE = "liquify.glsl";
    static constexpr const char* MATERIAL_NAME = "GeneratedLiquifyMaterial";
    static constexpr int GRID_COLUMNS = 10;
    static constexpr int GRID_ROWS = 17;
    // Scenes exported from this core version on refuse batches above the point limit.
    static constexpr std::int32_t FIRST_STRICT_CORE_VERSION = 114;

    // Minimum x, minimum y, maximum x, maximum y in device coordinates, y up.
    struct Box {
        float minX, minY, maxX, maxY;
        bool operator==(const Box&) const = default;
    };
    struct BoundingBoxGroup {
        FlatVisualId id;
        std::vector<Box> boxes;
        // The points drawn together in the boxes, the group's own first.
        std::vector<FlatVisualId> ids;
    };

    LiquifyRenderingPlugin() : LiquifyRenderingPlugin(2) {}
    explicit LiquifyRenderingPlugin(int componentCount);
    ~LiquifyRenderingPlugin() override;

    void render(ForwardRenderer* renderer, FlatCameraId camera, RenderUnit* unit) override;
    // Advances the mesh pool: a mesh is written again three frames after it was drawn.
    virtual void endFrame();

    // The box of a point's square of half side `radius` in its local x-y plane.
    // The points one draw takes, from the graphics layer's point and fragment-uniform limits
    // (in vec4s): one fewer than the smaller below 12, else 10. Answers under the GL minima
    // (8 and 16) are taken as those minima.
    static int pointLimit(int hardwarePoints, int fragmentUniforms);
    static constexpr int GL_MIN_POINTS = 8;
    static constexpr int GL_MIN_FRAGMENT_UNIFORMS = 16;

    static Box getPointBB(const glm::mat4& modelViewProjection, float radius);
    // Cuts `cutter` out of boxes[index], appending the pieces; false when they do not overlap.
    static bool intersectAndChange(std::size_t index, const Box& cutter, std::vector<Box>& boxes);
    static bool cutAway(std::vector<Box>& boxes, const Box& cutter);
    // The grid cells a box touches, clipped to it: six vertices per cell.
    static void appendCells(const Box& box, std::vector<float>& vertices);
    // Vertex bytes a pooled mesh starts with: components x vertex size x 510 / 4. The
    // buffers grow when a frame writes more.
    static int bytesMeshReserves(const Primitives::Mesh& mesh, int componentCount);
    // A visual that lost its scene or scene object cannot be drawn: throws the visual's
    // addresses and the text of `unit` and of every unit of the batch. Otherwise nothing.
    static void checkException(const RenderUnit& unit, const Components::LiquifyVisual* visual,
                               std::span<const RenderUnit> units);

    int getLimit() const { return limit; }
    const std::vector<BoundingBoxGroup>& getGroups() const { return groups; }

protected:
    virtual void initMaterial();
    virtual bool processMergedList(const Components::LiquifyVisual* visual, const FlatCameraSrc& camera);
    virtual void recreateBoundingBoxes(const glm::mat4& viewProjection, const FlatContent& content,
                                       std::span<const FlatVisualId> ids);
    virtual void removeBoundingBoxDuplications(const FlatContent& content);
    virtual void regenerateMeshes(const glm::mat4& viewProjection, FlatContent& content,
                                  std::span<const FlatVisualId> ids);
    virtual void initMatSpecific();

    std::shared_ptr<Resources::MeshRenderObjectProvider> acquireUnusedMeshProvider();
    void addMesh(int components);
    void initMeshes(int components);
    // Writes the points of one draw into the frame's copy of the plug-in's pass.
    void preparePass(const FlatContent& content, FlatCameraId camera, std::span<const FlatVisualId> ids,
                     FlatPass& pass);

    std::vector<float> vertices;
    std::vector<BoundingBoxGroup> groups;
    std::shared_ptr<Primitives::Material> material;
    bool needsInit = true;
    std::vector<PooledString> uniformNames;
    std::vector<PooledStringSet> defineSets;
    std::vector<PooledStringSet> orthoDefineSets;
    // What the frame's pass copy holds instead of the material pass's own state.
    struct FramePassState;
    std::unique_ptr<FramePassState> framePass;
    std::array<std::vector<std::shared_ptr<Resources::MeshRenderObjectProvider>>, 3> meshPool;
    int hardwarePointLimit = 0;
    int maxFragmentUniforms = 0;
    int limit = 0;
    int poolSlot = 0;
    int poolUsed = 0;
    int componentCount = 2;
};

// Content of core versions below 76: a liquify visual is drawn at most once per camera and
// render frame, however many batches hold it.
class LegacyLiquifyRenderingPlugin : public LiquifyRenderingPlugin {
public:
    void endFrame() override;

protected:
    bool processMergedList(const Components::LiquifyVisual* visual, const FlatCameraSrc& camera) override;

    struct Drawn {
        std::int32_t frame = 0;
        std::int64_t uidHigh = -1, uidLow = -1;
    };
    std::map<const Components::LiquifyVisual*, Drawn> drawnVisuals;
};

// Batches that mix face stretch and liquify, face stretch first: the face-stretch plug-in
// draws its warp, then the liquify points are drawn on the cells of its grid that their
// areas cover, with vertices carrying the face-stretch shift. A batch lacking one kind
// draws the other; without a face-stretch grid the points are drawn on the liquify cells.
class FaceStretchLiquifyRenderingPlugin : public LiquifyRenderingPlugin {
public:
    static constexpr const char* COMBINED_SHADER_FILE = "facestretchLiquify.glsl";

    explicit FaceStretchLiquifyRenderingPlugin(FaceStretchRenderingPlugin* faceStretch);
    void render(ForwardRenderer* renderer, FlatCameraId camera, RenderUnit* unit) override;

protected:
    void recreateBoundingBoxes(const glm::mat4& viewProjection, const FlatContent& content,
                               std::span<const FlatVisualId> ids) override;
    void regenerateMeshes(const glm::mat4& viewProjection, FlatContent& content,
                          std::span<const FlatVisualId> ids) override;
    void initMatSpecific() override;
    bool hasGrid() const { return faceStretchGrid && gridColumns > 0 && gridRows > 0; }
    // One grid vertex, position (x, y) and face-stretch shift (z, w).
    const glm::vec4& gridVertex(int row, int column) const {
        return (*faceStretchGrid)[static_cast<std::size_t>(row) * (gridColumns + 1) + column];
    }
    // Uploads combinedVertices as the mesh of `id`.
    void bindCombinedMesh(FlatContent& content, FlatVisualId id);
    // The liquify cells of a group's boxes with no face-stretch shift.
    void appendUnshiftedCells(const BoundingBoxGroup& group);

    FaceStretchRenderingPlugin* faceStretch;
    std::pair<int, int> gridSize{0, 0};
    int gridColumns = 0;
    int gridRows = 0;
    const std::vector<glm::vec4>* faceStretchGrid = nullptr;
    std::vector<glm::vec4> combinedVertices;
    std::vector<RenderUnit> faceStretchUnits;
    std::vector<RenderUnit> liquifyUnits;
};

// The same with liquify first: grid triangles are chosen by their face-stretch-deformed
// corners, and the shader is told the order by "LIQUIFY_FACESTRETCH".
class LiquifyFaceStretchRenderingPlugin : public FaceStretchLiquifyRenderingPlugin {
public:
    using FaceStretchLiquifyRenderingPlugin::FaceStretchLiquifyRenderingPlugin;

protected:
    void initMaterial() override;
    void recreateBoundingBoxes(const glm::mat4& viewProjection, const FlatContent& content,
                               std::span<const FlatVisualId> ids) override;
    void regenerateMeshes(const glm::mat4& viewProjection, FlatContent& content,
                          std::span<const FlatVisualId> ids) override;

    std::vector<Box> rowBands;
};

}  // namespace BV::Diorel::Rendering
