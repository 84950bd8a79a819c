#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/Direct/Model2DWarp.h"
#include "src/OE/Direct/tests/DirectTestImages.h"

namespace {

using OE::Direct::Model2DWarp;
using OE::Direct::Packet;
using OE::Direct::Warp2DType;
using OE::Direct::WorkBuffer;
using OE::Direct::Testing::pinhole;

// A smooth intensity with an analytic gradient.
double intensity(double u, double v) {
    return 100.0 + 50.0 * std::sin(0.05 * u + 0.3) + 40.0 * std::cos(0.07 * v) + 10.0 * std::sin(0.03 * (u + v));
}
Eigen::Vector2d gradient(double u, double v) {
    const double common = 0.3 * std::cos(0.03 * (u + v));
    return {2.5 * std::cos(0.05 * u + 0.3) + common, -2.8 * std::sin(0.07 * v) + common};
}

// Two packets of normalised points, x plane then y plane.
std::vector<Packet> samplePoints() {
    std::vector<Packet> points(4);
    points[0] << -0.3f, -0.1f, 0.05f, 0.25f;
    points[1] << 0.2f, -0.22f, 0.31f, 0.0f;
    points[2] << -0.2f, 0.15f, -0.05f, 0.27f;
    points[3] << 0.1f, 0.3f, -0.25f, -0.12f;
    return points;
}

std::vector<double> intensities(const Model2DWarp& model, const std::vector<Packet>& points, std::uint64_t code) {
    WorkBuffer buffer;
    const int stride = model.ComputeImageCoords(points.data(), 2, code, buffer, false);
    std::vector<double> out;
    for (int p = 0; p < 2; ++p)
        for (int lane = 0; lane < 4; ++lane)
            out.push_back(intensity(buffer[stride * p][lane], buffer[stride * p + 1][lane]));
    return out;
}

std::vector<float> analyticJacobian(const Model2DWarp& model, const std::vector<Packet>& points, std::uint64_t code) {
    WorkBuffer buffer;
    const int stride = model.ComputeImageCoords(points.data(), 2, code, buffer, true);
    for (int p = 0; p < 2; ++p) {
        for (int lane = 0; lane < 4; ++lane) {
            const Eigen::Vector2d g = gradient(buffer[stride * p][lane], buffer[stride * p + 1][lane]);
            buffer[stride * p][lane] = static_cast<float>(g.x());
            buffer[stride * p + 1][lane] = static_cast<float>(g.y());
        }
    }
    std::vector<Packet> jacobian(2 * model.numParams);
    model.ComputeJacobian(buffer.data(), 2, stride, code, jacobian.data());
    std::vector<float> out;
    for (int k = 0; k < model.numParams; ++k)
        for (int p = 0; p < 2; ++p)
            for (int lane = 0; lane < 4; ++lane)
                out.push_back(jacobian[model.numParams * p + k][lane]);
    return out;
}

std::vector<float> numericJacobian(const Model2DWarp& model, const std::vector<Packet>& points) {
    constexpr double H = 1e-3;
    std::vector<float> out;
    for (int k = 0; k < model.numParams; ++k) {
        std::vector<double> step(model.numParams, 0.0);
        Model2DWarp plus = model, minus = model;
        step[k] = H;
        plus.Update(step.data());
        step[k] = -H;
        minus.Update(step.data());
        const std::vector<double> a = intensities(plus, points, 1), b = intensities(minus, points, 1);
        for (std::size_t i = 0; i < a.size(); ++i)
            out.push_back(static_cast<float>((a[i] - b[i]) / (2.0 * H)));
    }
    return out;
}

void expectClose(const std::vector<float>& actual, const std::vector<float>& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    float scale = 0.0f;
    for (float e : expected)
        scale = std::max(scale, std::abs(e));
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 0.01f * scale + 0.1f) << what << " entry " << i;
}

