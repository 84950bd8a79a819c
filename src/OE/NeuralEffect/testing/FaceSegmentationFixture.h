#pragma once
// A synthetic face picture painted in five region colours and a five-class
// segmentation net that reads them back. Regions, by the colour's channels
// (0 or 255 each): background black, hair channel 0, body channel 1, face
// channel 2, headwear white. The net (input "image", output "prob", a 1x1
// convolution after the segmentor's mean of 127) scores a painted pixel
// about 1 for its own class and at most 0 for the others, so soft masks are
// near 255 inside their region and 0 elsewhere.

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "dnn/tests/ModelWriter.h"
#include "src/OE/NeuralEffect/testing/SyntheticFaceLandmarks.h"

namespace OE::NeuralEffect::Testing {

constexpr int FACE_CLASSES = 5;
const cv::Scalar BACKGROUND_COLOUR(0, 0, 0);
const cv::Scalar HAIR_COLOUR(255, 0, 0);
const cv::Scalar BODY_COLOUR(0, 255, 0);
const cv::Scalar FACE_COLOUR(0, 0, 255);
const cv::Scalar HEADWEAR_COLOUR(255, 255, 255);

// The labels as a segmentation configuration names them.
inline std::string faceSegmentationLabels() {
    return R"({"background": 0, "hair": 1, "body": 2, "face": 3, "headwear": 4})";
}

inline std::string faceSegmentationModel() {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "image", 1, 3, 64, 64);
    // s = (value - 127) / 128 per channel: about -1 or 1.
    constexpr float S = 1.0f / 128.0f;
    const std::vector<float> weights{
        -S / 2, -S / 2, -S / 2,  // background: (-s0 - s1 - s2 - 1) / 2
        S,      -S,     -S,      // hair: s0 - s1 - s2 - 2
        -S,     S,      -S,      // body
        -S,     -S,     S,       // face
        S / 2,  S / 2,  S / 2,   // headwear: (s0 + s1 + s2 - 1) / 2
    };
    auto* conv = dnn::testing::addLayer(net, "prob", "conv", {"image"}, {"prob"});
    dnn::testing::makeConv(conv, FACE_CLASSES, 3, 1, weights, {-0.5f, -2.0f, -2.0f, -2.0f, -0.5f});
    return net.SerializeAsString();
}

struct PaintedFace {
    cv::Mat picture;  // 8-bit, 3 channels
    std::vector<cv::Point> landmarks;
    cv::Mat labels;  // 8-bit class index per pixel, as painted
};

// A 160 x 120 picture: body below the chin, hair behind and above the face,
// a headwear band on top of the hair, the face ellipse over the landmarks.
inline PaintedFace paintedFace(cv::Point2f centre = {80.0f, 64.0f}, float size = 56.0f, float roll = 8.0f,
                               cv::Size pictureSize = {160, 120}) {
    PaintedFace face;
    face.picture = cv::Mat(pictureSize, CV_8UC3, BACKGROUND_COLOUR);
    face.labels = cv::Mat::zeros(pictureSize, CV_8UC1);
    face.landmarks = syntheticFaceLandmarks(centre, size, roll);
    const auto paint = [&](const auto& draw, const cv::Scalar& colour, int label) {
        draw(face.picture, colour);
        draw(face.labels, cv::Scalar(label));
    };
    const cv::Point c(static_cast<int>(centre.x), static_cast<int>(centre.y));
    const int s = static_cast<int>(size);
    paint(
        [&](cv::Mat& m, const cv::Scalar& v) {
            cv::rectangle(m, cv::Point(c.x - s, c.y + s / 2), cv::Point(c.x + s, m.rows), v, cv::FILLED);
        },
        BODY_COLOUR, 2);
    paint(
        [&](cv::Mat& m, const cv::Scalar& v) {
            cv::ellipse(m, cv::Point(c.x, c.y - s / 5), cv::Size(s * 4 / 5, s * 4 / 5), roll, 0, 360, v, cv::FILLED);
        },
        HAIR_COLOUR, 1);
    paint(
        [&](cv::Mat& m, const cv::Scalar& v) {
            cv::ellipse(m, cv::Point(c.x, c.y - s * 5 / 6), cv::Size(s / 2, s / 6), roll, 0, 360, v, cv::FILLED);
        },
        HEADWEAR_COLOUR, 4);
    paint(
        [&](cv::Mat& m, const cv::Scalar& v) {
            cv::ellipse(m, c, cv::Size(s * 11 / 20, s * 3 / 5), roll, 0, 360, v, cv::FILLED);
        },
        FACE_COLOUR, 3);
    return face;
}

}  // namespace OE::NeuralEffect::Testing
