/*
 * Runs the Gauss-Newton solver on a small synthetic alignment problem and checks the layout of the
 * templates it works on. A Scene makes a reference image and a shifted copy, cuts patches from the
 * first and points them at the second; the solver then moves the shared translation model until
 * the patches fit. Preconditioned templates need an extra pass before solving: accumulate their
 * normal equations, invert them and apply the inverse to the patches. The remaining tests cover
 * iteration limits, empty input and the stop after failures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "src/OE/Direct/Residual2D.h"
#include "src/OE/Direct/SolverGaussNewton.h"
#include "src/OE/Direct/tests/DirectTestImages.h"

namespace {

using namespace OE::Direct;
using Grey = OE::Image<unsigned char, 1>;

Grey fromMat(const cv::Mat& mat) {
    Grey image(mat.cols, mat.rows);
    mat.copyTo(OE::OpenCVImage(image));
    return image;
}

// Converts between pixels and the normalised coordinates of the warp: a shift of 1.4 px is a warp
// entry of 1.4 / 80 = 0.0175.
constexpr double FOCAL = 80.0;

// Templates of 16 points on a 4-pixel grid over the centre of a 96 x 72 image.
struct Scene {
    // Order matters: the model is initialised from the camera and must come after it. The
    // residuals keep the address of the member "current", and ptrs borrows from residuals, so a
    // Scene has to stay where it was built.
    OE::Camera camera = Testing::pinhole(96, 72, FOCAL);
    Grey reference;
    Grey current;
    Model2DWarp model{Eigen::Matrix3f::Identity(), camera, camera, Warp2DType::Translation};
    std::vector<std::unique_ptr<Residual2D>> residuals;
    std::vector<ResidualPtr> ptrs;
    WorkBuffer buffer;

    Scene(CostType cost, CompositionType composition, double shiftX, double shiftY) {
        const cv::Mat base = Testing::smoothNoise(96, 72, 2.5, 3);
        reference = fromMat(base);
        Eigen::Matrix3d shift = Eigen::Matrix3d::Identity();
        shift(0, 2) = shiftX;
        shift(1, 2) = shiftY;
        current = fromMat(Testing::warpHomography(base, shift));
        const auto robust = OE::Robust::CreateRobustifier<float>(OE::Robust::RobustKernelType::Trivial, 1.0f, 1.0f);
        // 12 columns by 8 rows give 96 patches, far enough from the border that a shift of a pixel
        // or two keeps their samples inside the image.
        for (int yc = 20; yc < 52; yc += 4)
            for (int xc = 24; xc < 72; xc += 4) {
                Eigen::Matrix<float, 2, Eigen::Dynamic> points(2, 16);
                for (int i = 0; i < 16; ++i) {
                    // −1.5 centres the four pixels on xc, and 47.5 = (96 − 1) / 2 is the image
                    // centre. For xc = 24 the first point is pixel 22.5, stored as −25 / 80 =
                    // −0.3125.
                    points(0, i) = static_cast<float>((xc + i % 4 - 1.5 - 47.5) / FOCAL);
                    points(1, i) = static_cast<float>((yc + i / 4 - 1.5 - 35.5) / FOCAL);
                }
                residuals.push_back(
                    std::make_unique<Residual2D>(points, reference, 0, model, robust, cost, composition, buffer));
                // The template was taken from the reference image by the constructor; from here on
                // the patch is compared with the shifted one.
                residuals.back()->image = &current;
                // The pointer stays valid while the vector grows, because each residual has its
                // own heap allocation.
                ptrs.push_back(residuals.back().get());
            }
        model.StoreState();
    }
};

TEST(SolverGaussNewton, RecoversAShiftForEveryCostAndComposition) {
    for (int cost = 0; cost <= 2; ++cost) {
        for (int composition : {-2, -1, 0, 1}) {
            Scene scene(static_cast<CostType>(cost), static_cast<CompositionType>(composition), 1.4, -0.8);
            if (composition == -2) {
                // Accumulation adds to what is already there, so the sum is cleared first. No
                // residuals are passed: the inverse needs just the template Jacobians, 4 packets
                // for 16 points.
                scene.model.ClearLinearSystem();
                for (const auto& r : scene.residuals)
                    scene.model.AccumulateLinearSystem(nullptr, r->TemplateJacobian(), 1.0f, 0, 4, true);
                Eigen::MatrixXf inverse;
                scene.model.GetInvHessian(inverse);
                preconditionResiduals(inverse, scene.ptrs.data(), static_cast<int>(scene.ptrs.size()));
            }
            SolverParams params;
            params.minStepCoeff = 1e-6;
            params.minCostChange = 1e-7;
            params.maxFails = 3;
            const double best = SolverGaussNewton(scene.model, scene.ptrs.data(), static_cast<int>(scene.ptrs.size()),
                                                  params, scene.buffer);
            const std::string what = "cost " + std::to_string(cost) + " composition " + std::to_string(composition);
            EXPECT_NEAR(scene.model.warp(0, 2) * FOCAL, 1.4, 0.05) << what;
            EXPECT_NEAR(scene.model.warp(1, 2) * FOCAL, -0.8, 0.05) << what;
            // The solver must end on the state it last accepted, not on a trial step that raised
            // the cost.
            EXPECT_EQ(scene.model.warp, scene.model.storedWarp) << what;
            EXPECT_NE(params.stopReason, StopReason::RUNNING) << what;
            EXPECT_LE(best, *std::min_element(params.costHistory.begin(), params.costHistory.end())) << what;
            // Guards against a solver that stops at once: the cost has to fall below a fifth of
            // its first value.
            EXPECT_LT(best, params.costHistory.front() * 0.2) << what;
        }
    }
}

TEST(SolverGaussNewton, IterationBoundsEmptyListsAndFailureStops) {
    Scene scene(CostType::NormalisedSSD, CompositionType::ESM, 1.0, 0.0);
    const int n = static_cast<int>(scene.ptrs.size());
    // The first pass evaluates the start and takes no step, so a limit of 0 and of 1 give the same
    // result: one recorded cost and an unchanged warp.
    for (int maxIters : {0, 1}) {
        SolverParams params;
        params.maxIters = maxIters;
        const double best = SolverGaussNewton(scene.model, scene.ptrs.data(), n, params, scene.buffer);
        ASSERT_EQ(params.costHistory.size(), 1u);
        EXPECT_EQ(best, params.costHistory[0]);
        EXPECT_EQ(scene.model.warp, Eigen::Matrix3f::Identity());
    }
    SolverParams params;
    // A null list is allowed when the count is zero.
    EXPECT_EQ(SolverGaussNewton(scene.model, nullptr, 0, params, scene.buffer), 0.0);

    // Every patch outside: the cost never falls and no equations arrive.
    Grey tiny(4, 4);
    // The templates project to x and y of 18 px or more, well beyond a 4 x 4 image.
    for (auto& r : scene.residuals)
        r->image = &tiny;
    for (bool storeFinal : {false, true}) {
        SolverParams failing;
        // A step size cannot be below −1, which takes the small-step stop out of play and leaves
        // the failure count to end the solve.
        failing.minStepCoeff = -1.0;
        failing.minCostChange = 0.0;
        failing.maxFails = 1;
        failing.storeFinalCosts = storeFinal;
        SolverGaussNewton(scene.model, scene.ptrs.data(), n, failing, scene.buffer);
        EXPECT_EQ(failing.stopReason, StopReason::FAILURES);
        // One cost for the start and one for the failed try; storing final costs takes a further
        // evaluation, and that adds a third entry.
        EXPECT_EQ(failing.costHistory.size(), storeFinal ? 3u : 2u);
        EXPECT_EQ(failing.finalCosts.size(), storeFinal ? static_cast<std::size_t>(n) : 0u);
        // The slots keep their residuals: the owner can solve again at once.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(scene.ptrs[static_cast<std::size_t>(i)], scene.residuals[static_cast<std::size_t>(i)].get());
    }
}

TEST(Residual2D, TemplateLayoutAndPreconditioning) {
    struct Case {
        CompositionType composition;
        long columns;
    };
    // Columns 0 and 1 hold x and y, column 2 the template values. Inverse and ESM add two columns
    // for the Jacobian of the two translation parameters, and preconditioning two more for its
    // conditioned copy.
    for (const Case& c : {Case{CompositionType::InversePreconditioned, 3 + 4}, Case{CompositionType::Inverse, 5},
                          Case{CompositionType::ESM, 5}, Case{CompositionType::Forward, 3}}) {
        Scene scene(CostType::NormalisedSSD, c.composition, 0.0, 0.0);
        const Residual2D& r = *scene.residuals.front();
        EXPECT_EQ(r.data.cols(), c.columns);
        // The normalised template is centred and of unit norm.
        EXPECT_NEAR(r.data.col(2).sum(), 0.0f, 1e-4f);
        EXPECT_NEAR(r.data.col(2).squaredNorm(), 1.0f, 1e-4f);
    }
    Scene scene(CostType::SSD, CompositionType::InversePreconditioned, 0.0, 0.0);
    {
        // Points may come as a strided view, here the top rows of a 3 × 16 block.
        const Residual2D& plain = *scene.residuals.front();
        // The view's columns are three floats apart. Code that took the points as contiguous would
        // read a 99 as the second point's x.
        Eigen::Matrix<float, 3, 16> rows = Eigen::Matrix<float, 3, 16>::Constant(99.0f);
        rows.topRows<2>() = plain.data.leftCols<2>().transpose();
        const Residual2D strided(rows.topRows<2>(), scene.reference, 0, scene.model, plain.robustifier, CostType::SSD,
                                 CompositionType::InversePreconditioned, scene.buffer);
        EXPECT_EQ(strided.data, plain.data);
    }
    Eigen::MatrixXf m(2, 2);
    m << 2.0f, 0.5f, 0.5f, 3.0f;
    // The count of 1 conditions just the first residual, the one read below.
    preconditionResiduals(m, scene.ptrs.data(), 1);
    const Residual2D& r = *scene.residuals.front();
    // The block starts at column 3 and runs on through column 4: 32 floats in packet order, not
    // one column per parameter. Point 6 is lane 2 of packet 1, with its parameters at floats 10
    // and 14.
    const float* templ = r.data.col(3).data();
    const float* conditioned = r.data.col(5).data();
    for (int point = 0; point < 16; ++point) {
        // Packet-major blocks: packet g's parameter j at floats 4·(2g + j).
        const int g = point / 4, lane = point % 4;
        const Eigen::Vector2f t(templ[4 * (2 * g) + lane], templ[4 * (2 * g + 1) + lane]);
        // The conditioned block includes the minus sign of the Gauss-Newton step: t = (1, 2)
        // becomes (−3, −6.5).
        const Eigen::Vector2f expected = -(m * t);
        EXPECT_NEAR(conditioned[4 * (2 * g) + lane], expected.x(), 1e-4f);
        EXPECT_NEAR(conditioned[4 * (2 * g + 1) + lane], expected.y(), 1e-4f);
    }
    // A matrix of another size is refused rather than read past.
    const Eigen::MatrixXf before = r.data;
    // The translation model has two parameters, so a 3 x 3 matrix does not fit, and the data must
    // stay as it was.
    preconditionResiduals(Eigen::MatrixXf::Identity(3, 3), scene.ptrs.data(), 1);
    EXPECT_EQ(r.data, before);
}

}  // namespace
