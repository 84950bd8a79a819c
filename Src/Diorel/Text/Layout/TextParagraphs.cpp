/*
 * Groups the loaded glyphs into paragraphs of one-direction runs, then flattens the runs into one
 * list of placements per paragraph, line by line. buildParagraphs fills each run with x positions
 * relative to the run and with its possible breaks; once wraps have been chosen, flattenParagraph
 * copies the placements out and records the line ends. The runs keep their own placements, so a
 * reloaded text can be compared with them. Every later change of x makes the line extents stale
 * until computeLineExtents runs again.
 */
#include "Src/Diorel/Text/Layout/TextParagraphs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace BV::Diorel::Infrastructure {

// Once flattened, the line ends decide. Before that each wrap adds a line, so runs with one and
// two wraps make four lines, and a paragraph without runs makes one.
std::size_t LayoutParagraph::lineCount() const {
    if (!placements.empty())
        return lineEnds.size() + 1;
    std::size_t lines = 1;
    for (const LayoutRun& run : runs)
        lines += run.wraps.size();
    return lines;
}

namespace TextParagraphs {

namespace {
constexpr float UNIT_EPSILON = 1.1920929e-7f;

// State carried from glyph to glyph. `run` points into a vector that may reallocate, so it is
// closed, and thereby cleared, before a paragraph or another run is added.
struct Builder {
    std::vector<LayoutParagraph>& paragraphs;
    LayoutRun* run = nullptr;
    float pen = 0.0f;
    float lastVisiblePen = 0.0f;
    bool applySpacing = false;
    bool breakAnywhere = false;
    bool prevBreak = false;

    void closeRun(bool endsWithBreak) {
        if (!run)
            return;
        // For a run with visible glyphs, this is the advance of the blanks behind the last of
        // them: a pen at 50 that stood at 44 after the last letter gives 6.
        run->trailingAdvance = pen - lastVisiblePen;
        run->endsWithBreak = endsWithBreak;
        run = nullptr;
    }
    void openRun(const RunProperties& properties) {
        if (paragraphs.empty())
            paragraphs.emplace_back();
        run = &addRun(paragraphs.back(), properties.direction == 1);
        applySpacing = properties.allowsLetterSpacing;
        breakAnywhere = properties.breaksAnywhere;
        // Positions are relative to the run, and flattenParagraph joins the runs later.
        pen = 0.0f;
    }
};
}  // namespace

// Keeps runs in reading order and their indices in visualOrder, listed from the side where the
// paragraph starts. The first run sets the base direction, and neighbouring runs of the other
// direction are listed in reverse. Directions L, R, R, L give the order 0, 2, 1, 3. The returned
// reference lasts until the next run is added.
LayoutRun& addRun(LayoutParagraph& paragraph, bool rightToLeft) {
    paragraph.runs.emplace_back().rightToLeft = rightToLeft;
    const std::size_t index = paragraph.runs.size() - 1;
    auto& order = paragraph.visualOrder;
    if (order.empty() || rightToLeft == paragraph.runs.front().rightToLeft) {
        order.push_back(index);
    } else {
        // In front of the trailing runs of its own direction.
        std::size_t at = order.size();
        while (at > 0 && paragraph.runs[order[at - 1]].rightToLeft == rightToLeft)
            --at;
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), index);
    }
    return paragraph.runs.back();
}

