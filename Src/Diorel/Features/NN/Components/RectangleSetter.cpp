/*
 * Lays the owner's ScreenTransform over the region that a crop texture is cut from. Tracking
 * updates keep the crop active and switch the owner on or off by the crop's validity, while frame
 * updates copy the crop's rectangle and rotation into the transform. Both depend on cropTexture_,
 * set by a script, a scene file or a copy, and do nothing while it is null.
 */
#include "Src/Diorel/Features/NN/Components/RectangleSetter.h"

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Features/NN/Providers/CropTextureProvider.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Features::NN::Components {

namespace {
namespace Keys {
constexpr Serialization::Key TEXTURE_REF("textureRef");
}  // namespace Keys

// Gives null for a missing texture and for one whose provider is not a crop; callers treat the
// latter as an ordinary, uncropped texture.
std::shared_ptr<Providers::CropTextureProvider> cropProviderOf(
    const std::shared_ptr<Diorel::Primitives::Texture>& texture) {
    return texture ? std::dynamic_pointer_cast<Providers::CropTextureProvider>(texture->getProvider()) : nullptr;
}
}  // namespace

RectangleSetter::RectangleSetter() = default;
RectangleSetter::RectangleSetter(const BV::uid& id) : Component(id) {}
RectangleSetter::~RectangleSetter() = default;

void RectangleSetter::onAwake() {
    if (Scene* scene = getScene())
        init(scene);
}

void RectangleSetter::onTrackingDataUpdated(const Infrastructure::ITrackingFrame*) {
    if (!cropTexture_)
        return;
    // A texture without a crop provider counts as valid, so its owner is enabled.
    bool valid = true;
    if (const auto crop = cropProviderOf(cropTexture_)) {
        // Keeps the crop (a face crop follows its face only while someone uses it) updated.
        if (auto* activity = dynamic_cast<Infrastructure::IUseActivity*>(crop.get()))
            activity->markActive();
        valid = crop->getCropInfo().isValid;
    }
    if (SceneObject* owner = getOwner())
        owner->setSystemEnabled(valid);
}

void RectangleSetter::onUpdate() {
    if (!cropTexture_ || !getOwner())
        return;
    const auto screen = std::dynamic_pointer_cast<Diorel::Components::ScreenTransform>(
        getOwner()->getComponent(Diorel::Components::ScreenTransform::typeNameString));
    if (!screen)
        return;
    screen->setRawMode(true);
    if (const auto crop = cropProviderOf(cropTexture_)) {
        const auto& info = crop->getCropInfo();
        const Rect& r = *info.cropRect;
        // Centre and half size give the two corners: centre (0.5, 0) with size (0.4, 0.2) yields
        // the anchor (0.3, -0.1, 0.7, 0.1).
        const glm::vec2 c = r.getCenter(), h = r.getSize() * 0.5f;
        screen->setAnchor({c.x - h.x, c.y - h.y, c.x + h.x, c.y + h.y});
        screen->setSpriteAnchor(glm::vec4(0.0f));
        // A quaternion takes half the angle, and the sign turns the transform opposite to
        // info.rotation. The glm constructor takes w first, so this is a turn about z: a rotation
        // of pi/2 gives half = -pi/4 and the quaternion (0.707, 0, 0, -0.707).
        const float half = -info.rotation / 2.0f;
        screen->setRotation(glm::quat(std::cos(half), 0.0f, 0.0f, std::sin(half)));
    } else {
        // With no crop to follow, the anchor spans -1 to 1 on both axes.
        screen->setAnchor({-1.0f, -1.0f, 1.0f, 1.0f});
        screen->setSpriteAnchor(glm::vec4(0.0f));
    }
}

void RectangleSetter::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    if (!context->hasValue(Keys::TEXTURE_REF)) {
        // Reading a file without the key clears a texture set earlier instead of keeping it.
        cropTexture_.reset();
        return;
    }
    // The callback may run after read has returned, so it holds the setter weakly: a setter
    // destroyed by then is skipped, not kept alive. An object that is not a texture leaves
    // cropTexture_ null.
    std::weak_ptr<Serialization::SerializableWithUID> self = weak_from_this();
    context->readGenericReference(
        Keys::TEXTURE_REF, [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
            auto setter = std::dynamic_pointer_cast<RectangleSetter>(self.lock());
            if (setter)
                setter->cropTexture_ = std::dynamic_pointer_cast<Diorel::Primitives::Texture>(object);
        });
}

void RectangleSetter::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    // Stays null without a texture, and the reference is written all the same.
    std::shared_ptr<Serialization::SerializableWithUID> texture;
    if (cropTexture_)
        texture = cropTexture_->shared_from_this();  // bad_weak_ptr for a texture nobody shares
    context->writeReferenceGeneric(Keys::TEXTURE_REF, texture, "Asset.Texture");
}

Component* RectangleSetter::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new RectangleSetter(copyUid(context));
    registerCopy(target, copy);
    // Shares the texture with the source rather than duplicating it, so both setters follow the
    // same crop.
    copy->cropTexture_ = cropTexture_;
    return copy;
}

void RectangleSetter::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<RectangleSetter, Component>("RectangleSetter", PUBLIC);
    binder.addProperty(
        "cropTexture", [](RectangleSetter& self) { return self.getTexture(); },
        [](RectangleSetter& self, std::shared_ptr<Diorel::Primitives::Texture> texture) { self.setTexture(texture); },
        PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Features::NN::Components
