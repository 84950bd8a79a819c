#pragma once
// Face stretch warps the picture so that the tracked face follows its visuals' deformed
// face models. For a batch, the plug-in poses each visual's model on its face, projects the
// steering vertices before and after the deformation, evaluates where every cell of a coarse
// screen grid must read the picture from (moving least squares, borders fixed), smooths that
// field and draws one grid mesh carrying the shifts. All visuals of a batch share one warp,
// drawn with the batch's last unit.

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Src/Diorel/Rendering/RendererPlugins.h"

namespace BV {
class Candide;
}
namespace BV::Effects {
class StretchProcessor;
}
namespace BV::Diorel::Components {
class FaceStretchVisual;
}
namespace BV::Diorel::Primitives {
class Material;
}
namespace BV::Diorel::Resources {
class MeshRenderObjectProvider;
}

namespace BV::Diorel::Rendering {

class FlatContent;

class FaceStretchRenderingPlugin : public IRendererPlugin {
public:
    static constexpr const char* SHADER_FILE = "facestretch.glsl";
    static constexpr const char* MATERIAL_NAME = "GeneratedFaceStretchMaterial";
    // The grid's pixels fit a 720 × 1280 box; cells are about 16 of them.
    static constexpr int GRID_BOX_WIDTH = 720;
    static constexpr int GRID_BOX_HEIGHT = 1280;
    static constexpr int CELL_SIZE_PIXELS = 16;
    static constexpr int INITIAL_PROCESSORS = 3;

    FaceStretchRenderingPlugin();
    ~FaceStretchRenderingPlugin() override;

    void render(ForwardRenderer* renderer, FlatCameraId camera, RenderUnit* unit) override;
    // Advances the mesh pool: a mesh is written again three frames after it was drawn. The
    // renderer's end of a frame calls it on this class, not through the virtual table.
    void endFrame();

    // The grid pixels of a frame, and its cells across and down (even counts).
    static std::pair<int, int> fitGridSize(int frameWidth, int frameHeight);
    static std::pair<int, int> gridCells(std::pair<int, int> gridSize);

    // Rebuilds the grid, its meshes and the processors when the frame size changed; a zero
    // width or height keeps what there was. The visual and its id do not change the grid.
    void init(ForwardRenderer* renderer, FlatVisualId id, Components::FaceStretchVisual* visual, int frameWidth,
              int frameHeight);

    // Per grid vertex, row by row from the top: position (x, y) and shift (z, w), in device
    // units, y up. Read by the combined plug-ins after `render`.
    const std::vector<glm::vec4>& getGridVertices() const { return gridVertices; }
    const std::vector<std::uint16_t>& getGridIndices() const { return gridIndices; }
    int getColumns() const { return columns; }
    int getRows() const { return rows; }
    std::pair<int, int> getGridSize() const { return gridSize; }
    std::pair<int, int> getFrameSize() const { return frameSize; }
    std::size_t getProcessorCapacity() const { return processors.size(); }
    // The points of the last batch's warp, all its visuals' together.
    std::size_t getMergedPointCount() const;

protected:
    // Fills the current visual's processor from its posed model and its deformed model.
    virtual void setControlPoints(Components::FaceStretchVisual& visual, Candide& model);
    void setPointsByCandide(Components::FaceStretchVisual& visual, const Candide& model, const Candide& deformed);
    // The merged points of the batch (the last visual) into the grid's shifts and a mesh for
    // the unit's visual.
    void renderInternalHelper(Components::FaceStretchVisual& visual, FlatContent& content, FlatVisualId id);
    // One visual's share of a batch: the grid for its face's frame, then its control points
    // into the current processor (empty without a face or before any grid). The unit's
    // visual id names the visual in the frame; the steps need no more of it.
    void greaterInit(ForwardRenderer* renderer, FlatVisualId id, Components::FaceStretchVisual* visual);
    // The processor's points into grid pixels, then each of the grid's cells' shifts.
    void fillShifts(Components::FaceStretchVisual& visual, Effects::StretchProcessor& processor, int gridColumns,
                    int gridRows, float radius);
    // Box filters of half width `radius` (grid pixels) from the cell shifts to the vertices.
    void smoothShifts(Components::FaceStretchVisual& visual, int gridColumns, int gridRows, float radius);
    std::shared_ptr<Resources::MeshRenderObjectProvider> getUnusedMesh();
    // Grid vertices, zero shifts and the cells' triangles for a grid of that size.
    void initGrid(int gridRows, int gridColumns, glm::vec2 cell, std::pair<int, int> pixels);
    void clearMeshes();
    void genNewMesh();
    void initMaterial(ForwardRenderer* renderer);

    std::vector<glm::vec4> gridVertices;
    std::vector<glm::vec2> cellShifts;
    std::vector<glm::vec2> cornerShifts;
    std::vector<std::uint16_t> gridIndices;
    std::unique_ptr<Effects::StretchProcessor> mergedProcessor;
    std::vector<std::unique_ptr<Effects::StretchProcessor>> processors;
    std::pair<int, int> gridSize{0, 0};
    int columns = 0;
    int rows = 0;
    std::pair<int, int> frameSize{0, 0};
    glm::vec2 cellSize{0.0f};
    std::size_t currentVisual = 0;
    std::vector<Components::FaceStretchVisual*> visuals;
    std::shared_ptr<Primitives::Material> material;
    // What the frame's pass copy holds instead of the material pass's own state.
    struct FramePassState;
    std::unique_ptr<FramePassState> framePass;
    int poolSlot = 0;
    int poolUsed = 0;
    std::array<std::vector<std::shared_ptr<Resources::MeshRenderObjectProvider>>, 3> meshPool;
    // The processors' model; loaded at the first batch, so that renderers of scenes
    // without face stretch need no face model.
    std::unique_ptr<Candide> faceModel;
};

}  // namespace BV::Diorel::Rendering
