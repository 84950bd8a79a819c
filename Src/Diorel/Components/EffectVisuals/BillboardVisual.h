#pragma once
// A textured quad that turns to face the camera: a material mesh visual in the rendering
// space ScreenSpaceMV over a procedural quad that holds the whole configuration (flips,
// fill mode, pivot, grid, base size). Before each frame the quad takes the object's scale
// and the main texture's aspect and rebuilds when they differ.

#include <glm/vec2.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Components/Visuals/MaterialMeshVisual.h"
#include "Src/Diorel/Primitives/Quad.h"

namespace BV::Diorel::Resources {
class ProceduralMeshRenderObjectProvider;
}

namespace BV::Diorel::Components {

class BillboardVisual final : public MaterialMeshVisual {
public:
    static constexpr std::string_view typeNameString = "Component.BillboardVisual";
    static int32_t getVisibility() { return 25; }
    using TextureStretchMode = Primitives::TextureStretchMode;

    BillboardVisual();
    explicit BillboardVisual(const BV::uid& id);
    ~BillboardVisual() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    // Needs no multisample antialiasing.
    bool getFlatFlag0() const override { return false; }
    void visit(IComponentVisitor* visitor) override {
        visitAs(visitor, this, &IComponentVisitor::visitBillboardVisual);
    }
    void onAwake() override;

    void initMesh();
    // Hands the quad the object's scale and the main texture's aspect; it rebuilds only
    // when something differs.
    void updateRenderMesh();
    float getMainTextureAspect() const;

    glm::vec2 getPivot() const;
    void setPivot(glm::vec2 pivot);
    TextureStretchMode getTextureStretchMode() const;
    // Any value: past the known modes the quad draws like Stretch.
    void setTextureStretchMode(TextureStretchMode mode);
    bool getFlipX() const;
    void setFlipX(bool value);
    bool getFlipY() const;
    void setFlipY(bool value);
    const std::shared_ptr<Primitives::Quad>& getQuad() const { return quad_; }

    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<Resources::ProceduralMeshRenderObjectProvider> meshProvider_;
    std::shared_ptr<Primitives::Quad> quad_;
};

}  // namespace BV::Diorel::Components
