#pragma once
// What the glyph loader hands to the text components for one request: the shaped
// glyphs with their placements, the packed image of every distinct glyph, the runs and
// the forced line breaks. The layout reads these; the loader fills them.

#include <glm/vec2.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/Common/Geometry/Size.h"
#include "Src/Diorel/Infrastructure/TexturePacker.h"

namespace BV::Diorel::Infrastructure {

// Outline of a glyph image; part of cache keys.
struct OutlineControls {
    // 0 none; 1 `size` is a stroke radius in pixels; 2 a fraction of the face's x_ppem.
    uint32_t mode = 0;
    float size = 0.0f;
};

// One packed glyph image.
struct GlyphTexture {
    std::shared_ptr<TexturePacker::PackedTextureRef> texture;  // null: no image
    glm::vec2 offset{0.0f};                                    // pen to the left edge, baseline up to the top row
    glm::vec2 margin{0.0f};                                    // added on each side of the bitmap (distance fields)
    Size<int> size{0, 0};                                      // the stored image with twice the margin
    bool isColor = false;
    float scale = 1.0f;
    bool fixedSize = false;
};

// Everything one glyph of a text yields.
struct GlyphTextures {
    std::string chars;
    GlyphTexture main;
    GlyphTexture outline;
    int ascender = 0;
    int descender = 0;
    float outlineDistance = 0.0f;
};

// A glyph of one font, by identity.
struct GlyphId {
    uint32_t glyphIndex = 0;
    const void* font = nullptr;
    bool operator==(const GlyphId&) const = default;
};

struct GlyphIdHash {
    std::size_t operator()(const GlyphId& id) const {
        std::size_t seed = 0;
        const auto combine = [&seed](std::size_t h) { seed ^= h + 0x9e3779b9 + (seed << 6) + (seed >> 2); };
        combine(std::hash<uint32_t>()(id.glyphIndex));
        combine(std::hash<const void*>()(id.font));
        return seed;
    }
};

struct GlyphPosition {
    glm::vec2 offset{0.0f};  // pen to the glyph's origin, pixels
    int advance = 0;         // pixels
};

struct RunProperties {
    int direction = 0;  // 0 left to right, 1 right to left
    bool allowsLetterSpacing = false;
    bool breaksAnywhere = false;
};

template <typename T>
struct LoadedGlyphInfo {
    std::vector<GlyphId> glyphs;  // run after run, duplicates included
    std::unordered_map<GlyphId, T, GlyphIdHash> glyphData;
    std::vector<GlyphPosition> positions;  // parallel to glyphs
    // The glyph count at the end of a run followed by forced breaks -> their number.
    std::unordered_map<int, int> lineBreakCounts;
    // The index of each run's first glyph -> its properties.
    std::unordered_map<int, RunProperties> runs;
    std::vector<int> stringIndices;
    std::vector<std::vector<int>> caretSubpositions;
    int maxDescent = 0;
    int maxAscent = 0;
    std::string text;
};

struct LoadedGlyphTextureInfo : LoadedGlyphInfo<GlyphTextures> {
    std::shared_ptr<TexturePacker> greyAtlas;
    std::shared_ptr<TexturePacker> colorAtlas;
};

}  // namespace BV::Diorel::Infrastructure
