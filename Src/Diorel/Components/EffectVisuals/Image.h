#pragma once
// A flat picture laid out in 2-D: a material mesh visual over a fixed 2 x 2 procedural
// quad that an internal transform maps onto a rectangle, the rectangle of the object's
// screen transform or else the image's own size and pivot. The visual's stretch mode and
// alignment decide how the picture fills it; in FillAndCut the quad keeps the rectangle
// and crops the texture instead. The layout runs before each frame.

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
}

namespace BV::Diorel::Components {

class Image : public MaterialMeshVisual {
public:
    static constexpr std::string_view typeNameString = "Component.Image";
    static int32_t getVisibility() { return 100; }
    using TextureStretchMode = Primitives::TextureStretchMode;

    struct QuadConfig {
        bool flipX = false;
        bool flipY = false;
        TextureStretchMode textureStretchMode = TextureStretchMode::Stretch;
        float textureAspect = 1.0f;
        glm::vec2 scale{1.0f};
    };

    struct InternalTransformIn {
        bool hasScreenTransform = false;
        bool pivotFollowsStretch = false;
        StretchMode stretchMode = StretchMode::Fit;
        ScreenTransformConfig screenTransformConfig{StretchMode::Stretch, Alignment::Horizontal::Center,
                                                    Alignment::Vertical::Center};
        glm::vec2 rectSize{1.0f};
        glm::vec2 rectPivot{0.0f};
        glm::vec3 localScale{1.0f};
    };

    struct InternalTransformOut {
        TextureStretchMode textureStretchMode = TextureStretchMode::Stretch;
        float textureAspect = 1.0f;
        glm::vec2 quadScale{1.0f};
        glm::vec3 scale{1.0f};
        glm::vec3 translation{0.0f};
    };

    Image();
    explicit Image(const BV::uid& id);
    ~Image() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    // Needs no multisample antialiasing.
    bool getFlatFlag0() const override { return false; }
    void visit(IComponentVisitor* visitor) override { visitAs(visitor, this, &IComponentVisitor::visitImage); }
    void onAwake() override;
    void processInternalTransform() override;
    void onStretchModeChanged() override;

    void initMesh();
    bool getFlipX() const { return quadConfig_.flipX; }
    void setFlipX(bool value);
    bool getFlipY() const { return quadConfig_.flipY; }
    void setFlipY(bool value);
    const glm::vec2& getPivot() const { return pivot_; }
    // Also the pivot of the object's screen transform, when it has one.
    void setPivot(const glm::vec2& pivot);
    const glm::vec2& getSize() const { return size_; }
    void setSize(const glm::vec2& size);
    float getMainTextureAspect() const;
    // The quad's size times the internal transform's scale, after a layout.
    glm::vec2 getMeshSize();
    const QuadConfig& getQuadConfig() const { return quadConfig_; }
    const std::shared_ptr<Primitives::Quad>& getQuad() const { return quad_; }

    InternalTransformIn getInternalTransformIn() const;
    static InternalTransformOut getInternalTransformOut(const InternalTransformIn& in, float textureAspect);
    void applyInternalTransform(const InternalTransformOut& out);
    static std::shared_ptr<Primitives::Quad> createQuad();
    static void updateQuad(Primitives::Quad& quad, const QuadConfig& config);

    static void bindScript(Scripting::Binder& binder);

private:
    void refreshQuad();

    QuadConfig quadConfig_;
    glm::vec2 pivot_{0.0f};
    glm::vec2 size_{1.0f};
    std::shared_ptr<Resources::ProceduralMeshRenderObjectProvider> meshProvider_;
    std::shared_ptr<Primitives::Quad> quad_;
};

// Images kept to lenses of a lower level: an Image in all but their type name, type test
// and level. Their copy is a plain Image.
class PrivateImage final : public Image {
public:
    static constexpr std::string_view typeNameString = "Component.PrivateImage";
    static int32_t getVisibility() { return 25; }
    using Image::Image;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || MaterialMeshVisual::isOfType(name);
    }
    std::string_view getTypeName() const override { return typeNameString; }
};

class DevImage final : public Image {
public:
    static constexpr std::string_view typeNameString = "Component.DevImage";
    static int32_t getVisibility() { return 0; }
    using Image::Image;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || MaterialMeshVisual::isOfType(name);
    }
    std::string_view getTypeName() const override { return typeNameString; }
};

}  // namespace BV::Diorel::Components
