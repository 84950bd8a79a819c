/*
 * Fits a 3×3 planar warp between two camera images by Gauss-Newton steps. The constructor binds an
 * increment function, a Jacobian function and a parameter count to the warp type. In each
 * iteration ComputeImageCoords writes pixel positions and derivative terms to the work buffer, the
 * caller replaces the positions with image gradients, ComputeJacobian turns those into parameter
 * derivatives, and AccumulateLinearSystem adds them to linearSystem. SolveAndUpdate then finds a
 * step and multiplies it onto warp. The parameter order of a generator list has to match the order
 * in which the increment function reads the step.
 */
#include "src/OE/Direct/Model2DWarp.h"

#include <Eigen/QR>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "src/OE/Common/SE3.h"

namespace OE::Direct {
namespace {

using Generator = std::array<float, 9>;  // row by row

// Entry 3·r + c is row r, column c, so TX has its 1 at row 0, column 2. Each matrix is the
// derivative of the increment M(δ) at δ = 0 for one parameter; changing one without its increment
// function would make the Jacobian disagree with the applied step.
constexpr Generator TX = {0, 0, 1, 0, 0, 0, 0, 0, 0};
constexpr Generator TY = {0, 0, 0, 0, 0, 1, 0, 0, 0};
constexpr Generator ROTATION = {0, -1, 0, 1, 0, 0, 0, 0, 0};
constexpr Generator SCALE = {1, 0, 0, 0, 1, 0, 0, 0, -2};
constexpr Generator STRETCH = {1, 0, 0, 0, -1, 0, 0, 0, 0};
constexpr Generator SHEAR = {0, 1, 0, 1, 0, 0, 0, 0, 0};
constexpr Generator PROJECTIVE_X = {0, 0, 0, 0, 0, 0, 1, 0, 0};
constexpr Generator PROJECTIVE_Y = {0, 0, 0, 0, 0, 0, 0, 1, 0};
constexpr Generator OMEGA_X = {0, 0, 0, 0, 0, -1, 0, 1, 0};
constexpr Generator OMEGA_Y = {0, 0, 1, 0, 0, 0, -1, 0, 0};
constexpr Generator OMEGA_Z = {0, -1, 0, 1, 0, 0, 0, 0, 0};

// Maps a warp type to its generators at compile time. The position in LIST is the parameter's
// index in the Jacobian, the step and the normal matrix.
template <Warp2DType T>
struct Generators;
template <>
struct Generators<Warp2DType::Translation> {
    static constexpr std::array<Generator, 2> LIST = {TX, TY};
};
template <>
struct Generators<Warp2DType::Euclidean> {
    static constexpr std::array<Generator, 3> LIST = {TX, TY, ROTATION};
};
template <>
struct Generators<Warp2DType::RotationScale> {
    static constexpr std::array<Generator, 2> LIST = {ROTATION, SCALE};
};
template <>
struct Generators<Warp2DType::Similarity> {
    static constexpr std::array<Generator, 4> LIST = {TX, TY, ROTATION, SCALE};
};
template <>
struct Generators<Warp2DType::Affine> {
    static constexpr std::array<Generator, 6> LIST = {TX, TY, ROTATION, SCALE, STRETCH, SHEAR};
};
template <>
struct Generators<Warp2DType::Rotation3D> {
    static constexpr std::array<Generator, 3> LIST = {OMEGA_X, OMEGA_Y, OMEGA_Z};
};
template <>
struct Generators<Warp2DType::Homography> {
    static constexpr std::array<Generator, 8> LIST = {TX,      TY,    ROTATION,     SCALE,
                                                      STRETCH, SHEAR, PROJECTIVE_X, PROJECTIVE_Y};
};

Eigen::Matrix3f toMatrix(const Generator& g) {
    Eigen::Matrix3f m;
    m << g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8];
    return m;
}

// Group layout: 0, 1 gradients; 2, 3 (x', y'); current side 4, 5, 6 hold
// X·i, Y·i, i with i = 1/w.
template <Warp2DType T>
void jacobianOf(const Packet* group, const Packet& a, const Packet& b, const Eigen::Matrix3f& warp, Packet* jacobian,
                bool currentSide) {
    // These are coordinates before lens distortion; ComputeJacobian has already folded distortion
    // and focal length into a and b.
    const Packet& x = group[2];
    const Packet& y = group[3];
    const auto& list = Generators<T>::LIST;
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (currentSide) {
            // The step acts to the right of the warp, so the point moves along H·G·(X, Y, 1).
            // Packets 4 to 6 hold that point already divided by w, and the quotient rule leaves vx
            // − x·vz and vy − y·vz.
            const Eigen::Matrix3f m = warp * toMatrix(list[k]);
            const Packet vx = m(0, 0) * group[4] + m(0, 1) * group[5] + m(0, 2) * group[6];
            const Packet vy = m(1, 0) * group[4] + m(1, 1) * group[5] + m(1, 2) * group[6];
            const Packet vz = m(2, 0) * group[4] + m(2, 1) * group[5] + m(2, 2) * group[6];
            jacobian[k] = a * (vx - x * vz) + b * (vy - y * vz);
        } else {
            const Generator& g = list[k];
            // Without a warp w is 1, so the generator acts on (x, y, 1) directly. SCALE gives gx =
            // x, gy = y, gz = −2, hence 3·(a·x + b·y), which agrees with an image scale of e^3σ.
            const Packet gx = g[0] * x + g[1] * y + g[2];
            const Packet gy = g[3] * x + g[4] * y + g[5];
            const Packet gz = g[6] * x + g[7] * y + g[8];
            jacobian[k] = a * (gx - x * gz) + b * (gy - y * gz);
        }
    }
}

