/*
 * Refines a rigid object-to-camera pose by Gauss-Newton steps in double precision, while points
 * are projected in single precision through poseMatrix. Projection leaves derivative terms in the
 * work buffer, ComputeJacobian combines them with the sampled gradients, and the accumulated 6 × 6
 * system gives a step that is composed onto pose. poseMatrix is a cached copy of pose, so each
 * change of pose has to be followed by SetMatrix before the next projection.
 */
#include "src/OE/Direct/Model3DPose.h"

#include "src/OE/Common/LeastSquares.h"

namespace OE::Direct {

Model3DPose::Model3DPose(const SE3d& pose_, const Camera& camera_)
    : normalMatrix(Eigen::Matrix<double, 6, 6>::Zero()),
      rhs(Eigen::Matrix<double, 6, 1>::Zero()),
      step(Eigen::Matrix<double, 6, 1>::Zero()),
      camera(camera_),
      pose(pose_),
      storedPose(pose_) {
    // The initialiser list leaves poseMatrix unset, so it is filled here before any projection can
    // read it.
    SetMatrix();
}

// Expands the quaternion into a rotation matrix, which is valid only for unit length. A quarter
// turn about z has w = z ≈ 0.7071, so the first row becomes (0, −1, 0, t.x). The cast to float
// comes last, so pose keeps its full precision.
void Model3DPose::SetMatrix() {
    const Eigen::Quaterniond& q = pose.unit_quaternion();
    const double x = q.x(), y = q.y(), z = q.z(), w = q.w();
    const Eigen::Vector3d& t = pose.translation();
    Eigen::Matrix<double, 3, 4, Eigen::RowMajor> m;
    m << 1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), t.x(), 2 * (x * y + w * z),
        1 - 2 * (x * x + z * z), 2 * (y * z - w * x), t.y(), 2 * (x * z - w * y), 2 * (y * z + w * x),
        1 - 2 * (x * x + y * y), t.z();
    poseMatrix = m.cast<float>();
}

int Model3DPose::ComputeImageCoords(const Packet* points, int planeLength, std::uint64_t levelCode, WorkBuffer& buffer,
                                    bool withDerivatives, int packets) const {
    const Eigen::Vector4f k = camera.Intrinsics(static_cast<int>(levelCode));
    const float k1 = camera.Distortion()[0], k2 = camera.Distortion()[1];
    const bool distorted = k1 != 0.0f;
    // A group holds u, v, then undistorted x, y and inverse depth, then four distortion terms if
    // k1 is not 0. The extra 7 packets are one residual and six Jacobian entries.
    const int stride = withDerivatives ? (distorted ? 9 : 5) : 2;
    const int extra = withDerivatives ? 7 : 1;
    const std::size_t needed = static_cast<std::size_t>(stride + extra) * static_cast<std::size_t>(packets);
    if (buffer.size() < needed)
        buffer.resize(needed);
    const auto& m = poseMatrix;
    for (int p = 0; p < packets; ++p) {
        const Packet& X = points[p];
        // Planes lie planeLength packets apart even when fewer packets are projected, so `packets`
        // must not exceed planeLength.
        const Packet& Y = points[planeLength + p];
        const Packet& Z = points[2 * planeLength + p];
        Packet* g = buffer.data() + static_cast<std::ptrdiff_t>(stride) * p;
        const Packet i = (m(2, 0) * X + m(2, 1) * Y + m(2, 2) * Z + m(2, 3)).inverse();
        Packet x = (m(0, 0) * X + m(0, 1) * Y + m(0, 2) * Z + m(0, 3)) * i;
        Packet y = (m(1, 0) * X + m(1, 1) * Y + m(1, 2) * Z + m(1, 3)) * i;
        if (withDerivatives) {
            g[2] = x;
            g[3] = y;
            g[4] = i;
        }
        if (distorted) {
            const Packet r2 = x * x + y * y;
            const Packet f = 1.0f + k1 * r2 + k2 * r2 * r2;
            if (withDerivatives) {
                // Same derivative order as in the planar model: du/dx, dv/dx, du/dy, dv/dy, taken
                // before x and y are distorted.
                const Packet d = 2.0f * k1 + 4.0f * k2 * r2;
                g[5] = k[0] * (f + x * x * d);
                g[6] = k[1] * x * y * d;
                g[7] = k[0] * x * y * d;
                g[8] = k[1] * (f + y * y * d);
            }
            x *= f;
            y *= f;
        }
        g[0] = k[0] * x + k[2];
        g[1] = k[1] * y + k[3];
    }
    return stride;
}

void Model3DPose::ComputeJacobian(Packet* buffer, int count, int stride, std::uint64_t levelCode,
                                  Packet* jacobian) const {
    const Eigen::Vector4f k = camera.Intrinsics(static_cast<int>(levelCode));
    const bool distorted = camera.Distortion()[0] != 0.0f;
    for (int p = 0; p < count; ++p) {
        const Packet* g = buffer + static_cast<std::ptrdiff_t>(stride) * p;
        Packet a, b;
        if (distorted) {
            a = g[0] * g[5] + g[1] * g[6];
            b = g[0] * g[7] + g[1] * g[8];
        } else {
            a = g[0] * k[0];
            b = g[1] * k[1];
        }
        const Packet& x = g[2];
        const Packet& y = g[3];
        const Packet& i = g[4];
        Packet* j = jacobian + static_cast<std::ptrdiff_t>(6) * p;
        // A left-applied step moves the camera-space point P by v + ω × P. Translation entries
        // scale with inverse depth i, whereas depth cancels out of the rotation entries. On the
        // optical axis, x = y = 0, the row is (a·i, b·i, 0, −b, a, 0).
        j[0] = a * i;
        j[1] = b * i;
        j[2] = -i * (x * a + y * b);
        j[3] = -x * y * a - (1.0f + y * y) * b;
        j[4] = (1.0f + x * x) * a + x * y * b;
        j[5] = x * b - y * a;
    }
}

bool Model3DPose::AccumulateLinearSystem(const Packet* residuals, const Packet* jacobian, float weight, std::uint64_t,
                                         int count, bool accumulateNormalMatrix) {
    const float* j = reinterpret_cast<const float*>(jacobian);
    if (accumulateNormalMatrix)
        AccumJtJ6(j, normalMatrix.data(), weight, count, 6, 24);
    if (residuals != nullptr)
        AccumJtR(j, reinterpret_cast<const float*>(residuals), rhs.data(), weight, count, 6);
    return true;
}

double Model3DPose::SolveAndUpdate(const double* damping) {
    // Accumulation fills the lower triangle and the solver reads the whole matrix. Source and
    // target triangles don't overlap, so the copy works in place.
    normalMatrix.triangularView<Eigen::StrictlyUpper>() = normalMatrix.transpose();
    // The damping is written into normalMatrix and remains there until ClearLinearSystem.
    if (damping != nullptr)
        normalMatrix.diagonal().array() += *damping;
    SolveLinearSystemContiguous(normalMatrix.data(), rhs.data(), step.data(), 6);
    Update(step.data());
    return step.cwiseAbs().maxCoeff();
}

void Model3DPose::Update(const double* delta) {
    // The step multiplies from the left, as the Jacobian assumes; swapping the factors would apply
    // it in the object's frame instead.
    pose = SE3d::exp(Eigen::Map<const Eigen::Matrix<double, 6, 1>>(delta)) * pose;
    SetMatrix();
}

void Model3DPose::ClearLinearSystem() {
    normalMatrix.setZero();
    rhs.setZero();
}

}  // namespace OE::Direct
