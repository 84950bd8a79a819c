/*
 * Fits paragraphs to a rectangle by choosing wrap points, dropping glyphs or lines, and working
 * out one scale for the whole layout. wrapParagraphs carries the pen width from run to run through
 * wrapRun, which picks the scan for the run's direction. applyOverflow settles the vertical shrink
 * first, applies the horizontal mode at that scale and cuts surplus lines last, because the line
 * limit depends on the final scale. Wrapping has to come before flattening, which fills a
 * paragraph's lines only once. The scale is returned and not applied to the placements.
 */
#include "Src/Diorel/Text/Layout/TextWrapping.h"

#include <algorithm>
#include <cmath>

#include "Src/Common/ExceptionBase.h"

namespace BV::Diorel::Infrastructure::TextWrapping {

namespace {
constexpr float SEARCH_EPSILON = 1e-6f;
// Bounds the search, since a step wraps all paragraphs anew.
constexpr int SEARCH_STEPS = 16;

// A wrap value is the last placement kept on the ending line, or -1 to move the whole run to a new
// line. With breaks 2 and 5, an overflow at placement 7 gives wrap 5 and a line starting at 6;
// with no break since the last wrap it gives 6, and placement 7 starts the line.
float wrapLeftToRight(LayoutRun& run, float maxWidth, float startX, float scale) {
    const auto& p = run.placements;
    const auto n = static_cast<int64_t>(p.size());
    const auto& breaks = run.breaks;
    float lineStart = p[0].x + p[0].paddingX;
    int64_t last = -2;
    float result = 0.0f;
    for (int64_t i = 0; i < n; ++i) {
        // The first glyph of a line is not tested, so one wider than maxWidth is still placed and
        // the scan moves on. When startX is not 0, glyph 0 is tested, as the whole run may have to
        // move down.
        if ((startX == 0.0f && i == 0) || i == last + 1)
            continue;
        float w = i + 1 < n ? (p[i + 1].x + p[i + 1].paddingX) - lineStart
                            : (p[i].x + p[i].width - lineStart) + run.trailingAdvance + run.lastAdvance -
                                  2.0f * p[i].paddingX;
        w *= scale;
        // Only the run's first line continues earlier runs. startX is already scaled, so it is
        // added after the scaling.
        if (run.wraps.empty())
            w += startX;
        result = w;
        if (w <= maxWidth)
            continue;
        int64_t k = i - 1;
        // From the back, the first hit is the latest usable break; this relies on breaks being in
        // ascending order.
        for (auto it = breaks.rbegin(); it != breaks.rend(); ++it)
            if (*it > last && *it < i) {
                k = *it;
                break;
            }
        run.wraps.push_back(static_cast<int32_t>(k));
        last = k;
        lineStart = p[k + 1].x + p[k + 1].paddingX;
        // If the new line starts with the run's last glyph, the skip ends the loop, so this value
        // is the one returned.
        result = (p[i].x + p[i].width - p[i].paddingX - lineStart) * scale;
        i = k;  // the loop goes on at k + 1, which is skipped
    }
    return result;
}

// Scans from the right. A wrap value is the lowest placement index kept on the ending line, so
// wraps descend, and n means that none stayed. With break 3 and an overflow at placement 2, wrap 4
// is stored and the next line starts at placement 3.
float wrapRightToLeft(LayoutRun& run, float maxWidth, float startX, float scale) {
    const auto& p = run.placements;
    const auto n = static_cast<int64_t>(p.size());
    const auto& breaks = run.breaks;
    float lineStart = p[n - 1].x + run.lastAdvance - p[n - 1].paddingX;
    int64_t upper = n + 1;
    float result = 0.0f;
    for (int64_t g = n - 1; g >= 0; --g) {
        if (g + 1 == upper || (startX == 0.0f && g == n - 1))
            continue;
        float w = g > 0 ? lineStart - (p[g - 1].x + p[g - 1].width) - p[g - 1].paddingX
                        : lineStart - (p[0].x + p[0].paddingX) + run.leadingAdvance;
        w *= scale;
        if (run.wraps.empty())
            w += startX;
        result = w;
        if (w <= maxWidth)
            continue;
        int64_t k = g + 1;
        // Break b lies between placements b and b + 1, so the lowest b from g upward leaves the
        // most glyphs on the line.
        for (int32_t b : breaks)
            if (b >= g && b + 1 < upper) {
                k = b + 1;
                break;
            }
        run.wraps.push_back(static_cast<int32_t>(k));
        upper = k;
        if (k == 0)
            break;
        lineStart = p[k - 1].x + p[k - 1].width - p[k - 1].paddingX;
        result = (lineStart - (p[g].x + p[g].paddingX)) * scale;
        g = k;  // the loop goes on at k - 1, which is skipped
    }
    return result;
}

float widestLine(const LayoutParagraph& paragraph) {
    float widest = 0.0f;
    for (const auto& [left, right] : paragraph.lineExtents)
        widest = std::max(widest, right - left);
    return widest;
}

// Keeps the first `keep` visual lines of a flattened paragraph.
void keepLines(LayoutParagraph& paragraph, std::size_t keep) {
    if (keep == 0) {
        paragraph.placements.clear();
        paragraph.lineEnds.clear();
        return;
    }
    // Line ends {4, 9} with 12 placements describe three lines; keeping 2 leaves placements 0 to 9
    // and line ends {4}. Keeping 3 or more changes nothing.
    if (keep - 1 < paragraph.lineEnds.size()) {
        const uint64_t end = paragraph.lineEnds[keep - 1];
        paragraph.placements.resize(std::min<std::size_t>(end + 1, paragraph.placements.size()));
        paragraph.lineEnds.resize(keep - 1);
    }
}
}  // namespace

float wrapRun(LayoutRun& run, float maxWidth, float startX, float scale) {
    // The scans take an empty wraps list to mean the first line, so old wraps must go before they
    // start.
    run.wraps.clear();
    // An empty run leaves the pen where it was for the next run.
    if (run.placements.empty())
        return startX;
    return run.rightToLeft ? wrapRightToLeft(run, maxWidth, startX, scale)
                           : wrapLeftToRight(run, maxWidth, startX, scale);
}

void wrapParagraphs(std::vector<LayoutParagraph>& paragraphs, float maxWidth, float scale) {
    for (LayoutParagraph& paragraph : paragraphs) {
        int32_t offset = 0;
        float x = 0.0f;
        for (LayoutRun& run : paragraph.runs) {
            // Runs with 2, 0 and 1 wraps get the offsets 0, 2 and 2.
            run.wrapOffset = offset;
            x = wrapRun(run, maxWidth, x, scale);
            offset += static_cast<int32_t>(run.wraps.size());
        }
    }
}

std::size_t lineCount(const std::vector<LayoutParagraph>& paragraphs) {
    std::size_t lines = 0;
    for (const LayoutParagraph& paragraph : paragraphs)
        lines += paragraph.lineCount();
    return lines;
}

void truncateParagraph(LayoutParagraph& paragraph, float maxWidth, float scale) {
    TextParagraphs::flattenParagraph(paragraph);
    auto& placements = paragraph.placements;
    if (placements.empty() || paragraph.lineExtents.empty())
        return;
    const auto [left, right] = paragraph.lineExtents.front();
    const bool rtl = paragraph.rightToLeft();
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const GlyphPlacement& q = placements[i];
        // Distance from the start side to the far edge of the glyph: left 10, x 50, width 20 and
        // scale 0.5 give 30. The first glyph beyond maxWidth is dropped with all that follow it.
        const float measure = (rtl ? right - q.x : q.x + q.width - left) * scale;
        if (measure > maxWidth) {
            placements.resize(i);
            TextParagraphs::computeLineExtents(paragraph);
            return;
        }
    }
}