void buildParagraphs(std::vector<LayoutParagraph>& paragraphs, const LoadedGlyphInfo<GlyphTextures>& info,
                     float lineHeight, float letterSpacing) {
    if (info.glyphs.empty())
        return;
    // Letter spacing is given in line heights, so 0.1 at a height of 20 adds 2 pixels per glyph.
    const float spacing = letterSpacing * lineHeight;
    Builder b{paragraphs};
    for (std::size_t i = 0; i < info.glyphs.size(); ++i) {
        const GlyphTextures& textures = info.glyphData.at(info.glyphs[i]);
        const int index = static_cast<int>(i);
        // The key is the glyph count before the break, which equals the index of the next glyph,
        // so it is looked up before that glyph is placed. In mid-text, two breaks add two
        // paragraphs, and the first of them stays empty as a blank line.
        if (const auto found = info.lineBreakCounts.find(index); found != info.lineBreakCounts.end()) {
            b.closeRun(false);
            for (int n = 0; n < found->second; ++n)
                paragraphs.emplace_back();
        }
        if (const auto found = info.runs.find(index); found != info.runs.end()) {
            // prevBreak tells whether the glyph just handled allowed a break, which now becomes a
            // property of the run's end.
            b.closeRun(b.prevBreak);
            b.openRun(found->second);
        } else if (!b.run) {
            // The loader starts a run at every glyph that follows a break; should one be
            // missing, the glyph opens a left-to-right run rather than have none to go into.
            b.openRun(RunProperties{});
        }
        LayoutRun& run = *b.run;
        const GlyphTexture& main = textures.main;
        const float s = main.scale;
        const GlyphPosition position = i < info.positions.size() ? info.positions[i] : GlyphPosition{};
        const bool visible = main.size.width != 0 || main.size.height != 0;
        if (visible) {
            const float left = ((main.offset.x + position.offset.x) - main.margin.x) * s;
            // From the second run on, the blanks before the first visible glyph and that glyph's
            // own offset are kept apart, because the run's start is only known when runs are
            // joined.
            if (run.placements.empty() && paragraphs.back().runs.size() >= 2) {
                run.leadingAdvance = b.pen;
                run.firstOffset = left;
            }
            GlyphPlacement placement;
            placement.width = static_cast<float>(main.size.width) * s;
            placement.height = static_cast<float>(main.size.height) * s;
            placement.x = left + b.pen;
            // Bottom edge of the quad, measured from the top of the line with y up. With scale 1
            // and no margin, an offset of 15, an ascent of 16 and a height of 12 give -13.
            placement.y = (main.offset.y + position.offset.y + main.margin.y) * s - static_cast<float>(info.maxAscent) -
                          placement.height;
            placement.paddingX = main.margin.x;
            placement.paddingY = main.margin.y;
            placement.key = info.glyphs[i];
            run.placements.push_back(placement);
            if (b.breakAnywhere)
                run.breaks.push_back(static_cast<int32_t>(run.placements.size() - 1));
            b.prevBreak = b.breakAnywhere;
        } else {
            // A blank is not placed but marks a break by the index of the placement before it: 2
            // after three placements, -1 before any. A right-to-left run records a blank at its
            // start as a flag instead.
            if (run.rightToLeft && run.placements.empty())
                run.startsWithBreak = true;
            else
                run.breaks.push_back(static_cast<int32_t>(run.placements.size()) - 1);
            b.prevBreak = true;
        }
        const float advance = static_cast<float>(position.advance) * s + (b.applySpacing ? spacing : 0.0f);
        b.pen += advance;
        if (visible) {
            run.lastAdvance = advance + main.margin.x;
            b.lastVisiblePen = b.pen;
        }
    }
    b.closeRun(false);
    // A break at the end of one run opens one at the start of the run visually after it.
    bool carried = false;
    for (LayoutParagraph& paragraph : paragraphs)
        for (std::size_t index : paragraph.visualOrder) {
            LayoutRun& run = paragraph.runs[index];
            if (carried)
                run.breaks.insert(run.breaks.begin(), -1);
            // Right-to-left glyphs are stored from left to right, so reading leaves such a run at
            // its first placement, not its last.
            carried = run.rightToLeft ? run.startsWithBreak : run.endsWithBreak;
        }
}