void applyIncrement(Eigen::Matrix3f& warp, const Eigen::Matrix3f& m) { warp = (warp * m).eval(); }

void incrementTranslation(Eigen::Matrix3f& warp, const double* d) {
    Eigen::Matrix3f m = Eigen::Matrix3f::Identity();
    m(0, 2) = static_cast<float>(d[0]);
    m(1, 2) = static_cast<float>(d[1]);
    applyIncrement(warp, m);
}

// The entry 1/s² keeps the determinant at 1, so the image scale is s³. For σ = 0.1, s is about
// 1.105, m(2, 2) about 0.819 and the image scale about 1.350.
Eigen::Matrix3f rotationScale(float theta, float s) {
    Eigen::Matrix3f m = Eigen::Matrix3f::Identity();
    m(0, 0) = s * std::cos(theta);
    m(0, 1) = -s * std::sin(theta);
    m(1, 0) = s * std::sin(theta);
    m(1, 1) = s * std::cos(theta);
    m(2, 2) = 1.0f / (s * s);
    return m;
}

void incrementEuclidean(Eigen::Matrix3f& warp, const double* d) {
    // A scale of 1 leaves m(2, 2) at 1, so d[0] and d[1] are plain shifts in normalised
    // coordinates, added after the rotation.
    Eigen::Matrix3f m = rotationScale(static_cast<float>(d[2]), 1.0f);
    m(0, 2) = static_cast<float>(d[0]);
    m(1, 2) = static_cast<float>(d[1]);
    applyIncrement(warp, m);
}

void incrementRotationScale(Eigen::Matrix3f& warp, const double* d) {
    applyIncrement(warp, rotationScale(static_cast<float>(d[0]), std::exp(static_cast<float>(d[1]))));
}

void incrementSimilarity(Eigen::Matrix3f& warp, const double* d) {
    // The translation is written unscaled while m(2, 2) is 1/s², so this increment sends (0, 0) to
    // (d[0]·s², d[1]·s²). To first order that still matches TX and TY.
    Eigen::Matrix3f m = rotationScale(static_cast<float>(d[2]), std::exp(static_cast<float>(d[3])));
    m(0, 2) = static_cast<float>(d[0]);
    m(1, 2) = static_cast<float>(d[1]);
    applyIncrement(warp, m);
}

