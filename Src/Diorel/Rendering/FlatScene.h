#pragma once
// The flat copy of one frame's scene: plain records in tables indexed by typed
// ids. The renderer reads only these tables while it draws; the pointers the
// records carry refer to live engine objects owned elsewhere, which stay alive
// for the frame because the scene does not change while it is drawn.

#include "Src/Diorel/Graphics/FlatIds.h"
#include "Src/Diorel/Rendering/CameraConfig.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/VisualHandlerType.h"
#include "Src/Diorel/Core/Uid.h"

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "Src/Diorel/Rendering/FlatKeyMap.h"
#include <vector>

namespace BV {
struct Frustum;
}

namespace BV::Diorel {
class Component;
class Scene;
namespace Primitives {
class Material;
class Mesh;
class DebugRender;
}  // namespace Primitives
namespace Components {
class Visual;
class VertexCache;
}  // namespace Components
namespace Resources {
class RenderObjectProvider;
class RenderTargetProvider;
class TextureProvider;
}  // namespace Resources
}  // namespace BV::Diorel

namespace BV::Diorel::Rendering {

class IRenderChainEntity;
class IUseRendering;
class FlatContent;
class ForwardRenderer;
class RenderUnitListBuilder;
class VisualizationRenderUnitListBuilder;
struct VisualizationMode;
// Recording state of a capture; no capture records, so it is always null.
struct FlatSceneRecordContext;

// Version and strategy constants of the scene.
struct SceneConsts {
    std::int32_t exporterCoreVersion = 0;
    std::uint32_t coreVersionOverrides = 0;
    std::uint8_t equalCameraOrderStrategy = 0;     // 0 by camera order, 1 by render-target order
    std::uint8_t faceStretchBatchingStrategy = 0;  // 0 equal, 1 non-equal render orders, 2 unify with liquify
    std::uint8_t mipmapGenStrategy = 0;            // 0 sync, 1 async wait, 2 async poll
    std::uint8_t renderTargetStrategy = 0;         // 0 camera in render target, 1 render target in camera
};

namespace RenderTargetStrategy {
constexpr std::uint8_t CAMERA_IN_RENDER_TARGET = 0;
constexpr std::uint8_t RENDER_TARGET_IN_CAMERA = 1;
}  // namespace RenderTargetStrategy

struct FlatDirLight {
    enum Flag : std::uint8_t { Enabled = 1, CastsShadows = 2, AutoLightSourcePosition = 4, AutoShadowFrustumSize = 8 };
    std::uint8_t flags = 0;
    std::uint8_t version = 2;
    std::uint8_t gaussianBlurKernelSize = 0;
    std::uint32_t renderLayer = 0;
    float shadowDensity = 1.0f;
    float autoShadowFrustumSizeExtend = 0.0f;
    float shadowBlurRadius = 0.0f;
    float gaussianBlurSigma = 0.0f;
    float gaussianBlurStep = 0.0f;
    glm::vec3 direction{0.0f, 0.0f, -1.0f};
    glm::vec3 color{1.0f};
    float intensity = 1.0f;
    glm::vec4 shadowColor{0.0f};
};

struct FlatPointLight {
    std::uint8_t flags = 0;  // bit 0 enabled in hierarchy
    std::uint32_t renderLayer = 0;
    glm::vec3 position{0.0f};
    glm::vec3 color{1.0f};
    float intensity = 1.0f;
};

struct FlatAmbientLight {
    std::uint8_t flags = 0;  // bit 0 enabled in hierarchy
    std::uint32_t renderLayer = 0;
    std::uint8_t lightType = 4;  // 4 uniform ambient, 5 ambient, 6 environment map
    Resources::TextureProvider* diffuseEnvProvider = nullptr;
    Resources::TextureProvider* specularEnvProvider = nullptr;
    std::uint8_t ambientLightMode = 0;  // Components::AmbientLightMode
    bool useEstimation = false;
    glm::vec3 color{1.0f};
    float intensity = 1.0f;
    float envmapExposure = 0.0f;
    float envmapRotation = 0.0f;
    std::vector<glm::vec3> sphericalHarmonics;
};

struct FlatUseRendering {
    IUseRendering* useRendering = nullptr;
};

struct FlatCameraSrc {
    enum Flag : std::uint8_t { EnabledInHierarchy = 1, Enabled = 2, ShadowCamera = 4, EnableClearDepth = 8 };

