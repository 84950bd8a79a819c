#pragma once
// The attachments a camera draws into: the texture it renders into, an optional input
// texture the attachment starts from, an optional mask and the mip level. A colour target
// adds its clear colour and mask channel, a depth-stencil target its clear values. They
// carry data only; the camera reads, writes and copies them. The classes are nested in
// Camera and defined here, after it: Camera.h includes this header at its end.

#include <glm/vec4.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Rendering/CameraEnums.h"
#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

namespace BV::Diorel::Components {

class Camera::BaseRenderTarget : public Serialization::ISerializable,
                                 public ScriptObject,
                                 public std::enable_shared_from_this<BaseRenderTarget> {
public:
    using TextureRef = Camera::TextureRef;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override { return name == "ScriptObject" || name == "BaseRenderTarget"; }
    // The class name without namespaces.
    std::string toString() const override;
    std::string_view getTypeName() const override { return "ScriptObject.ScriptObject"; }
    bool shouldUseWeakPtr() const override { return false; }
    static int32_t getVisibility() { return 25; }

    const TextureRef& getInputTexture() const { return inputTexture_; }
    void setInputTexture(TextureRef texture) { inputTexture_ = std::move(texture); }
    const TextureRef& getMaskTexture() const { return maskTexture_; }
    void setMaskTexture(TextureRef texture) { maskTexture_ = std::move(texture); }
    const TextureRef& getTargetTexture() const { return targetTexture_; }
    void setTargetTexture(TextureRef texture) { targetTexture_ = std::move(texture); }
    uint32_t getMipmapLevel() const { return mipmapLevel_; }
    void setMipmapLevel(uint32_t level) { mipmapLevel_ = level; }

    // The textures and level of another target (references cloned by the copy context).
    void copyBaseFrom(const BaseRenderTarget& source, Serialization::ReferenceSerializationContext* context);

private:
    TextureRef inputTexture_;
    TextureRef maskTexture_;
    TextureRef targetTexture_;
    uint32_t mipmapLevel_ = 0;
};

class Camera::ColorRenderTarget : public BaseRenderTarget {
public:
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override {
        return name == "ColorRenderTarget" || BaseRenderTarget::isOfType(name);
    }

    const glm::vec4& getClearColor() const { return clearColor_; }
    void setClearColor(const glm::vec4& color) { clearColor_ = color; }
    CameraMaskChannel getMaskChannel() const { return maskChannel_; }
    void setMaskChannel(CameraMaskChannel channel) { maskChannel_ = channel; }

private:
    glm::vec4 clearColor_{0.0f, 0.0f, 0.0f, 1.0f};
    CameraMaskChannel maskChannel_ = CameraMaskChannel::UseR;
};

class Camera::DepthStencilRenderTarget : public BaseRenderTarget {
public:
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;

    float getClearDepth() const { return clearDepth_; }
    void setClearDepth(float depth) { clearDepth_ = depth; }
    uint32_t getClearStencil() const { return clearStencil_; }
    void setClearStencil(uint32_t stencil) { clearStencil_ = stencil; }

private:
    float clearDepth_ = 1.0f;
    uint32_t clearStencil_ = 0;
};

// Reads a mask channel name by the camera's table; an unknown value is kept as stored.
CameraMaskChannel readMaskChannel(Serialization::IDeserializationContext* context, const char* key);

}  // namespace BV::Diorel::Components