// Builds I + Σ d[k]·G[k], the first-order form of the exponential, so the determinant stays 1 only
// to first order. With d[3] = 0.01 alone the result is diag(1.01, 1.01, 0.98), an image scale of
// about 1.031. An affine step has just six entries, which is why d[6] and d[7] are read only when
// `projective` is set.
Eigen::Matrix3f slIncrement(const double* d, bool projective) {
    Eigen::Matrix3f m;
    m << static_cast<float>(1.0 + d[3] + d[4]), static_cast<float>(d[5] - d[2]), static_cast<float>(d[0]),
        static_cast<float>(d[5] + d[2]), static_cast<float>(1.0 + d[3] - d[4]), static_cast<float>(d[1]),
        projective ? static_cast<float>(d[6]) : 0.0f, projective ? static_cast<float>(d[7]) : 0.0f,
        static_cast<float>(1.0 - 2.0 * d[3]);
    return m;
}

void incrementAffine(Eigen::Matrix3f& warp, const double* d) { applyIncrement(warp, slIncrement(d, false)); }
void incrementHomography(Eigen::Matrix3f& warp, const double* d) { applyIncrement(warp, slIncrement(d, true)); }

void incrementRotation3D(Eigen::Matrix3f& warp, const double* d) {
    const Eigen::Vector3f omega(static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]));
    // The exponential is a true rotation for a step of any size, so a warp that starts as a
    // rotation remains one up to rounding.
    applyIncrement(warp, SO3<float>::exp(omega).matrix());
}

}  // namespace

Model2DWarp::Model2DWarp(const Eigen::Matrix3f& h, const Camera& referenceCamera_, const Camera& currentCamera_,
                         Warp2DType type)
    : referenceCamera(referenceCamera_), currentCamera(currentCamera_), warp(h), storedWarp(h) {
    // The three values set in a case belong together: jacobianOf writes one packet per generator,
    // while ComputeJacobian advances by numParams packets per point packet. A count that differs
    // from the list length would overlap or misplace the rows.
    switch (type) {
        case Warp2DType::Translation:
            incrementFunction = incrementTranslation;
            jacobianFunction = jacobianOf<Warp2DType::Translation>;
            numParams = 2;
            break;
        case Warp2DType::Euclidean:
            incrementFunction = incrementEuclidean;
            jacobianFunction = jacobianOf<Warp2DType::Euclidean>;
            numParams = 3;
            break;
        case Warp2DType::RotationScale:
            incrementFunction = incrementRotationScale;
            jacobianFunction = jacobianOf<Warp2DType::RotationScale>;
            numParams = 2;
            break;
        case Warp2DType::Similarity:
            incrementFunction = incrementSimilarity;
            jacobianFunction = jacobianOf<Warp2DType::Similarity>;
            numParams = 4;
            break;
        case Warp2DType::Affine:
            incrementFunction = incrementAffine;
            jacobianFunction = jacobianOf<Warp2DType::Affine>;
            numParams = 6;
            break;
        case Warp2DType::Rotation3D:
            incrementFunction = incrementRotation3D;
            jacobianFunction = jacobianOf<Warp2DType::Rotation3D>;
            numParams = 3;
            break;
        case Warp2DType::Homography:
            incrementFunction = incrementHomography;
            jacobianFunction = jacobianOf<Warp2DType::Homography>;
            numParams = 8;
            break;
        default:
            throw std::invalid_argument("Model2DWarp: unknown warp type " +
                                        std::to_string(static_cast<std::int32_t>(type)));
    }
    accumulateFunction = AccumJtJFactory(numParams);
    // The zeroed last column matters to SolveAndUpdate, which may subtract the last step before
    // there has been one.
    linearSystem = Eigen::MatrixXd::Zero(numParams, numParams + 2);
}

