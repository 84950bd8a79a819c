#pragma once
// Glyph-loader results made by hand for the layout tests.

#include <glm/vec2.hpp>

#include "Src/Diorel/Text/Layout/LoadedGlyphInfo.h"

namespace BV::Diorel::Testing {

using Infrastructure::GlyphId;
using Infrastructure::GlyphTextures;
using Infrastructure::LoadedGlyphInfo;
using Infrastructure::RunProperties;

// Builds glyph-loader results by hand: runs of glyphs with their sizes, bearings,
// margins and advances, and forced line breaks before a glyph.
class GlyphInfoMaker {
public:
    explicit GlyphInfoMaker(int ascent = 10, int descent = 0) {
        info.maxAscent = ascent;
        info.maxDescent = descent;
    }

    GlyphInfoMaker& run(int direction, bool letterSpacing = false, bool breaksAnywhere = false) {
        info.runs[static_cast<int>(info.glyphs.size())] = RunProperties{direction, letterSpacing, breaksAnywhere};
        return *this;
    }
    // A visible glyph `width` x `height` drawn `bearing` right of the pen.
    GlyphInfoMaker& glyph(int width, int height, int advance, float bearing = 0.0f, float margin = 0.0f) {
        GlyphTextures textures;
        textures.main.size = {width, height};
        textures.main.offset = {bearing, static_cast<float>(height)};
        textures.main.margin = {margin, margin};
        return add(textures, advance);
    }
    GlyphInfoMaker& space(int advance) { return add(GlyphTextures{}, advance); }
    GlyphInfoMaker& lineBreaks(int count) {
        info.lineBreakCounts[static_cast<int>(info.glyphs.size())] = count;
        return *this;
    }

    LoadedGlyphInfo<GlyphTextures> info;

private:
    GlyphInfoMaker& add(const GlyphTextures& textures, int advance) {
        const GlyphId id{static_cast<uint32_t>(info.glyphs.size()), nullptr};
        info.glyphs.push_back(id);
        info.glyphData[id] = textures;
        info.positions.push_back({glm::vec2(0.0f), advance});
        return *this;
    }
};

}  // namespace BV::Diorel::Testing
