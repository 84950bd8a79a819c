#include "Src/BrevantTracking/Math/SimilarityTransform.h"

namespace BV {

SimilarityTransform3D<float> expandSimilarity(SimilarityTransform2D<float> const& t) {
    SimilarityTransform3D<float> out;
    out.m = {t.a, t.b, 0, t.tx, -t.b, t.a, 0, -t.ty, 0, 0, t.scale(), 0};
    return out;
}

std::array<float, 4> matrixToQuaternion(SimilarityTransform3D<float> const& t) {
    float s = std::sqrt(t.at(0, 0) * t.at(0, 0) + t.at(0, 1) * t.at(0, 1) + t.at(0, 2) * t.at(0, 2));
    float trace = t.at(0, 0) + t.at(1, 1) + t.at(2, 2);
    std::array<float, 4> q{};
    if (trace > 0) {
        float r = std::sqrt(trace + s);
        q = {(t.at(2, 1) - t.at(1, 2)) / (2 * r), (t.at(0, 2) - t.at(2, 0)) / (2 * r),
             (t.at(1, 0) - t.at(0, 1)) / (2 * r), r / 2};
        return q;
    }
    int i = 0;
    if (t.at(2, 2) > std::max(t.at(0, 0), t.at(1, 1)))
        i = 2;
    else if (t.at(1, 1) > t.at(0, 0))
        i = 1;
    int j = (i + 1) % 3;
    int k = (i + 2) % 3;
    float r = std::sqrt(s + t.at(i, i) - t.at(j, j) - t.at(k, k));
    q[static_cast<std::size_t>(i)] = r / 2;
    q[3] = (t.at(k, j) - t.at(j, k)) / (2 * r);
    q[static_cast<std::size_t>(j)] = (t.at(j, i) + t.at(i, j)) / (2 * r);
    q[static_cast<std::size_t>(k)] = (t.at(k, i) + t.at(i, k)) / (2 * r);
    return q;
}

SimilarityTransform3D<float> quaternionToMatrix(std::array<float, 4> const& q) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    SimilarityTransform3D<float> t;
    t.m = {w * w + x * x - y * y - z * z, 2 * (x * y - w * z),           2 * (w * y + x * z),           0,
           2 * (w * z + x * y),           w * w - x * x + y * y - z * z, 2 * (y * z - w * x),           0,
           2 * (x * z - w * y),           2 * (w * x + y * z),           w * w - x * x - y * y + z * z, 0};
    return t;
}

SimilarityTransform3D<float> invertSimilarity3D(SimilarityTransform3D<float> const& t) {
    float s2 = t.at(0, 0) * t.at(0, 0) + t.at(0, 1) * t.at(0, 1) + t.at(0, 2) * t.at(0, 2);
    SimilarityTransform3D<float> out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.at(r, c) = t.at(c, r) / s2;
    for (int r = 0; r < 3; ++r)
        out.at(r, 3) = -(out.at(r, 0) * t.at(0, 3) + out.at(r, 1) * t.at(1, 3) + out.at(r, 2) * t.at(2, 3));
    return out;
}

}  // namespace BV