int Model2DWarp::ComputeImageCoords(const Packet* points, int count, std::uint64_t levelCode, WorkBuffer& buffer,
                                    bool withDerivatives) const {
    // Code 10, for example, is the reference side at level 2, since 10 = 8 + 2.
    const bool current = levelCode < LevelCode::REFERENCE_SIDE;
    const CameraPyramid<float, false>& camera = current ? currentCamera : referenceCamera;
    const Eigen::Vector4f k = camera.Intrinsics(LevelOf(levelCode));
    const float k1 = camera.Distortion()[0];
    const float k2 = camera.Distortion()[1];
    // k1 alone decides whether a group carries the four distortion packets. ComputeJacobian
    // repeats this test and the offset distortionAt, so both methods have to change together.
    const bool distorted = k1 != 0.0f;
    // With derivatives a group takes 7 packets on the current side and 4 on the reference side,
    // plus 4 with distortion. A distorted Homography on the current side with 16 point packets
    // needs (11 + 9)·16 = 320 packets.
    const int stride = withDerivatives ? 4 + (current ? 3 : 0) + (distorted ? 4 : 0) : 2;
    const int extra = withDerivatives ? numParams + 1 : 1;
    const std::size_t needed = static_cast<std::size_t>(stride + extra) * static_cast<std::size_t>(count);
    // Growing can move the storage, so pointers into the buffer have to be taken after this call.
    if (buffer.size() < needed)
        buffer.resize(needed);
    const int distortionAt = current ? 7 : 4;
    const Eigen::Matrix3f& h = warp;
    for (int p = 0; p < count; ++p) {
        const Packet& X = points[p];
        const Packet& Y = points[count + p];
        Packet* g = buffer.data() + static_cast<std::ptrdiff_t>(stride) * p;
        Packet x, y;
        if (current) {
            const Packet i = (h(2, 0) * X + h(2, 1) * Y + h(2, 2)).inverse();
            x = (h(0, 0) * X + h(0, 1) * Y + h(0, 2)) * i;
            y = (h(1, 0) * X + h(1, 1) * Y + h(1, 2)) * i;
            if (withDerivatives) {
                g[4] = X * i;
                g[5] = Y * i;
                g[6] = i;
            }
        } else {
            x = X;
            y = Y;
        }
        if (withDerivatives) {
            // Stored before distortion is applied below, because the generators act on undistorted
            // coordinates.
            g[2] = x;
            g[3] = y;
        }
        if (distorted) {
            const Packet r2 = x * x + y * y;
            const Packet f = 1.0f + k1 * r2 + k2 * r2 * r2;
            if (withDerivatives) {
                // d is twice the derivative of f by r2. The entries are du/dx, dv/dx, du/dy,
                // dv/dy, the order ComputeJacobian reads. With k1 = 0.1, k2 = 0, x = 0.5 and y =
                // 0, f is 1.025 and d is 0.2, so du/dx = 1.075·k[0].
                const Packet d = 2.0f * k1 + 4.0f * k2 * r2;
                g[distortionAt] = k[0] * (f + x * x * d);
                g[distortionAt + 1] = k[1] * x * y * d;
                g[distortionAt + 2] = k[0] * x * y * d;
                g[distortionAt + 3] = k[1] * (f + y * y * d);
            }
            x *= f;
            y *= f;
        }
        g[0] = k[0] * x + k[2];
        g[1] = k[1] * y + k[3];
    }
    return stride;
}

