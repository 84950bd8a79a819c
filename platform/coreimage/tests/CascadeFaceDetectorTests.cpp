// The OpenCV backend of the Core Image face detector: the cascades load, and
// detection runs on made-up pictures in every orientation and with a margin, and
// on a real face alone and set in a grey frame.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/coreimage/FaceDetector.h"

namespace Platform::CoreImage {
namespace {

TEST(CascadeFaceDetector, LoadsItsCascadesAndFindsNoFaceInAGradient) {
    for (Accuracy accuracy : {Accuracy::Low, Accuracy::High}) {
        auto detector = createFaceDetector(accuracy);
        ASSERT_TRUE(detector) << cascadePathFor(accuracy);
        std::vector<std::uint8_t> gray(160 * 120);
        for (std::size_t i = 0; i < gray.size(); ++i)
            gray[i] = static_cast<std::uint8_t>((i % 160) + (i / 160));
        std::vector<std::uint8_t> rgba(160 * 120 * 4, 128);
        for (int orientation : {1, 3, 6, 8}) {
            DetectionOptions options;
            options.orientation = orientation;
            options.minFeatureSize = 0.2;
            EXPECT_TRUE(
                detector->featuresInImage(ImageView{gray.data(), 160, 120, 160, ImageFormat::R8}, options).empty());
            options.clampedCrop = Rect{-40, -12, 240, 144};
            EXPECT_TRUE(
                detector->featuresInImage(ImageView{rgba.data(), 160, 120, 640, ImageFormat::RGBA8}, options).empty());
        }
    }
}

TEST(CascadeFaceDetector, BadPicturesAndMissingCascadesGiveNothing) {
    auto detector = createFaceDetector(Accuracy::Low);
    ASSERT_TRUE(detector);
    std::vector<std::uint8_t> bytes(16);
    EXPECT_TRUE(detector->featuresInImage(ImageView{nullptr, 4, 4, 4, ImageFormat::R8}, {}).empty());
    EXPECT_TRUE(detector->featuresInImage(ImageView{bytes.data(), 4, 4, 2, ImageFormat::R8}, {}).empty());
    ::setenv("QUOR_OPENCV_CASCADES", "/nonexistent", 1);
    EXPECT_FALSE(createFaceDetector(Accuracy::Low));
    ::unsetenv("QUOR_OPENCV_CASCADES");
}

// opencv-doc's messi5.jpg alone and in the middle of a mid-grey frame, as a camera frame
// showing a picture would: the margin of repeated edges must not cost the face, and the
// face gives one box, not a second one of the hair and shoulder beside it.
TEST(CascadeFaceDetector, FindsARealFaceOnceAloneAndInAGreyFrameWithAndWithoutTheMargin) {
    const char* PICTURE = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
    if (!std::filesystem::exists(PICTURE))
        GTEST_SKIP() << "opencv-doc's messi5.jpg is not installed";
    const cv::Mat picture = cv::imread(PICTURE, cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(picture.empty());
    // The face in the picture's pixels (top-left origin), checked by eye.
    const cv::Rect2f FACE(227, 94, 38, 38);
    cv::Mat framed(360, 640, CV_8UC1, cv::Scalar(90));
    const cv::Rect placed((framed.cols - picture.cols) / 2, (framed.rows - picture.rows) / 2, picture.cols,
                          picture.rows);
    picture.copyTo(framed(placed));
    struct Case {
        const char* name;
        cv::Mat image;
        cv::Point offset;  // of the picture in the image
    };
    for (const Case& c : {Case{"alone", picture, {0, 0}}, Case{"framed", framed, placed.tl()}}) {
        // The face's centre in the image's Core Image coordinates (origin at the bottom left).
        const float faceX = FACE.x + FACE.width / 2 + static_cast<float>(c.offset.x);
        const float faceY =
            static_cast<float>(c.image.rows) - (FACE.y + FACE.height / 2 + static_cast<float>(c.offset.y));
        for (Accuracy accuracy : {Accuracy::Low, Accuracy::High}) {
            auto detector = createFaceDetector(accuracy);
            ASSERT_TRUE(detector);
            for (bool margin : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << c.name << " accuracy " << static_cast<int>(accuracy) << " margin " << margin);
                const float w = static_cast<float>(c.image.cols), h = static_cast<float>(c.image.rows);
                DetectionOptions options;
                options.minFeatureSize = 0.1;
                if (margin)
                    options.clampedCrop = Rect{-0.25f * w, -0.1f * h, 1.5f * w, 1.2f * h};
                const std::vector<Rect> found = detector->featuresInImage(
                    ImageView{c.image.data, c.image.cols, c.image.rows, c.image.step[0], ImageFormat::R8}, options);
                ASSERT_EQ(found.size(), 1u);
                // Centred on the face box grown by a tenth on every side.
                const Rect& r = found[0];
                EXPECT_LT(std::abs(r.x + r.width / 2 - faceX), 0.6f * FACE.width) << r.x << "," << r.y;
                EXPECT_LT(std::abs(r.y + r.height / 2 - faceY), 0.6f * FACE.height) << r.x << "," << r.y;
            }
        }
    }
}

constexpr int FRAME_WIDTH = 1280, FRAME_HEIGHT = 720, SEARCH_WIDTH = 592, SEARCH_HEIGHT = 336;

// The search the face tracker makes in every frame without a face: a 1280x720 camera frame
// (BGR) brought to the detection scale (a minimum face of 0.06 of the height made 20 pixels:
// 592x336) and searched with the margin of repeated edges.
std::vector<Rect> frameSearch(IFaceDetector& detector, const cv::Mat& frame) {
    cv::Mat small, rgba;
    cv::resize(frame, small, cv::Size(SEARCH_WIDTH, SEARCH_HEIGHT), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, rgba, cv::COLOR_BGR2RGBA);
    DetectionOptions options;
    options.minFeatureSize = 20.0 / SEARCH_HEIGHT;
    options.clampedCrop = Rect{-0.25f * SEARCH_WIDTH, -0.1f * SEARCH_HEIGHT, 1.5f * SEARCH_WIDTH, 1.2f * SEARCH_HEIGHT};
    return detector.featuresInImage(ImageView{rgba.data, rgba.cols, rgba.rows, rgba.step[0], ImageFormat::RGBA8},
                                    options);
}

// Whether a box (Core Image coordinates of the searched picture) is the face of centre
// (x, y) (top-left origin) and side `side`, in the searched picture's pixels.
bool isTheFace(const Rect& r, float x, float y, float side) {
    const float centreY = static_cast<float>(SEARCH_HEIGHT) - (r.y + r.height / 2);
    return std::abs(r.x + r.width / 2 - x) < 0.25f * side && std::abs(centreY - y) < 0.25f * side &&
           std::abs(r.width - side) < 0.3f * side;
}

// A camera frame showing a picture fitted on grey.
// Each real face is found at every size it shows, also between the cascade's coarser
// scale steps (messi5 scaled by two as the face tools show it); faceless pictures give
// nothing.
TEST(CascadeFaceDetector, TheFrameSearchFindsRealFacesAndNothingInFacelessPictures) {
    struct Case {
        const char* path;
        cv::Rect2f face;   // in the picture's pixels (top-left origin), checked by eye; empty: no face
        double scale = 0;  // of the picture in the frame; 0: fitted to the frame
    };
    const Case CASES[] = {
        {"/usr/share/doc/opencv-doc/examples/data/messi5.jpg", {227, 94, 38, 38}},
        {"/usr/share/doc/opencv-doc/examples/data/messi5.jpg", {227, 94, 38, 38}, 2.0},
        {"/usr/share/doc/opencv-doc/examples/data/messi5.jpg", {227, 94, 38, 38}, 1.6},
        {"/usr/share/doc/opencv-doc/examples/data/messi5.jpg", {227, 94, 38, 38}, 1.3},
        {"/usr/lib/python3/dist-packages/skimage/data/astronaut.png", {175, 64, 101, 101}},
        {"/usr/share/doc/opencv-doc/examples/data/home.jpg", {}},
        {"/usr/share/doc/opencv-doc/examples/data/fruits.jpg", {}},
        {"/usr/share/doc/opencv-doc/examples/data/baboon.jpg", {}},
        {"/usr/share/doc/opencv-doc/examples/data/starry_night.jpg", {}},
        {"/usr/share/doc/opencv-doc/examples/data/aero1.jpg", {}},
        {"/usr/share/doc/opencv-doc/examples/data/graf1.png", {}},
        {"/usr/lib/python3/dist-packages/skimage/data/grass.png", {}},
        {"/usr/lib/python3/dist-packages/skimage/data/coffee.png", {}},
    };
    constexpr int WIDTH = SEARCH_WIDTH, HEIGHT = SEARCH_HEIGHT;
    auto detector = createFaceDetector(Accuracy::Low);
    ASSERT_TRUE(detector);
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.path) + " scaled by " + std::to_string(c.scale));
        if (!std::filesystem::exists(c.path)) {
            std::printf("skipped: %s is not installed\n", c.path);
            continue;
        }
        const cv::Mat picture = cv::imread(c.path, cv::IMREAD_COLOR);
        ASSERT_FALSE(picture.empty());
        const double fit =
            c.scale > 0 ? c.scale : std::min(double(FRAME_WIDTH) / picture.cols, double(FRAME_HEIGHT) / picture.rows);
        cv::Mat frame(FRAME_HEIGHT, FRAME_WIDTH, CV_8UC3, cv::Scalar(128, 128, 128)), scaled;
        cv::resize(picture, scaled, cv::Size(), fit, fit, cv::INTER_LINEAR);
        const cv::Point offset((FRAME_WIDTH - scaled.cols) / 2, (FRAME_HEIGHT - scaled.rows) / 2);
        scaled.copyTo(frame(cv::Rect(offset, scaled.size())));
        const std::vector<Rect> found = frameSearch(*detector, frame);
        if (c.face.empty()) {
            EXPECT_TRUE(found.empty()) << found.size() << " boxes, the first at " << found[0].x << "," << found[0].y;
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        // The face's centre and size in the detection picture's Core Image coordinates.
        const float sx = float(WIDTH) / FRAME_WIDTH, sy = float(HEIGHT) / FRAME_HEIGHT;
        const float faceX = (float(offset.x) + float(fit) * (c.face.x + c.face.width / 2)) * sx;
        const float faceY = float(HEIGHT) - (float(offset.y) + float(fit) * (c.face.y + c.face.height / 2)) * sy;
        const float side = float(fit) * c.face.width * sx;
        const Rect& r = found[0];
        EXPECT_LT(std::abs(r.x + r.width / 2 - faceX), 0.25f * side) << r.x << "," << r.y;
        EXPECT_LT(std::abs(r.y + r.height / 2 - faceY), 0.25f * side) << r.x << "," << r.y;
        EXPECT_NEAR(r.width, side, 0.3f * side);
    }
}