float applyOverflow(std::vector<LayoutParagraph>& paragraphs, const TextRect& rect, TextOverflow::Horizontal h,
                    TextOverflow::Vertical v, float lineHeight) {
    using TextOverflow::Horizontal;
    using TextOverflow::Vertical;
    // Shrinking into less than one pixel drops the text, which also keeps the scales computed
    // below above 0.
    if ((h == Horizontal::Shrink && rect.width < 1.0f) || (v == Vertical::Shrink && rect.height < 1.0f)) {
        paragraphs.clear();
        return 1.0f;
    }
    float scale = 1.0f;
    if (v == Vertical::Shrink) {
        if (h == Horizontal::Wrap)
            wrapParagraphs(paragraphs, rect.width, 1.0f);
        const float needed = static_cast<float>(lineCount(paragraphs)) * lineHeight;
        if (needed > rect.height) {
            const float s = rect.height / needed;
            if (h != Horizontal::Wrap) {
                scale = s;
            } else {
                // A smaller scale also wraps less: search between the last fit and the last miss.
                float candidate = s, fitting = s, failing = 1.0f, best = s;
                bool exact = false;
                // The start value s fits as long as shrinking adds no lines. For height 100, line
                // height 20 and 10 lines at scale 1, s is 0.5. If 6 lines remain, they are 60 tall
                // and the next try is 0.5 * 100 / 60 = 0.83; if that gives 8 lines it misses, and
                // 0.67 follows.
                for (int step = 0; step < SEARCH_STEPS; ++step) {
                    wrapParagraphs(paragraphs, rect.width, candidate);
                    const float tall = static_cast<float>(lineCount(paragraphs)) * lineHeight * candidate;
                    if (tall > rect.height) {
                        failing = candidate;
                        candidate = (candidate + fitting) / 2.0f;
                    } else if (std::fabs(rect.height / tall - 1.0f) < SEARCH_EPSILON) {
                        scale = candidate;
                        exact = true;
                        break;
                    } else {
                        best = candidate;
                        fitting = candidate;
                        // The scale at which the present line count would fill the height. At or
                        // past a known miss, the midpoint is tried instead.
                        const float grown = candidate * rect.height / tall;
                        candidate = grown > failing || std::fabs(grown - failing) < SEARCH_EPSILON
                                        ? (failing + candidate) / 2.0f
                                        : grown;
                    }
                }
                if (!exact)
                    scale = best;
            }
        }
    }
    switch (h) {
        case Horizontal::Overflow: break;
        case Horizontal::Truncate:
            for (LayoutParagraph& paragraph : paragraphs)
                truncateParagraph(paragraph, rect.width, scale);
            break;
        // The search leaves the wraps of its last try, which may differ from the chosen scale, so
        // the text is wrapped once more.
        case Horizontal::Wrap: wrapParagraphs(paragraphs, rect.width, scale); break;
        case Horizontal::Shrink:
            for (LayoutParagraph& paragraph : paragraphs) {
                TextParagraphs::flattenParagraph(paragraph);
                const float widest = widestLine(paragraph);
                // The scale can only fall from one paragraph to the next: for width 100 and widest
                // lines of 200, 150 and 400 it becomes 0.5, stays, then becomes 0.25.
                if (widest * scale > rect.width)
                    scale = rect.width / widest;
            }
            break;
        default: mAssert(false, ""); break;
    }
    switch (v) {
        case Vertical::Overflow:
        case Vertical::Shrink: break;
        case Vertical::Truncate: {
            // Rounds down but keeps at least one line: height 50 with line height 20 and scale 1
            // gives 2.
            const auto maxLines = static_cast<std::size_t>(std::max(rect.height / (lineHeight * scale), 1.0f));
            std::size_t running = 0;
            for (std::size_t i = 0; i < paragraphs.size(); ++i) {
                const std::size_t lines = paragraphs[i].lineCount();
                running += lines;
                if (running <= maxLines)
                    continue;
                // With maxLines 5 and paragraphs of 3 and 4 lines, excess is 2 and the second
                // paragraph keeps 2 lines. If excess equals lines, the earlier paragraphs already
                // used up the limit and this one goes as a whole.
                const std::size_t excess = running - maxLines;
                std::size_t removeFrom = i + 1;
                if (excess == lines) {
                    removeFrom = i;
                } else {
                    TextParagraphs::flattenParagraph(paragraphs[i]);
                    keepLines(paragraphs[i], paragraphs[i].lineCount() - excess);
                }
                paragraphs.erase(paragraphs.begin() + static_cast<std::ptrdiff_t>(removeFrom), paragraphs.end());
                break;
            }
            break;
        }
        default: mAssert(false, ""); break;
    }
    return scale;
}

float fitToRect(std::vector<LayoutParagraph>& paragraphs, const TextRect& rect, float lineHeight) {
    if (paragraphs.empty())
        return 1.0f;
    if (rect.width < 1.0f || rect.height < 1.0f) {
        paragraphs.clear();
        return 1.0f;
    }
    float widest = 0.0f;
    for (LayoutParagraph& paragraph : paragraphs) {
        TextParagraphs::flattenParagraph(paragraph);
        widest = std::max(widest, widestLine(paragraph));
    }
    if (widest == 0.0f)
        return 1.0f;
    return std::min(rect.width / widest, rect.height / (static_cast<float>(paragraphs.size()) * lineHeight));
}

}  // namespace BV::Diorel::Infrastructure::TextWrapping
