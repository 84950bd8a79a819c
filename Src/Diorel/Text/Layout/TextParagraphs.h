#pragma once
// Shaped glyphs grouped into paragraphs (between hard line breaks) of directional runs:
// glyph placements with pen positions, break opportunities, the visual order of the
// runs, and the flattening of a paragraph into measured visual lines.

#include <cstdint>
#include <utility>
#include <vector>

#include "Src/Diorel/Text/Layout/LoadedGlyphInfo.h"

namespace BV::Diorel::Infrastructure {

// One placed glyph quad (the padded bitmap), in pixels of the loaded size, y up.
struct GlyphPlacement {
    float x = 0.0f;  // left edge
    float y = 0.0f;  // bottom edge
    float width = 0.0f;
    float height = 0.0f;
    float paddingX = 0.0f;  // the bitmap's margin, unscaled
    float paddingY = 0.0f;
    GlyphId key;
};

struct LayoutRun {
    std::vector<GlyphPlacement> placements;  // visual left to right
    std::vector<int32_t> breaks;             // k: a line may break after placement k (-1: before the first)
    std::vector<int32_t> wraps;              // chosen wrap points
    int32_t wrapOffset = 0;                  // visual lines of the paragraph that begin before this run
    bool rightToLeft = false;
    float lastAdvance = 0.0f;
    float firstOffset = 0.0f;
    float leadingAdvance = 0.0f;
    float trailingAdvance = 0.0f;
    bool startsWithBreak = false;
    bool endsWithBreak = false;
};

struct LayoutParagraph {
    std::vector<LayoutRun> runs;                       // logical order
    std::vector<std::size_t> visualOrder;              // indices into runs, from the paragraph's start side
    std::vector<GlyphPlacement> placements;            // the flattened visual lines
    std::vector<uint64_t> lineEnds;                    // last placement of each visual line but the last
    std::vector<std::pair<float, float>> lineExtents;  // {left, right} per visual line
    // Set by the first flattening: a paragraph cut down to nothing is not flattened again.
    bool flattened = false;

    bool rightToLeft() const { return !runs.empty() && runs.front().rightToLeft; }
    std::size_t lineCount() const;
};

namespace TextParagraphs {

// Appends the paragraphs of `info` to an empty list; a glyph key missing from the glyph
// data throws std::out_of_range. Line height in pixels, letter spacing in line heights.
void buildParagraphs(std::vector<LayoutParagraph>& paragraphs, const LoadedGlyphInfo<GlyphTextures>& info,
                     float lineHeight, float letterSpacing);
LayoutRun& addRun(LayoutParagraph& paragraph, bool rightToLeft);
// Fills placements and lineEnds once, then the extents.
void flattenParagraph(LayoutParagraph& paragraph);
void computeLineExtents(LayoutParagraph& paragraph);
void scaleParagraph(LayoutParagraph& paragraph, float factor);

}  // namespace TextParagraphs

}  // namespace BV::Diorel::Infrastructure
