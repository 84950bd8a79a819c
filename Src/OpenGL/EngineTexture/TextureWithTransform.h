#pragma once
// A native texture with the 3x3 transform that says how its content is
// oriented (a camera frame that arrives turned or mirrored). Normalising draws
// it once through its transform into a new upright texture.

#include "Src/Common/Geometry/Size.h"
#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Image/Formats/ColorSpaceTypes.h"

#include <glm/mat3x3.hpp>

#include <memory>

namespace BV {

class TextureBase;
class TextureWithTransform;
using TextureWithTransformPtr = std::shared_ptr<TextureWithTransform>;

class TextureWithTransform {
public:
    using Format = Graphics::INativeTexture::Format;

    // A pooled texture; one released earlier under an equal key is reused.
    TextureWithTransform(unsigned width, unsigned height, Format format);
    // Wraps an engine texture; the transform is the identity.
    explicit TextureWithTransform(std::shared_ptr<TextureBase> texture);
    // A back-end texture as it is, with its orientation.
    TextureWithTransform(std::shared_ptr<Graphics::INativeTexture> texture, const glm::mat3& transform)
        : texture(std::move(texture)), transform(transform) {}
    virtual ~TextureWithTransform() = default;

    void syncWithOpenGL() {}
    // Throws "[TextureWithTransform] Texture isn't GLTexture" for other textures.
    unsigned getTextureID() const;

    static Size<int> calculateNormalizedTextureSize(const TextureWithTransformPtr& source);
    // The source itself when its transform is the identity.
    static TextureWithTransformPtr buildNormalizedTexture(const TextureWithTransformPtr& source);
    // Draws the source untransformed over this texture; alpha 0 when `keepAlpha`.
    void copyFrom(const TextureWithTransformPtr& source, bool keepAlpha);
    static TextureWithTransformPtr copy(const TextureWithTransformPtr& source);
    // An upright engine texture (RGBA) for consumers outside the scene framework.
    static std::shared_ptr<TextureBase> buildNormalizedSharedTexture(const TextureWithTransformPtr& source);

    // Every element within 1e-6 of the identity's (NaN fails).
    static bool isIdentity(const glm::mat3& transform);
    static Format toRenderingFormat(ColorSpace colorSpace);

    std::shared_ptr<Graphics::INativeTexture> texture;
    glm::mat3 transform{1.0f};
};

class StereoTextureWithTransform : public TextureWithTransform {
public:
    using TextureWithTransform::TextureWithTransform;
};

}  // namespace BV
