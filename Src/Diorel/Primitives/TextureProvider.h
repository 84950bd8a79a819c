#pragma once
// Base of every provider of a native texture. Adds what every texture has whatever its
// source: size, depth, layer count, pixel format ("colorspace"), a texture-coordinate
// transform and the clipping rectangle. Values come from the chained provider, from what
// the subclass recorded, or lazily from the native texture itself.

#include <cstdint>

#include <glm/mat3x3.hpp>
#include <glm/vec4.hpp>

#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Core/Replay/Replay.h"
#include "Src/Diorel/Primitives/IResourceProvider.h"

namespace BV::Diorel::Resources {

class TextureProvider : public ResourceProvider<Graphics::INativeTexture>, public IReplayResource {
public:
    using Format = Graphics::INativeTexture::Format;

    explicit TextureProvider(Scene* scene) : ResourceProvider<Graphics::INativeTexture>(scene) {}

    bool isOfType(std::string_view name) const override {
        return name == "TextureProvider" || IResourceProvider::isOfType(name);
    }
    // "<ShortClassName>  width: W, height: H, aspect: A".
    std::string toString() const override;
    void clear() override {}

    virtual const glm::mat3& getTransform() { return getBaseTransform(); }
    // With a chained provider the chained one's matrix changes.
    virtual void setTransform(const glm::mat3& transform);
    // No guard against a zero height: 0 / 0 is not a number.
    virtual float getAspect();
    virtual uint32_t getWidth();
    virtual uint32_t getHeight();
    virtual uint32_t getDepth();
    virtual uint32_t getArrayCount();
    // Minimum (x, y) and maximum (z, w) texture coordinates.
    virtual glm::vec4 getUvClippingMinMax() const { return {0.0f, 0.0f, 1.0f, 1.0f}; }
    virtual bool isUvMinMaxEnabled() const { return false; }
    virtual Format getColorspace();
    virtual const glm::mat3& getBaseTransform();

    // The replay-resource kind of the flat scene capture.
    int32_t getReplayResourceKind() const override { return 23; }

    // Bytes per texel of a format; 0 for formats a procedural texture cannot hold.
    static uint32_t bytesPerPixel(Format format);

    // "TextureProvider" with its size getters.
    static void bindScript(Scripting::Binder& binder);

protected:
    // Fills the size fields from the native texture unless already known; may load.
    virtual void initInternal();
    void initInternal(uint32_t width, uint32_t height, Format format, uint32_t depth, uint32_t arrayCount);
    TextureProvider* chained() const { return static_cast<TextureProvider*>(chainedProvider.get()); }

    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t depth_ = 0;
    uint32_t arrayCount_ = 0;
    Format format_ = Format::RGBA8;
    bool initialized_ = false;
    glm::mat3 transform_{1.0f};
};

}  // namespace BV::Diorel::Resources
