// Code tracking over rendered frames of a textured code picture: the start,
// the one capture of the code's appearance, coasting and the end of a run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <vector>

#include "src/OE/Common/Camera.h"
#include "src/OE/Common/Pose.h"
#include "src/OE/Image/Image.h"
#include "src/OE/Image/ImagePyramid.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/NFT/ParametricModel.h"
#include "src/OE/Quorcode/Tracker.h"
#include "src/OE/Quorcode/Tracking/TrackerState.h"

namespace {

using OE::Pose;
constexpr int SIDE = 320;           // model picture pixels
constexpr double CODE_SIZE = 1.75;  // model units

// With this focal length a code facing the camera at depth 3 is 600 * 1.75 / 3 = 350 pixels wide.
OE::Camera camera() {
    return OE::Camera(640, 480, Eigen::Vector2d(320, 240), Eigen::Vector2d(600, 600), Eigen::Vector2d::Zero());
}

cv::Mat codePicture() {
    const cv::Mat graf = cv::imread("/usr/share/doc/opencv-doc/examples/data/graf1.png", cv::IMREAD_GRAYSCALE);
    EXPECT_FALSE(graf.empty()) << "opencv-doc's graf1.png is needed";
    cv::Mat out;
    // Takes the leftmost square of the picture, as wide as the picture is high, so it must be at
    // least as wide as high. Scaling the square evenly keeps the texture undistorted.
    cv::resize(graf(cv::Rect(0, 0, graf.rows, graf.rows)), out, cv::Size(SIDE, SIDE), 0, 0, cv::INTER_AREA);
    return out;
}

OE::Image<unsigned char, 1> imageOf(const cv::Mat& grey) {
    OE::Image<unsigned char, 1> image(grey.cols, grey.rows);
    // Copied through row access on both sides, so row padding in either image does not matter.
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            image.Row(y)[x] = grey.at<unsigned char>(y, x);
    return image;
}

// The code facing the camera (its y up is the camera's -y) at `t`, turned by `tilt`.
Pose facing(const Eigen::Vector3d& tilt, const Eigen::Vector3d& t) {
    // A half turn about x negates y and z, so the code's upper edge points to smaller image rows.
    // It multiplies from the left: the tilt is applied first, in the code's own axes.
    const Eigen::Quaterniond flip(Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitX()));
    const Eigen::Quaterniond turn = Eigen::AngleAxisd(tilt.x(), Eigen::Vector3d::UnitX()) *
                                    Eigen::AngleAxisd(tilt.y(), Eigen::Vector3d::UnitY()) *
                                    Eigen::AngleAxisd(tilt.z(), Eigen::Vector3d::UnitZ());
    return Pose(flip * turn, t);
}

