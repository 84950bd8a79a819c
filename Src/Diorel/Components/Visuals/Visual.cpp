/*
 * Common base part of the visual components: it holds the two sort numbers and the render space,
 * loads and saves them, and exposes the sort numbers to scripts. On awake a visual registers
 * itself with its scene entity, and a debug renderer of its own is created on first request.
 */
#include "Src/Diorel/Components/Visuals/Visual.h"

#include "Src/Common/Log.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Primitives/DebugRender.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {

namespace {
// Stored key names, including the lower-case spelling; changing one would make saved values fall
// back to their defaults.
constexpr Serialization::Key RENDER_ORDER("renderorder");
constexpr Serialization::Key INTERNAL_RENDER_ORDER("internalRenderOrder");
constexpr Serialization::Key RENDER_SPACE("renderSpace");
}  // namespace

Visual::Visual(Rendering::VisualHandlerType kind) : visualHandlerType_(kind) {}
Visual::Visual(const BV::uid& id, Rendering::VisualHandlerType kind) : Component(id), visualHandlerType_(kind) {}
Visual::~Visual() = default;

// Answers for the base name as well, then passes the question up to Component.
bool Visual::isOfType(std::string_view name) const { return name == "Component.Visual" || Component::isOfType(name); }

void Visual::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    // A missing order reads as 0.
    renderOrder_ = context->readInt32(RENDER_ORDER, 0);
    internalRenderOrder_ = context->readInt32(INTERNAL_RENDER_ORDER, 0);
    if (context->hasValue(RENDER_SPACE)) {
        // Stored as read, cut to the field's 8 bits: the renderer draws a space it has no
        // case for like object space.
        renderSpace_ = static_cast<Primitives::RenderingSpace>(static_cast<uint8_t>(context->readInt32(RENDER_SPACE)));
    }
}

void Visual::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->writeInt32(RENDER_ORDER, renderOrder_);
    context->writeInt32(INTERNAL_RENDER_ORDER, internalRenderOrder_);
    // Widened to the 32-bit integer that read expects; a stored 257 would come back as 1 after the
    // cut to 8 bits.
    context->writeInt32(RENDER_SPACE, static_cast<int32_t>(renderSpace_));
}

glm::vec3 Visual::getWorldCenter() const {
    Transform* transform = getTransform();
    // The object's world position, not the middle of its geometry; the origin stands in when there
    // is no Transform.
    return transform ? transform->getWorldPosition() : glm::vec3(0.0f);
}

// Later calls return the same object, so lines from several callers gather in one place. The
// reference is to the member itself.
const std::shared_ptr<Primitives::DebugRender>& Visual::getDebugRender() {
    if (!debugRender_)
        debugRender_ = std::make_shared<Primitives::DebugRender>();
    return debugRender_;
}

void Visual::onAwake() {
    // Registers under the base type Visual, whatever the derived class is. Without an entity or a
    // scene it does nothing, and no later attempt is made here.
    if (auto* entity = getSceneEntity(); entity && getScene())
        entity->registerInScene<Visual>(getScene(), this);
}

void Visual::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<Visual, Component>("Visual", PUBLIC);
    binder.addProperty("renderOrder", &Visual::getRenderOrder, &Visual::setRenderOrder, RESTRICTED);
    binder.addProperty("internalRenderOrder", &Visual::getInternalRenderOrder, &Visual::setInternalRenderOrder,
                       INTERNAL);
    // The same accessors as the renderOrder property, but at PUBLIC instead of RESTRICTED
    // visibility.
    binder.addMethod("getRenderOrder", &Visual::getRenderOrder, PUBLIC);
    binder.addMethod("setRenderOrder", &Visual::setRenderOrder, PUBLIC);
    binder.addMethod("debugRender", &Visual::getDebugRender, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
