/*
 * Copies the outline out of a FreeType glyph slot and offers it as path text, as polygons and as a
 * mesh builder. The slot is read in the constructor alone; later calls work on the copy. Path text
 * comes from FreeType's decomposition, which calls the four path functions with a string stream as
 * user data. Polygons take the separate route through traceOutline and are then split into shapes.
 */
#include "Src/Diorel/Text/Primitives/OutlineGlyph.h"

#include <sstream>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_GLYPH_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Text/Primitives/ExtrudedMeshBuilder.h"
#include "Src/Diorel/Text/Primitives/GlyphMeshBuilder.h"
#include "Src/Diorel/Text/Primitives/OutlineTracer.h"
#include "Src/Diorel/Text/Primitives/ShapeSplitting.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Primitives {

namespace {
// 1/64, the step of FreeType's 26.6 fixed-point numbers: a stored 96 becomes 1.5.
constexpr float UNIT = 0.015625f;

float scaled(FT_Pos value) { return static_cast<float>(value) * UNIT; }

void write(std::ostringstream& out, const FT_Vector* v) { out << scaled(v->x) << " " << scaled(v->y); }

// Like the other path callbacks, returns 0 so that the decomposition continues; a non-zero result
// would stop it.
int pathMoveTo(const FT_Vector* to, void* user) {
    auto& out = *static_cast<std::ostringstream*>(user);
    out << "M ";
    write(out, to);
    out << " ";
    return 0;
}
int pathLineTo(const FT_Vector* to, void* user) {
    auto& out = *static_cast<std::ostringstream*>(user);
    out << "L ";
    write(out, to);
    out << " ";
    return 0;
}
// A control point (64, 128) and an end point (128, 0) are written as "Q 1 2, 2 0 ". The trailing
// space separates the commands.
int pathConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto& out = *static_cast<std::ostringstream*>(user);
    out << "Q ";
    write(out, control);
    out << ", ";
    write(out, to);
    out << " ";
    return 0;
}
int pathCubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
    auto& out = *static_cast<std::ostringstream*>(user);
    out << "C ";
    write(out, control1);
    out << ", ";
    write(out, control2);
    out << ", ";
    write(out, to);
    out << " ";
    return 0;
}
}  // namespace

OutlineGlyph::OutlineGlyph(std::string text, int32_t glyphIndex, FT_GlyphSlotRec_* slot)
    : Glyph(std::move(text), glyphIndex) {
    // The format test also justifies the cast in getOutline, which relies on the copy being an
    // outline glyph.
    if (!slot || slot->format != FT_GLYPH_FORMAT_OUTLINE)
        throw Exception("Outline glyph being created with non-outline glyph");
    FT_Glyph copy = nullptr;
    if (FT_Get_Glyph(slot, &copy) != 0 || !copy)
        throw Exception("Failed to get glyph");
    glyph_ = copy;
    // The copy lives in the library's memory: a reference-counted library (the glyph
    // loader's) stays until the copy goes, even when its owner is gone first.
    FT_Reference_Library(copy->library);
    FT_BBox box{};
    // Measures the curves' real extent; control points lying outside the curve do not widen the
    // box.
    FT_Outline_Get_BBox(&slot->outline, &box);
    boundingBox = {scaled(box.xMin), scaled(box.yMin), scaled(box.xMax), scaled(box.yMax)};
    advanceX = scaled(slot->advance.x);
    advanceY = scaled(slot->advance.y);
}

OutlineGlyph::~OutlineGlyph() {
    if (!glyph_)
        return;
    // The library pointer has to be read before the glyph holding it is freed. FT_Done_Library
    // then gives back the reference the constructor took, and must come last because the glyph's
    // memory belongs to that library.
    FT_Library library = glyph_->library;
    FT_Done_Glyph(glyph_);
    FT_Done_Library(library);
}

bool OutlineGlyph::isOfType(std::string_view name) const { return name == "OutlineGlyph" || Glyph::isOfType(name); }

std::string OutlineGlyph::toString() const { return Glyph::toString() + ", outlinePath: " + getOutlinePath(); }

const FT_Outline& OutlineGlyph::getOutline() const { return reinterpret_cast<FT_OutlineGlyph>(glyph_)->outline; }

const std::string& OutlineGlyph::getOutlinePath() const {
    // An empty string doubles as "not computed yet", so an outline that yields no text is walked
    // again on the next call.
    if (!outlinePath_.empty())
        return outlinePath_;
    std::ostringstream out;
    // The classic locale keeps the decimal point a "." and adds no digit grouping, whatever the
    // global locale is.
    out.imbue(std::locale::classic());
    // Zero-initialised shift and delta let the coordinates reach the callbacks unchanged.
    FT_Outline_Funcs funcs{};
    funcs.move_to = &pathMoveTo;
    funcs.line_to = &pathLineTo;
    funcs.conic_to = &pathConicTo;
    funcs.cubic_to = &pathCubicTo;
    // FreeType takes a non-const pointer, so it gets a copy of the descriptor; the point arrays
    // are still the glyph's own.
    FT_Outline outline = getOutline();
    const bool walked = FT_Outline_Check(&outline) == 0 && FT_Outline_Decompose(&outline, &funcs, &out) == 0;
    outlinePath_ = walked ? out.str() : std::string();
    return outlinePath_;
}

std::vector<PolygonWithHoles> OutlineGlyph::getOutlineShapes(double precision) const {
    // Taken as given, unlike the builders' precision: 0 splits every curve to the depth
    // limit, and a straight cubic then fails with the tracer's error.
    std::vector<PolygonWithHoles> shapes =
        splitPolygonIntoOrientedShapes(traceOutline(getOutline(), precision), ExtrudeParameters::HoleMode::Full);
    // Each contour is changed in place after the split, holes in the same way as their boundary.
    // The result is computed afresh on each call.
    for (PolygonWithHoles& shape : shapes) {
        splitAndRollPolygon(shape.boundary, 0.0, precision);
        for (Polygon& hole : shape.holes)
            splitAndRollPolygon(hole, 0.0, precision);
    }
    return shapes;
}

std::shared_ptr<ExtrudedMeshBuilder> OutlineGlyph::getMeshBuilder() {
    // The builder shares ownership of this glyph, so the caller may drop its own pointer before
    // building the mesh.
    return std::make_shared<GlyphMeshBuilder>(shared_from_this());
}

void OutlineGlyph::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<OutlineGlyph, Glyph>("OutlineGlyph", INTERNAL);
    binder.addMethod("getOutlinePath", &OutlineGlyph::getOutlinePath, INTERNAL);
    binder.addMethod("getOutlineShapes", &OutlineGlyph::getOutlineShapes, INTERNAL);
    binder.endClass();
    bindPolygonScripts(binder);
}

}  // namespace BV::Diorel::Primitives
