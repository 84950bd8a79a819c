/*
 * Composes, inverts and applies rotations and rigid motions, and maps them to and from tangent
 * vectors. SE3 leaves the rotation work to the SO3 it holds and adds the translation, which exp
 * and log tie to the rotation through leftJacobian. Formulas that divide by an angle switch to a
 * short series below the square root of the type's epsilon.
 */
#pragma once
// Rigid motions on Eigen: rotations (SO3) as quaternions and rigid
// transforms (SE3) as a rotation and a translation. Products renormalise the
// quaternion to first order (times 2/(1+s) when its squared norm s is not
// exactly 1). Tangent vectors of SE3 hold the translation part first.

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <cmath>
#include <limits>

namespace OE {

// Expects a unit quaternion and does not check it: matrix, inverse and the rotation of points
// depend on that. q and -q stand for the same rotation.
template <class T>
class SO3 {
public:
    using Quaternion = Eigen::Quaternion<T>;
    using Vector3 = Eigen::Matrix<T, 3, 1>;
    using Matrix3 = Eigen::Matrix<T, 3, 3>;

    SO3() : q_(Quaternion::Identity()) {}
    // Takes the quaternion as it is.
    explicit SO3(const Quaternion& q) : q_(q) {}

    const Quaternion& unit_quaternion() const { return q_; }
    // A write through this reference is not renormalised, so the caller has to keep the norm at 1.
    Quaternion& quaternion() { return q_; }
    Matrix3 matrix() const { return q_.toRotationMatrix(); }

    SO3 operator*(const SO3& other) const {
        Quaternion product = q_ * other.q_;
        const T squaredNorm = product.squaredNorm();
        // Approximates 1/sqrt(s) close to 1: s = 1.02 gives 0.99010 against 0.99015. It removes
        // rounding drift but does not normalise an arbitrary quaternion, as s = 4 gives 0.4 where
        // 0.5 would be needed.
        if (squaredNorm != T(1))
            product.coeffs() *= T(2) / (T(1) + squaredNorm);
        return SO3(product);
    }
    Vector3 operator*(const Vector3& point) const { return q_ * point; }
    SO3 inverse() const { return SO3(q_.conjugate()); }

    static SO3 exp(const Vector3& omega) {
        const T theta = omega.norm();
        const T halfTheta = T(0.5) * theta;
        T imaginaryFactor;
        T real;
        // The factor is sin(theta/2)/theta, whose series starts at 1/2, so a zero vector gives the
        // identity without dividing by zero.
        if (theta < std::sqrt(std::numeric_limits<T>::epsilon())) {
            const T thetaSq = theta * theta;
            imaginaryFactor = T(0.5) - thetaSq / T(48);
            real = T(1) - thetaSq / T(8);
        } else {
            imaginaryFactor = std::sin(halfTheta) / theta;
            real = std::cos(halfTheta);
        }
        return SO3(
            Quaternion(real, imaginaryFactor * omega.x(), imaginaryFactor * omega.y(), imaginaryFactor * omega.z()));
    }

    Vector3 log() const {
        const Vector3 imaginary = q_.vec();
        const T n = imaginary.norm();
        const T w = q_.w();
        // Holds 2 atan(n/w)/n, the scale from the imaginary part to the rotation vector. The plain
        // atan keeps the vector's length within pi and gives q and -q the same result away from w
        // = 0.
        T twoAtanNbyW;
        if (n < std::sqrt(std::numeric_limits<T>::epsilon())) {
            twoAtanNbyW = T(2) / w - T(2.0 / 3.0) * n * n / (w * w * w);
        } else if (std::abs(w) < std::sqrt(std::numeric_limits<T>::epsilon())) {
            // Close to half a turn n/w would blow up, so the limit of the arctangent is used. A w
            // of exactly 0 takes the negative sign, which is the same half turn about the opposite
            // axis.
            twoAtanNbyW = (w > T(0) ? T(M_PI) : -T(M_PI)) / n;
        } else {
            twoAtanNbyW = T(2) * std::atan(n / w) / n;
        }
        return twoAtanNbyW * imaginary;
    }

