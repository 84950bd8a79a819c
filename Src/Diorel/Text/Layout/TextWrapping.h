#pragma once
// Fitting paragraphs into a rectangle: greedy wrapping at break opportunities,
// truncation at the width, line dropping at the height, shrinking and size-to-fit.
// Each returns the scale of the layout; the paragraphs are changed in place.

#include <vector>

#include "Src/Diorel/Text/Layout/TextOverflow.h"
#include "Src/Diorel/Text/Layout/TextParagraphs.h"

namespace BV::Diorel::Infrastructure {

struct TextRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

namespace TextWrapping {

// Replaces the run's wraps; returns the width of its last visual line so far.
float wrapRun(LayoutRun& run, float maxWidth, float startX, float scale);
void wrapParagraphs(std::vector<LayoutParagraph>& paragraphs, float maxWidth, float scale);
std::size_t lineCount(const std::vector<LayoutParagraph>& paragraphs);
void truncateParagraph(LayoutParagraph& paragraph, float maxWidth, float scale);
float applyOverflow(std::vector<LayoutParagraph>& paragraphs, const TextRect& rect, TextOverflow::Horizontal h,
                    TextOverflow::Vertical v, float lineHeight);
float fitToRect(std::vector<LayoutParagraph>& paragraphs, const TextRect& rect, float lineHeight);

}  // namespace TextWrapping

}  // namespace BV::Diorel::Infrastructure
