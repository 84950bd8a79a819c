#pragma once
// A flat textured rectangle: a material mesh visual whose mesh is a procedural quad it
// owns, set from a small configuration (flips, texture stretch mode, pivot, base size)
// and refreshed from the texture sizes and the object's scale before it is drawn. With a
// screen transform on its object, an internal transform fits the quad into the screen
// rectangle. The render handlers call the static quad routines on captured settings.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Components/Visuals/MaterialMeshVisual.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Primitives/Quad.h"

namespace BV::Diorel::Resources {
class ProceduralMeshRenderObjectProvider;
class TextureProvider;
}  // namespace BV::Diorel::Resources

namespace BV::Diorel::Components {

class SpriteVisual : public MaterialMeshVisual {
public:
    static constexpr std::string_view typeNameString = "Component.SpriteVisual";
    static int32_t getVisibility() { return 100; }
    using TextureStretchMode = Primitives::TextureStretchMode;

    struct QuadConfig {
        bool flipX = false;
        bool flipY = false;
        TextureStretchMode textureStretchMode = TextureStretchMode::Fit;
        float textureAspect = 1.0f;
        float secondaryTextureAspect = 1.0f;
        glm::vec2 scale{1.0f};
        glm::vec2 pivot{0.0f};
        glm::vec2 baseSize{1.0f};
    };

    struct InternalTransformIn {
        bool hasScreenTransform = false;
        TextureStretchMode textureStretchMode = TextureStretchMode::Fit;
        ScreenTransformConfig screenTransformConfig{StretchMode::Stretch, Alignment::Horizontal::Center,
                                                    Alignment::Vertical::Center};
        glm::vec2 baseSize{1.0f};
        glm::vec2 rectSize{1.0f};
        glm::vec2 rectPivot{0.0f};
    };

    struct InternalTransformOut {
        bool enabled = false;
        glm::vec3 scale{1.0f};
        glm::vec3 translation{0.0f};
    };

    explicit SpriteVisual(Rendering::VisualHandlerType kind = Rendering::VisualHandlerType::SpriteVisual);
    SpriteVisual(const BV::uid& id, Rendering::VisualHandlerType kind = Rendering::VisualHandlerType::SpriteVisual);
    ~SpriteVisual() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    // Needs no multisample antialiasing.
    bool getFlatFlag0() const override { return false; }
    void visit(IComponentVisitor* visitor) override { visitAs(visitor, this, &IComponentVisitor::visitSpriteVisual); }
    std::string toString() const override;
    void onAwake() override;

    // Makes the quad, its provider and the render mesh once.
    void initMesh();
    virtual const glm::vec2& getPivot() const { return quadConfig_.pivot; }
    virtual void setPivot(const glm::vec2& pivot);
    // Refreshes the configuration from the textures and the object's scale and pushes it
    // into the quad, which rebuilds only when something differs. Nothing before initMesh.
    virtual void updateRenderMesh();
    // Copies the quad settings into another sprite.
    void copyPlane(SpriteVisual& target) const;

    bool getFlipX() const { return quadConfig_.flipX; }
    void setFlipX(bool value);
    bool getFlipY() const { return quadConfig_.flipY; }
    void setFlipY(bool value);
    TextureStretchMode getTextureStretchMode() const { return quadConfig_.textureStretchMode; }
    // Modes 0 to 5; 6 or more is refused with the mode list.
    void setTextureStretchMode(TextureStretchMode mode);
    // The quad's size as last built, before the object's transform.
    glm::vec2 getMeshSize() const;
    const QuadConfig& getQuadConfig() const { return quadConfig_; }
    const std::shared_ptr<Primitives::Quad>& getQuad() const { return quad_; }

    // The secondary texture: the single texture of the main pass besides the main one.
    std::shared_ptr<Primitives::Texture> getSecondaryTexture() const;
    void getQuadScaleAndAspect(QuadConfig& config) const;
    InternalTransformIn getInternalTransformIn() const;
    void applyInternalTransform(const InternalTransformOut& out);

    static std::shared_ptr<Primitives::Quad> createQuad();
    static void updateQuad(Primitives::Quad& quad, const QuadConfig& config);
    static void getQuadAspect(QuadConfig& config, Resources::TextureProvider* main,
                              Resources::TextureProvider* secondary);
    static InternalTransformOut getInternalTransformOut(const InternalTransformIn& in, const glm::vec2& scale,
                                                        float textureAspect);

    static void bindScript(Scripting::Binder& binder);

protected:
    // For sprites that size their quad themselves.
    QuadConfig& getMutableQuadConfig() { return quadConfig_; }

private:
    QuadConfig quadConfig_;
    std::shared_ptr<Primitives::Quad> quad_;
    std::shared_ptr<Resources::ProceduralMeshRenderObjectProvider> meshProvider_;
};

}  // namespace BV::Diorel::Components
