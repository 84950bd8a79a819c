#pragma once
// What one lens is applied to: the picture it draws over, the camera picture,
// the frame's configuration and where the caller wants the outputs.

#include "Src/Common/Geometry/Size.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"

#include <memory>
#include <optional>

namespace BV::Graphics {
// A texture the caller wants an output drawn into.
struct RenderTarget {
    std::shared_ptr<INativeTexture> texture;
};
}  // namespace BV::Graphics

namespace BV {

struct EffectInput {
    EffectInput() = default;
    // Both pictures are `texture`; the resolution is the second target's size, else the
    // texture's size, else what getInputResolution gives, which is asked first and so
    // fails the same way without a configuration.
    EffectInput(TextureWithTransformPtr texture, ImageProcessingConfigPtr config,
                std::optional<Graphics::RenderTarget> firstTarget = std::nullopt,
                std::optional<Graphics::RenderTarget> secondTarget = std::nullopt);

    // Fails with "EffectInput: ImageProcessingConfig is nullptr" or
    // "EffectInput: Background texture is nullptr" when neither says the size.
    Size<int> getInputResolution() const;

    TextureWithTransformPtr backgroundTexture;
    TextureWithTransformPtr cameraTexture;
    TextureWithTransformPtr extraTexture;
    bool isDirty = false;
    ImageProcessingConfigPtr imageProcessingConfig;
    std::optional<Graphics::RenderTarget> firstRenderTarget;
    std::optional<Graphics::RenderTarget> secondRenderTarget;
    Size<int> resolution;
};

}  // namespace BV