    struct ColorRenderTarget {
        Resources::TextureProvider* target = nullptr;
        Resources::TextureProvider* input = nullptr;
        Resources::TextureProvider* mask = nullptr;
        std::uint8_t maskChannel = 0;
        glm::vec4 clearColor{0.0f};
    };
    struct DepthStencilRenderTarget {
        Resources::TextureProvider* target = nullptr;
        Resources::TextureProvider* input = nullptr;
        float clearDepth = 1.0f;
        std::uint32_t clearStencil = 0;
    };

    const std::string* name = nullptr;
    const std::string* objectName = nullptr;
    BV::uid uid;
    std::uint8_t flags = 0;
    std::uint8_t clearColorOption = 0;  // Components::ClearColorOption
    FlatDirLightId shadowLightId;
    std::uint8_t depthBufferMode = 0;
    std::uint32_t renderLayer = 0;
    std::int32_t renderOrder = 0;
    std::uint8_t mipmapLevel = 0;
    Components::CameraConfig config;
    glm::mat4 worldMatrix{1.0f};
    glm::mat4 projectionMatrix{1.0f};
    std::array<glm::vec4, 2> stereoClipPlanes{};
    std::vector<ColorRenderTarget> colorTargets;
    DepthStencilRenderTarget depthStencilTarget;
    Resources::TextureProvider* shadowTextureProvider = nullptr;
    Primitives::DebugRender* debugRender = nullptr;

    std::string toString() const;
};

struct FlatChainEntity {
    std::uint8_t flags = 0;  // bit 0 enabled in hierarchy (components only)
    FlatCameraId cameraId;
    std::int32_t renderOrder = 0;
    IRenderChainEntity* entity = nullptr;
};

struct FlatRenderTarget {
    FlatChainEntityId chainEntityId;
    Resources::RenderTargetProvider* provider = nullptr;
};

struct FlatBlendShapeState {
    float weight = 0.0f;
    float elapsed = 0.0f;
};

struct FlatVisualSrc {
    enum Flag : std::uint16_t {
        NeedsAntialiasing = 1 << 0,
        SortAsTransparent = 1 << 1,
        RedrawsWholeTarget = 1 << 2,
        BlendShapesEnabled = 1 << 3,
        NormalBlended = 1 << 4,
        Skinned = 1 << 5,
        VertexCacheActive = 1 << 6,
        CastsShadows = 1 << 7,
        FrustumCull = 1 << 8,
        DepthMask = 1 << 9,
        // In a warm-up frame's copy: switched off in the lens, drawn by the warm-up only.
        SwitchedOff = 1 << 10,
    };

    const std::string* name = nullptr;
    BV::uid uid;
    VisualHandlerType handlerType = VisualHandlerType::BaseMeshVisual;
    std::uint8_t renderingSpace = 1;
    std::uint16_t handlerIndex = 0;
    std::uint16_t flags = 0;
    std::uint8_t shadowMode = 0;
    std::uint8_t colorMask = 0;
    std::uint8_t stretchMode = 2;
    std::uint8_t horizontalAlignment = 1;
    std::uint8_t verticalAlignment = 1;
    std::uint16_t screenTransformId = 0xFFFF;
    std::uint32_t renderLayer = 0;
    std::int32_t renderOrder = 0;
    std::int32_t internalRenderOrder = 0;
    glm::vec3 worldCenter{0.0f};
    glm::mat4 worldMatrix{1.0f};
    glm::mat4 internalTransform{1.0f};
    glm::vec4 shadowColor{0.0f};
    float shadowDensity = 0.0f;
    float frustumCullPad = 0.0f;
    std::vector<FlatPassId> passIds;
    std::unordered_map<std::string, FlatBlendShapeState> blendShapes;
    std::vector<glm::mat4> boneMatrices;
    Resources::RenderObjectProvider* renderObjectProvider = nullptr;
    const Components::Visual* visual = nullptr;
    // The same visual as a component: switched off when drawing it throws.
    Component* component = nullptr;
    // The visual's debug geometry (in its object space), when it has any.
    Primitives::DebugRender* debugRender = nullptr;
    const Primitives::Mesh* mesh = nullptr;
    const Components::VertexCache* vertexCache = nullptr;
    const void* extentsTarget = nullptr;
};

struct FlatScreenTransform {
    float left = 0.0f, bottom = 0.0f, right = 0.0f, top = 0.0f;
    glm::vec2 extra{0.0f};
};

struct FlatLandmarks {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::array<std::uint16_t, 2> irisStart{};
    std::array<std::uint16_t, 2> irisCount{};
    glm::vec3 eulerAngles{0.0f};
    std::vector<glm::vec2> points;
    std::vector<float> expressionWeights;
};

struct FlatTrackingData {
    std::vector<FlatLandmarks> faces;
    void clear() { faces.clear(); }
};

struct FlatVisualizationMode {
    std::uint8_t flags = 0;
    std::uint8_t meshMode = 0;
    // Kinds left out of visualisation: 1 sprites and images, 2 screen effects, 3 both.
    std::uint8_t screenMode = 0;
    FlatPassId materialPassA;
    FlatPassId materialPassB;
    std::uint8_t depthOnlyMode = 0;
    const std::unordered_map<BV::uid, float>* complexityMap = nullptr;
    std::uint8_t shaderComplexity = 0;