// A detector's band workers carry nothing from one search into the next: a detector that
// has searched other frames gives each frame the boxes a fresh detector gives it, and it
// ends when dropped between searches.
TEST(CascadeFaceDetector, RepeatedSearchesGiveAFreshDetectorsBoxes) {
    const char* PICTURE = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
    if (!std::filesystem::exists(PICTURE))
        GTEST_SKIP() << "opencv-doc's messi5.jpg is not installed";
    const cv::Mat picture = cv::imread(PICTURE, cv::IMREAD_COLOR);
    ASSERT_FALSE(picture.empty());
    // The picture at sizes whose faces fall in each band of window sides (about 28, 40 and 80
    // pixels of the searched picture), and a grey frame.
    std::vector<cv::Mat> frames;
    for (double scale : {1.6, 2.25, 4.5, 0.0}) {
        cv::Mat frame(FRAME_HEIGHT, FRAME_WIDTH, CV_8UC3, cv::Scalar(128, 128, 128)), scaled;
        if (scale > 0) {
            cv::resize(picture, scaled, cv::Size(), scale, scale, cv::INTER_LINEAR);
            const cv::Rect shown = cv::Rect(0, 0, scaled.cols, scaled.rows) & cv::Rect(0, 0, FRAME_WIDTH, FRAME_HEIGHT);
            scaled(shown).copyTo(frame(shown));
        }
        frames.push_back(frame);
    }
    std::vector<std::vector<Rect>> fresh;
    for (const cv::Mat& frame : frames) {
        auto detector = createFaceDetector(Accuracy::Low);
        ASSERT_TRUE(detector);
        fresh.push_back(frameSearch(*detector, frame));
    }
    for (std::size_t i = 0; i + 1 < fresh.size(); ++i)
        EXPECT_EQ(fresh[i].size(), 1u) << "frame " << i;
    EXPECT_TRUE(fresh.back().empty());
    auto detector = createFaceDetector(Accuracy::Low);
    ASSERT_TRUE(detector);
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(frameSearch(*detector, frames[i]), fresh[i]) << "pass " << pass << " frame " << i;
    detector.reset();
}

