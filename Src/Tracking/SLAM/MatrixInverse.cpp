/*
 * Solves for the inverse in doubles by reducing the augmented block [A | I] until its left half is
 * the identity, then reads the right half back as floats.
 */
#include "Src/Tracking/SLAM/MatrixInverse.h"

#include <cmath>
#include <utility>

namespace BV::SLAM {

glm::mat4 invertMatrix(const glm::mat4& m) {
    // Rows of [A | I], A(r, c) = m[c][r].
    double a[4][8] = {};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            a[r][c] = m[c][r];
        a[r][4 + r] = 1.0;
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col]))
                pivot = r;
        // The pivot is the largest remaining magnitude of the column, so a zero means no row can
        // serve. The test is for exact zero: nearly singular input is still inverted, with large
        // entries.
        if (a[pivot][col] == 0.0 || !std::isfinite(a[pivot][col]))
            return glm::mat4(1.0f);
        if (pivot != col)
            std::swap(a[pivot], a[col]);
        const double scale = 1.0 / a[col][col];
        for (double& v : a[col])
            v *= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0)
                continue;
            const double factor = a[r][col];
            for (int c = 0; c < 8; ++c)
                a[r][c] -= factor * a[col][c];
        }
    }
    glm::mat4 inverse(1.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            inverse[c][r] = static_cast<float>(a[r][4 + c]);
    return inverse;
}

}  // namespace BV::SLAM
