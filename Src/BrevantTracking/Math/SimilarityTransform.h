#pragma once
// Similarities of the face shapes. 2D: (a, b, tx, ty) maps (x, y) to
// (a·x − b·y + tx, b·x + a·y + ty). 3D: a 3×4 row-major matrix, rotation times a uniform
// scale in columns 0-2 and the translation in column 3.

#include <array>
#include <algorithm>
#include <cmath>

#include "Src/BrevantTracking/Utilities/ParseHelper.h"

namespace BV {

template <class T>
struct SimilarityTransform2D {
    T a = 1;
    T b = 0;
    T tx = 0;
    T ty = 0;

    Point<T> operator()(Point<T> p) const { return {a * p.x - b * p.y + tx, b * p.x + a * p.y + ty}; }
    T scale() const { return std::hypot(a, b); }
    // this ∘ inner: inner first.
    SimilarityTransform2D compose(SimilarityTransform2D const& inner) const {
        return {a * inner.a - b * inner.b, a * inner.b + b * inner.a, a * inner.tx - b * inner.ty + tx,
                b * inner.tx + a * inner.ty + ty};
    }
    SimilarityTransform2D inverse() const {
        T n = a * a + b * b;
        return {a / n, -b / n, -(a * tx + b * ty) / n, (b * tx - a * ty) / n};
    }
    // The inverse's rotation and scale applied to p - t: the point back in local coordinates.
    Point<T> backProject(Point<T> p) const {
        SimilarityTransform2D i = inverse();
        T x = p.x - tx, y = p.y - ty;
        return {i.a * x - i.b * y, i.b * x + i.a * y};
    }
    friend bool operator==(SimilarityTransform2D const&, SimilarityTransform2D const&) = default;
};

template <class T>
struct SimilarityTransform3D {
    std::array<T, 12> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

    T& at(int r, int c) { return m[static_cast<std::size_t>(4 * r + c)]; }
    T at(int r, int c) const { return m[static_cast<std::size_t>(4 * r + c)]; }
    // this × inner with the implied bottom row (0, 0, 0, 1).
    SimilarityTransform3D compose(SimilarityTransform3D const& inner) const {
        SimilarityTransform3D out;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                T sum = c == 3 ? at(r, 3) : T(0);
                for (int k = 0; k < 3; ++k)
                    sum += at(r, k) * inner.at(k, c);
                out.at(r, c) = sum;
            }
        return out;
    }
    friend bool operator==(SimilarityTransform3D const&, SimilarityTransform3D const&) = default;
};

// fx, fy, cx, cy in image units; fx = 0 marks an orthographic camera.
struct ShapeCamera {
    float fx = 0;
    float fy = 0;
    float cx = 0;
    float cy = 0;
    friend bool operator==(ShapeCamera const&, ShapeCamera const&) = default;
};

// The 2D similarity in shape space (y flips): rows (a, b, 0, tx), (−b, a, 0, −ty), (0, 0, s, 0).
SimilarityTransform3D<float> expandSimilarity(SimilarityTransform2D<float> const& t);
// (x, y, z, w) of the rotation-scale block; its squared length is the first row's length.
std::array<float, 4> matrixToQuaternion(SimilarityTransform3D<float> const& t);
// The block of an unnormalised quaternion (scale = squared length), zero translation.
SimilarityTransform3D<float> quaternionToMatrix(std::array<float, 4> const& q);
// Transposed block over s² and minus that block times the translation.
SimilarityTransform3D<float> invertSimilarity3D(SimilarityTransform3D<float> const& t);

}  // namespace BV
