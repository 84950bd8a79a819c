#pragma once
// Base of every visual that draws a mesh with materials: the render mesh, the ordered
// material list (the first is the main material), the weak links to the components that
// deform the mesh, the visual's own blend-shape weights, shadow settings and the 2D layout
// settings a screen transform fits the mesh with. Awake mesh visuals are listed in the
// scene's registry under BaseMeshVisual as well as under Visual.

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Src/Diorel/Core/Alignment.h"
#include "Src/Diorel/Components/Animation/BlendShapesState.h"
#include "Src/Diorel/Components/Visuals/Visual.h"
#include "Src/Diorel/Infrastructure/LogOnce.h"

namespace BV::Diorel {
class Transform;
namespace Primitives {
class Material;
class Mesh;
class MeshPrimitivesTriangleConst;
class Pass;
class RenderMesh;
class Texture;
}  // namespace Primitives
namespace Rendering {
class RenderObject;
}
namespace Resources {
class RenderObjectProvider;
template <typename T>
struct AcquireResult;
}  // namespace Resources
}  // namespace BV::Diorel

namespace BV::Diorel::Components {

class BlendShapes;
class Camera;
class ScreenTransform;
class Skin;
class VertexCache;

enum class StretchMode : uint8_t { Fit = 0, Fill = 1, Stretch = 2, FitHeight = 3, FitWidth = 4, FillAndCut = 5 };
enum class MeshShadowMode : uint8_t { None = 0, Caster = 1, Receiver = 2 };

const std::map<std::string_view, int32_t>& kNameToStretchMode();
const std::map<int32_t, std::string_view>& kStretchModeToName();

using MaterialRef = std::shared_ptr<Primitives::Material>;
using PassRef = std::shared_ptr<Primitives::Pass>;
extern const MaterialRef kNullMaterialRef;
extern const PassRef kNullPassRef;

class BaseMeshVisual : public Visual {
public:
    static constexpr std::string_view typeNameString = "Component.BaseMeshVisual";

    // One vertex of a geometry query.
    struct RuntimeVertex {
        glm::vec3 position{0.0f};
        glm::vec3 normal{0.0f};
        glm::vec2 texCoord{0.0f};
        uint32_t index = 0;
    };

    explicit BaseMeshVisual(Rendering::VisualHandlerType kind = Rendering::VisualHandlerType::BaseMeshVisual);
    BaseMeshVisual(const BV::uid& id, Rendering::VisualHandlerType kind = Rendering::VisualHandlerType::BaseMeshVisual);
    ~BaseMeshVisual() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    void visit(IComponentVisitor* visitor) override { visitAs(visitor, this, &IComponentVisitor::visitBaseMeshVisual); }
    std::string toString() const override;

    // WorldSpace while a live skin deforms the mesh, else the stored space.
    Primitives::RenderingSpace getRenderingSpace() const override;
    bool getFlatFlag0() const override { return true; }
    glm::vec3 getWorldCenter() const override;
    void onAwake() override;
    void onStart() override;

    // Hooks derived visuals override.
    virtual void setShadowColor(const glm::vec4& color) { shadowColor_ = color; }
    virtual void processInternalTransform();
    // Runs after every stretch-mode store, also of an unchanged mode.
    virtual void onStretchModeChanged() {}
    virtual void updateExtentsTarget(ScreenTransform* own);
    // Copies the settings of this visual into a copy (derived classes add theirs).
    virtual void initializeCopy(BaseMeshVisual* copy, Serialization::ReferenceSerializationContext* context) const;

