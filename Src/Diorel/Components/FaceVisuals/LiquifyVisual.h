#pragma once
// A point of the picture that the liquify plug-in warps: the screen position of the
// visual's object, a radius and an intensity. The plug-in brings the meshes and the
// material that draw the warp; an intensity of 1 leaves the picture as it is.

#include <string>
#include <string_view>

#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"

namespace BV::Diorel::Components {

class LiquifyVisual final : public BaseMeshVisual {
public:
    static constexpr std::string_view typeNameString = "Component.LiquifyVisual";
    static int32_t getVisibility() { return 100; }

    LiquifyVisual();
    explicit LiquifyVisual(const BV::uid& id);
    ~LiquifyVisual() override;

    // "radius" (default 1) and "coefficient", the intensity (default 2 when absent).
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    // The first step of a copy: a new LiquifyVisual under the uid the context maps this one's to (a
    // fresh uid without a context), with this one's name and enabled states, joined to `target`.
    LiquifyVisual* copyComponent(SceneObject* target, Serialization::ReferenceSerializationContext* context) const;
    std::string_view getTypeName() const override { return typeNameString; }
    std::string toString() const override;
    bool getFlatFlag0() const override { return false; }
    // Always screen space, whatever the scene file says.
    void onAwake() override;

    float getRadius() const { return radius; }
    void setRadius(float value) { radius = value; }
    float getIntensity() const { return intensity; }
    void setIntensity(float value) { intensity = value; }

    static void bindScript(Scripting::Binder& binder);

    // Read by the liquify plug-in each frame.
    float radius = 1.0f;
    float intensity = 1.0f;
};

}  // namespace BV::Diorel::Components
