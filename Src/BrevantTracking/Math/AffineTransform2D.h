#pragma once
// 2D affine map (tx, ty, a, b, c, d): (x, y) -> (tx + a·x + c·y, ty + b·x + d·y).

#include "Src/BrevantTracking/Utilities/ParseHelper.h"

namespace BV {

template <class T>
struct AffineTransform2D {
    T tx = 0;
    T ty = 0;
    T a = 1;
    T b = 0;
    T c = 0;
    T d = 1;

    Point<T> operator()(Point<T> p) const { return {tx + a * p.x + c * p.y, ty + b * p.x + d * p.y}; }
    // this ∘ inner: inner first.
    AffineTransform2D compose(AffineTransform2D const& inner) const {
        return {tx + a * inner.tx + c * inner.ty, ty + b * inner.tx + d * inner.ty, a * inner.a + c * inner.b,
                b * inner.a + d * inner.b,        a * inner.c + c * inner.d,        b * inner.c + d * inner.d};
    }
    friend bool operator==(AffineTransform2D const&, AffineTransform2D const&) = default;
};

}  // namespace BV