    // ---- layout ----
    StretchMode getStretchMode() const { return stretchMode_; }
    // "Invalid StretchMode set" for 6 or more.
    void setStretchMode(StretchMode mode);
    Alignment::Horizontal getHorizontalAlignment() const { return horizontalAlignment_; }
    Alignment::Vertical getVerticalAlignment() const { return verticalAlignment_; }
    void setHorizontalAlignment(Alignment::Horizontal alignment);
    void setVerticalAlignment(Alignment::Vertical alignment);
    const std::shared_ptr<ScreenTransform>& getExtentsTarget() const { return extentsTarget_; }
    const std::shared_ptr<ScreenTransform>& getExtentsTargetForScript() const { return extentsTarget_; }
    void setExtentsTarget(const std::shared_ptr<ScreenTransform>& target) { extentsTarget_ = target; }
    // On: makes the private transform under the object's own (kept when present); off: drops it.
    void setUseInternaltransform(bool on);
    Transform* getInternalTransform() const { return internalTransform_.get(); }

    // ---- shadows ----
    MeshShadowMode getMeshShadowMode() const { return meshShadowMode_; }
    void setMeshShadowMode(MeshShadowMode mode) { meshShadowMode_ = mode; }
    const glm::vec4& getShadowColor() const { return shadowColor_; }
    float getShadowDensity() const { return shadowDensity_; }
    void setShadowDensity(float density) { shadowDensity_ = density; }

    // ---- mesh and materials ----
    const std::shared_ptr<Primitives::RenderMesh>& getRenderMesh() const { return renderMesh_; }
    const std::shared_ptr<Primitives::RenderMesh>& getRenderMeshForScript() const { return renderMesh_; }
    // The render mesh's name; "Can't snap without mesh" unless its provider has a mesh with vertices.
    const std::string& getRenderMeshName() const;
    void setRenderMesh(const std::shared_ptr<Primitives::RenderMesh>& mesh) { renderMesh_ = mesh; }
    const std::vector<MaterialRef>& getMaterials() const { return materials_; }
    std::vector<MaterialRef>& getMutableMaterials() { return materials_; }
    std::size_t getMaterialCount() const { return materials_.size(); }
    // Null is ignored.
    void addMaterial(const MaterialRef& material);
    void clearMaterials();
    // [m] for a material, an empty list for null.
    void replaceMaterialsWith(const MaterialRef& material);
    // "setMainMaterial: Can't set null material" for null; appends to an empty list.
    void setMainMaterial(const MaterialRef& material);
    // Script accessors: "N\A" past the end of the list.
    const MaterialRef& getMaterialForScript(uint64_t index) const;
    // The first entry, or kNullMaterialRef for an empty list.
    const MaterialRef& getMainMaterialForScript() const;
    // The first pass of the main material; kNullPassRef without one; "N\A" when it has no pass.
    const PassRef& getMainPassForScript() const;
    // The main pass is not assignable: "Can't set pass." whatever is given.
    [[noreturn]] void setMainPass(const PassRef& pass);
    // The main texture of the first pass of the first material that has a pass.
    const std::shared_ptr<Primitives::Texture>& getRefMainTexture() const;
    // (switch, pad) of the main pass's frustum culling.
    std::pair<bool, float> getFrustumCullInfo() const;
    // Appends the materials of a copy as the copy context resolves them.
    void cloneMaterials(const std::vector<MaterialRef>& source, Serialization::ReferenceSerializationContext* context);

    // ---- deformers ----
    std::shared_ptr<Skin> getSkin() const { return skin_.lock(); }
    void setSkin(const std::shared_ptr<Skin>& skin) { skin_ = skin; }
    std::shared_ptr<BlendShapes> getBlendShapes() const { return blendShapes_.lock(); }
    // Null when the link was never set or the component has gone.
    std::shared_ptr<BlendShapes> getBlendShapesForScript() const { return blendShapes_.lock(); }
    void setBlendShapes(const std::shared_ptr<BlendShapes>& blendShapes) { blendShapes_ = blendShapes; }
    std::shared_ptr<VertexCache> getVertexCache() const { return vertexCache_.lock(); }
    void setVertexCache(const std::shared_ptr<VertexCache>& cache) { vertexCache_ = cache; }
    // A live, enabled blend-shapes component; else the own state, enabled and not empty.
    bool isBlendShapesEnabled() const;
    // The linked component's state when there is one (warning once when the own state has
    // weights it overrides), else the own state.
    const BlendShapesState& getBlendShapesState() const;
    BlendShapesState& getMutableBlendShapesState();
    BlendShapesState& getOwnBlendShapesState() { return blendShapesState_; }
    const BlendShapesState& getOwnBlendShapesState() const { return blendShapesState_; }
    bool hasBlendShapesStateInFile() const { return hasBlendShapesStateInFile_; }

