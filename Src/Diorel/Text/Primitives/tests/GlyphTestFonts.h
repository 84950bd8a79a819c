#pragma once
// Fonts of the glyph tests: the tiny fonts written at build time (read unscaled, so their
// font units are the outline's 26.6 units) and the Debian fonts at the engine's font size
// (72 points at 100 dpi: outline units / 64 are hundredths of the em).

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "Src/Diorel/Text/Primitives/OutlineGlyph.h"

namespace BV::Diorel::Testing {

inline const std::string SHAPES_TTF = QUOR_TEST_FONTS_DIR "/GlyphShapes.ttf";
inline const std::string SHAPES_OTF = QUOR_TEST_FONTS_DIR "/GlyphShapes.otf";
inline const std::string DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string FREE_SERIF = "/usr/share/fonts/opentype/freefont/FreeSerif.otf";

class TestFace {
public:
    // Unscaled unless a size is asked for.
    explicit TestFace(const std::string& path, bool engineSize = false) {
        if (FT_Init_FreeType(&library_) != 0)
            throw std::runtime_error("FreeType did not start");
        if (FT_New_Face(library_, path.c_str(), 0, &face_) != 0)
            throw std::runtime_error("cannot open " + path);
        if (engineSize)
            FT_Set_Char_Size(face_, 0, 72 * 64, 100, 100);
        flags_ = engineSize ? FT_LOAD_DEFAULT : FT_LOAD_NO_SCALE;
    }
    ~TestFace() {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    TestFace(const TestFace&) = delete;
    TestFace& operator=(const TestFace&) = delete;

    FT_Face face() const { return face_; }

    // The slot after loading the glyph of a character (UTF-32).
    FT_GlyphSlot load(char32_t character) const {
        const FT_UInt index = FT_Get_Char_Index(face_, character);
        if (FT_Load_Glyph(face_, index, flags_) != 0)
            throw std::runtime_error("cannot load a glyph");
        return face_->glyph;
    }

    std::shared_ptr<Primitives::OutlineGlyph> glyph(char32_t character, const std::string& text) const {
        FT_GlyphSlot slot = load(character);
        return std::make_shared<Primitives::OutlineGlyph>(text, static_cast<int32_t>(slot->glyph_index), slot);
    }
    std::shared_ptr<Primitives::OutlineGlyph> glyph(char character) const {
        return glyph(static_cast<char32_t>(character), std::string(1, character));
    }

    // The printable ASCII characters the face has outlines for.
    std::vector<char> printable() const {
        std::vector<char> out;
        for (char c = ' '; c <= '~'; ++c)
            if (FT_Get_Char_Index(face_, static_cast<FT_ULong>(c)) != 0)
                out.push_back(c);
        return out;
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    FT_Int32 flags_ = FT_LOAD_DEFAULT;
};

// An outline made by hand: contours of on-curve points (tags 1) in 26.6 units.
struct HandOutline {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;

    void contour(const std::vector<std::pair<long, long>>& corners) {
        for (auto [x, y] : corners) {
            points.push_back({x, y});
            tags.push_back(FT_CURVE_TAG_ON);
        }
        ends.push_back(static_cast<short>(points.size() - 1));
    }
    FT_Outline outline() {
        FT_Outline o{};
        o.n_points = static_cast<short>(points.size());
        o.n_contours = static_cast<short>(ends.size());
        o.points = points.data();
        o.tags = tags.data();
        o.contours = ends.data();
        return o;
    }
};

}  // namespace BV::Diorel::Testing
