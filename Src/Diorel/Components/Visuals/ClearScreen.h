#pragma once
// A visual that draws nothing: where the renderer reaches it in a camera's render order,
// the current target's masked colour channels and, when asked, its depth are cleared.
// With its defaults it clears only depth, to 1.

#include <glm/vec4.hpp>

#include <string>
#include <string_view>

#include "Src/Diorel/Components/Visuals/Visual.h"

namespace BV::Diorel::Components {

class ClearScreen final : public Visual {
public:
    static constexpr std::string_view typeNameString = "Component.ClearScreen";
    static int32_t getVisibility() { return 100; }

    ClearScreen();
    explicit ClearScreen(const BV::uid& id);
    ~ClearScreen() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    // The first step of a copy: a new ClearScreen under the uid the context maps this one's to (a
    // fresh uid without a context), with this one's name and enabled states, joined to `target`.
    ClearScreen* copyComponent(SceneObject* target, Serialization::ReferenceSerializationContext* context) const;
    std::string_view getTypeName() const override { return typeNameString; }

    const glm::vec4& getClearColor() const { return clearColor_; }
    void setClearColor(const glm::vec4& color) { clearColor_ = color; }
    const glm::bvec4& getColorMask() const { return colorMask_; }
    void setColorMask(const glm::bvec4& mask) { colorMask_ = mask; }
    bool getDepthMask() const { return depthMask_; }
    void setDepthMask(bool value) { depthMask_ = value; }
    float getClearDepth() const { return clearDepth_; }
    void setClearDepth(float depth) { clearDepth_ = depth; }

    static void bindScript(Scripting::Binder& binder);

private:
    glm::bvec4 colorMask_{false};
    glm::vec4 clearColor_{0.0f, 0.0f, 0.0f, 1.0f};
    bool depthMask_ = true;
    float clearDepth_ = 1.0f;
};

}  // namespace BV::Diorel::Components
