#pragma once
// Screen effects: a material mesh visual whose materials the renderer draws on a screen
// quad of its own, at the visual's place in the camera's order, in screen space. The
// inpainting visual is a post effect that brings its own material, over the engine's
// "inpainting_gpu.glsl", and draws after everything else.

#include <string>
#include <string_view>

#include "Src/Diorel/Components/Visuals/MaterialMeshVisual.h"

namespace BV::Diorel::Components {

class PostEffectVisual : public MaterialMeshVisual {
public:
    static constexpr std::string_view typeNameString = "Component.PostEffectVisual";
    static int32_t getVisibility() { return 100; }

    explicit PostEffectVisual(Rendering::VisualHandlerType kind = Rendering::VisualHandlerType::PostEffectVisual);
    PostEffectVisual(const BV::uid& id,
                     Rendering::VisualHandlerType kind = Rendering::VisualHandlerType::PostEffectVisual);
    ~PostEffectVisual() override;

    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    // The first step of a copy: a new PostEffectVisual under the uid the context maps this one's to (a
    // fresh uid without a context), with this one's name and enabled states, joined to `target`.
    PostEffectVisual* copyComponent(SceneObject* target, Serialization::ReferenceSerializationContext* context) const;
    std::string_view getTypeName() const override { return typeNameString; }
    // The component's text and the alpha of the main pass's "mainColor".
    std::string toString() const override;
    bool getFlatFlag0() const override { return false; }
    // It reads the frame drawn so far.
    bool getFlatFlag2() const override { return true; }
    // Always drawn in screen space, whatever the scene file says.
    void onAwake() override;
    // The renderer's handler does the per-frame work; the visual itself has none.
    void onUpdate() override {}

    static void bindScript(Scripting::Binder& binder);
};

class Inpainting final : public PostEffectVisual {
public:
    static constexpr std::string_view typeNameString = "Component.Inpainting";
    static int32_t getVisibility() { return 25; }
    static constexpr const char* SHADER_FILE = "inpainting_gpu.glsl";
    static constexpr const char* MATERIAL_NAME = "GeneratedInpaintingMaterial";

    Inpainting();
    explicit Inpainting(const BV::uid& id);
    ~Inpainting() override;

    bool isOfType(std::string_view name) const override;
    // Only the render order: the copy makes its own material when it wakes.
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    // The first step of a copy: a new Inpainting under the uid the context maps this one's to (a
    // fresh uid without a context), with this one's name and enabled states, joined to `target`.
    Inpainting* copyComponent(SceneObject* target, Serialization::ReferenceSerializationContext* context) const;
    std::string_view getTypeName() const override { return typeNameString; }
    // Replaces every material by the generated one.
    void onAwake() override;

    static void bindScript(Scripting::Binder& binder);
};

}  // namespace BV::Diorel::Components
