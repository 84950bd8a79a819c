#pragma once
// The host's drawing of emoji characters for lenses: the colour-emoji font through the
// platform's emoji renderer, installed as the engine's emoji callback.

#include <memory>
#include <string>

namespace BV {
class ImageObjC;
}

namespace VCam {

// An RGBA image of the first character of the text; throws when the font has none.
std::shared_ptr<BV::ImageObjC> drawEmoji(const std::string& text);
// Makes drawEmoji the engine's emoji callback.
void installEmojiDrawing();

}  // namespace VCam