    // ---- geometry queries ----
    std::array<RuntimeVertex, 3> getTriangleVertsWorld(int32_t triangle) const;
    // Projects the mesh through the camera into its texture coordinates.
    void snap(const std::shared_ptr<Camera>& camera);

    // The provider's render object through its chain: with `load` the provider is marked active
    // and loaded first; a Loaded provider without a resource fails.
    static Resources::AcquireResult<Rendering::RenderObject> acquireRenderObjectProviderResource(
        Resources::RenderObjectProvider& provider, bool load);

    // ---- layout arithmetic ----
    // Content of aspect `aspect.x` (depth factor `aspect.z`) fitted into `size`.
    static glm::vec3 calculateStretchedRect(StretchMode mode, const glm::vec3& size, const glm::vec3& aspect);
    static glm::vec3 calculateAlignmentOffset(Alignment::Horizontal horizontal, Alignment::Vertical vertical,
                                              const glm::vec3& outer, const glm::vec3& inner);
    static void getExtentsTargetCorners(glm::vec2& outFirst, glm::vec2& outSecond, const glm::vec2& size,
                                        const glm::vec3& first, const glm::vec3& second, const glm::mat4& m);

    // The three deformation steps of getTriangleVertsWorld, in this order, each changing the
    // triangle's three vertices in place.
    void processTriangleVerticesBasedOnVertexCache(int32_t triangle, const Primitives::Mesh* mesh,
                                                   const Primitives::MeshPrimitivesTriangleConst& primitives,
                                                   RuntimeVertex* vertices) const;
    void processTriangleVerticesBasedOnBlendShapes(const Primitives::Mesh* mesh, RuntimeVertex* vertices) const;
    // True when the skin applied (a live, enabled skin): the vertices are in world space then.
    bool processTriangleVerticesBasedOnSkin(int32_t triangle, const Primitives::Mesh* mesh, const Skin* skin,
                                            RuntimeVertex* vertices) const;

    static void bindScript(Scripting::Binder& binder);

protected:
    // The render mesh and the skin, blend-shapes and vertex-cache links of a copy: the
    // source's objects, or their copies once the context resolves its references.
    void copyMeshAndDeformerLinks(BaseMeshVisual& copy, Serialization::ReferenceSerializationContext* context) const;
    // The model matrix of the geometry queries: the owner's world matrix, times the
    // internal transform for lenses of at least `version` or when `overrideBit` is forced.
    glm::mat4 modelMatrix(int32_t version, uint32_t overrideBit) const;

private:
    std::unique_ptr<Transform> internalTransform_;
    StretchMode stretchMode_ = StretchMode::Stretch;
    Alignment::Horizontal horizontalAlignment_ = Alignment::Horizontal::Center;
    Alignment::Vertical verticalAlignment_ = Alignment::Vertical::Center;
    std::shared_ptr<ScreenTransform> extentsTarget_;
    std::shared_ptr<Primitives::RenderMesh> renderMesh_;
    std::vector<MaterialRef> materials_;
    BlendShapesState blendShapesState_;
    std::unique_ptr<Infrastructure::LogOnce> blendShapesOverrideWarning_;
    std::weak_ptr<BlendShapes> blendShapes_;
    std::weak_ptr<Skin> skin_;
    std::weak_ptr<VertexCache> vertexCache_;
    MeshShadowMode meshShadowMode_ = MeshShadowMode::None;
    glm::vec4 shadowColor_{1.0f};
    float shadowDensity_ = 1.0f;
    bool hasBlendShapesStateInFile_ = false;
};

}  // namespace BV::Diorel::Components
