#pragma once
// Labels are drawn as sprites whose quad follows their text: its height is the text's line
// height and its pivot is moved in by the text's margins.

#include "Src/Diorel/SceneRendering/Visuals/SpriteVisualHandler.h"

namespace BV::Diorel::Components {
class Label;
}

namespace BV::Diorel::Rendering {

struct LabelVisualHandler {
    static void fitQuad(Components::SpriteVisual::QuadConfig& config, const glm::vec2& pivot,
                        Resources::TextureProvider* main);
    static constexpr SpriteQuadFitter FIT_QUAD = fitQuad;
};

using LabelVisualHandlerRecord = SpriteVisualHandlerT<Components::Label, LabelVisualHandler>;

}  // namespace BV::Diorel::Rendering
