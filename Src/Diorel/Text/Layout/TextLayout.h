#pragma once
// Lays the shaped glyphs of one text out into positioned quads inside a rectangle:
// paragraphs and runs, fitting by size-to-fit or the overflow modes, an optional
// rebuild from glyphs reloaded at the final size, line stacking and alignment. Built
// whole by the constructor and only read afterwards. A template over the glyph loader's
// texture record, built for GlyphTextures alone: the paragraph steps read that record.

#include <functional>
#include <vector>

#include "Src/Diorel/Core/Alignment.h"
#include "Src/Diorel/Core/Object.h"
#include "Src/Diorel/Text/Layout/LoadedGlyphInfo.h"
#include "Src/Diorel/Text/Layout/TextOverflow.h"
#include "Src/Diorel/Text/Layout/TextParagraphs.h"
#include "Src/Diorel/Text/Layout/TextWrapping.h"

namespace BV::Diorel::Infrastructure {

template <typename Textures>
struct LayoutGlyph {
    float x = 0.0f;  // bottom-left of the padded quad, in the rect's coordinates (y up)
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    // Inside the glyph info the quads came from; valid while that info is unchanged.
    const Textures* textures = nullptr;
};

template <typename Textures>
class TextLayout : public Object {
public:
    using Glyph = LayoutGlyph<Textures>;
    // Takes the final scale; returns the same text loaded at that scale.
    using ReloadCallback = std::function<const LoadedGlyphInfo<Textures>&(float)>;

    // A glyph key missing from the glyph info throws std::out_of_range.
    TextLayout(const TextRect& rect, const LoadedGlyphInfo<Textures>& info, const ReloadCallback& reload,
               bool sizeToFit, TextOverflow::Horizontal horizontalOverflow, float letterSpacing,
               TextOverflow::Vertical verticalOverflow, Alignment::Horizontal horizontalAlignment,
               Alignment::Vertical verticalAlignment);

    TextRect rect;
    bool glyphsReloaded = false;
    float scale = 1.0f;
    std::vector<Glyph> glyphs;
    TextRect bounds;

private:
    struct Settings {
        bool sizeToFit;
        TextOverflow::Horizontal horizontalOverflow;
        float letterSpacing;  // in line heights
        TextOverflow::Vertical verticalOverflow;
        Alignment::Horizontal horizontalAlignment;
        Alignment::Vertical verticalAlignment;
    };

    void buildLayout(const LoadedGlyphInfo<Textures>& info, const ReloadCallback& reload, const Settings& settings);
};

namespace TextLayoutSteps {
// False, with the first-size placements kept, when the reloaded info has another
// paragraph, run or glyph structure.
bool rebuildWithReloadedGlyphs(std::vector<LayoutParagraph>& paragraphs, const LoadedGlyphInfo<GlyphTextures>& info,
                               float fontPx, float letterSpacing);
void placeLinesVertically(std::vector<LayoutParagraph>& paragraphs, float fontPx);
// Returns {y, height} of the block of lines.
std::pair<float, float> alignParagraphs(std::vector<LayoutParagraph>& paragraphs, const TextRect& rect,
                                        Alignment::Horizontal horizontal, Alignment::Vertical vertical, float fontPx);
// One quad per placement, paragraph after paragraph; a key the info does not hold throws
// std::out_of_range.
std::vector<LayoutGlyph<GlyphTextures>> collectGlyphs(const std::vector<LayoutParagraph>& paragraphs,
                                                      const LoadedGlyphInfo<GlyphTextures>& info);
}  // namespace TextLayoutSteps

extern template class TextLayout<GlyphTextures>;

}  // namespace BV::Diorel::Infrastructure
