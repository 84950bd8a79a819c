#pragma once
// One draw decision of a camera (a visual with one flat pass, a visual its
// handler draws itself, or a batch a rendering plug-in draws), the order in
// which a camera's units are drawn, and the builders handlers add units with.

#include "Src/Diorel/Graphics/FlatIds.h"

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace BV::Diorel::Resources {
class RenderTargetProvider;
class TextureProvider;
}  // namespace BV::Diorel::Resources

namespace BV::Diorel::Infrastructure {
class SharedResources;
}

namespace BV::Diorel::Rendering {

class FlatContent;
class IRendererPlugin;

struct RenderUnit {
    enum class VisualType : std::int32_t {
        Generic = 1,
        FaceStretch = 2,
        Liquify = 3,
        FaceStretchLiquify = 4,
        Hair = 5,
        Image = 6,
        Sprite = 7,
    };

    RenderUnit(FlatVisualId visual, FlatPassId pass, std::int32_t renderOrder, std::int32_t internalRenderOrder,
               float cameraDepth, bool sortAsTransparent, FlatCameraId camera, VisualType type, bool opaqueBlend,
               bool writesRgb);

    std::string toString() const;

    FlatVisualId visualId;
    FlatPassId passId;
    IRendererPlugin* rendererPlugin = nullptr;
    FlatCameraId cameraId;
    std::vector<RenderUnit> batched;
    VisualType visualType = VisualType::Generic;
    std::int32_t renderOrder = 0;
    std::int32_t internalRenderOrder = 0;
    float cameraDepth = 0.0f;
    bool sortAsTransparent = false;
    bool usesDepthBuffer = false;
    bool usesMSAA = false;
    bool usesDepthTest = false;
    bool usesDepthWrite = false;
    bool mergedIntoBatch = false;
    bool isOpaque = false;
    bool writesColor = false;
    std::uint8_t passSequence = 0;
};

// True when a is drawn before b.
struct RenderUnitComparator {
    bool operator()(const RenderUnit& a, const RenderUnit& b) const;
};

// Orders `order` (indices into `units`) by the comparator, stably. A merge sort:
// the comparator is not transitive on every input, and a merge sort stays in
// bounds and terminates whatever it answers.
void stableSortUnits(std::span<const RenderUnit> units, std::vector<std::uint64_t>& order,
                     std::vector<std::uint64_t>& scratch);

class RenderUnitListBuilderBase {
public:
    virtual ~RenderUnitListBuilderBase() = default;

    void addRenderUnitsForMaterials(const FlatContent& content, FlatVisualId visual, RenderUnit::VisualType type,
                                    bool takeDepthFromPass, std::span<const FlatPassId> materials);

    std::vector<RenderUnit>* units = nullptr;
    FlatCameraId cameraId;
    bool requiresAntialiasing = false;
    glm::vec3 cameraAxis{0.0f};
    float depthOffset = 0.0f;
};

class RenderUnitListBuilder : public RenderUnitListBuilderBase {};

// The builder of the visualisation views: a visual's units follow the content's visualisation mode.
class VisualizationRenderUnitListBuilder : public RenderUnitListBuilder {
public:
    // A mesh visual's units as the mode draws them: the mode's replacement pass, its depth-only pass for a visual that
    // only writes depth, the mip-level statistics pass of the visual's largest texture, or the visual's own passes
    // (blended ones additive under the shader-complexity view).
    void acceptMeshVisual(FlatContent& content, FlatVisualId visual, RenderUnit::VisualType type);

    // The mip statistics passes come from these; the current ones when null.
    Infrastructure::SharedResources* sharedResources = nullptr;
};

// The same for any builder, the mip statistics pass taken from `resources` (none: the mip-level view adds nothing).
void addMeshVisualUnits(RenderUnitListBuilder& builder, FlatContent& content, FlatVisualId visual,
                        RenderUnit::VisualType type, Infrastructure::SharedResources* resources);

// Replaces a clear from a known solid texture, or from the target's own
// texture, by a plain colour clear.
struct ClearColorOptionInputsOptimization {
    struct Result {
        bool changed = false;
        std::uint8_t option = 0;
        glm::vec4 clearColor{0.0f};
        Resources::TextureProvider* inputTexture = nullptr;
    };
    static Result optimizeClearColorOption(Resources::TextureProvider* input, std::uint8_t option,
                                           Resources::RenderTargetProvider* target);
};

}  // namespace BV::Diorel::Rendering
