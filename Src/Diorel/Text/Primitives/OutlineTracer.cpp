/*
 * Walks a FreeType outline and turns its segments into polygon edges with normals and running
 * lengths. FreeType drives the trace callbacks, which share one OutlineTraceState; curves go
 * through a recursive flattening that ends in emitPiece. Pieces must be emitted in order along the
 * curve, because each starts at the current point and may reuse the previous edge's normal. After
 * the walk traceOutline closes the last contour, scales the lengths to fractions and drops
 * degenerate contours.
 */
#include "Src/Diorel/Text/Primitives/OutlineTracer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

#include <ft2build.h>
#include FT_OUTLINE_H

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Text/Primitives/FreetypeError.h"
#include "Src/Diorel/Text/Primitives/internal/OutlineMath.h"

namespace BV::Diorel::Primitives {

namespace {

using glm::dvec2;

// Normals within about 8 degrees of each other count as one smooth surface.
constexpr double SMOOTH_COSINE = 0.99;
// Ranges at depths 0 to 8 may still split, so a conic yields at most 2^9 = 512 pieces.
constexpr int MAX_DEPTH = 8;

class FailedCubic : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A new contour closes the one before it: its total length is known only now, and must be stored
// before the running length restarts.
void moveTo(OutlineTraceState& state, const dvec2& to) {
    if (!state.polygons.empty()) {
        if (std::isnan(state.runningLength))
            throw Exception("FreeTypeToOutline: polygon total length is NaN");
        state.polygon().length = state.runningLength;
    }
    state.polygons.emplace_back();
    state.runningLength = 0.0;
    state.current = state.firstPoint = to;
    // Records what the contour's last edge came from: 0 for no edge yet, 1 for a line, 2 for a
    // curve piece.
    state.step = 0;
    state.firstNormalSet = 0;
}

void lineTo(OutlineTraceState& state, const dvec2& to) {
    const dvec2 from = state.current;
    // A line without length would divide by zero below. FreeType's closing line back to the start
    // is such a case when the contour already ended there.
    if (std::max(std::abs(from.x - to.x), std::abs(from.y - to.y)) == 0.0)
        return;
    const double distance = glm::length(to - from);
    const dvec2 normal = turned((to - from) / distance);
    int32_t index = 0;
    // A line shares a normal only with a curve it leaves smoothly; a line following a line gets
    // its own, even when both run the same way.
    if (state.step == 2 && !(SMOOTH_COSINE > glm::dot(normal, state.lastNormal)))
        index = state.lastSecondNormal();
    else
        index = state.appendNormal(normal);
    // An edge stores its start alone; its end is the next edge's start, and the last edge ends at
    // the first one's start. Equal indices at both ends make the edge flat.
    state.polygon().edges.push_back({from, state.runningLength, index, index});
    state.runningLength += distance;
    state.current = to;
    state.lastNormal = normal;
    state.step = 1;
    if (state.firstNormalSet == 0) {
        state.firstNormal = normal;
        state.firstNormalSet = 1;
    }
}

// Exact arc length from the curve's start to t1, using the closed form for a parabola.
double conicLength(const OutlineCurve& curve, double t1) {
    const dvec2 n = curve.at(0.0);
    const dvec2 l = curve.at(t1);
    // Recovers the control point of the part up to t1 from its middle: ends (0, 0) and (2, 0) with
    // middle (1, 1) give (1, 2).
    const dvec2 k = 2.0 * curve.at(t1 * 0.5) - (n + l) * 0.5;
    const double cross = cross2(k - n, l - k);
    const double scale = std::max({glm::length(n), glm::length(k), glm::length(l)});
    // When the three points are nearly in line the chord is returned. This also keeps a, a divisor
    // below, from being zero.
    if (std::abs(cross) < 1e-8 * scale)
        return glm::length(l - n);
    const dvec2 alpha = 2.0 * (n - 2.0 * k + l);
    const dvec2 beta = 2.0 * (k - n);
    // The squared speed along the part is a*t^2 + b*t + c, whose square root the return expression
    // integrates from 0 to 1.
    const double a = glm::dot(alpha, alpha);
    const double b = 2.0 * glm::dot(alpha, beta);
    const double c = glm::dot(beta, beta);
    const double sigma = 2.0 * std::sqrt(a + b + c);
    const double rootA = std::sqrt(a);
    const double rootC = std::sqrt(c);
    const double ba = b / rootA;
    return (2.0 * a * rootA * sigma + rootA * b * (sigma - 2.0 * rootC) +
            (4.0 * a * c - b * b) * std::log(std::abs((2.0 * rootA + ba + sigma) / (ba + 2.0 * rootC)))) /
           (8.0 * a * rootA);
}

// A cubic's length has no such closed form, so it is approximated by ten-point Gauss-Legendre
// quadrature; the five nodes are used on both sides of the middle.
double cubicLength(const OutlineCurve& curve, double t1) {
    static constexpr double NODES[5] = {0.1488743389816312, 0.4333953941292472, 0.6794095682990244, 0.8650633666889845,
                                        0.9739065285171717};
    static constexpr double WEIGHTS[5] = {0.2955242247147529, 0.2692667193099963, 0.2190863625159820,
                                          0.1494513491505806, 0.0666713443086881};
    // The factor t1 comes from mapping [0, t1] onto [0, 1].
    const auto speed = [&](double s) { return t1 * glm::length(curve.derivative(s * t1)); };
    double sum = 0.0;
    for (int i = 0; i < 5; ++i)
        sum += WEIGHTS[i] * (speed((1.0 - NODES[i]) * 0.5) + speed((1.0 + NODES[i]) * 0.5));
    return sum * 0.5;
}

// Appends one edge for the range [t0, t1] and advances the state. The range starting at 0 has to
// be emitted first.
void emitPiece(OutlineTraceState& state, const OutlineCurve& curve, double t0, double t1) {
    int32_t first = 0;
    // Inside a curve the joint is smooth by construction, so the previous piece's end normal is
    // reused.
    if (t0 != 0.0) {
        first = state.lastSecondNormal();
    } else {
        const dvec2 start = glm::normalize(turned(curve.tangent(0.0)));
        // Step 0 must be tested first: the contour then has no edge whose normal could be shared.
        if (state.step == 0 || SMOOTH_COSINE > glm::dot(start, state.lastNormal))
            first = state.appendNormal(start);
        else
            first = state.lastSecondNormal();
        if (state.firstNormalSet == 0) {
            state.firstNormal = start;
            state.firstNormalSet = 2;
        }
    }
    const dvec2 end = glm::normalize(turned(curve.tangent(t1)));
    int32_t second = 0;
    // Closes the seam smoothly by reusing the contour's very first normal. The exact comparison
    // works because at(1.0) returns the end point unrounded. With no edges yet, this piece is
    // itself the first, so its own start normal serves.
    if (t1 == 1.0 && curve.at(1.0) == state.firstPoint && glm::dot(end, state.firstNormal) >= SMOOTH_COSINE)
        second = state.polygon().edges.empty() ? first : state.polygon().edges.front().firstNormalIndex;
    else
        second = state.appendNormal(end);
    state.polygon().edges.push_back({state.current, state.runningLength, first, second});
    state.current = curve.at(t1);
    // Measured from the start of the curve rather than added piece by piece, so rounding does not
    // build up over the splits.
    state.runningLength = state.curveStartLength + (curve.cubic ? cubicLength(curve, t1) : conicLength(curve, t1));
    state.lastNormal = state.polygon().normals.back();
    state.step = 2;
}

}  // namespace

void flattenConic(OutlineTraceState& state, const OutlineCurve& curve, double t0, double t1, int depth) {
    if (depth > MAX_DEPTH) {
        emitPiece(state, curve, t0, t1);
        return;
    }
    const dvec2 from = curve.at(t0);
    const dvec2 to = curve.at(t1);
    const double middle = (t0 + t1) * 0.5;
    const dvec2 across = turned(glm::normalize(to - from));
    // A parabola is farthest from its chord at the middle parameter, so one sample decides. With
    // ends (0, 0) and (2, 0), control point (1, 2) and precision 0.1, the distances are 1, about
    // 0.18 and then below 0.1, which gives four pieces.
    if (state.precision > std::abs(glm::dot(curve.at(middle) - from, across))) {
        emitPiece(state, curve, t0, t1);
        return;
    }
    flattenConic(state, curve, t0, middle, depth + 1);
    flattenConic(state, curve, middle, t1, depth + 1);
}

// Unlike a conic, a cubic can bend to both sides of its chord and cross it in the middle, so the
// farthest points are solved for and used as split points.
void flattenCubic(OutlineTraceState& state, const OutlineCurve& curve, double t0, double t1, int depth) {
    if (depth > MAX_DEPTH) {
        emitPiece(state, curve, t0, t1);
        return;
    }
    const dvec2 q0 = curve.at(t0);
    const dvec2 q3 = curve.at(t1);
    // Four points on the range determine its cubic. Here h equals 2*q1 + q2 and g equals q1 +
    // 2*q2, from which the inner control points q1 and q2 follow.
    const dvec2 p1 = curve.at((2.0 * t0 + t1) / 3.0);
    const dvec2 p2 = curve.at((t0 + 2.0 * t1) / 3.0);
    const dvec2 g = (27.0 * p2 - q0 - 8.0 * q3) / 6.0;
    const dvec2 h = (27.0 * p1 - 8.0 * q0 - q3) / 6.0;
    const dvec2 q1 = (2.0 * h - g) / 3.0;
    const dvec2 q2 = (2.0 * g - h) / 3.0;
    const dvec2 chord = glm::normalize(q3 - q0);
    const dvec2 u{chord.y, -chord.x};
    const double d0 = glm::dot(q0, u), d1 = glm::dot(q1, u), d2 = glm::dot(q2, u), d3 = glm::dot(q3, u);
    // Coefficients of the derivative of the distance from the chord, up to a constant factor; its
    // roots are the places of greatest distance.
    const double a = (d0 - 3.0 * d1 + 3.0 * d2 - d3) * 0.5;
    const double b = 2.0 * d1 - d0 - d2;
    const double c = (d0 - d1) * 0.5;
    // Giving the square root the sign of b avoids subtracting nearly equal numbers; the roots are
    // then q / a and c / q.
    const double q = -(b + (b < 0.0 ? -1.0 : 1.0) * std::sqrt(b * b - 4.0 * a * c)) * 0.5;
    double low = q / a, high = c / q;
    if (high < low)
        std::swap(low, high);
    const auto deviation = [&](double s) { return std::abs(glm::dot(curve.at(s * t1 + (1.0 - s) * t0) - q0, u)); };
    // Infinite and NaN roots fail this test too. A straight cubic therefore keeps a largest
    // deviation of 0 and becomes one piece for a positive precision.
    const auto inUnit = [](double s) { return s >= 0.0 && s <= 1.0; };
    double largest = 0.0;
    for (double root : {low, high})
        if (inUnit(root)) {
            const double value = deviation(root);
            if (value > largest)
                largest = value;
        }
    if (state.precision > largest) {
        emitPiece(state, curve, t0, t1);
        return;
    }
    double splits[2];
    int count = 0;
    for (double root : {low, high})
        if (inUnit(root) && deviation(root) > state.precision)
            splits[count++] = root * t1 + (1.0 - root) * t0;
    // Reached when the largest deviation is neither below nor above the precision, as with exactly
    // equal values.
    if (count == 0)
        throw FailedCubic("badness 10000");
    double start = t0;
    for (int i = 0; i < count; ++i) {
        // Low comes before high, so the two or three parts are emitted in curve order.
        flattenCubic(state, curve, start, splits[i], depth + 1);
        start = splits[i];
    }
    flattenCubic(state, curve, start, t1, depth + 1);
}

namespace {

// Division by 64 is exact in a double, so equal FreeType points stay equal for the exact
// comparisons above.
dvec2 point(const FT_Vector* v) { return {static_cast<double>(v->x) * 0.015625, static_cast<double>(v->y) * 0.015625}; }

// FreeType's callbacks are C: an exception is kept and reported as a non-zero result, then
// raised again once the decomposition has returned.
template <typename F>
int guarded(void* user, F&& work) {
    auto& state = *static_cast<OutlineTraceState*>(user);
    try {
        work(state);
        return 0;
    } catch (...) {
        state.error = std::current_exception();
        return 1;
    }
}

}  // namespace

int traceMoveTo(const FT_Vector* to, void* user) {
    return guarded(user, [&](OutlineTraceState& state) { moveTo(state, point(to)); });
}
int traceLineTo(const FT_Vector* to, void* user) {
    return guarded(user, [&](OutlineTraceState& state) { lineTo(state, point(to)); });
}
int traceConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    return guarded(user, [&](OutlineTraceState& state) {
        const OutlineCurve curve{false, state.current, point(control), {}, point(to)};
        // Must be set before flattening, since emitPiece adds each piece's length to it.
        state.curveStartLength = state.runningLength;
        flattenConic(state, curve, 0.0, 1.0, 0);
    });
}
int traceCubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
    return guarded(user, [&](OutlineTraceState& state) {
        const OutlineCurve curve{true, state.current, point(control1), point(control2), point(to)};
        state.curveStartLength = state.runningLength;
        flattenCubic(state, curve, 0.0, 1.0, 0);
    });
}

