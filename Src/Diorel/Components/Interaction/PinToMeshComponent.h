#pragma once
// Keeps its object on a texture-space point of another object's mesh: finds the triangle
// holding the UV once, then every frame places the object at the same barycentric point
// of the deformed world triangle, optionally turned along its surface.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <glm/glm.hpp>

#include "Src/Diorel/Core/Component.h"

namespace BV::Diorel::Resources {
class RenderObjectProvider;
}
namespace BV::Diorel::Primitives {
class Mesh;
}

namespace BV::Diorel::Components {

class BaseMeshVisual;

class PinToMeshComponent final : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.PinToMeshComponent";
    static int32_t getVisibility() { return 100; }
    enum Orientation : int32_t { OnlyPosition = 0, PositionAndDirection = 1 };
    static constexpr uint32_t AUTOMATIC_LAYER = 0xFFFFFFFF;

    using Component::Component;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    void onStart() override { updatePoint(); }
    void onLateUpdate() override;

    // Finds the triangle and weights of the pin, unless the cache still holds for the
    // target's current mesh.
    void updatePoint();

    std::weak_ptr<BaseMeshVisual> getTarget() const { return target_; }
    void setTarget(const std::shared_ptr<BaseMeshVisual>& target) { target_ = target; }
    int32_t getOrientation() const { return orientation_; }
    void setOrientation(int32_t orientation) { orientation_ = orientation; }
    const glm::vec2& getPinUV() const { return pinUV_; }
    void setPinUV(const glm::vec2& uv);
    uint32_t getPreferredPinUVLayerIndex() const { return preferredLayer_; }
    void setPreferredPinUVLayerIndex(uint32_t layer);
    int32_t getPreferredPinFaceIndex() const { return preferredTriangle_; }
    void setPreferredPinFaceIndex(int32_t triangle) { preferredTriangle_ = triangle < -1 ? -1 : triangle; }
    bool getUseInterpolatedVertexNormal() const { return useInterpolatedVertexNormal_; }
    void setUseInterpolatedVertexNormal(bool value) { useInterpolatedVertexNormal_ = value; }
    const glm::vec3& getOffsetPos() const { return offsetPosition_; }
    void setOffsetPos(const glm::vec3& offset) { offsetPosition_ = offset; }
    const glm::vec3& getOffsetRot() const { return offsetRotation_; }
    void setOffsetRot(const glm::vec3& degrees) { offsetRotation_ = degrees; }

    int32_t getCachedTriangle() const { return cachedTriangle_; }
    const glm::vec3& getBarycentric() const { return barycentric_; }
    uint32_t getLayerCursor() const { return layerCursor_; }

    static void bindScript(Scripting::Binder& binder);

private:
    void invalidate();
    // One search over texture-coordinate set `layer` (0..3).
    bool search(const Primitives::Mesh& mesh, uint32_t layer);

    int32_t orientation_ = OnlyPosition;
    bool useInterpolatedVertexNormal_ = false;
    glm::vec2 pinUV_{0.0f};
    std::weak_ptr<BaseMeshVisual> target_;
    glm::vec3 offsetPosition_{0.0f};
    glm::vec3 offsetRotation_{0.0f};
    int32_t cachedTriangle_ = -1;
    int32_t preferredTriangle_ = -1;
    uint32_t layerCursor_ = 0;
    uint32_t preferredLayer_ = AUTOMATIC_LAYER;
    glm::vec3 barycentric_{0.0f};
    // What the cached triangle was found on.
    std::weak_ptr<Resources::RenderObjectProvider> cachedProvider_;
    std::weak_ptr<Primitives::Mesh> cachedMesh_;
    bool validAttribute_ = false;
};

}  // namespace BV::Diorel::Components