    // The matrix whose product with u is the cross product of v and u.
    static Matrix3 hat(const Vector3& v) {
        Matrix3 m;
        m << T(0), -v.z(), v.y(), v.z(), T(0), -v.x(), -v.y(), v.x(), T(0);
        return m;
    }

private:
    Quaternion q_;
};

template <class T>
class SE3 {
public:
    using Vector3 = Eigen::Matrix<T, 3, 1>;
    using Vector6 = Eigen::Matrix<T, 6, 1>;
    using Matrix3 = Eigen::Matrix<T, 3, 3>;
    using Matrix4 = Eigen::Matrix<T, 4, 4>;
    using Quaternion = Eigen::Quaternion<T>;

    SE3() : translation_(Vector3::Zero()) {}
    SE3(const Quaternion& q, const Vector3& t) : so3_(q), translation_(t) {}
    SE3(const SO3<T>& rotation, const Vector3& t) : so3_(rotation), translation_(t) {}

    const SO3<T>& so3() const { return so3_; }
    SO3<T>& so3() { return so3_; }
    const Quaternion& unit_quaternion() const { return so3_.unit_quaternion(); }
    const Vector3& translation() const { return translation_; }
    Vector3& translation() { return translation_; }
    Matrix3 rotationMatrix() const { return so3_.matrix(); }
    Matrix4 matrix() const {
        Matrix4 m = Matrix4::Identity();
        m.template topLeftCorner<3, 3>() = rotationMatrix();
        m.template topRightCorner<3, 1>() = translation_;
        return m;
    }

    // The right-hand motion acts first: (A * B) * p equals A * (B * p), so the translation of B is
    // rotated by A before that of A is added.
    SE3 operator*(const SE3& other) const { return SE3(so3_ * other.so3_, so3_ * other.translation_ + translation_); }
    Vector3 operator*(const Vector3& point) const { return so3_ * point + translation_; }
    SE3 inverse() const {
        const SO3<T> inverted = so3_.inverse();
        // Solving q = R p + t for p gives R^-1 q - R^-1 t, hence the rotated and negated
        // translation.
        return SE3(inverted, -(inverted * translation_));
    }

    // Tangent (translation part, rotation part) to motion.
    static SE3 exp(const Vector6& tangent) {
        const Vector3 upsilon = tangent.template head<3>();
        const Vector3 omega = tangent.template tail<3>();
        const SO3<T> rotation = SO3<T>::exp(omega);
        // The translation bends with the rotation: upsilon (1, 0, 0) with omega (0, 0, pi) ends at
        // (0, 2/pi, 0), not at (1, 0, 0).
        return SE3(rotation, leftJacobian(omega) * upsilon);
    }

    Vector6 log() const {
        const Vector3 omega = so3_.log();
        Vector6 tangent;
        // Invertible because SO3::log returns at most pi in length; the matrix becomes singular
        // only at non-zero multiples of 2 pi. A tangent with a longer omega therefore comes back
        // from exp and log as a shorter equivalent.
        tangent.template head<3>() = leftJacobian(omega).inverse() * translation_;
        tangent.template tail<3>() = omega;
        return tangent;
    }

private:
    static Matrix3 leftJacobian(const Vector3& omega) {
        const T theta = omega.norm();
        const Matrix3 omegaHat = SO3<T>::hat(omega);
        // The dropped term is hat squared over 6, of the order of epsilon here, while 1 -
        // cos(theta) would lose its digits to cancellation.
        if (theta < std::sqrt(std::numeric_limits<T>::epsilon()))
            return Matrix3::Identity() + T(0.5) * omegaHat;
        const T thetaSq = theta * theta;
        return Matrix3::Identity() + (T(1) - std::cos(theta)) / thetaSq * omegaHat +
               (theta - std::sin(theta)) / (thetaSq * theta) * (omegaHat * omegaHat);
    }

    SO3<T> so3_;
    Vector3 translation_;
};

using SE3d = SE3<double>;
using SO3d = SO3<double>;
using SO3f = SO3<float>;

}  // namespace OE
