#pragma once
// The visual with which a lens draws a mesh asset of its own, with the materials of a
// material mesh visual, optionally deformed by a skin, blend-shape weights and a vertex
// cache. It adds the scene-file references to the mesh and the skin, their carrying-over
// in copies, and the blend-shape weight methods of its script face.

#include <string>
#include <string_view>

#include "Src/Diorel/Components/Visuals/MaterialMeshVisual.h"

namespace BV::Diorel::Components {

class RenderMeshVisual : public MaterialMeshVisual {
public:
    static constexpr std::string_view typeNameString = "Component.RenderMeshVisual";
    static int32_t getVisibility() { return 100; }

    RenderMeshVisual();
    explicit RenderMeshVisual(const BV::uid& id);

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    void initializeCopy(BaseMeshVisual* copy, Serialization::ReferenceSerializationContext* context) const override;

    // The own state's default weights from the current mesh.
    void syncBlendShapesWithRenderMesh();

    void setRenderMeshForScript(const std::shared_ptr<Primitives::RenderMesh>& mesh) { setRenderMesh(mesh); }
    // Links the component weakly (null empties the link); its scene object is not checked.
    void setBlendShapesForScript(const std::shared_ptr<BlendShapes>& blendShapes) { setBlendShapes(blendShapes); }
    Primitives::RenderingSpace getRenderingSpaceForScript() const { return getRenderingSpace(); }
    void setRenderingSpaceForScript(Primitives::RenderingSpace space) { setStoredRenderingSpace(space); }
    // Weights of the visual's own blend-shape state, at the scene clock's time.
    void setBlendShapeWeight(const std::string& name, float weight);
    float getBlendShape(const std::string& name) const { return getOwnBlendShapesState().getBlendShape(name); }
    void unsetBlendShape(const std::string& name) { getOwnBlendShapesState().unsetBlendShape(name); }
    bool hasBlendShape(const std::string& name) const { return getOwnBlendShapesState().hasBlendShape(name); }
    void clearBlendShapes() { getOwnBlendShapesState().clearBlendShapes(); }
    bool isNormalBlended() const { return getOwnBlendShapesState().isNormalBlended(); }
    void setNormalBlended(bool value) { getOwnBlendShapesState().setNormalBlended(value); }
    // The own flag as stored (unlike isBlendShapesEnabled of the base).
    bool isBlendShapesEnabled() const { return getOwnBlendShapesState().isEnabled(); }
    void setBlendShapesEnabled(bool value) { getOwnBlendShapesState().setEnabled(value); }

    static void bindScript(Scripting::Binder& binder);
};

}  // namespace BV::Diorel::Components