TEST(Model2DWarp, JacobiansOfEveryTypeMatchFiniteDifferences) {
    Eigen::Matrix3f h;
    h << 1.05f, -0.08f, 0.04f, 0.06f, 0.97f, -0.03f, 0.05f, -0.04f, 1.0f;
    const std::vector<Packet> points = samplePoints();
    for (double k1 : {0.0, -0.15}) {
        const OE::Camera camera = pinhole(640, 480, 500.0, k1, 0.02);
        for (int type = 0; type <= 6; ++type) {
            const std::string what = "type " + std::to_string(type) + " k1 " + std::to_string(k1);
            const Model2DWarp current(h, camera, camera, static_cast<Warp2DType>(type));
            expectClose(analyticJacobian(current, points, 1), numericJacobian(current, points), what + " current");
            // The reference side is the current side at the identity warp.
            const Model2DWarp atIdentity(Eigen::Matrix3f::Identity(), camera, camera, static_cast<Warp2DType>(type));
            expectClose(analyticJacobian(current, points, 1 + 8), numericJacobian(atIdentity, points),
                        what + " reference");
        }
    }
}

TEST(Model2DWarp, ImageCoordinateLayoutPerSide) {
    const std::vector<Packet> points = samplePoints();
    Eigen::Matrix3f shift = Eigen::Matrix3f::Identity();
    shift(0, 2) = 0.1f;
    struct Case {
        std::uint64_t code;
        bool derivatives;
        double k1;
        int stride;
    };
    for (const Case& c : {Case{0, true, 0.0, 7}, Case{0, true, 0.1, 11}, Case{8, true, 0.0, 4}, Case{8, true, 0.1, 8},
                          Case{0, false, 0.0, 2}, Case{9, false, 0.1, 2}}) {
        const OE::Camera camera = pinhole(640, 480, 500.0, c.k1, 0.0);
        const Model2DWarp model(shift, camera, camera, Warp2DType::Translation);
        WorkBuffer buffer;
        const int stride = model.ComputeImageCoords(points.data(), 2, c.code, buffer, c.derivatives);
        EXPECT_EQ(stride, c.stride) << c.code << " " << c.k1;
        EXPECT_EQ(buffer.size(), static_cast<std::size_t>((stride + (c.derivatives ? 3 : 1)) * 2));
        if (c.k1 == 0.0) {
            const float fx = c.code >= 9 ? 250.0f : 500.0f;
            const float cx = c.code >= 9 ? 159.5f : 319.5f;
            const float x = points[0][1] + (c.code < 8 ? 0.1f : 0.0f);
            EXPECT_FLOAT_EQ(buffer[0][1], fx * x + cx) << c.code;
            if (c.code < 8 && c.derivatives) {
                EXPECT_FLOAT_EQ(buffer[6][1], 1.0f);
            }
        }
        // The buffer only grows.
        const std::size_t size = buffer.size();
        model.ComputeImageCoords(points.data(), 1, c.code, buffer, false);
        EXPECT_EQ(buffer.size(), size);
    }
}

TEST(Model2DWarp, IncrementsAndUnknownTypes) {
    const OE::Camera camera = pinhole(64, 48, 50.0);
    Model2DWarp similarity(Eigen::Matrix3f::Identity(), camera, camera, Warp2DType::Similarity);
    const double step[4] = {0.0, 0.0, 0.0, std::log(2.0)};
    similarity.Update(step);
    EXPECT_TRUE(similarity.warp.isApprox(Eigen::Vector3f(2.0f, 2.0f, 0.25f).asDiagonal().toDenseMatrix(), 1e-6f));
    for (int type : {-1, 7, 100})
        EXPECT_THROW(Model2DWarp(Eigen::Matrix3f::Identity(), camera, camera, static_cast<Warp2DType>(type)),
                     std::invalid_argument);
}

// Jacobian rows of three packets of a two-parameter model, residuals one per packet.
struct System {
    std::vector<Packet> jacobian = std::vector<Packet>(6);
    std::vector<Packet> residuals = std::vector<Packet>(3);
    System() {
        for (int p = 0; p < 3; ++p) {
            for (int lane = 0; lane < 4; ++lane) {
                const float t = static_cast<float>(4 * p + lane);
                jacobian[2 * p][lane] = 1.0f + 0.1f * t;
                jacobian[2 * p + 1][lane] = std::cos(t);
                residuals[p][lane] = 0.5f - 0.2f * t;
            }
        }
    }
    Eigen::Vector2d expectedStep(double weight, double damping) const {
        Eigen::Matrix2d a = Eigen::Matrix2d::Zero();
        Eigen::Vector2d b = Eigen::Vector2d::Zero();
        for (int p = 0; p < 3; ++p)
            for (int lane = 0; lane < 4; ++lane) {
                const Eigen::Vector2d j(jacobian[2 * p][lane], jacobian[2 * p + 1][lane]);
                a += weight * j * j.transpose();
                b += weight * j * residuals[p][lane];
            }
        a += damping * Eigen::Matrix2d::Identity();
        return -a.inverse() * b;
    }
};

