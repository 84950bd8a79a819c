/*
 * Builds the input of one lens and works out its size. A configuration with a specs version
 * dictates the input resolution; otherwise the background texture does, and the constructor then
 * prefers the actual size of a target or texture.
 */
#include "Src/Effects/EffectInput.h"

#include "Src/Common/ExceptionBase.h"

namespace BV {

// backgroundTexture copies the pointer before cameraTexture moves it, which holds because members
// are initialised in declaration order.
EffectInput::EffectInput(TextureWithTransformPtr texture, ImageProcessingConfigPtr config,
                         std::optional<Graphics::RenderTarget> firstTarget,
                         std::optional<Graphics::RenderTarget> secondTarget)
    : backgroundTexture(texture),
      cameraTexture(std::move(texture)),
      imageProcessingConfig(std::move(config)),
      firstRenderTarget(std::move(firstTarget)),
      secondRenderTarget(std::move(secondTarget)) {
    resolution = getInputResolution();
    if (secondRenderTarget && secondRenderTarget->texture)
        resolution = {static_cast<int>(secondRenderTarget->texture->getWidth()),
                      static_cast<int>(secondRenderTarget->texture->getHeight())};
    else if (backgroundTexture && backgroundTexture->texture)
        resolution = {static_cast<int>(backgroundTexture->texture->getWidth()),
                      static_cast<int>(backgroundTexture->texture->getHeight())};
}

Size<int> EffectInput::getInputResolution() const {
    if (!imageProcessingConfig)
        fail("EffectInput: ImageProcessingConfig is nullptr");
    const ImageProcessingConfig& config = *imageProcessingConfig;
    if (config.specsVer != ImageProcessingConfig::NONE) {
        Size<int> size = config.outputSize;
        mAssert(!(size.width == -1 && size.height == -1), "");
        // Only half the height is used in this mode: 1080 x 1920 gives 1080 x 960.
        if (config.specsVer >= ImageProcessingConfig::TARNWICK && config.stereoMode == -1)
            size.height = static_cast<int>(size.height * 0.5);
        return size;
    }
    // Reached only when the configuration leaves the size to the picture.
    if (!backgroundTexture || !backgroundTexture->texture)
        fail("EffectInput: Background texture is nullptr");
    return {static_cast<int>(backgroundTexture->texture->getWidth()),
            static_cast<int>(backgroundTexture->texture->getHeight())};
}

}  // namespace BV