// `stride` has to be what ComputeImageCoords returned for the same level code with derivatives on;
// otherwise the groups lack the terms read here.
void Model2DWarp::ComputeJacobian(Packet* buffer, int count, int stride, std::uint64_t levelCode,
                                  Packet* jacobian) const {
    const bool current = levelCode < LevelCode::REFERENCE_SIDE;
    const CameraPyramid<float, false>& camera = current ? currentCamera : referenceCamera;
    const Eigen::Vector4f k = camera.Intrinsics(LevelOf(levelCode));
    const bool distorted = camera.Distortion()[0] != 0.0f;
    const int distortionAt = current ? 7 : 4;
    for (int p = 0; p < count; ++p) {
        const Packet* g = buffer + static_cast<std::ptrdiff_t>(stride) * p;
        // The image gradient by normalised x and y: the chain rule carries d/du and d/dv back
        // through the camera.
        Packet a, b;
        if (distorted) {
            const Packet* d = g + distortionAt;
            a = g[0] * d[0] + g[1] * d[1];
            b = g[0] * d[2] + g[1] * d[3];
        } else {
            a = g[0] * k[0];
            b = g[1] * k[1];
        }
        jacobianFunction(g, a, b, warp, jacobian + static_cast<std::ptrdiff_t>(numParams) * p, current);
    }
}

bool Model2DWarp::AccumulateLinearSystem(const Packet* residuals, const Packet* jacobian, float weight, std::uint64_t,
                                         int count, bool accumulateNormalMatrix) {
    const float* j = reinterpret_cast<const float*>(jacobian);
    // The last argument is the number of floats one point packet takes in the Jacobian, 32 for
    // Homography.
    if (accumulateNormalMatrix)
        accumulateFunction(j, linearSystem.data(), weight, count, numParams, 4 * numParams);
    if (residuals != nullptr)
        AccumJtR(j, reinterpret_cast<const float*>(residuals), linearSystem.col(numParams).data(), weight, count,
                 numParams);
    return true;
}

// Copies the lower triangle over the upper one, since accumulation fills just the lower and the QR
// solves read the full matrix.
void Model2DWarp::symmetrise() {
    auto normal = linearSystem.leftCols(numParams);
    for (int c = 0; c < numParams; ++c)
        for (int r = c + 1; r < numParams; ++r)
            normal(c, r) = normal(r, c);
}

double Model2DWarp::SolveAndUpdate(const double* damping) {
    const int n = numParams;
    const double trace = linearSystem.leftCols(n).diagonal().sum();
    // A zero trace means no normal matrix was gathered. This also happens when residuals
    // contribute only right-hand sides, as with preconditioned template Jacobians; the right-hand
    // side is then already the step, and no solve is needed.
    if (trace != 0.0) {
        symmetrise();
        // One scalar is added to each diagonal entry of the stored matrix, where it stays until
        // the system is cleared.
        if (damping != nullptr)
            for (int i = 0; i < n; ++i)
                linearSystem(i, i) += *damping;
        // linearSystem is column-major with n rows, so its first n columns form the contiguous n ×
        // n block the solver expects.
        SolveLinearSystemContiguous(linearSystem.data(), linearSystem.col(n).data(), linearSystem.col(n + 1).data(), n);
        Update(linearSystem.col(n + 1).data());
        return linearSystem.col(n + 1).cwiseAbs().maxCoeff();
    }
    // Nothing accumulated: after a clear this undoes the previous step.
    linearSystem.col(n) -= linearSystem.col(n + 1);
    // After a clear the column holds the negated last step. Composing with it cancels that step up
    // to rounding for Translation, RotationScale and Rotation3D, and to first order for the other
    // types.
    Update(linearSystem.col(n).data());
    return linearSystem.col(n).cwiseAbs().maxCoeff();
}

void Model2DWarp::Update(const double* step) { incrementFunction(warp, step); }

void Model2DWarp::ClearLinearSystem() { linearSystem.leftCols(numParams + 1).setZero(); }

// Solves against the identity in double precision and narrows only the result. The accumulated
// matrix has to be still in place, so call this before ClearLinearSystem.
void Model2DWarp::GetInvHessian(Eigen::MatrixXf& out) {
    symmetrise();
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(linearSystem.leftCols(numParams));
    out = qr.solve(Eigen::MatrixXd::Identity(numParams, numParams)).cast<float>();
}

}  // namespace OE::Direct
