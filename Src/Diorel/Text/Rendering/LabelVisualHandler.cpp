/*
 * Fits a label's sprite quad to its text by passing the text provider's margins, size, width and
 * height to the label's own sizing code.
 */
#include "Src/Diorel/Text/Rendering/internal/LabelVisualHandler.h"

#include "Src/Diorel/Text/Components/Label.h"
#include "Src/Diorel/Text/Resources/TextProvider.h"

namespace BV::Diorel::Rendering {

void LabelVisualHandler::fitQuad(Components::SpriteVisual::QuadConfig& config, const glm::vec2& pivot,
                                 Resources::TextureProvider* main) {
    // A null provider, or one of another kind, makes the cast yield null and leaves config
    // unchanged.
    if (auto* text = dynamic_cast<Resources::TextProvider*>(main))
        Components::Label::getBaseSizeAndPivot(config, pivot, text->getMarginSize(), text->getSize(), text->getWidth(),
                                               text->getHeight());
}

}  // namespace BV::Diorel::Rendering
