/*
 * Turns rotation vectors into matrices or quaternions, and quaternions back into vectors.
 * Rodrigues can also give the matrix's derivative, built by the product rule from the same terms
 * as the matrix. The conversions from a vector handle a vanishing angle apart, because the axis is
 * the vector divided by its angle.
 */
#include "src/OE/Common/Rotation.h"

#include <cmath>
#include <limits>

namespace OE {

template <class T>
void Rodrigues(const Eigen::Matrix<T, 3, 1>& r, Eigen::Matrix<T, 3, 3>& R, Eigen::Matrix<T, 3, 9>* jacobian) {
    using Matrix3 = Eigen::Matrix<T, 3, 3>;
    const T thetaSq = r.squaredNorm();
    // The squared angle is compared, so the cutoff is an angle of about 3.5e-4 for float and
    // 1.5e-8 for double. Below it R is exactly the identity.
    if (thetaSq <= std::numeric_limits<T>::epsilon()) {
        R.setIdentity();
        if (jacobian) {
            jacobian->setZero();
            (*jacobian)(0, 5) = T(-1);
            (*jacobian)(0, 7) = T(1);
            (*jacobian)(1, 2) = T(1);
            (*jacobian)(1, 6) = T(-1);
            (*jacobian)(2, 1) = T(-1);
            (*jacobian)(2, 3) = T(1);
        }
        return;
    }
    const T theta = std::sqrt(thetaSq);
    const T c = std::cos(theta);
    const T s = std::sin(theta);
    const T c1 = T(1) - c;
    const Eigen::Matrix<T, 3, 1> k = r / theta;
    Matrix3 kkT = k * k.transpose();
    Matrix3 kHat;
    kHat << T(0), -k.z(), k.y(), k.z(), T(0), -k.x(), -k.y(), k.x(), T(0);
    // For r = (0, 0, pi/2), c is 0 and s is 1, leaving kkT + kHat, which turns the x axis into the
    // y axis.
    R = c * Matrix3::Identity() + c1 * kkT + s * kHat;
    if (!jacobian)
        return;
    const T identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Row i of D and of S is the derivative of kkT and of kHat by k[i], as if the components of k
    // were independent. The terms in a1 and a3 that divide by theta correct for k being
    // normalised.
    const T D[3][9] = {{2 * k.x(), k.y(), k.z(), k.y(), 0, 0, k.z(), 0, 0},
                       {0, k.x(), 0, k.x(), 2 * k.y(), k.z(), 0, k.z(), 0},
                       {0, 0, k.x(), 0, 0, k.y(), k.x(), k.y(), 2 * k.z()}};
    const T S[3][9] = {{0, 0, 0, 0, 0, -1, 0, 1, 0}, {0, 0, 1, 0, 0, 0, -1, 0, 0}, {0, -1, 0, 1, 0, 0, 0, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        const T a0 = -s * k[i];
        const T a1 = (s - T(2) * c1 / theta) * k[i];
        const T a2 = c1 / theta;
        const T a3 = (c - s / theta) * k[i];
        const T a4 = s / theta;
        for (int m = 0; m < 9; ++m) {
            const int row = m / 3;
            const int col = m % 3;
            (*jacobian)(i, m) =
                a0 * identity[m] + a1 * kkT(row, col) + a2 * D[i][m] + a3 * kHat(row, col) + a4 * S[i][m];
        }
    }
}

// The header declares these two extern, so their code must be generated here; another scalar type
// would not link.
template void Rodrigues<float>(const Eigen::Matrix<float, 3, 1>&, Eigen::Matrix<float, 3, 3>&,
                               Eigen::Matrix<float, 3, 9>*);
template void Rodrigues<double>(const Eigen::Matrix<double, 3, 1>&, Eigen::Matrix<double, 3, 3>&,
                                Eigen::Matrix<double, 3, 9>*);

Eigen::Quaterniond AxisAngleToQuaternion(const Eigen::Vector3d& v) {
    const double theta = v.norm();
    if (theta == 0.0)
        return Eigen::Quaterniond::Identity();
    const Eigen::Vector3d axis = std::sin(theta / 2) * v / theta;
    // Eigen's constructor takes w first, although it stores w last.
    return Eigen::Quaterniond(std::cos(theta / 2), axis.x(), axis.y(), axis.z());
}

Eigen::Vector3d QuaternionToAxisAngle(const Eigen::Quaterniond& q) {
    // Eigen flips the axis when w is negative, so q and -q give the same vector.
    const Eigen::AngleAxisd angleAxis(q);
    return angleAxis.angle() * angleAxis.axis();
}

}  // namespace OE
