/*
 * Checks the pose model's projection, Jacobian, update and state handling, first alone and then
 * inside the Gauss-Newton solver. The Jacobian test replaces the image by an analytic function, so
 * projected coordinates can be turned into exact gradients and compared with finite differences
 * taken through Update. The solver test samples a noise image at a known pose, keeps these
 * intensities as templates, disturbs the pose and expects the solver to undo the disturbance.
 * Points travel in packets of four, and results come back in a WorkBuffer whose stride depends on
 * the call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "src/OE/Direct/Model3DPose.h"
#include "src/OE/Direct/Residual3D.h"
#include "src/OE/Direct/SolverGaussNewton.h"
#include "src/OE/Direct/tests/DirectTestImages.h"

namespace {

using namespace OE::Direct;
using OE::SE3d;
namespace T = OE::Direct::Testing;

double intensity(double u, double v) { return 100.0 + 50.0 * std::sin(0.05 * u + 0.3) + 40.0 * std::cos(0.07 * v); }
// Exact derivative of intensity(): 50 · 0.05 = 2.5 along u and 40 · 0.07 = 2.8 along v. The two
// must be changed together, or the Jacobian test compares unrelated functions.
Eigen::Vector2d gradient(double u, double v) { return {2.5 * std::cos(0.05 * u + 0.3), -2.8 * std::sin(0.07 * v)}; }

// Two packets of 3D points: planes x, y, z.
std::vector<Packet> points3D() {
    // Plane-major order: coordinate c of packet g is at p[2c + g], so the depths are p[4] and
    // p[5]. They stay near 2, which keeps the points in front of the camera after POSE.
    std::vector<Packet> p(6);
    p[0] << -0.3f, -0.1f, 0.05f, 0.25f;
    p[1] << 0.2f, -0.22f, 0.31f, 0.0f;
    p[2] << -0.2f, 0.15f, -0.05f, 0.27f;
    p[3] << 0.1f, 0.3f, -0.25f, -0.12f;
    p[4] << 2.0f, 2.2f, 1.9f, 2.5f;
    p[5] << 2.1f, 1.8f, 2.3f, 2.0f;
    return p;
}

const SE3d POSE(Eigen::Quaterniond(Eigen::AngleAxisd(0.2, Eigen::Vector3d(0.3, -1.0, 0.4).normalized())),
                Eigen::Vector3d(0.1, -0.05, 0.3));

// The chain rule is tested end to end: image gradient times projection derivative must equal the
// change of intensity when one pose parameter moves by ±1e-4.
TEST(Model3DPose, JacobianMatchesFiniteDifferences) {
    const std::vector<Packet> points = points3D();
    for (double k1 : {0.0, -0.15}) {
        const Model3DPose model(POSE, T::pinhole(640, 480, 500.0, k1, 0.02));
        WorkBuffer buffer;
        const int stride = model.ComputeImageCoords(points.data(), 2, 1, buffer, true);
        // Without distortion a packet of points takes 5 packets of buffer, with k1 = −0.15 it
        // takes 9. The first two are u and v in both cases.
        EXPECT_EQ(stride, k1 == 0.0 ? 5 : 9);
        for (int p = 0; p < 2; ++p)
            for (int lane = 0; lane < 4; ++lane) {
                // ComputeJacobian expects image gradients in the slots that held u and v. Both
                // coordinates are read before either is overwritten, since each gradient is stored
                // over its own input.
                const Eigen::Vector2d g = gradient(buffer[stride * p][lane], buffer[stride * p + 1][lane]);
                buffer[stride * p][lane] = static_cast<float>(g.x());
                buffer[stride * p + 1][lane] = static_cast<float>(g.y());
            }
        std::vector<Packet> jacobian(12);
        model.ComputeJacobian(buffer.data(), 2, stride, 1, jacobian.data());
        for (int k = 0; k < 6; ++k) {
            double step[6] = {0, 0, 0, 0, 0, 0};
            // Fresh copies for each parameter, so that steps do not add up and both sides start
            // from the same pose.
            Model3DPose plus = model, minus = model;
            step[k] = 1e-4;
            plus.Update(step);
            step[k] = -1e-4;
            minus.Update(step);
            WorkBuffer a, b;
            plus.ComputeImageCoords(points.data(), 2, 1, a, false);
            minus.ComputeImageCoords(points.data(), 2, 1, b, false);
            for (int p = 0; p < 2; ++p)
                for (int lane = 0; lane < 4; ++lane) {
                    // Without the derivative terms the stride is 2, hence a[2 * p] here against
                    // buffer[stride * p] above.
                    const double numeric = (intensity(a[2 * p][lane], a[2 * p + 1][lane]) -
                                            intensity(b[2 * p][lane], b[2 * p + 1][lane])) /
                                           2e-4;
                    // The absolute part of the tolerance covers float rounding: coordinates
                    // between 128 and 256 are 1.5e-5 px apart, and dividing by 2e-4 turns that
                    // into about 0.08 px per unit step.
                    EXPECT_NEAR(jacobian[6 * p + k][lane], numeric, 0.02 * std::abs(numeric) + 1.0)
                        << "k1 " << k1 << " parameter " << k << " point " << 4 * p + lane;
                }
        }
    }
}

TEST(Model3DPose, ProjectionStepsAndStates) {
    const OE::Camera camera = T::pinhole(640, 480, 500.0);
    Model3DPose model(SE3d(), camera);
    std::vector<Packet> point(3, Packet::Zero());
    // A point on the optical axis at depth 2 lands on the principal point at whatever level, and
    // its inverse depth, 0.5, is found in packet 4.
    point[2] = Packet::Constant(2.0f);
    WorkBuffer buffer;
    for (int level : {0, 2}) {
        EXPECT_EQ(model.ComputeImageCoords(point.data(), 1, static_cast<std::uint64_t>(level), buffer, true), 5);
        const Eigen::Vector4f k = model.camera.Intrinsics(level);
        EXPECT_EQ(buffer[0][0], k[2]);
        EXPECT_EQ(buffer[1][0], k[3]);
        EXPECT_EQ(buffer[4][0], 0.5f);
    }
    WorkBuffer small;
    EXPECT_EQ(model.ComputeImageCoords(point.data(), 1, 0, small, false), 2);
    // One packet of points at stride 2 needs two packets for coordinates, plus one behind them
    // where SamplePatch puts the residuals.
    EXPECT_EQ(small.size(), 3u);
    // Left multiplication: a translation step moves the translation whatever the rotation.
    Model3DPose rotated(POSE, camera);
    const double translate[6] = {1, 0, 0, 0, 0, 0};
    rotated.Update(translate);
    EXPECT_TRUE(rotated.pose.translation().isApprox(POSE.translation() + Eigen::Vector3d::UnitX(), 1e-12));
    // The last three parameters rotate. A quarter turn about z applied from the left also carries
    // the translation from (1, 0, 0) to (0, 1, 0); applied from the right it would leave it in
    // place.
    const double turn[6] = {0, 0, 0, 0, 0, M_PI / 2};
    Model3DPose turned(SE3d(Eigen::Quaterniond::Identity(), Eigen::Vector3d(1, 0, 0)), camera);
    turned.Update(turn);
    EXPECT_TRUE(turned.pose.translation().isApprox(Eigen::Vector3d(0, 1, 0), 1e-12));
    // Nothing accumulated: a zero step; RestoreState brings back pose and matrix.
    Model3DPose fresh(POSE, camera);
    const auto matrix = fresh.poseMatrix;
    EXPECT_EQ(fresh.SolveAndUpdate(nullptr), 0.0);
    fresh.Update(translate);
    fresh.RestoreState();
    EXPECT_EQ(fresh.poseMatrix, matrix);
}

TEST(Model3DPose, SolverRecoversThePoseOfATexturedPlane) {
    const OE::Camera camera = T::pinhole(320, 240, 300.0);
    const cv::Mat texture = T::smoothNoise(320, 240, 3.0, 8);
    OE::Image<unsigned char, 1> image(320, 240);
    texture.copyTo(OE::OpenCVImage(image));
    // Patches of 16 points on the plane z = 1.5, intensities sampled at the true pose.
    const SE3d truth(Eigen::Quaterniond(Eigen::AngleAxisd(0.05, Eigen::Vector3d::UnitY())),
                     Eigen::Vector3d(0.02, -0.01, 0.1));
    // Declared before the residuals and so destroyed after them: the point blocks outlive the
    // objects built on them. The deleter must be std::free to match aligned_alloc.
    std::vector<std::unique_ptr<float[], void (*)(float*)>> storage;
    std::vector<Residual3D> residuals;
    const Model3DPose atTruth(truth, camera);
    WorkBuffer buffer;
    for (int py = -3; py <= 3; ++py)
        for (int px = -4; px <= 4; ++px) {
            // 64 floats hold four planes of 16: x, y, z and template intensity. The 16-byte
            // alignment is needed because the block is read as Packets below.
            auto* data = static_cast<float*>(std::aligned_alloc(16, sizeof(float) * 64));
            storage.emplace_back(data, [](float* f) { std::free(f); });
            for (int i = 0; i < 16; ++i) {
                data[i] = static_cast<float>(0.1 * px + 0.01 * (i % 4));
                data[16 + i] = static_cast<float>(0.1 * py + 0.01 * (i / 4));
                data[32 + i] = 1.5f;
            }
            const int stride = atTruth.ComputeImageCoords(reinterpret_cast<const Packet*>(data), 4, 0, buffer, false);
            // With no reference and plain SSD the residuals are the sampled intensities
            // themselves. They start after the 4 · stride coordinate packets, from where they are
            // copied into the fourth plane.
            SamplePatch(image, buffer.data(), stride, 4, CostType::SSD, 128.0f, nullptr, SampleOutput::RESIDUALS);
            std::memcpy(data + 48, buffer.data() + 4 * stride, sizeof(float) * 16);
            residuals.emplace_back(
                data, 16, OE::Robust::CreateRobustifier<float>(OE::Robust::RobustKernelType::Trivial, 1.0f, 1.0f),
                CostType::SSD);
            residuals.back().image = &image;
        }
    std::vector<ResidualPtr> ptrs;
    // Addresses are taken once the vector is complete, as emplace_back may move its elements while
    // it grows.
    for (auto& r : residuals)
        ptrs.push_back(&r);
    const double start[6] = {0.01, 0.01, -0.02, 0.01, -0.01, 0.005};
    Model3DPose model(truth, camera);
    model.Update(start);
    // Makes the disturbed pose the stored state, so that a RestoreState leads back to this start.
    model.StoreState();
    SolverParams params;
    params.minStepCoeff = 1e-7;
    params.minCostChange = 1e-8;
    SolverGaussNewton(model, ptrs.data(), static_cast<int>(ptrs.size()), params, buffer);
    EXPECT_LT((model.pose.translation() - truth.translation()).norm(), 2e-3);
    EXPECT_LT(model.pose.unit_quaternion().angularDistance(truth.unit_quaternion()), 2e-3);
}

}  // namespace