// The frame search finds a real face at every size from about the smallest it covers up, also
// where one band of sizes meets the next: messi5's face from 22 pixels of the searched picture
// (the smallest face is 20), astronaut's from 28 (below that the cascade finds it only at some
// sizes), each at the frame's middle.
TEST(CascadeFaceDetector, TheFrameSearchFindsARealFaceAtEverySize) {
    struct Case {
        const char* path;
        cv::Rect2f face;  // in the picture's pixels (top-left origin), checked by eye
        int smallest;     // face side in the searched picture
    };
    const Case CASES[] = {
        {"/usr/share/doc/opencv-doc/examples/data/messi5.jpg", {227, 94, 38, 38}, 22},
        {"/usr/lib/python3/dist-packages/skimage/data/astronaut.png", {175, 64, 101, 101}, 28},
    };
    auto detector = createFaceDetector(Accuracy::Low);
    ASSERT_TRUE(detector);
    for (const Case& c : CASES) {
        if (!std::filesystem::exists(c.path)) {
            std::printf("skipped: %s is not installed\n", c.path);
            continue;
        }
        const cv::Mat picture = cv::imread(c.path, cv::IMREAD_COLOR);
        ASSERT_FALSE(picture.empty());
        for (int side = c.smallest; side <= 160; side += side < 60 ? 2 : 8) {
            SCOPED_TRACE(std::string(c.path) + " face side " + std::to_string(side));
            // The picture scaled so that the face has this side after the search's scaling,
            // its face at the frame's middle.
            const double fit = side * double(FRAME_HEIGHT) / SEARCH_HEIGHT / c.face.width;
            cv::Mat scaled, frame(FRAME_HEIGHT, FRAME_WIDTH, CV_8UC3, cv::Scalar(128, 128, 128));
            cv::resize(picture, scaled, cv::Size(), fit, fit, fit < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
            const cv::Point offset(
                static_cast<int>(std::lround(FRAME_WIDTH / 2 - fit * (c.face.x + c.face.width / 2))),
                static_cast<int>(std::lround(FRAME_HEIGHT / 2 - fit * (c.face.y + c.face.height / 2))));
            const cv::Rect shown = cv::Rect(offset, scaled.size()) & cv::Rect(0, 0, FRAME_WIDTH, FRAME_HEIGHT);
            scaled(cv::Rect(shown.tl() - offset, shown.size())).copyTo(frame(shown));
            const std::vector<Rect> found = frameSearch(*detector, frame);
            EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                                    [&](const Rect& r) {
                                        return isTheFace(r, SEARCH_WIDTH / 2.0f, SEARCH_HEIGHT / 2.0f,
                                                         static_cast<float>(side));
                                    }))
                << found.size() << " boxes";
        }
    }
}

}  // namespace
}  // namespace Platform::CoreImage
