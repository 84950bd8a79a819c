/*
 * Checks the alignment estimators against image pairs whose true motion is known. The helpers
 * build a textured picture, from a photograph or from seeded noise, and a second one moved by a
 * chosen rotation, scale or shift; each test then compares the estimate with that motion.
 * Identical frames, tiny images, flat patches and windows outside the image cover the limits. The
 * warps use the same intrinsics as the camera handed to the estimators, so the two definitions
 * must stay in step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>
#include "src/OE/Common/Camera.h"
#include "src/OE/Image/ImageOpenCV.h"
#include "src/OE/Image/Patch.h"
#include "src/OE/esm/ESM.h"

namespace {

using Grey = OE::Image<unsigned char, 1>;

// Fills each pixel from value(x, y), which must return 0 to 255 because the cast wraps anything
// else.
Grey greyImage(int width, int height, const std::function<int(int x, int y)>& value) {
    Grey image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.Row(y)[x] = static_cast<unsigned char>(value(x, y));
    return image;
}

constexpr double DEGREE = M_PI / 180.0;

// The Mat must already be 8-bit with one channel, since copyTo copies pixels without converting
// them.
Grey fromMat(const cv::Mat& mat) {
    Grey image(mat.cols, mat.rows);
    mat.copyTo(OE::OpenCVImage(image));
    return image;
}

// graf1 reduced to 80 x 64 and smoothed 5 x 5, as the trackers feed it.
Grey smallGraf() {
    // Without this file imread returns an empty Mat and the resize below throws.
    cv::Mat grey = cv::imread("/usr/share/doc/opencv-doc/examples/data/graf1.png", cv::IMREAD_GRAYSCALE);
    cv::Mat small;
    cv::resize(grey, small, cv::Size(80, 64), 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(small, small, cv::Size(5, 5), 0);
    return fromMat(small);
}

// Gaussian-smoothed noise: texture at every scale the patch sees.
Grey smoothNoise(int width, int height, double sigma, unsigned seed) {
    cv::Mat noise(height, width, CV_8UC1);
    // A fixed state makes the noise, and so the expected accuracy, the same on each run.
    cv::theRNG().state = seed;
    cv::randu(noise, 0, 256);
    cv::Mat smooth;
    cv::GaussianBlur(noise, smooth, cv::Size(0, 0), sigma);
    // Blurring averages the noise towards mid-grey; stretching it back to 0..255 restores the
    // contrast that the gradients depend on.
    cv::normalize(smooth, smooth, 0, 255, cv::NORM_MINMAX);
    return fromMat(smooth);
}

// Principal point (40, 32) and focal length 75 must match intrinsics(), which builds the true
// warps.
const OE::Camera CAMERA(80, 64, Eigen::Vector2d(40.0, 32.0), Eigen::Vector2d(75.0, 75.0), Eigen::Vector2d::Zero());

// image2(H p) = image1(p) with H in pixel-centre coordinates (centre of
// pixel (x, y) at (x + 0.5, y + 0.5)); OpenCV puts centres on integers.
Grey warpBy(const Grey& image, const Eigen::Matrix3d& h) {
    Eigen::Matrix3d toCentres = Eigen::Matrix3d::Identity();
    toCentres(0, 2) = toCentres(1, 2) = 0.5;
    // Converts indices to pixel centres, applies h and converts back. Scaling by 1.1 sends index 0
    // to 0.5 * 1.1 - 0.5 = 0.05, not to 0. A pure shift is unaffected.
    const Eigen::Matrix3d m = toCentres.inverse() * h * toCentres;
    cv::Mat mat(3, 3, CV_64F);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            mat.at<double>(r, c) = m(r, c);
    cv::Mat warped;
    // Without WARP_INVERSE_MAP, OpenCV takes the matrix as the forward map from source to result
    // and inverts it itself, which gives the relation stated above.
    cv::warpPerspective(OE::OpenCVImage(image), warped, mat, cv::Size(image.width, image.height), cv::INTER_LINEAR,
                        cv::BORDER_REPLICATE);
    return fromMat(warped);
}

Eigen::Matrix3d intrinsics() {
    Eigen::Matrix3d k;
    k << 75, 0, 40, 0, 75, 32, 0, 0, 1;
    return k;
}

// Turns a rotation vector, whose length is the angle in radians, into a matrix. The zero vector
// has no axis and is answered separately.
Eigen::Matrix3d rotationMatrix(const Eigen::Vector3d& v) {
    return v.norm() == 0 ? Eigen::Matrix3d::Identity() : Eigen::AngleAxisd(v.norm(), v.normalized()).toRotationMatrix();
}

TEST(VisionESM, IdenticalFramesGiveTheIdentity) {
    const Grey image = smallGraf();
    const OE::Pose rotation = OE::ESM::EstimateCameraRotation(CAMERA, CAMERA, image, image);
    EXPECT_LT(rotation.GetRotation().norm(), 1e-5);
    const auto [pose, scale] = OE::ESM::EstimateCameraRotationScale(CAMERA, CAMERA, image, image);
    EXPECT_LT(pose.GetRotation().norm(), 1e-5);
    EXPECT_NEAR(scale, 1.0, 1e-5);
    EXPECT_LT(OE::ESM::EstimateTranslation(image, image).norm(), 1e-9);
}

TEST(VisionESM, RotationsOfGrafAreRecovered) {
    const Grey image = smallGraf();
    const Eigen::Vector3d axes[] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, Eigen::Vector3d(1, 1, 1).normalized()};
    // Error bound in degrees per rotation angle (the stop rule is a quarter
    // pixel at the image origin).
    const std::pair<double, double> bounds[] = {{0.5, 0.1}, {1.0, 0.1}, {2.0, 0.1}, {3.0, 0.1}};
    std::printf("axis          angle  error (degrees)\n");
    for (const Eigen::Vector3d& axis : axes)
        for (const auto& [degrees, bound] : bounds) {
            const Eigen::Vector3d truth = axis * degrees * DEGREE;
            // With one camera on both sides the homography is K R K^-1. Three degrees about the x
            // or y axis move the image centre by 75 * tan(3°), about 3.9 pixels.
            const Eigen::Matrix3d h = intrinsics() * rotationMatrix(truth) * intrinsics().inverse();
            const Grey rotated = warpBy(image, h);
            const Eigen::Vector3d found = OE::ESM::EstimateCameraRotation(CAMERA, CAMERA, image, rotated).GetRotation();
            const double error = (found - truth).norm() / DEGREE;
            std::printf("%5.2f %5.2f %5.2f  %4.1f  %.4f\n", axis.x(), axis.y(), axis.z(), degrees, error);
            // A bound of 0.1 degrees corresponds to about 0.13 pixels at the image centre.
            EXPECT_LT(error, bound) << axis.transpose() << " " << degrees;
        }
}

TEST(VisionESM, RotationWithScaleIsRecovered) {
    const Grey image = smallGraf();
    for (double scale : {0.9, 0.95, 1.05, 1.1}) {
        const Eigen::Vector3d truth(0.0, 0.0, 1.5 * DEGREE);
        const Eigen::Matrix3d s = Eigen::Vector3d(scale, scale, 1.0).asDiagonal();
        // The scale acts before the intrinsics, so the picture grows or shrinks about the
        // principal point and not about the corner. The order of factors follows the estimator's
        // own model.
        const Grey warped = warpBy(image, intrinsics() * s * rotationMatrix(truth) * intrinsics().inverse());
        const auto [pose, found] = OE::ESM::EstimateCameraRotationScale(CAMERA, CAMERA, image, warped);
        EXPECT_NEAR(found, scale, 0.01) << scale;
        EXPECT_LT((pose.GetRotation() - truth).norm() / DEGREE, 0.3) << scale;
    }
}

TEST(VisionESM, TranslationOfAThreePixelShift) {
    const Grey image = smoothNoise(64, 48, 2.5, 7);
    // Pixel x takes its value from x - 3, so the content moves right and d is +3. The first three
    // columns repeat column 0.
    const Grey shifted = greyImage(64, 48, [&](int x, int y) { return image.Row(y)[std::max(0, x - 3)]; });
    const Eigen::Vector2d d = OE::ESM::EstimateTranslation(image, shifted);
    EXPECT_NEAR(d.x(), 3.0, 0.05);
    EXPECT_NEAR(d.y(), 0.0, 0.05);
    // Two views of one picture, 3 and 2 pixels apart: sampled and solved in
    // double, the shift comes out exact.
    Grey wide = smoothNoise(60, 60, 2.5, 8);
    const cv::Mat view = OE::OpenCVImage(wide);
    // A point at column X of the wide picture has column X - 6 here and X - 3 in the second cut,
    // hence d.x = 3; the rows give 6 - 4 = 2 in the same way.
    const Grey first = fromMat(view(cv::Rect(6, 6, 48, 48)).clone());
    const Grey second = fromMat(view(cv::Rect(3, 4, 48, 48)).clone());
    const Eigen::Vector2d exact = OE::ESM::EstimateTranslation(first, second);
    EXPECT_EQ(exact.x(), 3.0);
    EXPECT_EQ(exact.y(), 2.0);
    // Images of 2 x 2 pixels must give exactly zero motion, here and for the rotation below.
    EXPECT_EQ(OE::ESM::EstimateTranslation(Grey(2, 2), Grey(2, 2)), Eigen::Vector2d::Zero());
    const OE::Camera tiny(2, 2, Eigen::Vector2d(1, 1), Eigen::Vector2d(2, 2), Eigen::Vector2d::Zero());
    EXPECT_EQ(OE::ESM::EstimateCameraRotation(tiny, tiny, Grey(2, 2), Grey(2, 2)).GetRotation(),
              Eigen::Vector3d::Zero());
}

// A 64 x 64 view of smooth noise four times finer, moved by whole fine
// pixels: exact quarter-pixel shifts without a second interpolation.
Grey quarterShifted(int fineX, int fineY) {
    // Built once and shared by later calls, so that all views show the same noise.
    static const cv::Mat fine = [] {
        cv::Mat noise(288, 288, CV_8UC1);
        cv::theRNG().state = 11;
        cv::randu(noise, 0, 256);
        cv::Mat smooth;
        cv::GaussianBlur(noise, smooth, cv::Size(0, 0), 8.0);
        cv::normalize(smooth, smooth, 0, 255, cv::NORM_MINMAX);
        return smooth;
    }();
    cv::Mat coarse;
    // Moving the crop left moves the content right: fineX = 2 starts it at column 14 and shifts
    // the result by half a pixel. The margin of 16 on each side limits both shifts to -16..16.
    cv::resize(fine(cv::Rect(16 - fineX, 16 - fineY, 256, 256)), coarse, cv::Size(64, 64), 0, 0, cv::INTER_AREA);
    return fromMat(coarse);
}

TEST(VisionESM, PatchCentreToSubpixelWithinTheRadius) {
    const Grey image = quarterShifted(0, 0);
    OE::Patch patch;
    ASSERT_TRUE(patch.Construct(image, {30.0, 30.0}));
    for (const auto& [fineX, fineY] : {std::pair{2, -1}, std::pair{-3, 2}}) {
        const Eigen::Vector2d shift(fineX / 4.0, fineY / 4.0);
        const Grey moved = quarterShifted(fineX, fineY);
        double score = 0;
        const Eigen::Vector2d found = OE::ESM::EstimatePatchCentreSubpixel(patch, moved, {30, 30}, 2.0, 10, &score);
        EXPECT_NEAR((found - Eigen::Vector2d(30, 30) - shift).norm(), 0.0, 0.05) << shift.transpose();
        EXPECT_GT(score, 0.99);

        // The patch's own search adds the fraction it was cut with.
        OE::Patch cut;
        ASSERT_TRUE(cut.Construct(image, {30.25, 30.5}));
        Eigen::Vector2d position;
        // The search rounds its centre down, so (30.9, 30.2) starts at (30, 30).
        EXPECT_GT(cut.SearchRadialESM(moved, {30.9, 30.2}, 2, position, 10, true), 0.99);
        EXPECT_NEAR((position - Eigen::Vector2d(30.25, 30.5) - shift).norm(), 0.0, 0.05);
        // With wantScore false no NCC is requested and the returned score stays 0.
        EXPECT_EQ(cut.SearchRadialESM(moved, {30.9, 30.2}, 2, position, 10, false), 0.0);
    }
    // Five pixels away with radius 2: the estimate stays on the circle.
    const Grey far = quarterShifted(16, 0);
    const Eigen::Vector2d clamped = OE::ESM::EstimatePatchCentreSubpixel(patch, far, {30, 30}, 2.0, 10, nullptr);
    EXPECT_LE((clamped - Eigen::Vector2d(30, 30)).norm(), 2.0 + 1e-9);
    // Zero iterations must hand back the starting centre unchanged.
    EXPECT_EQ(OE::ESM::EstimatePatchCentreSubpixel(patch, far, {30, 30}, 2.0, 0, nullptr), Eigen::Vector2d(30, 30));
}

TEST(VisionESM, PatchScores) {
    const Grey image = smoothNoise(32, 32, 1.5, 3);
    OE::Patch patch;
    ASSERT_TRUE(patch.Construct(image, {16.0, 16.0}));
    const Grey offset = greyImage(32, 32, [&](int x, int y) { return std::min(255, image.Row(y)[x] / 2 + 20); });
    // Inverting the grey values reverses each deviation from the mean, so the correlation is
    // exactly opposite.
    const Grey negated = greyImage(32, 32, [&](int x, int y) { return 255 - image.Row(y)[x]; });
    OE::Patch halved;
    ASSERT_TRUE(halved.Construct(offset, {16.0, 16.0}));
    double score = 0;
    // With zero iterations the window stays put and only the score at the given centre is
    // measured.
    OE::ESM::EstimatePatchCentreSubpixel(patch, image, {16, 16}, 2.0, 0, &score);
    EXPECT_NEAR(score, 1.0, 1e-5);
    OE::ESM::EstimatePatchCentreSubpixel(patch, negated, {16, 16}, 2.0, 0, &score);
    EXPECT_NEAR(score, -1.0, 1e-5);

    OE::Patch flat;
    const Grey grey = greyImage(32, 32, [](int, int) { return 77; });
    // A constant patch has no variance to normalise by; it can still be constructed, but its score
    // must be 0.
    ASSERT_TRUE(flat.Construct(grey, {16.0, 16.0}));
    OE::ESM::EstimatePatchCentreSubpixel(flat, image, {16, 16}, 2.0, 0, &score);
    EXPECT_EQ(score, 0.0);
    // A window reaching outside the image, partly and wholly.
    score = 0.5;
    // Sample (4, 4) at column 2 puts the patch's first column at -2. Presetting the score to 0.5
    // shows that 0 is really written and not left over.
    OE::ESM::EstimatePatchCentreSubpixel(patch, image, {2, 16}, 2.0, 0, &score);
    EXPECT_EQ(score, 0.0);
    score = 0.5;
    OE::ESM::EstimatePatchCentreSubpixel(patch, image, {-40, -40}, 2.0, 3, &score);
    EXPECT_EQ(score, 0.0);
}

}  // namespace
