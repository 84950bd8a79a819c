#pragma once
// Draws one emoji character into an RGBA image with a colour-emoji font (bitmap strikes
// in BGRA, as Noto Color Emoji holds them). The first code point of the text is drawn;
// sequences joined into one picture need text shaping, which this does not do.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Emoji {

// The Debian colour-emoji font.
inline constexpr const char* DEFAULT_FONT = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // rows from the top, 4 bytes a pixel, not premultiplied
};

// The first code point of a UTF-8 text; nothing for an empty or malformed text.
std::optional<char32_t> firstCodePoint(const std::string& utf8);

// Throws std::runtime_error when the font cannot be opened or holds no picture of the
// character.
RgbaImage render(const std::string& utf8, const std::string& fontPath = DEFAULT_FONT);

}  // namespace Platform::Emoji
