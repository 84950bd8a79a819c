#pragma once
// Flattens a FreeType outline (26.6 units, divided by 64 here) into closed contours: lines
// stay, conics and cubics are split until every piece lies within `precision` of the curve.
// U follows the curves' true arc length; smooth joints share one normal, corners keep two.
// Contours with fewer than 3 edges or no area are dropped.
//
// Throws FreetypeError when FreeType refuses the outline, BV::Exception "FreeTypeToOutline:
// polygon total length is NaN" and "badness 10000" for a cubic piece that cannot be split.

#include <vector>

#include "Src/Diorel/Text/Primitives/Polygon.h"

struct FT_Outline_;

namespace BV::Diorel::Primitives {

std::vector<Polygon> traceOutline(const FT_Outline_& outline, double precision);

}  // namespace BV::Diorel::Primitives
