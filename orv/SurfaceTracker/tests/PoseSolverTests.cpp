/*
 * Tests the camera pose solver by projecting known floor points from a known pose, starting the
 * solver elsewhere and expecting it to return to that pose. A pose is six numbers, three angles in
 * radians followed by the camera position, and BuildSlamMatricesEuler turns it into the matrix
 * used for projection. The synthetic pixels and the solver share the context's frame size and the
 * focal length, so a correct solution has almost no residual. The later tests take the solver's
 * parts separately: the Jacobian, the projection and the matrix steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "SurfaceFixtures.h"
#include "testing/allocation/AllocationCounter.h"
#include "orv/SurfaceTracker/PoseSolver.h"

using namespace orv;

namespace {

constexpr float FOCAL = 1000.0f;
// The camera stands at z = -150 and looks towards the floor plane z = 0, so the depths come out
// positive.
const float TRUE_POSE[6] = {0.2f, -0.1f, 0.3f, 10.0f, -20.0f, -150.0f};

// Eight floor points and their pixels seen from TRUE_POSE.
void floorCorrespondences(OrvalisContext& ctx, sPos3D* X, sPos* px) {
    baframeData1 frame;
    BuildSlamMatricesEuler(TRUE_POSE, &frame);
    // Two rows of four: x runs -60, -20, 20, 60, with y = -40 for the first row and 45 for the
    // second. Points spread in both directions are needed to tell a tilt from a shift of the
    // camera.
    for (int i = 0; i < 8; ++i) {
        X[i] = sPos3D{-60.0f + 40.0f * (i % 4), i < 4 ? -40.0f : 45.0f, 0.0f, 1};
        project3Dto2D(ctx, &X[i], &px[i], frame.camMat, FOCAL, ePxls);
    }
}

TEST(SurfacePoseSolver, RecoversAKnownPoseFromFloorPoints) {
    auto ctx = SurfaceFixtures::contextFor(1280, 720);
    sPos3D X[8];
    sPos px[8], reproj[8];
    floorCorrespondences(*ctx, X, px);
    // Off by 0.04 to 0.05 radians in the angles and by 4 to 8 units in the position.
    float start[6] = {0.25f, -0.05f, 0.26f, 14.0f, -24.0f, -142.0f};
    const float before[6] = {0.25f, -0.05f, 0.26f, 14.0f, -24.0f, -142.0f};
    baframeData1 frame;
    Calc6DofLevMar(*ctx, px, X, FOCAL, 8, start, &frame, reproj);
    // The start pose is input only; the solution is delivered in frame.pose.
    EXPECT_EQ(0, std::memcmp(start, before, sizeof start));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(frame.pose[i], TRUE_POSE[i], 1e-3f);
    for (int i = 3; i < 6; ++i)
        EXPECT_NEAR(frame.pose[i], TRUE_POSE[i], 0.1f);
    // camPos repeats the position part of the pose, so the two must be written from the same final
    // step.
    EXPECT_EQ(frame.camPos[2], frame.pose[5]);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(reproj[i].x, px[i].x, 0.01f);
        EXPECT_NEAR(reproj[i].y, px[i].y, 0.01f);
        EXPECT_EQ(reproj[i].valid, 1);
    }
    // Already exact: every step is rejected, pose unchanged.
    float exact[6];
    std::copy(TRUE_POSE, TRUE_POSE + 6, exact);
    Calc6DofLevMar(*ctx, px, X, FOCAL, 8, exact, &frame, reproj);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(frame.pose[i], TRUE_POSE[i], 1e-4f);
}

TEST(SurfacePoseSolver, InvalidPairsAreIgnored) {
    auto ctx = SurfaceFixtures::contextFor(1280, 720);
    sPos3D X[8];
    sPos px[8], reproj[8];
    floorCorrespondences(*ctx, X, px);
    // A pair drops out if either half is invalid: the pixel in slot 2, the floor point in slot 5.
    // Six pairs remain to fix the six unknowns.
    px[2].valid = 0;
    X[5].valid = 0;
    float start[6] = {0.22f, -0.08f, 0.28f, 12.0f, -18.0f, -147.0f};
    baframeData1 frame;
    Calc6DofLevMar(*ctx, px, X, FOCAL, 8, start, &frame, reproj);
    for (int i : {2, 5}) {
        EXPECT_EQ(reproj[i].x, 0.0f);
        EXPECT_EQ(reproj[i].y, 0.0f);
        EXPECT_EQ(reproj[i].valid, 0);
    }
    EXPECT_NEAR(frame.pose[0], TRUE_POSE[0], 1e-3f);

    // Without a single usable pair there is nothing to solve, and the start pose comes back
    // exactly.
    for (sPos& p : px)
        p.valid = 0;
    Calc6DofLevMar(*ctx, px, X, FOCAL, 8, start, &frame, reproj);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(frame.pose[i], start[i]);
    for (const sPos& r : reproj)
        EXPECT_EQ(r.valid, 0);
}

TEST(SurfacePoseSolver, WorksOnItsOwnStackAndTakesAtMostTheBoundOfPairs) {
    // One pair more than the bound past an invalid one: the first MAX valid
    // pairs are used, the rest (here far off the pose) are left out.
    constexpr int MOST = PoseSolverConstants::MAX_CORRESPONDENCES;
    constexpr int N = MOST + 10;
    auto ctx = SurfaceFixtures::contextFor(1280, 720);
    baframeData1 truth;
    BuildSlamMatricesEuler(TRUE_POSE, &truth);
    std::vector<sPos3D> X(N);
    std::vector<sPos> px(N), reproj(N);
    for (int i = 0; i < N; ++i) {
        X[i] = sPos3D{-60.0f + 12.0f * (i % 11), -45.0f + 9.0f * (i / 11), 0.0f, 1};
        project3Dto2D(*ctx, &X[i], &px[i], truth.camMat, FOCAL, ePxls);
    }
    px[7].valid = 0;
    // Slots 0 to MOST hold MOST + 1 pairs, and the invalid slot 7 brings that down to exactly MOST
    // usable ones.
    const int firstLeftOut = MOST + 1;
    // A shift of 300 pixels makes a wrongly included pair visible, since it would drag the pose
    // far outside the tolerance.
    for (int i = firstLeftOut; i < N; ++i)
        px[i].x += 300.0f;
    float start[6] = {0.22f, -0.08f, 0.28f, 12.0f, -18.0f, -147.0f};
    baframeData1 frame;
    // The vectors are sized before the counted call, so their own heap use does not enter the
    // count.
    const std::uint64_t own = QuorTesting::ownAllocationsOf(
        [&] { Calc6DofLevMar(*ctx, px.data(), X.data(), FOCAL, N, start, &frame, reproj.data()); });
    EXPECT_EQ(own, 0u) << QuorTesting::recentOwnAllocationSites();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(frame.pose[i], TRUE_POSE[i], 1e-3f) << i;
    for (int i = 0; i < N; ++i) {
        const bool used = i != 7 && i < firstLeftOut;
        EXPECT_EQ(reproj[i].valid, used ? 1 : 0) << i;
        if (used)
            EXPECT_NEAR(reproj[i].x, px[i].x, 0.01f) << i;
        else
            EXPECT_EQ(reproj[i].x, 0.0f) << i;
    }
}

TEST(SurfacePoseSolver, JacobianMatchesFiniteDifferences) {
    const double point[3] = {30, -12, 4};
    const double pose[6] = {0.3, -0.2, 0.9, 5, 8, -120};
    double Jx[6], Jy[6];
    // Jx and Jy hold the derivatives with the sign turned, as for a residual of measured minus
    // projected; the minus in the comparisons below comes from that.
    Jx_Jy_CamOnly(point[0], point[1], point[2], pose[0], pose[1], pose[2], pose[3], pose[4], pose[5], Jx, Jy);
    // The result is x / z and y / z without focal length or centre, the same units as the
    // Jacobian's. The z rotation acts first, then y, then x.
    auto project = [&](const double* p, double* xy) {
        // Double-precision projection: R = Rx·Ry·Rz applied to X − C.
        const double ca = std::cos(p[0]), sa = std::sin(p[0]), cb = std::cos(p[1]), sb = std::sin(p[1]);
        const double cc = std::cos(p[2]), sc = std::sin(p[2]);
        const double d[3] = {point[0] - p[3], point[1] - p[4], point[2] - p[5]};
        const double z1[3] = {cc * d[0] - sc * d[1], sc * d[0] + cc * d[1], d[2]};
        const double y1[3] = {cb * z1[0] + sb * z1[2], z1[1], -sb * z1[0] + cb * z1[2]};
        const double x1[3] = {y1[0], ca * y1[1] - sa * y1[2], sa * y1[1] + ca * y1[2]};
        xy[0] = x1[0] / x1[2];
        xy[1] = x1[1] / x1[2];
    };
    for (int i = 0; i < 6; ++i) {
        // Positions get a larger step than angles because the projection changes far less per unit
        // of position; too small a step would lose the difference in rounding.
        const double h = i < 3 ? 1e-6 : 1e-4;
        double plus[6], minus[6], a[2], b[2];
        std::copy(pose, pose + 6, plus);
        std::copy(pose, pose + 6, minus);
        plus[i] += h;
        minus[i] -= h;
        project(plus, a);
        project(minus, b);
        EXPECT_NEAR(Jx[i], -(a[0] - b[0]) / (2 * h), 1e-6) << i;
        EXPECT_NEAR(Jy[i], -(a[1] - b[1]) / (2 * h), 1e-6) << i;
    }
}

TEST(SurfacePoseSolver, ProjectionSkipsInvalidPointsAndLinearAlgebraSteps) {
    auto ctx = SurfaceFixtures::contextFor(1280, 720);
    baframeData1 frame;
    // With no rotation the depth is 0 − (−100) = 100, so x = 10 projects to 1000 · 10 / 100 = 100
    // pixels right of the centre.
    const float pose[6] = {0, 0, 0, 0, 0, -100};
    BuildSlamMatricesEuler(pose, &frame);
    sPos3D X[2] = {{10, 20, 0, 1}, {1, 1, 1, 0}};
    sPos out[2] = {{5, 6, 1}, {5, 6, 1}};
    project3Dto2DArray(*ctx, X, out, 2, frame.camMat, FOCAL, ePxls);
    EXPECT_FLOAT_EQ(out[0].x, 640.0f + 100.0f);
    EXPECT_FLOAT_EQ(out[0].y, 360.0f + 200.0f);
    EXPECT_EQ(out[1].valid, 0);
    // Just the flag is cleared for an invalid point; its old coordinates stay. The solver's
    // reprojections differ in this, as they are zeroed.
    EXPECT_EQ(out[1].x, 5.0f);

    double J[6] = {1, 2, 3, 4, 5, 6};  // 3×2
    double Jt[6], JtJ[4];
    // The matrices are stored by rows: J has the rows (1, 2), (3, 4), (5, 6), so JtJ[0] = 1 + 9 +
    // 25 = 35 and JtJ[1] = 2 + 12 + 30 = 44.
    CalcJtajJ(J, 3, 2, Jt, JtJ);
    EXPECT_EQ(Jt[1], 3.0);
    EXPECT_EQ(JtJ[0], 35.0);
    EXPECT_EQ(JtJ[1], 44.0);
    double H[4], withLambda[4];
    std::copy(JtJ, JtJ + 4, H);
    // Lambda is added to the diagonal, not multiplied in: 35 becomes 35.5, where scaling by 1.5
    // would give 52.5.
    AddLambdaToHessian(H, 2, 0.5, withLambda);
    EXPECT_EQ(withLambda[0], 35.5);
    EXPECT_EQ(withLambda[1], 44.0);
    double Hinv[4] = {1, 0, 0, 2}, e[2] = {1, 1}, Jt2[4] = {1, 0, 0, 1}, dp[2];
    // The step is −Hinv · (Jt · e). The argument 1 counts points with two residuals each;
    // otherwise e[1] would not take part and dp[1] could not reach -2.
    CalcDp(Hinv, Jt2, e, 1, 2, dp);
    EXPECT_EQ(dp[0], -1.0);
    EXPECT_EQ(dp[1], -2.0);
}

}  // namespace
