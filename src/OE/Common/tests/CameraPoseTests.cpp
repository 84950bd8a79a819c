/*
 * Pins down the numerical behaviour of the camera, pose, rotation and SE3 types. Expected values
 * come from closed formulas, hand-built matrices, OpenCV and finite differences. The tests share
 * no state, and each builds its own objects. Exact comparisons mark results that must match bit
 * for bit, while tolerances allow for rounding or approximation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "src/OE/Common/Camera.h"
#include "src/OE/Common/Pose.h"
#include "src/OE/Common/Rotation.h"
#include "src/OE/Common/SE3.h"

namespace {

using Eigen::Vector2d;
using Eigen::Vector3d;

TEST(VisionCamera, FieldOfViewConstructions) {
    // A single angle is the horizontal one: 320 / tan(30°) = 554.256, used for both axes. The
    // vertical field of view then follows from half the height, 240.
    const OE::Camera camera(640, 480, 60.0);
    EXPECT_NEAR(camera.focalLength.x(), 554.256, 1e-3);
    EXPECT_EQ(camera.focalLength.x(), camera.focalLength.y());
    EXPECT_EQ(camera.principalPoint, Vector2d(320, 240));
    EXPECT_NEAR(camera.fieldOfView.y(), 2 * std::atan(240 / 554.2562584220407), 1e-12);
    EXPECT_FALSE(camera.hasDistortion);

    // Here the second angle sets the vertical focal length by itself, 240 / tan(22.5°), about
    // 579.41. One non-zero coefficient is enough to turn distortion on.
    const OE::Camera twoAngles(640, 480, 60.0, 45.0, 0.0, 0.01);
    EXPECT_NEAR(twoAngles.focalLength.y(), 240 / std::tan(22.5 * M_PI / 180), 1e-9);
    EXPECT_TRUE(twoAngles.hasDistortion);
    // NaN must count as distortion rather than pass for zero.
    const OE::Camera nanDistortion(4, 4, Vector2d(2, 2), Vector2d(1, 1), Vector2d(NAN, 0));
    EXPECT_TRUE(nanDistortion.hasDistortion);
}

TEST(VisionCamera, DistortionAppliesOnlyBelowTheRadiusLimit) {
    const OE::Camera camera(640, 480, Vector2d(320, 240), Vector2d(500, 500), Vector2d(0.1, 0));
    Vector2d pixel;
    // Normalised to (1, 0.5), this point is beyond the limit, so it projects without distortion:
    // 500 * 1 + 320 = 820 and 500 * 0.5 + 240 = 490. The call still succeeds.
    EXPECT_TRUE(camera.CameraToImage(pixel, Vector3d(2, 1, 2)));  // r^2 = 1.25
    EXPECT_TRUE(pixel.isApprox(Vector2d(820, 490)));
    // Inside the limit the factor is 1 + 0.1 * 1.09 = 1.109, so for these coefficients the limit
    // lies between 1.09 and 1.25.
    EXPECT_TRUE(camera.CameraToImage(pixel, Vector3d(1, 0.3, 1)));  // r^2 = 1.09
    EXPECT_TRUE(pixel.isApprox(Vector2d(500 * 1.109 + 320, 500 * 0.3 * 1.109 + 240)));
    // Behind the camera the division by z = -1 still happens: 500 * -1 + 320 = -180. Callers must
    // check the result before using the pixel.
    EXPECT_FALSE(camera.CameraToImage(pixel, Vector3d(1, 1, -1)));
    EXPECT_TRUE(pixel.isApprox(Vector2d(-180, -260)));  // written anyway
    Vector2d ideal;
    EXPECT_FALSE(camera.CameraToIdeal(ideal, Vector3d(1, 1, 0)));
}

TEST(VisionCamera, UndistortionRunsExactlyFourUpdates) {
    const double k1 = 0.2, k2 = 0.05;
    const OE::Camera camera(640, 480, Vector2d(320, 240), Vector2d(500, 500), Vector2d(k1, k2));
    const Vector2d normalised(0.4, -0.3);
    Vector2d pixel;
    camera.CameraToImage(pixel, Vector3d(normalised.x(), normalised.y(), 1));
    const Vector2d u((pixel.x() - 320) / 500, (pixel.y() - 240) / 500);
    // The iteration starts from the distorted radius, as the true one is unknown, and re-estimates
    // the squared radius from u divided by the current factor.
    double s = u.squaredNorm();
    for (int i = 0; i < 4; ++i)
        s = (u / (1 + k1 * s + k2 * s * s)).squaredNorm();
    const Vector2d expected = u / (1 + k1 * s + k2 * s * s);
    const Vector2d got = camera.ImageToIdeal(pixel);
    // Exact equality fixes both the number of updates and the order of the arithmetic; a fifth
    // update in the camera could change the last bits.
    EXPECT_EQ(got, expected);
    EXPECT_NEAR((got - normalised).norm(), 0, 1e-3);
    // Four updates leave a small residual, so the inverse is close but not exact.
    EXPECT_NE(got, normalised);
}

TEST(VisionCamera, GLProjectionIsCentred) {
    // The principal point is deliberately off centre, yet the expected matrix has no entry for it.
    // Only the focal lengths scale x and y: 2 * 500 / 640 and 2 * 600 / 480.
    const OE::Camera camera(640, 480, Vector2d(100, 50), Vector2d(500, 600), Vector2d::Zero());
    Eigen::Matrix4f expected = Eigen::Matrix4f::Zero();
    expected(0, 0) = static_cast<float>(1000.0 / 640);
    expected(1, 1) = static_cast<float>(1200.0 / 480);
    expected(2, 2) = -1.0000200271606445f;
    expected(3, 2) = -1.0f;
    expected(2, 3) = -0.02000020071864128f;
    EXPECT_EQ(camera.GetGLProjectionMatrix(), expected);
}

TEST(VisionPose, ComposesInvertsAndCachesTheEssentialMatrix) {
    const OE::Pose a(Vector3d(0.1, 0.2, -0.3), Vector3d(1, 2, 3));
    const OE::Pose b(Vector3d(-0.5, 0.0, 0.4), Vector3d(-1, 0.5, 2));
    const Vector3d x(0.3, -0.7, 5);
    EXPECT_TRUE(((a * b) * x).isApprox(a * (b * x)));
    EXPECT_TRUE((a.Inverse() * (a * x)).isApprox(x));
    // In-place multiplication must append on the right, giving a * b and not b * a.
    OE::Pose c = a;
    c *= b;
    EXPECT_TRUE(c.GetMatrix4().isApprox(a.GetMatrix4() * b.GetMatrix4()));
    c.Invert();
    EXPECT_TRUE(c.GetMatrix4().isApprox((a.GetMatrix4() * b.GetMatrix4()).inverse()));

    OE::Pose p;
    EXPECT_TRUE(p.GetEssentialMatrix().isZero());
    // Both setters must refresh the essential matrix, which is the cross-product matrix of the
    // translation times the rotation. With no translation it was zero above.
    p.SetTranslation(Vector3d(1, 0, 0));
    p.SetRotation(Vector3d(0, 0, M_PI / 2));
    Eigen::Matrix3d tHat;
    tHat << 0, 0, 0, 0, 0, -1, 0, 1, 0;
    EXPECT_TRUE(p.GetEssentialMatrix().isApprox(tHat * p.rotationMatrix));
    // Eigen takes w first, so this is twice the identity quaternion; once normalised it leaves the
    // cross-product matrix alone.
    p.SetRotationQuaternion(Eigen::Quaterniond(2, 0, 0, 0));  // normalised
    EXPECT_TRUE(p.GetEssentialMatrix().isApprox(tHat));
    EXPECT_DOUBLE_EQ(p.Quaternion().norm(), 1.0);
}

TEST(VisionPose, ConstructionsKeepOrNormaliseTheQuaternion) {
    EXPECT_TRUE(OE::Pose(Vector3d::Zero(), Vector3d::Zero()).rotationMatrix.isIdentity());
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    // The trace becomes 3.02, so Eigen's conversion gives w = sqrt(4.02) / 2, about 1.0025. The
    // norm check below shows that this constructor does not normalise.
    m(0, 0) = 1.02;  // slightly non-orthogonal
    m(0, 3) = 4;
    const OE::Pose fromMatrix(m);
    EXPECT_GT(std::abs(fromMatrix.Quaternion().norm() - 1), 1e-3);
    EXPECT_EQ(fromMatrix.Translation(), Vector3d(4, 0, 0));

    // OpenGL looks along negative z with y up, so the y and z rows change sign, translation
    // included.
    const Eigen::Matrix4f gl = OE::Pose().GetGLModelviewMatrix();
    EXPECT_TRUE(gl.isApprox(Eigen::Vector4f(1, -1, -1, 1).asDiagonal().toDenseMatrix(), 1e-6f));
    const OE::Pose moved(Vector3d::Zero(), Vector3d(1, 2, 3));
    EXPECT_TRUE(moved.GetGLModelviewMatrix().col(3).isApprox(Eigen::Vector4f(1, -2, -3, 1)));
}

TEST(VisionRotation, AxisAngleRoundTripsWithAngleUpToPi) {
    // A negative w describes a turn of 240°; it must come back as 120° about the opposite axis to
    // stay within pi.
    const Eigen::Quaterniond negative(-0.5, 0.5, 0.5, 0.5);
    const Vector3d r = OE::QuaternionToAxisAngle(negative);
    EXPECT_LE(r.norm(), M_PI + 1e-12);
    EXPECT_TRUE(OE::AxisAngleToQuaternion(r).toRotationMatrix().isApprox(negative.toRotationMatrix()));
    EXPECT_EQ(OE::QuaternionToAxisAngle(Eigen::Quaterniond::Identity()), Vector3d::Zero());
    // coeffs() stores x, y, z, w, so the identity has its 1 last.
    EXPECT_TRUE(OE::AxisAngleToQuaternion(Vector3d::Zero()).coeffs().isApprox(Eigen::Vector4d(0, 0, 0, 1)));
}

TEST(VisionRotation, RodriguesMatchesOpenCVAndFiniteDifferences) {
    // Covers two general rotations, a half turn, where the sine vanishes, and a vector below the
    // small-angle cut-off.
    const Vector3d vectors[] = {{0.3, -0.2, 0.9}, {M_PI, 0, 0}, {1e-9, 0, 0}, {-2.0, 1.0, 0.5}};
    for (const Vector3d& r : vectors) {
        Eigen::Matrix3d R;
        // Row i holds the derivatives by r(i) of the nine matrix entries in row-major order, the
        // layout OpenCV uses.
        Eigen::Matrix<double, 3, 9> J;
        OE::Rodrigues<double>(r, R, &J);
        cv::Mat cvR, cvJ;
        cv::Rodrigues(cv::Mat(cv::Vec3d(r.x(), r.y(), r.z())), cvR, cvJ);
        // Below the cut-off the result is exactly the identity; OpenCV keeps first-order terms.
        const double tolerance = r.squaredNorm() <= 2.220446049250313e-16 ? 1e-8 : 1e-12;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(R(i, j), cvR.at<double>(i, j), tolerance) << r.transpose();
        if (r.squaredNorm() > 1e-12) {
            for (int i = 0; i < 3; ++i)
                for (int m = 0; m < 9; ++m)
                    EXPECT_NEAR(J(i, m), cvJ.at<double>(i, m), 1e-9) << r.transpose();
        }
        for (int i = 0; i < 3; ++i) {
            // The step lifts even the 1e-9 vector over the cut-off, since 1e-6 squared is 1e-12.
            // The differences thus use the full formula and check the Jacobian of the small-angle
            // branch.
            const double h = 1e-6;
            Eigen::Matrix3d plus, minus;
            OE::Rodrigues<double>(r + h * Vector3d::Unit(i), plus);
            OE::Rodrigues<double>(r - h * Vector3d::Unit(i), minus);
            const Eigen::Matrix3d d = (plus - minus) / (2 * h);
            // Column m maps to entry (m / 3, m % 3); m = 5 is row 1, column 2.
            for (int m = 0; m < 9; ++m)
                EXPECT_NEAR(J(i, m), d(m / 3, m % 3), 1e-5) << r.transpose() << " d/dr" << i;
        }
    }
    Eigen::Matrix3d R;
    OE::Rodrigues<double>(Vector3d(1e-9, 0, 0), R);
    EXPECT_EQ(R, Eigen::Matrix3d::Identity());
    OE::Rodrigues<double>(Vector3d(M_PI, 0, 0), R);
    EXPECT_TRUE(R.isApprox(Eigen::Vector3d(1, -1, -1).asDiagonal().toDenseMatrix(), 1e-12));
    Eigen::Matrix3f Rf;
    Eigen::Matrix<float, 3, 9> Jf;
    // The square, 1e-8, is far above the cut-off for double, yet float must already give the
    // identity: the cut-off depends on the scalar type.
    OE::Rodrigues<float>(Eigen::Vector3f(1e-4f, 0, 0), Rf, &Jf);
    EXPECT_TRUE(Rf.isIdentity());
    // Column 5 is R(1, 2), which falls by r.x near zero; column 3 below is R(1, 0), which grows by
    // r.z.
    EXPECT_EQ(Jf(0, 5), -1.0f);
    EXPECT_EQ(Jf(2, 3), 1.0f);
}

TEST(VisionSE3, ExpLogProductAndInverseRoundTrip) {
    Eigen::Matrix<double, 6, 1> tangent;
    tangent << 0.5, -1.0, 2.0, 0.3, -0.4, 0.8;  // translation part first
    const OE::SE3d motion = OE::SE3d::exp(tangent);
    // Recovering the same tangent needs a rotation angle below pi; here it is about 0.94.
    EXPECT_TRUE(motion.log().isApprox(tangent, 1e-12));
    EXPECT_TRUE((motion * motion.inverse()).matrix().isApprox(Eigen::Matrix4d::Identity(), 1e-12));
    Eigen::Matrix<double, 6, 1> pureTranslation;
    pureTranslation << 1, 2, 3, 0, 0, 0;
    EXPECT_TRUE(OE::SE3d::exp(pureTranslation).translation().isApprox(Vector3d(1, 2, 3)));

    // A product of quaternions off unit length is pulled back to first order.
    const OE::SO3d scaled(Eigen::Quaterniond(1.01, 0, 0, 0));
    // Squared norm of the product, about 1.0406. Scaling by 2 / (1 + s) approximates 1 / sqrt(s),
    // so w ends near 0.9998 and not at exactly 1.
    const double s = 1.01 * 1.01 * 1.01 * 1.01;
    EXPECT_NEAR((scaled * scaled).unit_quaternion().w(), 1.01 * 1.01 * 2 / (1 + s), 1e-15);

    const Eigen::Vector3f omega(0.1f, 0.2f, -0.3f);
    const OE::SO3f rotation = OE::SO3f::exp(omega);
    EXPECT_TRUE(rotation.log().isApprox(omega, 1e-5f));
}

}  // namespace