namespace {

// Sums trapezoids under the edges, giving twice the signed area. With y up, the clockwise unit
// square (0,0), (0,1), (1,1), (1,0) sums to 2 and returns 1; the reverse order returns -1.
int32_t orientationOf(const Polygon& polygon) {
    const auto& edges = polygon.edges;
    double sum = 0.0;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        // Adding the size before subtracting 1 keeps the unsigned index from wrapping below zero
        // at i = 0.
        const dvec2& previous = edges[(i + edges.size() - 1) % edges.size()].firstVertex;
        const dvec2& current = edges[i].firstVertex;
        sum += (previous.y + current.y) * (current.x - previous.x);
    }
    return sum > 0.0 ? 1 : sum < 0.0 ? -1 : 0;
}

}  // namespace

std::vector<Polygon> traceOutline(const FT_Outline_& source, double precision) {
    FT_Outline outline = source;
    // The decomposition trusts the contour ends: a bad one would read past the points.
    if (FT_Outline_Check(&outline) != 0)
        throw FreetypeError("FT_Outline_Decompose", FT_Err_Invalid_Outline);
    OutlineTraceState state;
    state.precision = precision;
    FT_Outline_Funcs funcs{};
    funcs.move_to = &traceMoveTo;
    funcs.line_to = &traceLineTo;
    funcs.conic_to = &traceConicTo;
    funcs.cubic_to = &traceCubicTo;
    funcs.shift = 0;
    funcs.delta = 0;
    const FT_Error result = FT_Outline_Decompose(&outline, &funcs, &state);
    // Checked before the result: a failed callback makes FreeType return 1, which would otherwise
    // be reported as a FreeType error.
    if (state.error)
        std::rethrow_exception(state.error);
    if (result != 0)
        throw FreetypeError("FT_Outline_Decompose", result);
    if (!state.polygons.empty()) {
        // The last contour is held to the same test as the others.
        if (std::isnan(state.runningLength))
            throw Exception("FreeTypeToOutline: polygon total length is NaN");
        state.polygon().length = state.runningLength;
    }
    std::vector<Polygon> polygons;
    polygons.reserve(state.polygons.size());
    for (Polygon& polygon : state.polygons) {
        // This also removes contours without any edge before the division by their length.
        if (polygon.edges.size() < 3)
            continue;
        // Turns lengths into fractions of the perimeter: starts at 0, 1, 2 and 3 on a perimeter of
        // 4 become 0, 0.25, 0.5 and 0.75.
        for (auto& edge : polygon.edges)
            edge.firstVertexU /= polygon.length;
        polygon.orientation = orientationOf(polygon);
        if (polygon.orientation != 0)
            polygons.push_back(std::move(polygon));
    }
    return polygons;
}

}  // namespace BV::Diorel::Primitives
