/*
 * Loads, saves and copies the attachment data a camera renders with. Loading asks for textures by
 * reference and receives them through callbacks, while plain values come straight from the
 * context. Colour and depth-stencil targets let the base handle the shared part first, then add
 * their own fields. Copying covers the base part alone, so clear values and the mask channel are
 * left to the caller.
 */
#include "Src/Diorel/Components/Visuals/CameraRenderTargets.h"

#include <map>
#include <string_view>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Components {

namespace {
using BaseRenderTarget = Camera::BaseRenderTarget;

constexpr Serialization::Key INPUT_TEXTURE("mrtInputTexture");
constexpr Serialization::Key MASK_TEXTURE("mrtMaskTexture");
constexpr Serialization::Key TARGET_TEXTURE("mrtTargetTexture");
constexpr Serialization::Key MIPMAP_LEVEL("mrtMipmapLevel");
constexpr Serialization::Key CLEAR_COLOR("mrtClearColor");
constexpr Serialization::Key MASK_CHANNEL("mrtMaskChannel");
constexpr Serialization::Key CLEAR_DEPTH("mrtClearDepth");
constexpr Serialization::Key CLEAR_STENCIL("mrtClearStencil");
constexpr std::string_view TEXTURE_TYPE = "Asset.Texture";

// One helper serves all three textures: the caller names the setter as a member pointer, and the
// callback applies it to the target once the object is delivered.
void readTextureReference(Serialization::IDeserializationContext* context, const Serialization::Key& key,
                          const std::weak_ptr<BaseRenderTarget>& target,
                          void (BaseRenderTarget::*set)(BaseRenderTarget::TextureRef)) {
    context->readGenericReference(
        key,
        [target, set](std::shared_ptr<Serialization::SerializableWithUID> object) {
            // The target is held weakly, so one destroyed before the callback runs is skipped. An
            // object that is no texture casts to null, which empties the slot.
            if (auto self = target.lock())
                ((*self).*set)(std::dynamic_pointer_cast<Primitives::Texture>(object));
        },
        TEXTURE_TYPE);
}

void writeTexture(Serialization::ISerializationContext* context, const Serialization::Key& key,
                  const BaseRenderTarget::TextureRef& texture) {
    context->writeReferenceGeneric(key, std::static_pointer_cast<Serialization::SerializableWithUID>(texture),
                                   TEXTURE_TYPE);
}

}  // namespace

// Kept as stored, as scripts may set it: the masked post effect refuses a channel it has no
// material for when it draws.
CameraMaskChannel readMaskChannel(Serialization::IDeserializationContext* context, const char* key) {
    // Built from the table that maps names to channels; writing uses the reverse table, so both
    // must list the same pairs for a saved channel to load again.
    Serialization::EnumNames names(Camera::cameraMaskChannelToType.begin(), Camera::cameraMaskChannelToType.end());
    return static_cast<CameraMaskChannel>(context->readEnum(key, static_cast<int32_t>(CameraMaskChannel::UseR), names));
}

std::string Camera::BaseRenderTarget::toString() const { return getShortClassName(); }

void Camera::BaseRenderTarget::read(Serialization::IDeserializationContext* context) {
    // This is empty unless a shared_ptr already owns the target; every callback would then find
    // nothing to lock and the textures would stay unset.
    std::weak_ptr<BaseRenderTarget> self = weak_from_this();
    readTextureReference(context, INPUT_TEXTURE, self, &BaseRenderTarget::setInputTexture);
    readTextureReference(context, MASK_TEXTURE, self, &BaseRenderTarget::setMaskTexture);
    readTextureReference(context, TARGET_TEXTURE, self, &BaseRenderTarget::setTargetTexture);
    // A missing level resets to 0, unlike the clear values of the derived targets, which fall back
    // to what the object already holds.
    mipmapLevel_ = context->readUInt32(MIPMAP_LEVEL, 0);
}

void Camera::BaseRenderTarget::write(Serialization::ISerializationContext* context) {
    writeTexture(context, INPUT_TEXTURE, inputTexture_);
    writeTexture(context, MASK_TEXTURE, maskTexture_);
    writeTexture(context, TARGET_TEXTURE, targetTexture_);
    context->writeUInt32(MIPMAP_LEVEL, mipmapLevel_);
}

void Camera::BaseRenderTarget::copyBaseFrom(const BaseRenderTarget& source,
                                            Serialization::ReferenceSerializationContext* context) {
    mipmapLevel_ = source.mipmapLevel_;
    // Without a copy context both targets share the same textures; with one, the context decides
    // what each reference becomes in the copy.
    if (!context) {
        inputTexture_ = source.inputTexture_;
        maskTexture_ = source.maskTexture_;
        targetTexture_ = source.targetTexture_;
        return;
    }
    context->copyReference(source.inputTexture_, inputTexture_);
    context->copyReference(source.maskTexture_, maskTexture_);
    context->copyReference(source.targetTexture_, targetTexture_);
}

void Camera::ColorRenderTarget::read(Serialization::IDeserializationContext* context) {
    BaseRenderTarget::read(context);
    // The present colour is the fallback, so a fresh target without a stored one stays at opaque
    // black (0, 0, 0, 1).
    clearColor_ = context->readVec4f(CLEAR_COLOR, clearColor_);
    // This literal has to stay spelled like MASK_CHANNEL, under which write stores the value.
    maskChannel_ = readMaskChannel(context, "mrtMaskChannel");
}

void Camera::ColorRenderTarget::write(Serialization::ISerializationContext* context) {
    BaseRenderTarget::write(context);
    context->writeVec4f(CLEAR_COLOR, clearColor_);
    context->writeEnum(MASK_CHANNEL, static_cast<int32_t>(maskChannel_), Camera::cameraMaskChannelToName());
}

void Camera::DepthStencilRenderTarget::read(Serialization::IDeserializationContext* context) {
    BaseRenderTarget::read(context);
    // On a fresh target the fallbacks are depth 1.0 and stencil 0.
    clearDepth_ = context->readFloat(CLEAR_DEPTH, clearDepth_);
    clearStencil_ = context->readUInt32(CLEAR_STENCIL, clearStencil_);
}

void Camera::DepthStencilRenderTarget::write(Serialization::ISerializationContext* context) {
    BaseRenderTarget::write(context);
    context->writeFloat(CLEAR_DEPTH, clearDepth_);
    context->writeUInt32(CLEAR_STENCIL, clearStencil_);
}

}  // namespace BV::Diorel::Components
