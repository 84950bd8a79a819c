#pragma once
// A picture file shown over the frame by a small built-in lens, "Overlay.lns" of the
// engine's core resources: its scene holds a scene object "Sprite" with a sprite visual.
// On the first frame the effect puts the picture into the sprite's material and sets the
// sprite's stretch mode; from then on it runs as a plain scene lens.

#include "Src/Effects/Scene/DiorelComplexEffect.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"

#include <cstdint>
#include <string>

namespace BV {
struct OverlayParams;
class EffectsManagerDelegate;
}  // namespace BV

namespace BV::Diorel::Primitives {
enum class TextureStretchMode : uint8_t;
}

namespace BV::Diorel::Infrastructure {

namespace OverlayConstants {
inline constexpr const char* ARCHIVE_NAME = "Overlay.lns";
inline constexpr const char* LENS_ID = "overlay";
inline constexpr const char* SCENE_FILE = "scene.scn";
inline constexpr const char* SPRITE_OBJECT = "Sprite";
inline constexpr const char* MAIN_TEXTURE = "mainTexture";
}  // namespace OverlayConstants

class OverlayEffect final : public DiorelComplexEffect {
public:
    OverlayEffect(EffectsManagerDelegate* delegate, const OverlayParams& params);
    ~OverlayEffect() override;

    // The host's stretch values: 0 Stretch, 1 Fit, 2 Fill, 3 FitWidth, 4 FitHeight, others Fit.
    static Primitives::TextureStretchMode stretchModeOf(std::int32_t stretch);
    // What the build writes as "Overlay.lns": a camera over the frame and the sprite.
    static SceneLensDescription lensDescription();

protected:
    MultipleTextureOutput applyInternal(const EffectInput& input, TrackingData* trackingData) override;

private:
    void setUpSprite(std::uint32_t width, std::uint32_t height);

    std::string path_;
    std::int32_t stretch_;
};

}  // namespace BV::Diorel::Infrastructure
