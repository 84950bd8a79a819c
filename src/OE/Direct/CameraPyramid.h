#pragma once
// A camera's pinhole intrinsics at any level of a halving image pyramid
// (pixel-index convention: the centre of pixel (0, 0) at (0, 0)) and, with
// Distorted = true, a closed-form inverse of its radial distortion. Holds
// copies of the camera's numbers only. Distortion counts as present exactly
// when k1 is non-zero.

#include <Eigen/Core>
#include <cmath>

#include "src/OE/Common/Camera.h"
#include "src/OE/Direct/AlignedNew.h"

namespace OE::Direct {

namespace CameraPyramidLimits {
constexpr int MAX_INVERSE_TERMS = 9;
}

template <class T, bool Distorted>
class CameraPyramid;

template <class T>
class CameraPyramid<T, false> {
public:
    using Vector2 = Eigen::Matrix<T, 2, 1>;
    using Vector4 = Eigen::Matrix<T, 4, 1>;

    explicit CameraPyramid(const Camera& camera) { Init(camera); }

    void Init(const Camera& camera) {
        intrinsics << static_cast<T>(camera.focalLength.x()), static_cast<T>(camera.focalLength.y()),
            static_cast<T>(camera.principalPoint.x()), static_cast<T>(camera.principalPoint.y());
        distortion << static_cast<T>(camera.distortion.x()), static_cast<T>(camera.distortion.y());
    }

    // (fx·s, fy·s, cx·s − 0.5, cy·s − 0.5) with s = 2^−level.
    Vector4 Intrinsics(int level) const {
        const T s = std::ldexp(T(1), -level);
        return Vector4(intrinsics[0] * s, intrinsics[1] * s, intrinsics[2] * s - T(0.5), intrinsics[3] * s - T(0.5));
    }
    const Vector2& Distortion() const { return distortion; }
    Vector2 Undistort(const Vector2& p) const { return p; }

    OE_DIRECT_ALIGNED_OPERATOR_NEW

    Vector4 intrinsics;
    Vector2 distortion;
};

template <class T>
class CameraPyramid<T, true> : public CameraPyramid<T, false> {
public:
    using typename CameraPyramid<T, false>::Vector2;

    explicit CameraPyramid(const Camera& camera) : CameraPyramid<T, false>(camera) { initInverse(); }

    void Init(const Camera& camera) {
        CameraPyramid<T, false>::Init(camera);
        initInverse();
    }

    // p·(1 + b1·r² + … + bn·r^2n), r² = |p|², for a distorted normalised point.
    Vector2 Undistort(const Vector2& p) const {
        if (numInverseTerms == 0)
            return p;
        const T r2 = p.squaredNorm();
        T g = T(0);
        for (int i = numInverseTerms - 1; i >= 0; --i)
            g = (g + inverseCoefficients[i]) * r2;
        g += T(1);
        return p * g;
    }

    OE_DIRECT_ALIGNED_OPERATOR_NEW

    int numInverseTerms = 0;
    T inverseCoefficients[CameraPyramidLimits::MAX_INVERSE_TERMS] = {};

private:
    void initInverse();
};

extern template class CameraPyramid<float, false>;
extern template class CameraPyramid<double, false>;
extern template class CameraPyramid<float, true>;
extern template class CameraPyramid<double, true>;

// Terms of the inverse series for (k1, k2): 0 when k1 is 0, else 1 to 9.
// The count grows with the coefficients' magnitudes, so negative ones count
// as their absolute values.
template <class T>
int InverseTermCount(T k1, T k2);

}  // namespace OE::Direct
