/*
 * Turns loaded glyphs into aligned quads, all within the constructor's call to buildLayout. The
 * paragraphs are the shared state: each step edits their placements in place, and collectGlyphs
 * finally copies them out as quads. Scaling comes first, then the optional swap to reloaded
 * glyphs, then stacking and alignment. The swap replaces whole placements, so a vertical offset
 * applied before it would be lost.
 */
#include "Src/Diorel/Text/Layout/TextLayout.h"

#include <algorithm>
#include <limits>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"

namespace BV::Diorel::Infrastructure {

namespace TextLayoutSteps {

namespace {
// Calls `visit(first, end, line)` for the placement range of each visual line.
template <typename Visit>
void forEachLine(const LayoutParagraph& paragraph, Visit&& visit) {
    // lineEnds holds the inclusive index of the last placement of every line but the final one.
    // Five placements with ends {1, 3} are visited as [0, 2), [2, 4) and [4, 5).
    const std::size_t size = paragraph.placements.size();
    std::size_t first = 0;
    for (std::size_t line = 0; line <= paragraph.lineEnds.size(); ++line) {
        // Placements can be cut shorter than the line ends say. The clamp keeps the range inside
        // the vector, and lines past the cut come out empty.
        const std::size_t end =
            line < paragraph.lineEnds.size() ? std::min<std::size_t>(paragraph.lineEnds[line] + 1, size) : size;
        visit(first, std::max(first, end), line);
        first = std::max(first, end);
    }
}

// Wraps are indices into a run's placements, so equal run counts, directions and placement counts
// are what carrying them over needs. Glyph keys are not compared.
bool sameStructure(const LayoutParagraph& p, const LayoutParagraph& q) {
    if (p.runs.size() != q.runs.size())
        return false;
    for (std::size_t i = 0; i < p.runs.size(); ++i)
        if (p.runs[i].rightToLeft != q.runs[i].rightToLeft ||
            p.runs[i].placements.size() != q.runs[i].placements.size())
            return false;
    return true;
}
}  // namespace

bool rebuildWithReloadedGlyphs(std::vector<LayoutParagraph>& paragraphs, const LoadedGlyphInfo<GlyphTextures>& info,
                               float fontPx, float letterSpacing) {
    std::vector<LayoutParagraph> reloaded;
    // fontPx is the line height at the final scale, so letter spacing comes out at that size and
    // these paragraphs need no scaling afterwards.
    TextParagraphs::buildParagraphs(reloaded, info, fontPx, letterSpacing);
    // The wraps chosen at the first size are carried over run by run: they only mean
    // something over the same runs of the same glyphs.
    // Paragraphs that line dropping removed at the first size stay removed.
    if (reloaded.size() > paragraphs.size())
        reloaded.resize(paragraphs.size());
    bool same = reloaded.size() == paragraphs.size();
    for (std::size_t i = 0; same && i < paragraphs.size(); ++i)
        same = sameStructure(paragraphs[i], reloaded[i]);
    // Nothing in the caller's paragraphs has been written yet, so on failure it can go on with its
    // scaled placements.
    if (!same)
        return false;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        LayoutParagraph& p = paragraphs[i];
        LayoutParagraph& q = reloaded[i];
        for (std::size_t r = 0; r < q.runs.size(); ++r) {
            q.runs[r].wraps = p.runs[r].wraps;
            q.runs[r].wrapOffset = p.runs[r].wrapOffset;
        }
        // Flattening reads the wraps, so it has to follow the copy above.
        TextParagraphs::flattenParagraph(q);
        // Truncation may have cut the first-size lines short: keep as many placements.
        if (q.placements.size() > p.placements.size())
            q.placements.resize(p.placements.size());
        // Only the placements move over. The paragraph keeps its own runs and line ends, and its
        // extents still describe the old widths until they are recomputed.
        p.placements = std::move(q.placements);
        TextParagraphs::computeLineExtents(p);
    }
    return true;
}

// Moves each line down by the number of lines above it, counted over all earlier paragraphs. With
// fontPx 20 and a first paragraph of two lines, the second paragraph starts 40 lower. y grows
// upwards, hence the subtraction.
void placeLinesVertically(std::vector<LayoutParagraph>& paragraphs, float fontPx) {
    std::size_t base = 0;
    for (LayoutParagraph& paragraph : paragraphs) {
        forEachLine(paragraph, [&](std::size_t first, std::size_t end, std::size_t line) {
            for (std::size_t i = first; i < end; ++i)
                paragraph.placements[i].y -= static_cast<float>(base + line) * fontPx;
        });
        // An empty paragraph still counts as one line, which is how consecutive forced breaks
        // leave a blank line.
        base += paragraph.lineCount();
    }
}

// Shifts each line horizontally by its own extents, then moves the whole block vertically. The
// placements must already be stacked with the top of the first line at y = 0.
std::pair<float, float> alignParagraphs(std::vector<LayoutParagraph>& paragraphs, const TextRect& rect,
                                        Alignment::Horizontal horizontal, Alignment::Vertical vertical, float fontPx) {
    std::size_t lines = 0;
    for (LayoutParagraph& paragraph : paragraphs) {
        lines += paragraph.lineCount();
        forEachLine(paragraph, [&](std::size_t first, std::size_t end, std::size_t line) {
            // The extents of a line without placements are not usable numbers, so such a line is
            // skipped.
            if (first >= end || line >= paragraph.lineExtents.size())
                return;
            // Extents leave out the padding, so lines align by the glyph images and not by the
            // edges of their padded quads.
            const auto [left, right] = paragraph.lineExtents[line];
            const float lineWidth = right - left;
            float target = 0.0f;
            switch (horizontal) {
                case Alignment::Horizontal::Left: target = rect.x; break;
                // With rect.x 0, width 100 and a line reaching from 5 to 65, the target is 20 and
                // every placement moves right by 15.
                case Alignment::Horizontal::Center: target = rect.x + (rect.width - lineWidth) * 0.5f; break;
                case Alignment::Horizontal::Right: target = rect.x + rect.width - lineWidth; break;
                default: mAssert(false, ""); break;
            }
            for (std::size_t i = first; i < end; ++i)
                paragraph.placements[i].x += target - left;
        });
        TextParagraphs::computeLineExtents(paragraph);
    }
    // Blank lines are part of the height, since lineCount includes them.
    const float blockHeight = static_cast<float>(lines) * fontPx;
    float top = 0.0f;
    switch (vertical) {
        case Alignment::Vertical::Bottom: top = (rect.y + rect.height) - (rect.height - blockHeight); break;
        // For a rect from 0 to 100 and a block 40 high, top is 100 - 30 = 70 and the block covers
        // 30 to 70. A block taller than the rect sticks out equally at both ends.
        case Alignment::Vertical::Center: top = (rect.y + rect.height) + (rect.height - blockHeight) * -0.5f; break;
        case Alignment::Vertical::Top: top = rect.y + rect.height; break;
        default: mAssert(false, ""); break;
    }
    for (LayoutParagraph& paragraph : paragraphs)
        for (GlyphPlacement& placement : paragraph.placements)
            placement.y += top;
    return {top - blockHeight, blockHeight};
}

std::vector<LayoutGlyph<GlyphTextures>> collectGlyphs(const std::vector<LayoutParagraph>& paragraphs,
                                                      const LoadedGlyphInfo<GlyphTextures>& info) {
    std::vector<LayoutGlyph<GlyphTextures>> glyphs;
    for (const LayoutParagraph& paragraph : paragraphs)
        for (const GlyphPlacement& placement : paragraph.placements)
            glyphs.push_back(
                {placement.x, placement.y, placement.width, placement.height, &info.glyphData.at(placement.key)});
    return glyphs;
}

}  // namespace TextLayoutSteps