    // Bit 0 of flags set, the four switches, both pass ids and the map's address copied.
    void assign(const VisualizationMode& mode, FlatPassId passA, FlatPassId passB,
                const std::unordered_map<BV::uid, float>* map);
    void clear() { *this = FlatVisualizationMode{}; }
    bool anyVisualization() const { return meshMode != 0 || depthOnlyMode != 0 || shaderComplexity != 0; }
};

// The entry points through which the capture, the derived tables and the
// renderer reach a visual handler; any may be null.
struct VisualHandler {
    using CreateSrcTable = void* (*)();
    using AssignSrcTable = void (*)(void* table, const Components::Visual* const* visuals, std::size_t count);
    using CopySrcTable = void (*)(void* destination, const void* source);
    using DestroyTable = void (*)(void* table);
    using CreateTmpTable = void* (*)(const void* source);
    using CreateResTable = void* (*)(Scene* scene);
    using UpdateResources = void (*)(FlatContent& content, std::span<const FlatVisualId> visuals);
    using UpdateVisibilities = void (*)(FlatContent& content, std::span<const FlatVisualId> visuals);
    using CheckVisibilities = FlatVisualId* (*)(const FlatContent& content, std::span<const FlatVisualId> visuals,
                                                const Frustum& frustum, const glm::vec3& cameraAxis, FlatVisualId* out);
    // The content is writable: a view may copy passes for the frame.
    using AddUnits = void (*)(FlatContent& content, std::span<const FlatVisualId> visuals,
                              RenderUnitListBuilder& builder);
    using AddVisualizationUnits = void (*)(FlatContent& content, std::span<const FlatVisualId> visuals,
                                           VisualizationRenderUnitListBuilder& builder);
    using CustomRenderVisuals = void (*)(ForwardRenderer& renderer, FlatCameraId camera,
                                         std::span<const FlatVisualId> visuals);
    using OnRenderVisuals = void (*)(ForwardRenderer& renderer, FlatCameraId camera,
                                     std::span<const FlatVisualId> visuals, std::span<bool> draw);

    int (*present)() = nullptr;
    CreateSrcTable createSrcTable = nullptr;
    AssignSrcTable assignSrcTable = nullptr;
    CopySrcTable copySrcTable = nullptr;
    DestroyTable destroySrcTable = nullptr;
    CreateTmpTable createTmpTable = nullptr;
    DestroyTable destroyTmpTable = nullptr;
    CreateResTable createResTable = nullptr;
    DestroyTable destroyResTable = nullptr;
    UpdateResources updateResources = nullptr;
    UpdateVisibilities updateVisibilities = nullptr;
    CheckVisibilities checkVisibilities = nullptr;
    AddUnits addUnits = nullptr;
    AddVisualizationUnits addVisualizationUnits = nullptr;
    CustomRenderVisuals customRenderVisuals = nullptr;
    OnRenderVisuals onRenderVisuals = nullptr;
};

// One record per visual handler type; the handlers fill their entries (packages above the
// scene plug theirs in: registerVisualHandler).
extern const std::array<VisualHandler, VISUAL_HANDLER_TYPE_COUNT>& kVisualHandlers;

}  // namespace BV::Diorel::Rendering

