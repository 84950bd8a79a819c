// The tracker over real pictures nobody on the project made (opencv-doc's), shown as the
// synthetic camera shows a still picture: still, with several faces asked for, and
// faceless. The face a picture holds is the frontal cascade's on the picture alone.
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/tests/sequence/PictureSequence.h"

#include <gtest/gtest.h>
#include <opencv2/objdetect.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace BV::Tracking::Face {
namespace {

using namespace PictureSequence;

constexpr const char* DATA = "/usr/share/doc/opencv-doc/examples/data/";
constexpr const char* FRONTAL_CASCADE = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml";

bool haveData() {
    return std::filesystem::exists(std::string(DATA) + "messi5.jpg") && std::filesystem::exists(FRONTAL_CASCADE);
}

// The largest face the accurate frontal cascade finds on the picture itself, in frame
// pixels, grown by a quarter of its size on every side.
cv::Rect2f faceBoxInFrame(const cv::Mat& picture, const Placement& placement) {
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    cv::CascadeClassifier cascade(FRONTAL_CASCADE);
    std::vector<cv::Rect> found;
    cascade.detectMultiScale(grey, found, 1.05, 5, 0, cv::Size(30, 30));
    if (found.empty())
        return {};
    const cv::Rect face = *std::max_element(found.begin(), found.end(),
                                            [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
    const cv::Point2f a = placement.apply(picture.size(), cv::Point2f(face.tl()));
    const cv::Point2f b = placement.apply(picture.size(), cv::Point2f(face.br()));
    const float w = std::abs(b.x - a.x), h = std::abs(b.y - a.y);
    return {std::min(a.x, b.x) - w / 4, std::min(a.y, b.y) - h / 4, 1.5f * w, 1.5f * h};
}

// Root mean square of every landmark's move from one frame to the next.
double frameToFrameJitter(const std::vector<std::vector<cv::Point2f>>& frames) {
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t f = 1; f < frames.size(); ++f)
        for (std::size_t i = 0; i < frames[f].size() && i < frames[f - 1].size(); ++i) {
            const cv::Point2f d = frames[f][i] - frames[f - 1][i];
            sum += static_cast<double>(d.x * d.x + d.y * d.y);
            ++count;
        }
    return count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

// How often the tracked face count goes from some to none or back.
int foundLostChanges(const std::vector<std::size_t>& counts) {
    int changes = 0;
    for (std::size_t f = 1; f < counts.size(); ++f)
        changes += (counts[f] == 0) != (counts[f - 1] == 0) ? 1 : 0;
    return changes;
}

TEST(RealPictureSequence, AStillPictureKeepsItsFaceEveryFrameWithoutJitter) {
    if (!haveData())
        GTEST_SKIP() << "opencv-doc or opencv-data is not installed";
    const cv::Mat picture = cv::imread(std::string(DATA) + "messi5.jpg", cv::IMREAD_COLOR);
    const Placement still;
    const cv::Rect2f face = faceBoxInFrame(picture, still);
    ASSERT_FALSE(face.empty());
    const cv::Mat frame = frameOf(picture, still);
    TrackerRun run(1, QUOR_FACE_TRACKER_BUILT_RESOURCES);
    std::vector<std::size_t> counts;
    std::vector<std::vector<cv::Point2f>> settled;
    for (int f = 0; f < 90; ++f) {
        const Faces found = run.track(frame);
        counts.push_back(found.size());
        SCOPED_TRACE(f);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(face.contains(centreOf(found[0]))) << centreOf(found[0]);
        if (f >= 10)
            settled.push_back(found[0]);
    }
    EXPECT_EQ(foundLostChanges(counts), 0);
    const double jitter = frameToFrameJitter(settled);
    std::printf("still picture: jitter %.3f px RMS over frames 10-89\n", jitter);
    EXPECT_LE(jitter, 0.5);
}

TEST(RealPictureSequence, TwoFacesAskedForKeepTheOneFaceEveryFrame) {
    if (!haveData())
        GTEST_SKIP() << "opencv-doc or opencv-data is not installed";
    const cv::Mat picture = cv::imread(std::string(DATA) + "messi5.jpg", cv::IMREAD_COLOR);
    const Placement still;
    const cv::Rect2f face = faceBoxInFrame(picture, still);
    ASSERT_FALSE(face.empty());
    const cv::Mat frame = frameOf(picture, still);
    TrackerRun run(2, QUOR_FACE_TRACKER_BUILT_RESOURCES);
    for (int f = 0; f < 60; ++f) {
        const Faces found = run.track(frame);
        SCOPED_TRACE(f);
        int onFace = 0;
        for (const auto& points : found)
            onFace += face.contains(centreOf(points)) ? 1 : 0;
        EXPECT_EQ(onFace, 1) << found.size() << " faces";
        EXPECT_LE(found.size(), 2u);
    }
}

// The picture moved along a known path: up to 60 px across and 15 degrees turned in
// 30 frames. Each frame's landmarks are compared with the first frame's moved the same way
// and the worst error printed: the fitted landmark models are not held to a bound on real
// faces here.
TEST(RealPictureSequence, APictureMovedAlongAKnownPathIsFollowed) {
    if (!haveData())
        GTEST_SKIP() << "opencv-doc or opencv-data is not installed";
    const cv::Mat picture = cv::imread(std::string(DATA) + "messi5.jpg", cv::IMREAD_COLOR);
    TrackerRun run(1, QUOR_FACE_TRACKER_BUILT_RESOURCES);
    std::vector<cv::Point2f> first;
    int tracked = 0;
    double worst = 0;
    for (int f = 0; f < 30; ++f) {
        const float t = static_cast<float>(f) / 29.0f;
        const Placement placement{60 * t, 20 * std::sin(3.14159f * t), 15 * t, 1};
        const Faces found = run.track(frameOf(picture, placement));
        if (found.empty())
            continue;
        ++tracked;
        if (first.empty()) {
            // Back into the picture's own pixels, to move them along the path.
            const cv::Matx23f m = placement.matrix(picture.size());
            cv::Mat inverse;
            cv::invertAffineTransform(cv::Mat(m), inverse);
            cv::transform(found[0], first, inverse);
            continue;
        }
        std::vector<cv::Point2f> expected;
        cv::transform(first, expected, cv::Mat(placement.matrix(picture.size())));
        // Eye distance: the outer eye corners of the 68-point markup.
        const float eyes = static_cast<float>(cv::norm(expected[36] - expected[45]));
        double error = 0;
        for (std::size_t i = 0; i < 68; ++i)
            error = std::max(error, cv::norm(found[0][i] - expected[i]) / eyes);
        worst = std::max(worst, error);
    }
    std::printf("moved picture: tracked %d of 30, worst landmark error %.3f eye distances\n", tracked, worst);
    EXPECT_GE(tracked, 29);
}

// Pictures without a face, none of them used to fit the tracker's models.
TEST(RealPictureSequence, FacelessPicturesGiveNoFace) {
    if (!haveData())
        GTEST_SKIP() << "opencv-doc or opencv-data is not installed";
    const char* FACELESS[] = {"blox.jpg",   "orange.jpg",     "stuff.jpg",        "starry_night.jpg",
                              "sudoku.png", "chessboard.png", "smarties.png",     "aloeL.jpg",
                              "graf1.png",  "leuvenA.jpg",    "rubberwhale1.png", "box.png"};
    for (const char* name : FACELESS) {
        SCOPED_TRACE(name);
        const cv::Mat picture = cv::imread(std::string(DATA) + name, cv::IMREAD_COLOR);
        ASSERT_FALSE(picture.empty());
        const cv::Mat frame = frameOf(picture, Placement{});
        TrackerRun run(1, QUOR_FACE_TRACKER_BUILT_RESOURCES);
        int withFaces = 0;
        for (int f = 0; f < 10; ++f)
            withFaces += run.track(frame).empty() ? 0 : 1;
        EXPECT_EQ(withFaces, 0);
    }
}

}  // namespace
}  // namespace BV::Tracking::Face
