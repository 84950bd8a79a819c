#pragma once
// Flattens a FreeType outline (26.6 units, divided by 64 here) into closed contours: lines
// stay, conics and cubics are split until every piece lies within `precision` of the curve.
// U follows the curves' true arc length; smooth joints share one normal, corners keep two.
// Contours with fewer than 3 edges or no area are dropped.
//
// Throws FreetypeError when FreeType refuses the outline, BV::Exception "FreeTypeToOutline:
// polygon total length is NaN" and "badness 10000" for a cubic piece that cannot be split.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include <glm/vec2.hpp>

#include "Src/Diorel/Text/Primitives/Polygon.h"

struct FT_Outline_;
struct FT_Vector_;

namespace BV::Diorel::Primitives {

std::vector<Polygon> traceOutline(const FT_Outline_& outline, double precision);

// The steps of one trace, as FreeType's decomposition drives them.

// A coordinate no contour reaches: "not set yet".
inline constexpr double OUTLINE_TRACE_UNSET = -1e10;

// What the callbacks share through FreeType's user pointer.
struct OutlineTraceState {
    std::vector<Polygon> polygons;
    double precision = 0.0;
    glm::dvec2 current{OUTLINE_TRACE_UNSET};
    glm::dvec2 lastNormal{OUTLINE_TRACE_UNSET};
    double curveStartLength = OUTLINE_TRACE_UNSET;
    double runningLength = OUTLINE_TRACE_UNSET;
    int step = 0;
    int firstNormalSet = 0;
    glm::dvec2 firstPoint{OUTLINE_TRACE_UNSET};
    glm::dvec2 firstNormal{OUTLINE_TRACE_UNSET};
    std::exception_ptr error;

    Polygon& polygon() { return polygons.back(); }
    int32_t appendNormal(const glm::dvec2& normal) {
        polygon().normals.push_back(normal);
        return static_cast<int32_t>(polygon().normals.size() - 1);
    }
    int32_t lastSecondNormal() { return polygon().edges.back().secondNormalIndex; }
};

// One conic or cubic segment starting at the current point.
struct OutlineCurve {
    bool cubic = false;
    glm::dvec2 a, c1, c2, p;

    glm::dvec2 at(double t) const {
        const double s = 1.0 - t;
        if (!cubic)
            return s * s * a + 2.0 * t * s * c1 + t * t * p;
        return s * s * s * a + 3.0 * t * s * s * c1 + 3.0 * t * t * s * c2 + t * t * t * p;
    }
    glm::dvec2 derivative(double t) const {
        const double s = 1.0 - t;
        if (!cubic)
            return 2.0 * s * (c1 - a) + 2.0 * t * (p - c1);
        return 3.0 * s * s * (c1 - a) + 6.0 * t * s * (c2 - c1) + 3.0 * t * t * (p - c2);
    }
    // The direction of travel; where the derivative vanishes (a control point on an end
    // point, common in CFF fonts) the direction of the curve around t, so that no normal is
    // a division by zero.
    glm::dvec2 tangent(double t) const {
        const glm::dvec2 d = derivative(t);
        if (d.x != 0.0 || d.y != 0.0)
            return d;
        constexpr double STEP = 1e-6;
        return at(std::min(t + STEP, 1.0)) - at(std::max(t - STEP, 0.0));
    }
};

// The four callbacks of FT_Outline_Decompose (26.6 coordinates, the state as user data);
// each returns 0, or 1 with the failure kept in the state's `error`.
int traceMoveTo(const FT_Vector_* to, void* user);
int traceLineTo(const FT_Vector_* to, void* user);
int traceConicTo(const FT_Vector_* control, const FT_Vector_* to, void* user);
int traceCubicTo(const FT_Vector_* control1, const FT_Vector_* control2, const FT_Vector_* to, void* user);
// The recursive subdivisions of the two curve callbacks over [t0, t1] at the given depth.
void flattenConic(OutlineTraceState& state, const OutlineCurve& curve, double t0, double t1, int depth);
void flattenCubic(OutlineTraceState& state, const OutlineCurve& curve, double t0, double t1, int depth);

}  // namespace BV::Diorel::Primitives
