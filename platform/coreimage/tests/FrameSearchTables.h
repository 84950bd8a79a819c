// Real pictures as the file camera shows them (placed on a grey 1280x720 frame) searched as the
// face tracker searches a frame with no face followed, against OpenCV's Haar frontal cascade
// alone on the same frames: faces of opencv-doc, scikit-image and dlib's example pictures at
// several sizes, also darkened; stills of Megamind.avi; faceless pictures. Shared by the tests
// of every search the platform detector can run.
#pragma once
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/coreimage/FaceDetector.h"

namespace Platform::CoreImage::FrameSearchTables {

constexpr int FRAME_WIDTH = 1280, FRAME_HEIGHT = 720, SEARCH_WIDTH = 592, SEARCH_HEIGHT = 336;
// The face tracker's smallest face: 20 pixels of the searched picture.
constexpr double SMALLEST_FACE = 20.0;

inline const std::string OPENCV_DATA = "/usr/share/doc/opencv-doc/examples/data/";
inline const std::string OPENCV_HTML = "/usr/share/doc/opencv-doc/opencv4/html/";
inline const std::string SKIMAGE = "/usr/lib/python3/dist-packages/skimage/data/";
inline const std::string DLIB = "/usr/share/doc/libdlib19.1/examples/faces/";

inline int smallestInFrame() { return static_cast<int>(std::ceil(SMALLEST_FACE * FRAME_HEIGHT / SEARCH_HEIGHT)); }

// The face tracker's search of a 1280x720 frame (BGR): brought to the detection scale and
// searched with the margin of repeated edges. Boxes in the frame's pixels (top-left origin).
inline std::vector<cv::Rect2f> frameSearch(IFaceDetector& detector, const cv::Mat& frame) {
    cv::Mat small, rgba;
    cv::resize(frame, small, cv::Size(SEARCH_WIDTH, SEARCH_HEIGHT), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, rgba, cv::COLOR_BGR2RGBA);
    DetectionOptions options;
    options.minFeatureSize = SMALLEST_FACE / SEARCH_HEIGHT;
    options.clampedCrop = Rect{-0.25f * SEARCH_WIDTH, -0.1f * SEARCH_HEIGHT, 1.5f * SEARCH_WIDTH, 1.2f * SEARCH_HEIGHT};
    const float sx = float(FRAME_WIDTH) / SEARCH_WIDTH, sy = float(FRAME_HEIGHT) / SEARCH_HEIGHT;
    std::vector<cv::Rect2f> boxes;
    for (const Rect& r : detector.featuresInImage(
             ImageView{rgba.data, rgba.cols, rgba.rows, rgba.step[0], ImageFormat::RGBA8}, options))
        boxes.emplace_back(r.x * sx, (float(SEARCH_HEIGHT) - r.y - r.height) * sy, r.width * sx, r.height * sy);
    return boxes;
}

inline bool isTheFace(const cv::Rect2f& box, const cv::Rect2f& face) {
    const float side = face.width;
    return std::abs(box.x + box.width / 2 - (face.x + side / 2)) < 0.3f * side &&
           std::abs(box.y + box.height / 2 - (face.y + face.height / 2)) < 0.3f * side && box.width > 0.6f * side &&
           box.width < 1.6f * side;
}

template <class Boxes>
bool anyIsTheFace(const Boxes& boxes, const cv::Rect2f& face) {
    return std::any_of(boxes.begin(), boxes.end(), [&](const auto& b) { return isTheFace(cv::Rect2f(b), face); });
}

// `searches` successive searches of the same frame (a search may cover a part of the faces on
// each frame), one list of boxes each.
inline std::vector<std::vector<cv::Rect2f>> frameSearches(IFaceDetector& detector, const cv::Mat& frame, int searches) {
    std::vector<std::vector<cv::Rect2f>> found;
    for (int i = 0; i < searches; ++i)
        found.push_back(frameSearch(detector, frame));
    return found;
}

// A picture fitted whole into the middle of a grey frame.
inline cv::Mat fittedOnGrey(const cv::Mat& picture) {
    const double fit = std::min(double(FRAME_WIDTH) / picture.cols, double(FRAME_HEIGHT) / picture.rows);
    cv::Mat frame(FRAME_HEIGHT, FRAME_WIDTH, CV_8UC3, cv::Scalar(128, 128, 128)), scaled;
    cv::resize(picture, scaled, cv::Size(), fit, fit, fit < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    scaled.copyTo(
        frame(cv::Rect((FRAME_WIDTH - scaled.cols) / 2, (FRAME_HEIGHT - scaled.rows) / 2, scaled.cols, scaled.rows)));
    return frame;
}

struct FacePicture {
    std::string path;
    std::vector<cv::Rect2f> faces;  // in the picture's pixels, checked by eye; the first is placed
};

struct Recall {
    int shown = 0, haarFound = 0, searchFound = 0, missed = 0;
};

// The faces of the pictures, each picture placed with its first face of each side in the middle
// of the frame, at full and at half brightness: how many the Haar cascade finds on the frame,
// how many the search finds (in any of `searches` successive searches of the frame), and how
// many of the Haar cascade's the search misses.
inline Recall recallAgainstTheHaarCascade(IFaceDetector& detector, int searches = 1) {
    const FacePicture PICTURES[] = {
        {OPENCV_DATA + "messi5.jpg", {{227, 94, 37, 37}}},
        {SKIMAGE + "astronaut.png", {{176, 66, 95, 95}}},
        {OPENCV_HTML + "face_swapped.jpg", {{85, 67, 137, 137}}},
        {OPENCV_HTML + "julia_facedetect_sample.jpg", {{165, 150, 142, 142}}},
        {DLIB + "2008_002506.jpg", {{221, 91, 94, 94}, {112, 49, 114, 114}, {319, 63, 134, 134}}},
        {DLIB + "2008_001322.jpg", {{224, 205, 76, 76}, {97, 148, 91, 91}, {346, 147, 100, 100}}},
        {DLIB + "2009_004587.jpg", {{144, 31, 95, 95}, {264, 272, 72, 72}}},
        {DLIB + "2008_001009.jpg", {{143, 74, 82, 82}, {124, 205, 89, 89}}},
    };
    // The placed face's side in the frame: from the smallest face (about 43 pixels) up.
    const int SIDES[] = {44, 52, 64, 80, 100, 150};
    cv::CascadeClassifier haar(cascadePathFor(Accuracy::Low));
    EXPECT_FALSE(haar.empty());
    Recall recall;
    for (const FacePicture& picture : PICTURES) {
        if (!std::filesystem::exists(picture.path)) {
            std::printf("skipped: %s is not installed\n", picture.path.c_str());
            continue;
        }
        const cv::Mat image = cv::imread(picture.path, cv::IMREAD_COLOR);
        EXPECT_FALSE(image.empty()) << picture.path;
        if (image.empty())
            continue;
        for (int percent : {100, 50})
            for (int side : SIDES) {
                const double brightness = percent / 100.0;
                SCOPED_TRACE(picture.path + " face side " + std::to_string(side) + " brightness " +
                             std::to_string(percent) + "%");
                const cv::Rect2f& placed = picture.faces.front();
                const double fit = side / double(placed.width);
                cv::Mat scaled, frame(FRAME_HEIGHT, FRAME_WIDTH, CV_8UC3, cv::Scalar(128, 128, 128));
                cv::resize(image, scaled, cv::Size(), fit, fit, fit < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
                scaled.convertTo(scaled, -1, brightness);
                const cv::Point offset(
                    static_cast<int>(std::lround(FRAME_WIDTH / 2 - fit * (placed.x + placed.width / 2))),
                    static_cast<int>(std::lround(FRAME_HEIGHT / 2 - fit * (placed.y + placed.height / 2))));
                const cv::Rect inFrame = cv::Rect(offset, scaled.size()) & cv::Rect(0, 0, FRAME_WIDTH, FRAME_HEIGHT);
                scaled(cv::Rect(inFrame.tl() - offset, inFrame.size())).copyTo(frame(inFrame));

                cv::Mat grey;
                cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
                std::vector<cv::Rect> haarBoxes;
                haar.detectMultiScale(grey, haarBoxes, 1.1, 3, 0, cv::Size(smallestInFrame(), smallestInFrame()));
                const std::vector<std::vector<cv::Rect2f>> found = frameSearches(detector, frame, searches);
                for (const cv::Rect2f& face : picture.faces) {
                    const cv::Rect2f f(float(offset.x + fit * face.x), float(offset.y + fit * face.y),
                                       float(fit * face.width), float(fit * face.height));
                    if (f.width < smallestInFrame() || (f & cv::Rect2f(0, 0, FRAME_WIDTH, FRAME_HEIGHT)) != f)
                        continue;
                    ++recall.shown;
                    const bool byHaar = anyIsTheFace(haarBoxes, f);
                    const bool bySearch = std::any_of(found.begin(), found.end(),
                                                      [&](const auto& boxes) { return anyIsTheFace(boxes, f); });
                    recall.haarFound += byHaar;
                    recall.searchFound += bySearch;
                    recall.missed += byHaar && !bySearch;
                }
            }
    }
    std::printf(
        "faces shown %d, found by the Haar cascade on the frame %d, by the search %d (%d of the Haar cascade's "
        "missed)\n",
        recall.shown, recall.haarFound, recall.searchFound, recall.missed);
    return recall;
}

// Stills of opencv-doc's Megamind.avi as the file camera shows a still (fitted on grey): each
// frame's one box the Haar cascade finds is the search's one box (in the first of `searches`
// successive searches that finds anything, and none of them finds another). The number of
// stills checked.
inline int checkMegamindStills(IFaceDetector& detector, int searches = 1) {
    cv::VideoCapture video(OPENCV_DATA + "Megamind.avi");
    if (!video.isOpened())
        return 0;
    cv::CascadeClassifier haar(cascadePathFor(Accuracy::Low));
    EXPECT_FALSE(haar.empty());
    cv::Mat still;
    int checked = 0;
    for (int index = 0; video.read(still); ++index) {
        if (index != 120 && index != 180 && index != 269)
            continue;
        SCOPED_TRACE("frame " + std::to_string(index));
        const cv::Mat frame = fittedOnGrey(still);
        cv::Mat grey;
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        std::vector<cv::Rect> haarBoxes;
        haar.detectMultiScale(grey, haarBoxes, 1.1, 3, 0, cv::Size(smallestInFrame(), smallestInFrame()));
        EXPECT_EQ(haarBoxes.size(), 1u);
        bool seen = false;
        for (const std::vector<cv::Rect2f>& found : frameSearches(detector, frame, searches)) {
            if (found.empty())
                continue;
            seen = true;
            EXPECT_EQ(found.size(), 1u);
            if (haarBoxes.size() == 1 && found.size() == 1) {
                EXPECT_TRUE(isTheFace(found[0], cv::Rect2f(haarBoxes[0])))
                    << found[0].x << "," << found[0].y << " side " << found[0].width;
            }
        }
        EXPECT_TRUE(seen);
        ++checked;
    }
    return checked;
}

// Faceless pictures fitted on grey, among them textures, animals, machines, coins with heads
// in profile and a painting the cascades answer with boxes most readily (opencv-doc's ml.png
// is left out: its robot has a face). Expects no box in any of `searches` successive searches
// of each; the number searched.
inline int expectNoFaceInFacelessPictures(IFaceDetector& detector, int searches = 1) {
    const std::string PICTURES[] = {
        OPENCV_DATA + "home.jpg",
        OPENCV_DATA + "fruits.jpg",
        OPENCV_DATA + "baboon.jpg",
        OPENCV_DATA + "starry_night.jpg",
        OPENCV_DATA + "aero1.jpg",
        OPENCV_DATA + "graf1.png",
        OPENCV_DATA + "blox.jpg",
        OPENCV_DATA + "orange.jpg",
        OPENCV_DATA + "sudoku.png",
        OPENCV_DATA + "butterfly.jpg",
        OPENCV_DATA + "building.jpg",
        OPENCV_DATA + "apple.jpg",
        OPENCV_DATA + "board.jpg",
        OPENCV_DATA + "stuff.jpg",
        OPENCV_DATA + "smarties.png",
        OPENCV_DATA + "squirrel_cls.jpg",
        OPENCV_DATA + "HappyFish.jpg",
        OPENCV_DATA + "box_in_scene.png",
        OPENCV_DATA + "left01.jpg",
        SKIMAGE + "grass.png",
        SKIMAGE + "coffee.png",
        SKIMAGE + "chelsea.png",
        SKIMAGE + "rocket.jpg",
        SKIMAGE + "coins.png",
        SKIMAGE + "horse.png",
        SKIMAGE + "motorcycle_left.png",
        SKIMAGE + "gravel.png",
        SKIMAGE + "brick.png",
        SKIMAGE + "hubble_deep_field.jpg",
    };
    int searched = 0;
    for (const std::string& path : PICTURES) {
        if (!std::filesystem::exists(path)) {
            std::printf("skipped: %s is not installed\n", path.c_str());
            continue;
        }
        const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
        EXPECT_FALSE(picture.empty()) << path;
        if (picture.empty())
            continue;
        ++searched;
        for (const std::vector<cv::Rect2f>& found : frameSearches(detector, fittedOnGrey(picture), searches))
            EXPECT_TRUE(found.empty()) << path << ": " << found.size() << " boxes, the first at " << found[0].x << ","
                                       << found[0].y << " side " << found[0].width;
    }
    std::printf("faceless pictures searched %d\n", searched);
    return searched;
}

}  // namespace Platform::CoreImage::FrameSearchTables