namespace BV::Diorel {
// Fills the table's record of that kind; the table starts empty and every kind comes from a
// package above the scene (SceneRendering, Text), for their initialisers only.
void registerVisualHandler(Rendering::VisualHandlerType type, const Rendering::VisualHandler& handler);
}  // namespace BV::Diorel

namespace BV::Diorel::Rendering {

class FlatVisualTableSrcSet {
public:
    FlatVisualTableSrcSet() = default;
    FlatVisualTableSrcSet(const FlatVisualTableSrcSet&) = delete;
    FlatVisualTableSrcSet& operator=(const FlatVisualTableSrcSet&) = delete;
    ~FlatVisualTableSrcSet() { destroyTables(); }

    void createTables();
    void destroyTables();
    void assign(std::span<const std::vector<const Components::Visual*>, VISUAL_HANDLER_TYPE_COUNT> visuals);
    void copyFrom(const FlatVisualTableSrcSet& other);
    void swap(FlatVisualTableSrcSet& other) noexcept { tables.swap(other.tables); }
    void* get(VisualHandlerType type) const { return tables[static_cast<std::size_t>(type)]; }

private:
    std::array<void*, VISUAL_HANDLER_TYPE_COUNT> tables{};
};

class FlatVisualTableResSet {
public:
    FlatVisualTableResSet() = default;
    FlatVisualTableResSet(const FlatVisualTableResSet&) = delete;
    FlatVisualTableResSet& operator=(const FlatVisualTableResSet&) = delete;
    ~FlatVisualTableResSet() { clear(); }

    void assign(Scene* scene);
    void clear();
    void* get(VisualHandlerType type) const { return tables[static_cast<std::size_t>(type)]; }

private:
    std::array<void*, VISUAL_HANDLER_TYPE_COUNT> tables{};
};

struct FlatSceneSrc {
    FlatSceneSrc() { visualTables.createTables(); }
    FlatSceneSrc(const FlatSceneSrc&) = delete;
    FlatSceneSrc& operator=(const FlatSceneSrc&) = delete;
    // Moves the tables, copies the plain values and exchanges the handler tables,
    // so that both sides keep a complete set.
    FlatSceneSrc& operator=(FlatSceneSrc&& other) noexcept;
    // Refills the copy from the live scene (the scene rendering package builds it, over the
    // scene's components); `context` is not used.
    void assign(Scene& scene, FlatSceneRecordContext* context);

    SceneConsts constants;
    float time = 0.0f;
    float deltaTime = 0.0f;
    std::uint32_t renderFrame = 0;
    // A warm-up frame's copy, set before it is assigned: it also captures the visuals that are
    // switched off but not destroyed, and draws what waits for a face or a mesh with stand-ins.
    bool warmUp = false;
    FlatRenderTargetId renderOutputTarget;
    FlatRenderTargetId previewOutputTarget;
    FlatRenderTargetId overlayOutputTarget;
    std::vector<FlatDirLight> dirLights;
    std::vector<FlatPointLight> pointLights;
    std::vector<FlatAmbientLight> ambientLights;
    std::vector<FlatUseRendering> useRenderings;
    std::vector<FlatCameraSrc> cameras;
    std::vector<FlatChainEntity> chainEntities;
    std::vector<FlatRenderTarget> renderTargets;
    std::vector<FlatPass> passes;
    std::vector<FlatVisualSrc> visuals;
    std::vector<FlatScreenTransform> screenTransforms;
    FlatVisualTableSrcSet visualTables;
    FlatVisualizationMode visualizationMode;
    FlatTrackingData trackingData;
    Primitives::DebugRender* debugRender = nullptr;
    FlatKeyMap<const Primitives::Material*, FlatPassId> materialPasses;
};

// The flat resources of one scene: the copy the capture refills every frame and
// the handlers' per-scene tables.
struct FlatSceneRes {
    explicit FlatSceneRes(Scene* scene);
    ~FlatSceneRes();
    FlatSceneRes(const FlatSceneRes&) = delete;
    FlatSceneRes& operator=(const FlatSceneRes&) = delete;

    FlatVisualTableResSet visualTables;
    FlatSceneSrc src;
};

inline constexpr const char* kFlatCameraFallbackName = "Camera";
inline constexpr const char* kFlatVisualFallbackName = "Visual";

}  // namespace BV::Diorel::Rendering
