#pragma once
// Which render handler draws a visual: one value per concrete visual class, in the
// alphabetical order of the class names. A visual's kind never changes.

#include <cstdint>

namespace BV::Diorel::Rendering {

enum class VisualHandlerType : uint8_t {
    BaseMeshVisual = 0,
    BillboardVisual = 1,
    ClearScreen = 2,
    DepthSetter = 3,
    EyeColorVisual = 4,
    FaceInsetVisual = 5,
    FaceMaskVisual = 6,
    FaceStretchVisual = 7,
    HairVisual = 8,
    Image = 9,
    Inpainting = 10,
    Label = 11,
    LiquifyVisual = 12,
    MaterialMeshVisual = 13,
    ParticlesVisual = 14,
    PostEffectVisual = 15,
    RenderMeshVisual = 16,
    RetouchVisual = 17,
    SpriteVisual = 18,
    Text = 19,
};

constexpr uint8_t VISUAL_HANDLER_TYPE_COUNT = 20;

}  // namespace BV::Diorel::Rendering
