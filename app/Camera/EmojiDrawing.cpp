/*
 * Renders an emoji's text into an engine RGBA image and registers that renderer as the engine's
 * emoji callback, so installEmojiDrawing has to run before the engine can ask for a picture
 * through it.
 */
#include "app/Camera/internal/EmojiDrawing.h"

#include <cstring>

#include "Src/Diorel/Infrastructure/EmojiSystem.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "platform/emoji/ColorEmoji.h"

namespace VCam {

std::shared_ptr<BV::ImageObjC> drawEmoji(const std::string& text) {
    const Platform::Emoji::RgbaImage picture = Platform::Emoji::render(text);
    auto image = std::make_shared<BV::ImageObjC>(static_cast<int>(picture.width), static_cast<int>(picture.height),
                                                 BV::ColorSpace::RGBA, false);
    const std::size_t row = std::size_t(picture.width) * 4;
    // The image's bytesPerRow may exceed the picture's packed row, so each row is copied to its
    // own offset.
    for (uint32_t y = 0; y < picture.height; ++y)
        std::memcpy(image->data + y * image->bytesPerRow, picture.pixels.data() + y * row, row);
    return image;
}

void installEmojiDrawing() { BV::Diorel::Infrastructure::EmojiSystem::setEmojiCallback(drawEmoji); }

}  // namespace VCam
