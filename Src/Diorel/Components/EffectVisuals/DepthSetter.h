#pragma once
// Writes the depth buffer of the camera's target from the depth map of the camera
// picture: a post effect whose one generated pass, over the engine's
// "depth/setdepth.glsl", turns each texel of the depth provider's map into the depth of
// that distance under the camera's projection and writes no colour. It draws first.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Components/EffectVisuals/PostEffectVisual.h"

namespace BV::Diorel::Resources {
class DepthTextureProvider;
}

namespace BV::Diorel::Components {

class DepthSetter final : public PostEffectVisual {
public:
    static constexpr std::string_view typeNameString = "Component.DepthSetter";
    static int32_t getVisibility() { return 100; }
    static constexpr const char* SHADER_FILE = "depth/setdepth.glsl";
    static constexpr const char* MATERIAL_NAME = "GeneratedDepthSetterMaterial";

    DepthSetter();
    explicit DepthSetter(const BV::uid& id);
    ~DepthSetter() override;

    // Only the fields of a plain visual: the materials are generated, the switch not stored.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    // The render order only: the copy makes its own provider and material when it wakes.
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    // The first step of a copy: a new DepthSetter under the uid the context maps this one's to (a
    // fresh uid without a context), with this one's name and enabled states, joined to `target`.
    DepthSetter* copyComponent(SceneObject* target, Serialization::ReferenceSerializationContext* context) const;
    std::string_view getTypeName() const override { return typeNameString; }
    // Makes the depth provider, its texture and the generated material.
    void onAwake() override;

    // False, and writes ignored, before the component wakes.
    bool getGuidedFilterEnabled() const;
    void setGuidedFilterEnabled(bool value);
    const std::shared_ptr<Resources::DepthTextureProvider>& getDepthTextureProvider() const {
        return depthTextureProvider;
    }

    static void bindScript(Scripting::Binder& binder);

    // Read by the depth-setter handler.
    std::shared_ptr<Resources::DepthTextureProvider> depthTextureProvider;
};

}  // namespace BV::Diorel::Components
