/*
 * Checks the camera geometry against values worked out independently. Rotation matrices are
 * compared with a glm composition, and slopes, horizon lines and floor points with closed-form
 * results. The last test runs the whole model setup from an input record and checks what lands in
 * the working bundle. Matrices here are row-major arrays of nine, so element (r, c) is at 3 * r +
 * c.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "SurfaceFixtures.h"
#include "orv/SurfaceTracker/CameraModel.h"

using namespace orv;

namespace {

// glm's rotate is right-handed; R(a, b, c) = Rx(−a)·Ry(−b)·Rz(−c).
glm::mat3 reference(float a, float b, float c) {
    // Applied to a column vector, the product turns about z first, then y, then x. Swapping the
    // factors would still match whenever only one angle is non-zero, which is why the cases mix
    // all three.
    const glm::mat4 I(1.0f);
    const glm::mat4 m = glm::rotate(I, -a, glm::vec3(1, 0, 0)) * glm::rotate(I, -b, glm::vec3(0, 1, 0)) *
                        glm::rotate(I, -c, glm::vec3(0, 0, 1));
    return glm::mat3(m);
}

TEST(SurfaceCameraModel, RotationMatchesAComposition) {
    const float angles[][3] = {{0, 0, 0}, {0.3f, -0.7f, 1.2f}, {-1.5f, 0.2f, -2.9f}, {2.0f, 1.0f, 0.5f}};
    for (const auto& t : angles) {
        float R[9];
        double Rd[9];
        sTrns Rt;
        CreateRotationMatrixEuler(t[0], t[1], t[2], R);
        CreateRotationMatrixEuler(t[0], t[1], t[2], Rd);
        CreateRotationMatrixEuler(t[0], t[1], t[2], &Rt);
        const glm::mat3 g = reference(t[0], t[1], t[2]);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(R[3 * r + c], g[c][r], 1e-6f);  // glm is column-major
                // Exact equality is intended: the double overload must hold the float results
                // widened, so evaluating it in double precision would generally fail here.
                EXPECT_EQ(Rd[3 * r + c], static_cast<double>(R[3 * r + c]));
                // Indexing from m0 relies on sTrns holding its nine floats back to back in row
                // order.
                EXPECT_EQ((&Rt.m0)[3 * r + c], R[3 * r + c]);
            }
        }
    }
    float R[9];
    CreateRotationMatrixEuler(-1.5707964f, 0, 0, R);
    // Elements 1, 4 and 7 form the second column, which is where the y axis ends up.
    EXPECT_NEAR(R[1], 0.0f, 1e-6f);
    EXPECT_NEAR(R[4], 0.0f, 1e-6f);
    EXPECT_NEAR(R[7], 1.0f, 1e-6f);  // (0, 1, 0) → (0, 0, 1)
}

TEST(SurfaceCameraModel, SlopeOfVectors) {
    // Results run from -π/2 up towards 3π/2, not over atan2's range: (-1, -1) gives 5π/4, about
    // 3.927, where atan2 gives -3π/4. The zero vector is pinned to -π/2.
    const struct {
        sPos v;
        float expected;
    } cases[] = {
        {{0, 0, 1}, -1.5707964f},   {{-1, 0, 1}, 3.1415927f},  {{0, 2, 1}, 1.5707964f},
        {{1, -1, 1}, -0.78539819f}, {{-1, -1, 1}, 3.9269908f},
    };
    for (auto c : cases)
        EXPECT_NEAR(GetSlopeFromVector(&c.v), c.expected, 1e-6f) << c.v.x << "," << c.v.y;
}

TEST(SurfaceCameraModel, HorizonOfATiltedCamera) {
    auto ctx = CreateOrvalisContext();
    ctx->frameWidth = 1280;
    ctx->frameHeight = 720;
    const float pi6 = 3.14159265f / 6.0f;
    sLineEq line;
    CalcHorizonLine(*ctx, -pi6, 0.0f, 1000.0f, &line);
    EXPECT_NEAR(line.a, 0.0f, 1e-6f);
    // With a near 0 the line is level, and -c / b is its y. A tilt of 30° at focal length 1000
    // puts it 1732 px from the centre row 360: at -1372 for the negative angle and at 2092 for the
    // positive one, both outside the frame.
    EXPECT_NEAR(-line.c / line.b, 360.0f - 1000.0f / std::tan(pi6), 0.5f);
    CalcHorizonLine(*ctx, pi6, 0.0f, 1000.0f, &line);
    EXPECT_NEAR(-line.c / line.b, 360.0f + 1000.0f / std::tan(pi6), 0.5f);
}

TEST(SurfaceCameraModel, FloorPlaneAndFloorPoints) {
    auto ctx = SurfaceFixtures::contextFor(1280, 720);
    sEulerData pose{};
    pose.focalLen = 1000.0f;
    CreateRotationMatrixEuler(0, 0, 0, pose.rotXY);
    CalcFloorPlaneEq(&pose, 1.5f);
    EXPECT_NEAR(pose.floorPlane[0], 0.0f, 1e-6f);
    EXPECT_NEAR(pose.floorPlane[1], 0.0f, 1e-6f);
    EXPECT_NEAR(pose.floorPlane[2], -1.0f, 1e-6f);
    // The height comes back from the pose, which started zeroed, so this also checks that
    // CalcFloorPlaneEq stores it. The plane -z + 1.5 = 0 then meets the central ray at z = 1.5.
    float plane[4] = {pose.floorPlane[0], pose.floorPlane[1], pose.floorPlane[2], pose.cameraHeight};
    const sPos centre{640, 360, 1};
    float X[3];
    PxlCoordTo3D(*ctx, &centre, plane, 1000.0f, X);
    EXPECT_NEAR(X[0], 0.0f, 1e-6f);
    EXPECT_NEAR(X[1], 0.0f, 1e-6f);
    EXPECT_NEAR(X[2], 1.5f, 1e-6f);

    // A tilted pose: unit normal, minus the third column of rotXY.
    CreateRotationMatrixEuler(-0.5f, 0.3f, 0, pose.rotXY);
    CalcFloorPlaneEq(&pose, 120.0f);
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(pose.floorPlane[r], -pose.rotXY[3 * r + 2], 1e-5f);
    // Height 0: the system is singular and the plane stays zero.
    CalcFloorPlaneEq(&pose, 0.0f);
    // The previous call left a non-zero normal in the pose, so the zeros must have been written by
    // this call.
    for (float v : pose.floorPlane)
        EXPECT_EQ(v, 0.0f);
}

TEST(SurfaceCameraModel, WorkingBundleModelFromTheInput) {
    auto ctx = SurfaceFixtures::contextFor(1280, 720);
    sRtdpInPrms1 in{};
    in.angleX = -0.6f;
    in.angleY = 0.1f;
    in.angleZ = 0.25f;
    in.refAngleX = -0.6f;
    in.refAngleY = 0.1f;
    in.focalLen = 900.0f;
    // The context holds only the address of this local, so it must stay alive through the call
    // below.
    ctx->input = &in;
    ctx->angleOffsetFlag = 1;
    ctx->angleOffset[2] = 0.05f;
    ctx->workBundle->cameraHeight = 150.0f;
    SetCameraModelParams(*ctx);
    const sKltImgBundle& w = *ctx->workBundle;
    // The offset is added to the input angle, 0.25 + 0.05. The x offset is zero, so the copied x
    // angle stays at -0.6.
    EXPECT_FLOAT_EQ(w.pose.angleZ, 0.3f);
    EXPECT_FLOAT_EQ(w.anglesCopy[0], -0.6f);
    EXPECT_EQ(w.pose.focalLen, 900.0f);
    EXPECT_EQ(w.pose.cameraHeight, 150.0f);
    float product[9];
    float rotXY[9], rotXYInv[9];
    std::copy(w.pose.rotXY, w.pose.rotXY + 9, rotXY);
    std::copy(w.pose.rotXYInv, w.pose.rotXYInv + 9, rotXYInv);
    MyMulMat3X3(rotXY, rotXYInv, product);
    // The product should be the identity matrix; two entries of its first row are sampled.
    EXPECT_NEAR(product[0], 1.0f, 1e-6f);
    EXPECT_NEAR(product[1], 0.0f, 1e-6f);
    EXPECT_TRUE(std::isfinite(w.horizonLine.c));
}

}  // namespace