cv::Mat render(const cv::Mat& picture, const Pose& pose) {
    const OE::Camera c = camera();
    Eigen::Matrix3d k;
    k << c.focalLength.x(), 0, c.principalPoint.x(), 0, c.focalLength.y(), c.principalPoint.y(), 0, 0, 1;
    // Picture rows grow downwards and model y grows upwards, hence the negative scale in the
    // second row of the matrix: pixel (0, 0) maps to (-0.875, 0.875) and (320, 320) to (0.875,
    // -0.875).
    const double s = CODE_SIZE / SIDE;
    Eigen::Matrix3d a;  // picture pixel -> model (x, y, 1)
    a << s, 0, -SIDE / 2.0 * s, 0, -s, SIDE / 2.0 * s, 0, 0, 1;
    Eigen::Matrix3d plane;
    // Model points have z = 0, so the third rotation column drops out and the translation takes
    // its place. This leaves a 3x3 homography from the code's plane to the frame.
    plane.col(0) = pose.rotationMatrix.col(0);
    plane.col(1) = pose.rotationMatrix.col(1);
    plane.col(2) = pose.Translation();
    const Eigen::Matrix3d h = k * plane * a;
    cv::Mat hcv(3, 3, CV_64F);
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            hcv.at<double>(r, col) = h(r, col);
    // The transparent border mode leaves this grey wherever the code does not cover the frame.
    cv::Mat out(c.height, c.width, CV_8U, cv::Scalar(90));
    cv::warpPerspective(picture, out, hcv, out.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    return out;
}

std::unique_ptr<OE::FrameData> frameOf(const cv::Mat& grey) {
    auto frame = std::make_unique<OE::FrameData>(5, OE::ImagePyramid::Box2x2);
    frame->SetImageData(camera(), 0.0, grey.data, grey.step, false);
    return frame;
}

// The members build on one another, so their order matters: the shape is made from the picture and
// the scanned model shares the shape. The scanned model's own pose stays at its default, since the
// tests pass the starting pose separately.
struct Fixture {
    Fixture()
        : picture(codePicture()),
          shape(std::make_shared<OE::NFT::PlanarModel>(imageOf(picture), CODE_SIZE)),
          model(std::make_shared<const OE::Quorcode::Model>(OE::Quorcode::Model{shape, Pose()})) {}
    cv::Mat picture;
    std::shared_ptr<const OE::NFT::ParametricModel> shape;
    std::shared_ptr<const OE::Quorcode::Model> model;
};

// The angle of the single rotation that takes one pose to the other, whatever its axis.
double degreesBetween(const Pose& a, const Pose& b) {
    return a.Quaternion().angularDistance(b.Quaternion()) * 180.0 / M_PI;
}

TEST(CodeTracking, UntrackedStartKeepsNothing) {
    Fixture f;
    // A tracking state holds a share of the model, so an unchanged count after the failed start
    // shows that no state was left behind.
    const long uses = f.shape.use_count();
    const auto black = frameOf(cv::Mat::zeros(480, 640, CV_8U));
    EXPECT_FALSE(OE::Quorcode::InitTracking(f.model, *black, facing({0, 0, 0}, {0, 0, 4})).has_value());
    EXPECT_EQ(f.shape.use_count(), uses);
}

TEST(CodeTracking, CapturesOnceOnTheFirstReliableFrameAndKeepsTracking) {
    Fixture f;
    // The code's right edge beyond the frame first, then wholly inside: the
    // capture comes with the first reliable frame, once, and the captured
    // model tracks the code on.
    const Pose outside = facing({0.0, 0.0, 0.0}, {0.8, 0.0, 3.0});
    // The code's centre is at x = 0.8 and depth 3, so its right edge falls at column 320 + 600 *
    // (0.8 + 0.875) / 3 = 655, beyond the 640 columns.
    const auto first = frameOf(render(f.picture, outside));
    auto state = OE::Quorcode::InitTracking(f.model, *first, outside);
    ASSERT_TRUE(state.has_value());
    OE::PrivateData<OE::Quorcode::InternalState> current = std::move(*state);
    EXPECT_TRUE(OE::Quorcode::capturePending(current));
    int captures = 0;
    const OE::NFT::ParametricModel* followed = f.shape.get();
    // The first three rounds (i = -2, -1, 0) repeat the starting pose; the next ten move the code
    // in equal steps to the image's middle column at depth 4, where it lies wholly inside the
    // frame.
    for (int i = -2; i <= 10; ++i) {
        const double s = std::max(i, 0) / 10.0;
        const Pose truth = facing({0.0, 0.1 * s, 0.0}, {0.8 * (1.0 - s), 0.1 * s, 3.0 + s});
        auto out = OE::Quorcode::Track(*frameOf(render(f.picture, truth)), std::move(current));
        ASSERT_TRUE(out.has_value()) << i;
        EXPECT_LT(degreesBetween(out->pose, truth), 1.0) << i;
        EXPECT_LT((out->pose.Translation() - truth.Translation()).norm(), 0.05) << i;
        // Track took the state by move, so it must be put back before the next round.
        current = std::move(out->state);
        // A capture shows as a change of model address. The fixture still owns the starting model,
        // so a captured one cannot turn up at that same address.
        if (OE::Quorcode::trackedModel(current) != followed) {
            ++captures;
            followed = OE::Quorcode::trackedModel(current);
        }
    }
    EXPECT_EQ(captures, 1);
    EXPECT_FALSE(OE::Quorcode::capturePending(current));
    EXPECT_NE(followed, f.shape.get());
}

TEST(CodeTracking, CoastsFiveFailedFramesAndTheSixthEndsTheRun) {
    Fixture f;
    const Pose truth = facing({0.1, 0.05, 0.0}, {0.0, 0.0, 4.0});
    const auto good = frameOf(render(f.picture, truth));
    // A uniform frame has no texture to match, so every update on it fails.
    const auto black = frameOf(cv::Mat::zeros(480, 640, CV_8U));
    auto state = OE::Quorcode::InitTracking(f.model, *good, truth);
    ASSERT_TRUE(state.has_value());
    OE::PrivateData<OE::Quorcode::InternalState> current = std::move(*state);
    auto tracked = OE::Quorcode::Track(*good, std::move(current));
    ASSERT_TRUE(tracked.has_value());
    EXPECT_FALSE(tracked->notTrackedThisFrame);
    // Kept for the loose comparison below; the coasting pose may differ slightly from it when the
    // good frame also brought a capture.
    const Pose last = tracked->pose;
    current = std::move(tracked->state);
    // Coasting repeats the last tracked pose (after a capture on the good
    // frame, the one its second update found, close to the returned one).
    std::optional<Pose> coasting;
    for (int i = 1; i <= 5; ++i) {
        auto out = OE::Quorcode::Track(*black, std::move(current));
        ASSERT_TRUE(out.has_value()) << "failed frame " << i;
        EXPECT_TRUE(out->notTrackedThisFrame) << i;
        // The first failed frame sets the reference that the later ones must equal exactly,
        // element by element: while coasting the pose is repeated, not predicted or refined.
        if (!coasting)
            coasting = out->pose;
        EXPECT_EQ(out->pose.GetMatrix4(), coasting->GetMatrix4()) << i;
        EXPECT_LT(degreesBetween(out->pose, last), 0.5) << i;
        current = std::move(out->state);
    }
    // The state goes with the run (the leak checker sees what stays).
    EXPECT_FALSE(OE::Quorcode::Track(*black, std::move(current)).has_value());
}

}  // namespace