TEST(Model2DWarp, SolveAndUpdateStepsDampingAndEmptySystems) {
    const OE::Camera camera = pinhole(64, 48, 50.0);
    const System system;
    for (double damping : {0.0, 3.0}) {
        Model2DWarp model(Eigen::Matrix3f::Identity(), camera, camera, Warp2DType::Translation);
        EXPECT_EQ(model.SolveAndUpdate(nullptr), 0.0) << "fresh model";
        EXPECT_EQ(model.warp, Eigen::Matrix3f::Identity());
        model.AccumulateLinearSystem(system.residuals.data(), system.jacobian.data(), 0.5f, 0, 3, true);
        const Eigen::Vector2d expected = system.expectedStep(0.5, damping);
        const double size = model.SolveAndUpdate(damping != 0.0 ? &damping : nullptr);
        EXPECT_NEAR(size, expected.cwiseAbs().maxCoeff(), 1e-5 * size);
        EXPECT_NEAR(model.warp(0, 2), expected.x(), 1e-5 * size);
        EXPECT_NEAR(model.warp(1, 2), expected.y(), 1e-5 * size);
        // Nothing accumulated after a clear: the previous step is undone.
        model.ClearLinearSystem();
        EXPECT_NEAR(model.SolveAndUpdate(nullptr), size, 1e-12);
        EXPECT_NEAR(model.warp(0, 2), 0.0f, 1e-6f);
        EXPECT_NEAR(model.warp(1, 2), 0.0f, 1e-6f);
    }
    Model2DWarp model(Eigen::Matrix3f::Identity(), camera, camera, Warp2DType::Translation);
    model.AccumulateLinearSystem(nullptr, system.jacobian.data(), 2.0f, 0, 3, true);
    Eigen::MatrixXf inverse;
    model.GetInvHessian(inverse);
    const Eigen::Matrix2d normal = model.linearSystem.leftCols(2);
    EXPECT_TRUE((inverse.cast<double>() * normal).isApprox(Eigen::Matrix2d::Identity(), 1e-5));
}

TEST(Model2DWarp, NonFiniteSolutionComponentsAreZeroedAndLogged) {
    OE::Testing::VisionLogCapture log;
    const double a[9] = {1.0, 0.0, 0.0, 0.0, std::nan(""), 0.0, 0.0, 0.0, 2.0};
    const double b[3] = {1.0, 1.0, 4.0};
    double x[3];
    Model2DWarp::SolveLinearSystemContiguous(a, b, x, 3);
    int zeros = 0;
    for (double v : x) {
        EXPECT_TRUE(std::isfinite(v));
        zeros += v == 0.0;
    }
    EXPECT_GT(zeros, 0);
    const auto lines = log.lines();
    ASSERT_EQ(static_cast<int>(lines.size()), zeros);
    for (const auto& line : lines) {
        EXPECT_EQ(line.level, 1u);
        EXPECT_EQ(line.function, "SolveLinearSystemContiguous");
        EXPECT_NE(line.text.find(
                      "OE::Direct::ModelSolver::SolveLinearSystemContiguous: Non-finite value encountered in solution"),
                  std::string::npos);
    }
    const double good[4] = {2.0, 0.0, 0.0, 4.0};
    const double rhs[2] = {1.0, 2.0};
    Model2DWarp::SolveLinearSystemContiguous(good, rhs, x, 2);
    EXPECT_DOUBLE_EQ(x[0], -0.5);
    EXPECT_DOUBLE_EQ(x[1], -0.5);
}

}  // namespace
