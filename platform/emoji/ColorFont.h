#pragma once
// A colour-emoji font as a typesetter: whether it shows a text in one run without another
// font, one typeset line of a text (glyphs, positions, advances, UTF-16 indices), the
// font's ascent and descent, a glyph's bounds and its picture as premultiplied RGBA. Sizes
// are points at one pixel a point; the pictures are the font's bitmap strike scaled to the
// size. Built over FreeType's colour glyphs and HarfBuzz.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Emoji {

struct Point {
    double x = 0.0;
    double y = 0.0;
};

struct Rect {
    double x = 0.0;  // left
    double y = 0.0;  // bottom, y up from the baseline
    double width = 0.0;
    double height = 0.0;
};

struct TypesetLine {
    std::vector<uint16_t> glyphs;
    std::vector<Point> positions;  // pen positions from the line's start
    std::vector<Point> advances;
    std::vector<long> stringIndices;  // UTF-16 index of each glyph's first character
    long length = 0;                  // the text's length in UTF-16 units
};

class ColorFont {
public:
    // The font behind a host name: "AppleColorEmoji" is Debian's colour-emoji font. Null
    // for other names or a font that cannot be opened.
    static std::shared_ptr<ColorFont> create(const std::string& name, double pointSize);
    static std::shared_ptr<ColorFont> open(const std::string& path, double pointSize);
    ~ColorFont();
    ColorFont(const ColorFont&) = delete;
    ColorFont& operator=(const ColorFont&) = delete;

    // True when every character has a picture, so the whole text is one run of glyphs
    // other than glyph 0 (joiners and variation selectors are consumed by shaping).
    bool showsInOneRun(const std::vector<char32_t>& codePoints) const;
    // One line of the UTF-8 text; right to left reverses the glyph order.
    TypesetLine typeset(const std::string& utf8, bool rightToLeft) const;
    double ascent() const;
    double descent() const;  // positive
    double pointSize() const { return pointSize_; }
    Rect boundingRect(uint16_t glyph) const;
    // The glyph drawn with its origin at (x, y) of a width x height image whose origin is
    // its bottom-left corner, y up: rows top first, premultiplied RGBA.
    std::vector<uint8_t> draw(uint16_t glyph, int width, int height, double x, double y) const;

    bool operator==(const ColorFont& other) const { return this == &other; }

private:
    struct State;
    ColorFont(std::unique_ptr<State> state, double pointSize);
    double scale() const;

    std::unique_ptr<State> state_;
    double pointSize_;
};

}  // namespace Platform::Emoji