template <typename Textures>
TextLayout<Textures>::TextLayout(const TextRect& layoutRect, const LoadedGlyphInfo<Textures>& info,
                                 const ReloadCallback& reload, bool sizeToFit,
                                 TextOverflow::Horizontal horizontalOverflow, float letterSpacing,
                                 TextOverflow::Vertical verticalOverflow, Alignment::Horizontal horizontalAlignment,
                                 Alignment::Vertical verticalAlignment)
    : rect(layoutRect) {
    buildLayout(
        info, reload,
        {sizeToFit, horizontalOverflow, letterSpacing, verticalOverflow, horizontalAlignment, verticalAlignment});
}

template <typename Textures>
void TextLayout<Textures>::buildLayout(const LoadedGlyphInfo<Textures>& info, const ReloadCallback& reload,
                                       const Settings& settings) {
    // Line height at the first size. A descent of 4 and an ascent of 16 give 20, and a scale of
    // 0.5 then makes fontPx 10.
    const auto lh = static_cast<float>(info.maxDescent + info.maxAscent);
    std::vector<LayoutParagraph> paragraphs;
    TextParagraphs::buildParagraphs(paragraphs, info, lh, settings.letterSpacing);
    scale = settings.sizeToFit ? TextWrapping::fitToRect(paragraphs, rect, lh)
                               : TextWrapping::applyOverflow(paragraphs, rect, settings.horizontalOverflow,
                                                             settings.verticalOverflow, lh);
    // Needed even at scale 1, because scaleParagraph also flattens the runs into the placements
    // that the later steps work on.
    for (LayoutParagraph& paragraph : paragraphs)
        TextParagraphs::scaleParagraph(paragraph, scale);
    const float fontPx = lh * scale;
    // Has to name the info the current placements were built from, since collectGlyphs looks up
    // their keys in it and the quads keep pointers into it.
    const LoadedGlyphInfo<Textures>* source = &info;
    if (reload) {
        const LoadedGlyphInfo<Textures>& reloaded = reload(scale);
        if (TextLayoutSteps::rebuildWithReloadedGlyphs(paragraphs, reloaded, fontPx, settings.letterSpacing)) {
            glyphsReloaded = true;
            source = &reloaded;
        } else {
            BV_LOG_WARNING("Reloaded glyphs differ from the laid-out ones; drawing those scaled");
        }
    }
    TextLayoutSteps::placeLinesVertically(paragraphs, fontPx);
    const auto [blockY, blockHeight] = TextLayoutSteps::alignParagraphs(paragraphs, rect, settings.horizontalAlignment,
                                                                        settings.verticalAlignment, fontPx);
    bounds.y = blockY;
    bounds.height = blockHeight;
    glyphs = TextLayoutSteps::collectGlyphs(paragraphs, *source);
    // The horizontal bounds cover the padded quads, unlike the line extents. Without glyphs,
    // bounds.x and bounds.width keep their initial values, while y and height are still set.
    if (!glyphs.empty()) {
        float left = std::numeric_limits<float>::max();
        float right = -std::numeric_limits<float>::max();
        for (const Glyph& glyph : glyphs) {
            left = std::min(left, glyph.x);
            right = std::max(right, glyph.x + glyph.width);
        }
        bounds.x = left;
        bounds.width = right - left;
    }
}

// The member definitions are in this .cpp, so this line supplies the code that the header's extern
// template declaration refers to.
template class TextLayout<GlyphTextures>;

}  // namespace BV::Diorel::Infrastructure
