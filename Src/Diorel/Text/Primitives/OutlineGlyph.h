#pragma once
// The vector form of one shaped glyph: its own copy of the FreeType outline, seen as an
// SVG-like path text, as polygons with holes, or extruded into a solid by its mesh builder.
// Coordinates are the outline's 26.6 units divided by 64, y up (hundredths of the em for a
// font's glyphs). Made inside a shared pointer by the glyph loader.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Text/Primitives/Glyph.h"
#include "Src/Diorel/Text/Primitives/Polygon.h"

struct FT_GlyphRec_;
struct FT_GlyphSlotRec_;
struct FT_Outline_;

namespace BV::Diorel::Primitives {

class OutlineGlyph : public Glyph, public std::enable_shared_from_this<OutlineGlyph> {
public:
    // From the slot right after FT_Load_Glyph. "Outline glyph being created with non-outline
    // glyph" for a bitmap slot, "Failed to get glyph" when FreeType cannot copy it.
    OutlineGlyph(std::string characters, int32_t glyphIndex, FT_GlyphSlotRec_* slot);
    ~OutlineGlyph() override;
    OutlineGlyph(const OutlineGlyph&) = delete;
    OutlineGlyph& operator=(const OutlineGlyph&) = delete;

    bool isOfType(std::string_view name) const override;
    // The glyph's description, ", outlinePath: " and the path text.
    std::string toString() const override;

    // "M x y ", "L x y ", "Q cx cy, x y ", "C ..." per FreeType segment, numbers as "%g"
    // writes floats; cached once not empty. Empty when FreeType refuses the outline.
    const std::string& getOutlinePath() const;
    // Traced, split into shapes with holes, each contour starting at the top of its
    // middle. The precision is taken as given.
    std::vector<PolygonWithHoles> getOutlineShapes(double precision) const;
    // A new GlyphMeshBuilder over this glyph; std::bad_weak_ptr when no shared pointer owns
    // the glyph.
    std::shared_ptr<ExtrudedMeshBuilder> getMeshBuilder() override;

    const FT_Outline_& getOutline() const;

    // The classes "OutlineGlyph" and the outline classes.
    static void bindScript(Scripting::Binder& binder);

private:
    FT_GlyphRec_* glyph_ = nullptr;
    mutable std::string outlinePath_;
};

}  // namespace BV::Diorel::Primitives
