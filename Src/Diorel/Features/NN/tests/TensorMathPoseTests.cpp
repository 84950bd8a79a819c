/*
 * Checks the pose solvers and the optical flow of TensorMathJS on data whose answer is known. For
 * poses, CubeView projects a cube with TRUE_POSE, and the solver must get that pose back from the
 * points; for flow, an image is shifted by a known amount. A pose buffer is both a starting value
 * and a result, so it is filled again before a solve that depends on it. Other outputs are filled
 * with markers to show what a call writes and what it leaves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Features/NN/Common/TensorMathJS.h"

using BV::Diorel::Features::NN::Common::TensorMathJS;

namespace {

// Three numbers of a rotation vector in radians, then the translation. A depth of 8 keeps the
// whole cube in front of the camera.
const std::vector<float> TRUE_POSE = {0.2f, -0.3f, 0.1f, 0.1f, -0.2f, 8.0f};

// A 3 x 3 x 3 grid on a cube of side 2, projected with a known pose and camera.
struct CubeView {
    std::vector<float> object;
    std::vector<float> image;
    glm::mat3 camera;
    // The shape describes the image points, two floats for each of 27. The object points share its
    // count but take three floats each, so that buffer needs 81.
    glm::vec3 shape{2, 27, 1};

    CubeView() {
        std::vector<cv::Point3f> points;
        for (int z = -1; z <= 1; ++z)
            for (int y = -1; y <= 1; ++y)
                for (int x = -1; x <= 1; ++x)
                    points.emplace_back(float(x), float(y), float(z));
        // The two focal lengths differ, as do the two centre coordinates, so mixing up x and y
        // would not go unnoticed.
        const cv::Matx33d k(500, 0, 320, 0, 520, 240, 0, 0, 1);
        std::vector<cv::Point2f> projected;
        cv::projectPoints(points, cv::Vec3d(TRUE_POSE[0], TRUE_POSE[1], TRUE_POSE[2]),
                          cv::Vec3d(TRUE_POSE[3], TRUE_POSE[4], TRUE_POSE[5]), k, cv::noArray(), projected);
        for (std::size_t i = 0; i < points.size(); ++i) {
            object.insert(object.end(), {points[i].x, points[i].y, points[i].z});
            image.insert(image.end(), {projected[i].x, projected[i].y});
        }
        // The script's matrix holds the camera matrix's rows as its columns.
        camera[0] = {500, 0, 320};
        camera[1] = {0, 520, 240};
        camera[2] = {0, 0, 1};
    }
};

void expectPose(const std::vector<float>& pose, double tolerance) {
    // Stops this helper before the loop could read past the end of a short pose.
    ASSERT_EQ(pose.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(pose[i], TRUE_POSE[i], tolerance) << i;
}

template <typename F>
std::string failure(F&& call) {
    try {
        call();
    } catch (const BV::Exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(TensorMathPose, SolvePnPRecoversThePoseFromEPnPOrFromAGuess) {
    const CubeView view;
    // A pose of zeros means there is no guess, and the solver has to find its own start.
    std::vector<float> pose(6, 0.0f);
    EXPECT_TRUE(TensorMathJS::solvePnP(view.object, view.image, view.shape, view.camera, cv::SOLVEPNP_ITERATIVE, pose));
    expectPose(pose, 1e-3);
    // A non-zero pose is taken as the guess: close to the truth, but further off than the
    // tolerance, so the solver still has to improve it.
    pose = {0.25f, -0.25f, 0.05f, 0.3f, 0.1f, 7.0f};
    EXPECT_TRUE(TensorMathJS::solvePnP(view.object, view.image, view.shape, view.camera, cv::SOLVEPNP_ITERATIVE, pose));
    expectPose(pose, 1e-3);
    // The extended form with zero distortion and a guess does the same.
    const std::vector<float> distortion(5, 0.0f);
    // The last solve left its answer in the buffer, so the guess is put back; otherwise this solve
    // would start from the solution.
    pose = {0.25f, -0.25f, 0.05f, 0.3f, 0.1f, 7.0f};
    EXPECT_TRUE(TensorMathJS::solvePnPExtended(view.object, view.image, view.shape, view.camera, distortion, {1, 5, 1},
                                               true, cv::SOLVEPNP_ITERATIVE, pose));
    expectPose(pose, 1e-3);
    // The camera matrix given by rows instead of columns is read as another camera: a wrong pose.
    pose.assign(6, 0.0f);
    // The returned flag is ignored, because a solve with the wrong camera may well report success.
    // What counts is that the pose is off.
    TensorMathJS::solvePnP(view.object, view.image, view.shape, glm::transpose(view.camera), cv::SOLVEPNP_ITERATIVE,
                           pose);
    // The sideways and depth errors together must exceed 0.1, a hundred times the tolerance used
    // for a correct pose.
    EXPECT_GT(std::abs(pose[5] - TRUE_POSE[5]) + std::abs(pose[3] - TRUE_POSE[3]), 0.1f);
}

TEST(TensorMathPose, SolvePnPRansacMarksExactlyTheInliers) {
    CubeView view;
    std::vector<bool> outlier(27, false);
    // Five of the 27 points move by (40, -30), which is 50 pixels and far beyond the limit of 2
    // used below. The other 22 still agree on the true pose.
    for (int i : {1, 6, 12, 17, 25}) {
        outlier[i] = true;
        view.image[2 * i] += 40.0f;
        view.image[2 * i + 1] -= 30.0f;
    }
    const std::vector<float> distortion(4, 0.0f);
    // One flag more than there are points, all filled with 7: the first 27 must become 0 or 1, and
    // the last must stay.
    std::vector<std::uint8_t> inliers(28, 7);
    std::vector<float> pose(6, 0.0f);
    // OpenCV itself returns a list of inlier indices; the caller here gets one flag per point.
    EXPECT_TRUE(TensorMathJS::solvePnPRansac(view.object, view.image, view.shape, view.camera, distortion, {1, 4, 1},
                                             false, 200, 2.0f, 0.999, cv::SOLVEPNP_ITERATIVE, inliers, pose));
    expectPose(pose, 1e-3);
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ(inliers[i], outlier[i] ? 0 : 1) << i;
    EXPECT_EQ(inliers[27], 7) << "past N";
}

TEST(TensorMathPose, AFailedSolveZeroesThePose) {
    CubeView view;
    // The seed is fixed, so the generator gives the same sequence on every run.
    std::mt19937 random(4);
    std::uniform_real_distribution<float> pixel(0.0f, 640.0f);
    for (float& v : view.image)
        v = pixel(random);
    const std::vector<float> distortion(4, 0.0f);
    std::vector<std::uint8_t> inliers(27, 7);
    // Starts non-zero, so the zeros checked after the failure must have been written by the call.
    std::vector<float> pose = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 9.0f};
    // Image points scattered at random fit no pose of the cube to within 1e-4 pixels, so no usable
    // set of inliers turns up in 20 tries.
    EXPECT_FALSE(TensorMathJS::solvePnPRansac(view.object, view.image, view.shape, view.camera, distortion, {1, 4, 1},
                                              true, 20, 1e-4f, 0.99, cv::SOLVEPNP_ITERATIVE, inliers, pose));
    EXPECT_EQ(pose, std::vector<float>(6, 0.0f));
    // The failure does not fix which flags are set, only that the filler 7 has been replaced by 0
    // or 1.
    for (std::uint8_t flag : inliers)
        EXPECT_LE(flag, 1);
}

TEST(TensorMathPose, SolversRefuseBadBuffersBeforeSolving) {
    const CubeView view;
    std::vector<float> pose(5, 0.0f);
    EXPECT_EQ(failure([&] { TensorMathJS::solvePnP(view.object, view.image, view.shape, view.camera, 0, pose); }),
              "Output size = 6, buffer size = 5. The output buffer is not large enough to fit the shape.");
    // Filled with ones as a marker for the refusals that follow; the last comparison shows that
    // none of them wrote to the pose.
    pose.assign(6, 1.0f);
    // 81 floats are enough for 3 * 27, so the call is refused for its row width and not for its
    // size.
    const std::vector<float> wide(81, 0.0f);
    EXPECT_EQ(failure([&] {
                  TensorMathJS::solvePnP(view.object, wide, {3, 27, 1}, view.camera, 0, pose);
              }),
              "Invalid shape. Expected shape 2 * H * 1. But 3 * 27 * 1 found.");
    // A view of the same data that is one float short of 27 * 3.
    const BV::Span<const float> shortObject(view.object.data(), 80);
    EXPECT_EQ(failure([&] { TensorMathJS::solvePnP(shortObject, view.image, view.shape, view.camera, 0, pose); }),
              "Invalid input buffer size 80 < 81");
    const std::vector<float> distortion(4, 0.0f);
    std::vector<std::uint8_t> shortMask(26);
    EXPECT_EQ(failure([&] {
                  TensorMathJS::solvePnPRansac(view.object, view.image, view.shape, view.camera, distortion, {1, 4, 1},
                                               false, 10, 2.0f, 0.9, 0, shortMask, pose);
              }),
              "Invalid input buffer size 26 < 27");
    // Distortion coefficients go one per row, so four of them have the shape {1, 4, 1}. Four in a
    // single row are refused although the count is the same.
    EXPECT_EQ(failure([&] {
                  TensorMathJS::solvePnPExtended(view.object, view.image, view.shape, view.camera, distortion,
                                                 {4, 1, 1}, false, 0, pose);
              }),
              "Invalid shape. Expected shape 1 * H * 1. But 4 * 1 * 1 found.");
    EXPECT_EQ(pose, std::vector<float>(6, 1.0f));
    // OpenCV's own refusal (an unknown method) reaches the caller as an exception.
    EXPECT_ANY_THROW(TensorMathJS::solvePnP(view.object, view.image, view.shape, view.camera, 99, pose));
}

TEST(TensorMathOpticalFlow, TracksAShiftAndKeepsLostPoints) {
    cv::Mat noise(120, 160, CV_8U), textured;
    cv::randu(noise, 0, 256);
    // Blurring turns single-pixel noise into soft blobs whose gradients the tracker can follow. It
    // also flattens the contrast, which the next step stretches back to 0 to 255.
    cv::GaussianBlur(noise, textured, cv::Size(0, 0), 2.0);
    cv::normalize(textured, textured, 0, 255, cv::NORM_MINMAX);
    cv::Mat shifted = cv::Mat::zeros(textured.size(), CV_8U);
    // Moves the picture 3 to the right and 2 down. The copied part is 157 x 118 because 160 - 3
    // and 120 - 2 are what still fits; the uncovered border stays black.
    textured(cv::Rect(0, 0, 157, 118)).copyTo(shifted(cv::Rect(3, 2, 157, 118)));
    // The spans read each image as one unbroken run of bytes, which holds for matrices allocated
    // whole like these, but not for a view into a larger one.
    const BV::Span<const std::uint8_t> prev(textured.data, textured.total()), next(shifted.data, shifted.total());

    std::vector<float> from, to;
    // Four rows of five points, kept well inside the image so that their surroundings exist in
    // both pictures.
    for (int y = 30; y <= 90; y += 20)
        for (int x = 30; x <= 130; x += 25)
            from.insert(from.end(), {float(x), float(y)});
    from.insert(from.end(), {-500.0f, -500.0f});  // outside both images: lost
    const auto n = static_cast<float>(from.size() / 2);
    // The marker shows what happens to a lost point: its place in the output keeps the value it
    // had before the call.
    to.assign(from.size(), 123.0f);
    // The shape gives the width first, 160 by 120, while cv::Mat above was made with rows first.
    TensorMathJS::opticalFlow(prev, next, {160, 120, 1}, from, to, {2, n, 1}, {21, 21}, 3, 30, 0.01f);
    // Leaves out the last point, the one placed outside the images.
    for (std::size_t i = 0; i + 1 < from.size() / 2; ++i) {
        EXPECT_NEAR(to[2 * i], from[2 * i] + 3.0f, 0.1f) << i;
        EXPECT_NEAR(to[2 * i + 1], from[2 * i + 1] + 2.0f, 0.1f) << i;
    }
    EXPECT_EQ(to[to.size() - 2], 123.0f);
    EXPECT_EQ(to.back(), 123.0f);

    // 21 points need 42 floats; this buffer has 41.
    std::vector<float> shortNext(to.size() - 1);
    EXPECT_EQ(
        failure([&] {
            TensorMathJS::opticalFlow(prev, next, {160, 120, 1}, from, shortNext, {2, n, 1}, {21, 21}, 3, 30, 0.01f);
        }),
        "Output size = 42, buffer size = 41. The output buffer is not large enough to fit the shape.");
    // 80 * 120 * 2 is the same 19200 bytes as the real image, so only the depth of 2 can cause the
    // refusal.
    EXPECT_EQ(failure([&] {
                  TensorMathJS::opticalFlow(prev, next, {80, 120, 2}, from, to, {2, n, 1}, {21, 21}, 3, 30, 0.01f);
              }),
              "Invalid shape. Expected shape W * H * 1. But 80 * 120 * 2 found.");
    EXPECT_EQ(failure([&] {
                  TensorMathJS::opticalFlow(prev.first(100), next, {160, 120, 1}, from, to, {2, n, 1}, {21, 21}, 3, 30,
                                            0.01f);
              }),
              "Invalid shape 160 * 120 * 1 < 100");
}