void flattenParagraph(LayoutParagraph& paragraph) {
    // The flag is needed besides the placements: a paragraph of blanks has none even after
    // flattening.
    if (paragraph.flattened || !paragraph.placements.empty())
        return;
    paragraph.flattened = true;
    std::size_t lines = 1;
    for (const LayoutRun& run : paragraph.runs)
        lines += run.wraps.size();
    const bool rtl = paragraph.rightToLeft();
    for (std::size_t v = 0; v < lines; ++v) {
        // Every line starts at 0, which also drops the blanks at a wrap. The pen then moves right,
        // or left into negative x in a right-to-left paragraph; alignment later shifts the line by
        // its extents.
        float sum = 0.0f;
        for (std::size_t o = 0; o < paragraph.visualOrder.size(); ++o) {
            const LayoutRun& r = paragraph.runs[paragraph.visualOrder[o]];
            const auto n = static_cast<int64_t>(r.placements.size());
            const auto w = static_cast<int64_t>(r.wraps.size());
            const int64_t k = static_cast<int64_t>(v) - r.wrapOffset;
            if (static_cast<int64_t>(v) < r.wrapOffset || k > w)
                continue;
            int64_t a = 0, last = 0;
            // A wrap is the last placement of its line in a left-to-right run, but the first one
            // in a right-to-left run. With six placements, wraps {2} give 0..2 then 3..5, and
            // right-to-left wraps {3} give 3..5 then 0..2.
            if (!r.rightToLeft) {
                a = k == 0 ? 0 : r.wraps[k - 1] + 1;
                last = k < w ? r.wraps[k] : n - 1;
            } else {
                a = k < w ? r.wraps[k] : 0;
                last = k == 0 ? n - 1 : r.wraps[k - 1] - 1;
            }
            if (!rtl) {
                // A wrap at -1 makes the first segment empty, which moves the entire run to the
                // next line.
                if (a > last || a >= n)
                    continue;
                a = std::max<int64_t>(a, 0);
                last = std::min(last, n - 1);
                for (int64_t j = a; j <= last; ++j) {
                    if (j == 0)
                        sum += r.firstOffset;
                    GlyphPlacement copy = r.placements[j];
                    copy.x = sum;
                    paragraph.placements.push_back(copy);
                    if (j + 1 < n) {
                        // The difference of the stored positions already contains the blanks and
                        // letter spacing between the two glyphs.
                        sum += r.placements[j + 1].x - r.placements[j].x;
                    } else {
                        sum += r.lastAdvance + r.leadingAdvance + r.trailingAdvance;
                        if (n == 1)
                            sum -= r.firstOffset;
                    }
                }
            } else {
                if (last < 0 || last < a)
                    continue;
                a = std::max<int64_t>(a, 0);
                last = std::min(last, n - 1);
                // Walks from the right end, subtracting before each copy because x is a left edge.
                // In the paragraph's first run, positions 0, 10, 22 with a last advance of 9
                // become -9, -21, -31 in that order.
                for (int64_t j = last; j >= a; --j) {
                    if (j + 1 < n) {
                        sum -= r.placements[j + 1].x - r.placements[j].x;
                    } else {
                        sum -= r.lastAdvance;
                        if (o > 0) {
                            const LayoutRun& before = paragraph.runs[paragraph.visualOrder[o - 1]];
                            sum -= before.leadingAdvance + before.trailingAdvance;
                        }
                    }
                    GlyphPlacement copy = r.placements[j];
                    copy.x = sum;
                    paragraph.placements.push_back(copy);
                    if (j == 0 && n >= 2)
                        sum -= r.firstOffset;
                }
            }
        }
        // The final line gets no entry. Three placements on the first line and two on the second
        // leave {2}.
        if (v + 1 < lines && !paragraph.placements.empty())
            paragraph.lineEnds.push_back(paragraph.placements.size() - 1);
    }
    computeLineExtents(paragraph);
}

// Finds the left and right edge of each line without padding. An empty line still gets an entry,
// with left greater than right, so that extents and lines share their indices.
void computeLineExtents(LayoutParagraph& paragraph) {
    const auto& placements = paragraph.placements;
    if (placements.empty())
        return;
    paragraph.lineExtents.clear();
    std::size_t first = 0;
    for (std::size_t line = 0; line <= paragraph.lineEnds.size(); ++line) {
        const std::size_t end = line < paragraph.lineEnds.size()
                                    ? std::min<std::size_t>(paragraph.lineEnds[line] + 1, placements.size())
                                    : placements.size();
        float left = std::numeric_limits<float>::max();
        float right = -std::numeric_limits<float>::max();
        for (std::size_t i = first; i < end; ++i) {
            left = std::min(left, placements[i].x + placements[i].paddingX);
            right = std::max(right, placements[i].x + placements[i].width - placements[i].paddingX);
        }
        paragraph.lineExtents.emplace_back(left, right);
        first = std::max(first, end);
    }
}

void scaleParagraph(LayoutParagraph& paragraph, float factor) {
    // Comes before the early return, since callers rely on the flattening even when the factor is
    // 1.
    flattenParagraph(paragraph);
    auto& placements = paragraph.placements;
    if (placements.empty() || std::fabs(factor - 1.0f) < UNIT_EPSILON)
        return;
    std::size_t first = 0;
    for (std::size_t line = 0; line <= paragraph.lineEnds.size(); ++line) {
        const std::size_t end = line < paragraph.lineEnds.size()
                                    ? std::min<std::size_t>(paragraph.lineEnds[line] + 1, placements.size())
                                    : placements.size();
        if (first < end) {
            // Taken before the loop, which sets this very x to 0. Positions 10 and 30 at factor
            // 0.5 become 0 and 10.
            const float c = placements[first].x;
            for (std::size_t i = first; i < end; ++i) {
                GlyphPlacement& p = placements[i];
                p.x = (p.x - c) * factor;
                // y is still relative to the top of its own line here, so scaling has to happen
                // before the lines are stacked.
                p.y *= factor;
                p.width *= factor;
                p.height *= factor;
                p.paddingX *= factor;
                p.paddingY *= factor;
            }
        }
        first = std::max(first, end);
    }
    computeLineExtents(paragraph);
}

}  // namespace TextParagraphs

}  // namespace BV::Diorel::Infrastructure
