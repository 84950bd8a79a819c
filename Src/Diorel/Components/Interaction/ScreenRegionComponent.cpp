/*
 * Resolves a region number to a rectangle on request and pushes it into the ScreenTransform of the
 * same object on update. The rectangle is not cached, so a new region type or keyboard flag shows
 * at the next update. The type enters either through the checked setter, which scripts use too, or
 * through deserialization, which keeps whatever number it gets; the rectangle lookup therefore has
 * to cope with numbers outside the enum.
 */
#include "Src/Diorel/Components/Interaction/ScreenRegionComponent.h"

#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/ScreenRegionSystem.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Components {

namespace {
namespace Keys {
constexpr Serialization::Key REGION_TYPE("screenRegionType");
constexpr Serialization::Key RESIZE_WITH_KEYBOARD("resizeWithKeyboard");
}  // namespace Keys

// Must stay the mirror image of regionValueNames and agree with the ScreenRegionType numbers: one
// table turns names into numbers on reading, the other numbers into names on writing.
const Serialization::EnumNames& regionNames() {
    static const Serialization::EnumNames NAMES{
        {"FullFrame", 0}, {"Capture", 1}, {"Preview", 2}, {"SafeRender", 3}, {"RoundButton", 4}};
    return NAMES;
}

const Serialization::EnumValueNames& regionValueNames() {
    static const Serialization::EnumValueNames NAMES{
        {0, "FullFrame"}, {1, "Capture"}, {2, "Preview"}, {3, "SafeRender"}, {4, "RoundButton"}};
    return NAMES;
}
}  // namespace

void ScreenRegionComponent::setRegionType(ScreenRegionType type) {
    int32_t value = static_cast<int32_t>(type);
    // The test relies on the enum running without gaps from 0 to RoundButton. Script values arrive
    // through a plain cast, so this is where 5 or -1 gets stopped. A region added after
    // RoundButton needs this bound moved as well as both name tables.
    if (value < 0 || value > static_cast<int32_t>(ScreenRegionType::RoundButton))
        throw Exception("Wrong zone setted");
    regionType_ = type;
}

glm::vec4 ScreenRegionComponent::getRect() const {
    using Infrastructure::ScreenRegionSystem;
    Scene* scene = getScene();
    const auto& lens = scene ? servicesOf(scene)->getLensContext() : nullptr;
    const ScreenRegionSystem* regions = lens && lens->delegates ? lens->delegates->getScreenRegionSystem() : nullptr;
    if (!regions) {
        // SafeRender, RoundButton and unknown numbers take the other branch, the far-off zone.
        const bool framed = regionType_ == ScreenRegionType::FullFrame || regionType_ == ScreenRegionType::Capture ||
                            regionType_ == ScreenRegionType::Preview;
        const auto& zone = framed ? ScreenRegionSystem::MaxRenderableZone : ScreenRegionSystem::NowhereZone;
        return {zone.x0, zone.y0, zone.x1, zone.y1};
    }
    const auto& region = regions->getRegion(static_cast<int32_t>(regionType_));
    glm::vec4 rect(region.x0, region.y0, region.x1, region.y1);
    // The keyboard adjustment is given the local copy, so the region held by the system keeps its
    // own rectangle. A disabled region is returned as it is, even with the flag on.
    if (resizeWithKeyboard_ && region.enabled)
        regions->adjustRectForKeyboard(rect);
    return rect;
}

void ScreenRegionComponent::onUpdate() {
    SceneObject* owner = getOwner();
    // Looked up on each update, so a ScreenTransform added later is picked up; until then the
    // component does nothing.
    auto* screen =
        owner ? dynamic_cast<ScreenTransform*>(owner->getComponent(ScreenTransform::typeNameString).get()) : nullptr;
    if (!screen)
        return;
    // All three settings are rewritten on each update, so values set on the transform from
    // elsewhere last until the next one.
    screen->setRawMode(true);
    screen->setAnchor(getRect());
    screen->setSpriteAnchor(glm::vec4(0.0f));
}

void ScreenRegionComponent::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    // Stored as read: an unknown region is nowhere (the region system and the stand-in
    // both answer the far square), and the record writes back unchanged.
    regionType_ = static_cast<ScreenRegionType>(context->readEnum(Keys::REGION_TYPE, 0, regionNames()));
    resizeWithKeyboard_ = context->readBool(Keys::RESIZE_WITH_KEYBOARD, false);
}

void ScreenRegionComponent::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->writeEnum(Keys::REGION_TYPE, static_cast<int32_t>(regionType_), regionValueNames());
    context->writeBool(Keys::RESIZE_WITH_KEYBOARD, resizeWithKeyboard_);
}

Component* ScreenRegionComponent::copy(SceneObject* target,
                                       Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new ScreenRegionComponent(copyUid(context));
    registerCopy(target, copy);
    return copy;
}

void ScreenRegionComponent::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using S = ScreenRegionComponent;
    binder.beginClass<S, Component>("ScreenRegionComponent", PUBLIC);
    // Scripts see the region as a plain integer, matching the enum values registered below.
    // Assigning one outside 0 to 4 throws from setRegionType.
    binder.addProperty(
        "region", [](S& self) { return static_cast<int32_t>(self.getRegionType()); },
        [](S& self, int32_t value) { self.setRegionType(static_cast<ScreenRegionType>(value)); }, PUBLIC);
    binder.addProperty("resizeWithKeyboard", &S::getResizeWithKeyboard, &S::setResizeWithKeyboard, INTERNAL);
    binder.addMethod("getRect", &S::getRect, INTERNAL);
    binder.endClass();
    binder.beginScope("ScreenRegionType", PUBLIC);
    // Built from the table used for writing, so script constants and serialized names cannot drift
    // apart.
    for (const auto& [value, name] : regionValueNames())
        binder.addEnumValue(std::string(name), value, PUBLIC);
    binder.endScope();
}

}  // namespace BV::Diorel::Components
