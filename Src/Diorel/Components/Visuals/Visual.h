#pragma once
// Base of every component that draws: its render orders, the space its vertices are
// stored in, the fixed kind by which the renderer picks its drawing code, and a
// debug-drawing object made on first request. Awake visuals are listed in the scene's
// typed entity registry under Visual, in the order they woke.

#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Primitives/RenderingSpace.h"
#include "Src/Diorel/Rendering/VisualHandlerType.h"

namespace BV::Diorel::Primitives {
class DebugRender;
}

namespace BV::Diorel::Components {

class Visual : public Component {
public:
    explicit Visual(Rendering::VisualHandlerType kind);
    Visual(const BV::uid& id, Rendering::VisualHandlerType kind);
    ~Visual() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;

    int32_t getRenderOrder() const { return renderOrder_; }
    void setRenderOrder(int32_t order) { renderOrder_ = order; }
    int32_t getInternalRenderOrder() const { return internalRenderOrder_; }
    void setInternalRenderOrder(int32_t order) { internalRenderOrder_ = order; }
    Rendering::VisualHandlerType getVisualHandlerType() const { return visualHandlerType_; }
    virtual Primitives::RenderingSpace getRenderingSpace() const { return renderSpace_; }
    Primitives::RenderingSpace getStoredRenderingSpace() const { return renderSpace_; }
    void setStoredRenderingSpace(Primitives::RenderingSpace space) { renderSpace_ = space; }

    // Render flags the renderer copies into its frame: bit 0 (drawn as a mesh), bit 2
    // (reads the frame so far: the multisample resolve must happen first) and bit 1.
    virtual bool getFlatFlag0() const { return false; }
    virtual bool getFlatFlag2() const { return false; }
    virtual bool getFlatFlag1() const { return false; }

    // The world position of the component's transform.
    virtual glm::vec3 getWorldCenter() const;
    // Runs on every listed visual at the start of each frame's flattening.
    virtual void onUpdateBeforeFrameRender() {}

    const std::shared_ptr<Primitives::DebugRender>& getDebugRender();
    bool hasDebugRender() const { return debugRender_ != nullptr; }
    // The debug renderer when one was asked for, else null (never makes one).
    Primitives::DebugRender* findDebugRender() const { return debugRender_.get(); }

    void onAwake() override;

    static void bindScript(Scripting::Binder& binder);

protected:
    // Copies the render order into a copy made by a derived class.
    void copyVisualFieldsTo(Visual& copy) const { copy.renderOrder_ = renderOrder_; }

private:
    int32_t renderOrder_ = 0;
    int32_t internalRenderOrder_ = 0;
    Rendering::VisualHandlerType visualHandlerType_;
    Primitives::RenderingSpace renderSpace_ = Primitives::RenderingSpace::ObjectSpace;
    std::shared_ptr<Primitives::DebugRender> debugRender_;
};

}  // namespace BV::Diorel::Components
