// The tracker over real pictures nobody on the project made (opencv-doc's), shown as the
// synthetic camera shows a still picture: still, with several faces asked for, moved,
// and faceless.
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/FaceMeshTrackingFiles.h"
#include "Src/Common/Utils.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceMeshPipeline.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/tests/sequence/PictureSequence.h"

#include <gtest/gtest.h>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace BV::Tracking::Face {
namespace {

using namespace PictureSequence;

constexpr const char* DATA = "/usr/share/doc/opencv-doc/examples/data/";

bool haveData() { return std::filesystem::exists(std::string(DATA) + "messi5.jpg"); }

// messi5.jpg's face, in the picture's pixels: the box the frontal cascades of opencv-data
// agree on there, checked by eye (the largest box they find lies on the crowd behind).
const cv::Rect2f MESSI_FACE(227, 94, 38, 38);

// The face box in frame pixels, grown by a quarter of its size on every side.
cv::Rect2f faceBoxInFrame(const cv::Mat& picture, const Placement& placement) {
    const cv::Point2f a = placement.apply(picture.size(), MESSI_FACE.tl());
    const cv::Point2f b = placement.apply(picture.size(), MESSI_FACE.br());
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
        GTEST_SKIP() << "opencv-doc is not installed";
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

// Still pictures at sizes where the landmarks used to wander off the face within a few
// frames, so that it was lost and found again, every other frame at the first size.
TEST(RealPictureSequence, AStillFaceOnceFoundIsNeverLostAndFoundAgain) {
    if (!haveData())
        GTEST_SKIP() << "opencv-doc is not installed";
    struct Case {
        const char* picture;
        float scale;
    };
    const std::string html = std::string(DATA) + "../../opencv4/html/";
    int found = 0;
    for (const Case& c : {Case{"messi5.jpg", 0.65f}, Case{"messi5.jpg", 1.05f}, Case{"messi5.jpg", 1.2f},
                          Case{"face_swapped.jpg", 0.95f}}) {
        SCOPED_TRACE(testing::Message() << c.picture << " at " << c.scale);
        const std::string path = (std::string(c.picture) == "messi5.jpg" ? std::string(DATA) : html) + c.picture;
        const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
        ASSERT_FALSE(picture.empty()) << path;
        const cv::Mat frame = frameOf(picture, Placement{0, 0, 0, c.scale});
        TrackerRun run(1, QUOR_FACE_TRACKER_BUILT_RESOURCES);
        std::vector<std::size_t> counts;
        for (int f = 0; f < 40; ++f)
            counts.push_back(run.track(frame).size());
        std::string seen;
        for (std::size_t count : counts)
            seen += static_cast<char>('0' + count);
        // Found at some frame and kept from then on, or never found at that size.
        EXPECT_LE(foundLostChanges(counts), 1) << seen;
        found += counts.back() > 0 ? 1 : 0;
    }
    EXPECT_GE(found, 2) << "the face is found at too few of the sizes";
}

TEST(RealPictureSequence, TwoFacesAskedForKeepTheOneFaceEveryFrame) {
    if (!haveData())
        GTEST_SKIP() << "opencv-doc is not installed";
    const cv::Mat picture = cv::imread(std::string(DATA) + "messi5.jpg", cv::IMREAD_COLOR);
    const Placement still;
    const cv::Rect2f face = faceBoxInFrame(picture, still);
    ASSERT_FALSE(face.empty());
    const cv::Mat frame = frameOf(picture, still);
    // The multi-face mode's small-face scale also finds the logo on the shirt: the trained
    // face mesh's score refuses it, the fitted landmark models do not.
    const std::string engine = Utils::getModelsPath() + "engine/";
    const bool trained = FaceMeshPipeline::trainedLandmarksAllowed() &&
                         std::filesystem::exists(engine + "facemesh.dnn") &&
                         std::filesystem::exists(engine + "iris.dnn");
    TrackerRun run(2, QUOR_FACE_TRACKER_BUILT_RESOURCES);
    for (int f = 0; f < 60; ++f) {
        const Faces found = run.track(frame);
        SCOPED_TRACE(f);
        int onFace = 0;
        for (const auto& points : found)
            onFace += face.contains(centreOf(points)) ? 1 : 0;
        EXPECT_EQ(onFace, 1) << found.size() << " faces";
        EXPECT_LE(found.size(), trained ? 1u : 2u);
    }
}

// The picture moved along a known path: up to 60 px across and 15 degrees turned in
// 30 frames. Each frame's landmarks are compared with the first frame's moved the same way
// and the worst error printed: the fitted landmark models are not held to a bound on real
// faces here.
TEST(RealPictureSequence, APictureMovedAlongAKnownPathIsFollowed) {
    if (!haveData())
        GTEST_SKIP() << "opencv-doc is not installed";
    const cv::Mat picture = cv::imread(std::string(DATA) + "messi5.jpg", cv::IMREAD_COLOR);
    TrackerRun run(1, QUOR_FACE_TRACKER_BUILT_RESOURCES);
    std::vector<cv::Point2f> first;
    int tracked = 0;
    double worst = 0;
    for (int f = 0; f < 30; ++f) {
        const float t = static_cast<float>(f) / 29.0f;
        const Placement placement{60 * t, 20 * std::sin(3.14159f * t), 15 * t, 1};
        const Faces found = run.track(frameOf(picture, placement));
        if (found.empty()) {
            std::printf("moved picture: no face at frame %d\n", f);
            continue;
        }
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
    EXPECT_GE(tracked, 27);
}

// The picture sliding sideways a few pixels a frame: the followed face keeps up with it.
TEST(RealPictureSequence, ASlidingPictureKeepsItsFaceInNearlyEveryFrame) {
    if (!haveData())
        GTEST_SKIP() << "opencv-doc is not installed";
    const cv::Mat picture = cv::imread(std::string(DATA) + "messi5.jpg", cv::IMREAD_COLOR);
    struct Case {
        float step;
        int atLeast;  // of 20 frames
    };
    for (const Case& c : {Case{3, 18}, Case{6, 17}}) {
        SCOPED_TRACE(testing::Message() << c.step << " px a frame");
        TrackerRun run(1, QUOR_FACE_TRACKER_BUILT_RESOURCES);
        int tracked = 0;
        for (int f = 0; f < 20; ++f) {
            const Placement placement{c.step * static_cast<float>(f), 0, 0, 1};
            const Faces found = run.track(frameOf(picture, placement));
            tracked += found.size() == 1 && faceBoxInFrame(picture, placement).contains(centreOf(found[0])) ? 1 : 0;
        }
        std::printf("sliding %.0f px a frame: its face in %d of 20 frames\n", c.step, tracked);
        EXPECT_GE(tracked, c.atLeast);
    }
}

// The picture jumping sideways 20 or 40 px a frame and back: a face that cannot keep up is
// lost and found again, never reported where it no longer is.
TEST(RealPictureSequence, AJumpingPictureNeverShowsAFaceOffItsFace) {
    if (!haveData())
        GTEST_SKIP() << "opencv-doc is not installed";
    const cv::Mat picture = cv::imread(std::string(DATA) + "messi5.jpg", cv::IMREAD_COLOR);
    for (float step : {20.0f, 40.0f}) {
        SCOPED_TRACE(testing::Message() << step << " px a frame");
        TrackerRun run(1, QUOR_FACE_TRACKER_BUILT_RESOURCES);
        std::string seen;
        int onFace = 0;
        for (int f = 0; f < 30; ++f) {
            const Placement placement{step * static_cast<float>(f % 15 - 7), 0, 0, 1};
            const cv::Rect2f face = faceBoxInFrame(picture, placement);
            const Faces found = run.track(frameOf(picture, placement));
            const auto off = std::count_if(found.begin(), found.end(),
                                           [&](const auto& points) { return !face.contains(centreOf(points)); });
            seen += found.empty() ? '.' : off ? 'X' : 'F';
            onFace += found.empty() || off ? 0 : 1;
        }
        std::printf("jumping %.0f px a frame: %s\n", step, seen.c_str());
        EXPECT_EQ(seen.find('X'), std::string::npos) << seen;
        EXPECT_GE(onFace, 10) << seen;
    }
}

// opencv-doc's example.jpg holds three faces side by side; four are asked for.
TEST(RealPictureSequence, ThreeFacesSideBySideAreAllFollowed) {
    const std::string path = std::string(DATA) + "../../opencv4/html/example.jpg";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "opencv-doc is not installed";
    const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
    ASSERT_FALSE(picture.empty());
    const Placement still;
    const cv::Mat frame = frameOf(picture, still);
    TrackerRun run(4, QUOR_FACE_TRACKER_BUILT_RESOURCES);
    for (int f = 0; f < 30; ++f) {
        SCOPED_TRACE(f);
        const Faces found = run.track(frame);
        ASSERT_EQ(found.size(), 3u);
        // One face in each third of the picture, in its middle rows.
        std::vector<int> thirds;
        for (const auto& points : found) {
            const cv::Point2f centre = centreOf(points);
            const cv::Point2f left = still.apply(picture.size(), {0, 0});
            const cv::Point2f right = still.apply(picture.size(), cv::Point2f(picture.size()));
            const float u = (centre.x - left.x) / (right.x - left.x), v = (centre.y - left.y) / (right.y - left.y);
            EXPECT_GT(v, 0.3f);
            EXPECT_LT(v, 0.85f);
            thirds.push_back(static_cast<int>(u * 3));
        }
        std::sort(thirds.begin(), thirds.end());
        EXPECT_EQ(thirds, (std::vector<int>{0, 1, 2}));
    }
}

// The eye landmarks of every followed face lie inside the boxes opencv-data's eye
// cascade finds there, on the faces where it finds both eyes.
TEST(RealPictureSequence, EyeLandmarksLieInTheEyeCascadesBoxes) {
    const char* EYE_CASCADE = "/usr/share/opencv4/haarcascades/haarcascade_eye.xml";
    if (!haveData() || !std::filesystem::exists(EYE_CASCADE))
        GTEST_SKIP() << "opencv-doc or opencv-data is not installed";
    cv::CascadeClassifier eyes(EYE_CASCADE);
    const std::string html = std::string(DATA) + "../../opencv4/html/";
    int checked = 0;
    for (const std::string& path :
         {html + "example.jpg", html + "face_swapped.jpg", std::string(DATA) + "messi5.jpg"}) {
        SCOPED_TRACE(path);
        const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
        ASSERT_FALSE(picture.empty());
        const cv::Mat frame = frameOf(picture, Placement{});
        TrackerRun run(4, QUOR_FACE_TRACKER_BUILT_RESOURCES);
        Faces found;
        for (int f = 0; f < 5; ++f)
            found = run.track(frame);
        cv::Mat grey;
        cv::cvtColor(frame, grey, cv::COLOR_BGRA2GRAY);
        for (const auto& points : found) {
            // The upper part of the face, where the eyes are.
            const cv::Rect2f box = boxOf(points);
            const cv::Rect upper = cv::Rect(cv::Rect2f(box.x - 0.2f * box.width, box.y - 0.4f * box.height,
                                                       1.4f * box.width, box.height)) &
                                   cv::Rect(0, 0, grey.cols, grey.rows);
            std::vector<cv::Rect> boxes;
            const int smallest = std::max(8, static_cast<int>(box.width / 8));
            eyes.detectMultiScale(grey(upper), boxes, 1.05, 3, 0, cv::Size(smallest, smallest));
            cv::Point2f leftEye(0, 0), rightEye(0, 0);
            for (int i = 36; i < 42; ++i)
                leftEye += points[static_cast<std::size_t>(i)] / 6.0f;
            for (int i = 42; i < 48; ++i)
                rightEye += points[static_cast<std::size_t>(i)] / 6.0f;
            // Both eyes: the closest two boxes of like size side by side at one height, apart by
            // a quarter of the face's width at least, inside it and above its middle.
            const cv::Rect* pair[2] = {nullptr, nullptr};
            float closest = FLT_MAX;
            for (const cv::Rect& l : boxes)
                for (const cv::Rect& r : boxes) {
                    const cv::Point2f lc = (cv::Point2f(l.tl()) + cv::Point2f(l.br())) / 2 + cv::Point2f(upper.tl());
                    const cv::Point2f rc = (cv::Point2f(r.tl()) + cv::Point2f(r.br())) / 2 + cv::Point2f(upper.tl());
                    const float apart = rc.x - lc.x;
                    const bool sideBySide =
                        apart >= box.width / 4 &&
                        std::abs(rc.y - lc.y) < 0.5f * static_cast<float>(std::min(l.height, r.height)) &&
                        std::max(l.width, r.width) < 2 * std::min(l.width, r.width);
                    // Eyes lie in the upper third of the brow-to-chin box; lower pairs are the
                    // cascade answering nostrils or lip corners.
                    const bool onFace =
                        box.x < lc.x && rc.x < box.x + box.width && std::max(lc.y, rc.y) < box.y + box.height / 3;
                    if (sideBySide && onFace && apart < closest) {
                        closest = apart;
                        pair[0] = &l;
                        pair[1] = &r;
                    }
                }
            std::printf("%s: face at %.0f,%.0f %.0f wide: %s\n", path.substr(path.rfind('/') + 1).c_str(), box.x, box.y,
                        box.width, pair[0] ? "both eyes found" : "not both eyes found");
            if (!pair[0])
                continue;
            ++checked;
            const cv::Rect2f left(cv::Rect(pair[0]->tl() + upper.tl(), pair[0]->size()));
            const cv::Rect2f right(cv::Rect(pair[1]->tl() + upper.tl(), pair[1]->size()));
            EXPECT_TRUE(left.contains(leftEye)) << left << " " << leftEye;
            EXPECT_TRUE(right.contains(rightEye)) << right << " " << rightEye;
        }
    }
    EXPECT_GT(checked, 0) << "the eye cascade found both eyes of no followed face";
}

// Pictures without a face, none of them used to fit the tracker's models.
TEST(RealPictureSequence, FacelessPicturesGiveNoFace) {
    if (!haveData())
        GTEST_SKIP() << "opencv-doc is not installed";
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
