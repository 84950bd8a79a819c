/*
 * Turns one image crop into a HandBox by running a registered network and decoding its raw output
 * tensors. GetHandBox resizes the crop to a square, drops the fourth channel, applies the quarter
 * turns, scales to float and predicts. The output map then goes to landmarkBox when a landmark
 * network was registered, or is decoded in place as box, directions, pose and optional
 * classification. Both routes read tensors through valuesOf, which checks that an output exists
 * and is large enough before it is indexed. A register call has to precede the first GetHandBox.
 */
#include "src/OE/ObjectDetector/HandRegressor.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <utility>

#include "src/ZavaVid/ZavaVid.h"

namespace OE::ObjectDetector {

namespace {

// The output's values as floats NHWC, refused when fewer than `needed`.
std::vector<float> valuesOf(ZavaVid::TensorMap& outputs, const std::string& name, std::size_t needed) {
    // Returns all the values, not just `needed`, because the direction decoding decides by the
    // actual size. They are copied out since the converted tensor ends with this function.
    const auto found = outputs.find(name);
    if (found == outputs.end())
        throw std::runtime_error("HandRegressor: the network gave no output \"" + name + "\"");
    const ZavaVid::Tensor tensor = ZavaVid::Tensor::ConvertToFormat(found->second, {ZavaVid::Float32, ZavaVid::NHWC});
    const std::size_t count = static_cast<std::size_t>(tensor.GetByteSize() / sizeof(float));
    if (count < needed)
        throw std::runtime_error("HandRegressor: output \"" + name + "\" is too small");
    const float* data = reinterpret_cast<const float*>(tensor.GetData());
    return std::vector<float>(data, data + count);
}

// A zero vector (a missing second direction) stays zero rather than NaN.
cv::Point3_<float> unit(double x, double y, double z) {
    // For example (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0).
    const double length = std::sqrt(x * x + y * y + z * z);
    if (length == 0.0)
        return {0.0f, 0.0f, 0.0f};
    return {static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length)};
}

// Points are x, y, z triples in input pixels; the box uses x and y only.
HandBox landmarkBox(ZavaVid::TensorMap& outputs, const std::vector<std::string>& names, int modelSize,
                    const HandLandmarkCoding& coding) {
    const auto points = static_cast<std::size_t>(coding.points);
    const std::vector<float> p = valuesOf(outputs, names[0], 3 * points);
    const float side = static_cast<float>(modelSize);
    // Starts from point 0, which exists because RegisterLandmarkModel refuses a count below 1.
    float left = p[0], right = p[0], top = p[1], bottom = p[1];
    for (std::size_t i = 1; i < points; ++i) {
        left = std::min(left, p[3 * i]);
        right = std::max(right, p[3 * i]);
        top = std::min(top, p[3 * i + 1]);
        bottom = std::max(bottom, p[3 * i + 1]);
    }
    HandBox result;
    // Growing and normalising are one factor. With side 200, boxScale 1.5 and x from 50 to 150,
    // the factor is 0.0075, the width 0.75, the centre 0.5 and the left edge 0.125. Nothing clamps
    // the result, so a grown box may reach outside 0..1.
    const float scale = coding.boxScale / side;
    const float cx = 0.5f * (left + right) / side, cy = 0.5f * (top + bottom) / side;
    const float w = (right - left) * scale, h = (bottom - top) * scale;
    result.box = cv::Rect_<float>(cx - 0.5f * w, cy - 0.5f * h, w, h);
    const auto wrist = static_cast<std::size_t>(coding.wristPoint);
    const auto middle = static_cast<std::size_t>(coding.middlePoint);
    // The direction stays in the image plane (z is 0), so the fixed second direction along z is
    // perpendicular to it.
    result.directions = {unit(p[3 * middle] - p[3 * wrist], p[3 * middle + 1] - p[3 * wrist + 1], 0.0),
                         cv::Point3_<float>(0.0f, 0.0f, 1.0f)};
    result.poseScores = {{0.0f, 0.0f, 0.0f}};
    result.score = valuesOf(outputs, names[1], 1)[0];
    return result;
}

}  // namespace

// Defined here, not in the header, because destroying the unique_ptr needs the complete network
// type, which the header only forward-declares.
HandRegressor::HandRegressor() = default;
HandRegressor::~HandRegressor() = default;

bool HandRegressor::RegisterModel(std::unique_ptr<ZavaVid::ZavaVid> network,
                                  const std::vector<std::string>& outputLayerNames, int modelSize,
                                  bool hasClassificationOutput) {
    // Checked before any member changes, so a refused call keeps the earlier registration.
    // GetHandBox indexes names 0 to 2, and 3 with classification.
    if (outputLayerNames.size() < (hasClassificationOutput ? 4u : 3u))
        throw std::invalid_argument("HandRegressor: the network needs box, direction and pose outputs" +
                                    std::string(hasClassificationOutput ? " and a classification output" : ""));
    this->network = std::move(network);
    this->outputLayerNames = outputLayerNames;
    this->modelSize = modelSize;
    this->hasClassificationOutput = hasClassificationOutput;
    return true;
}

bool HandRegressor::RegisterLandmarkModel(std::unique_ptr<ZavaVid::ZavaVid> network,
                                          const std::vector<std::string>& outputLayerNames, int modelSize,
                                          const HandLandmarkCoding& coding) {
    if (outputLayerNames.size() < 2u)
        throw std::invalid_argument("HandRegressor: the landmark network needs point and score outputs");
    // With 21 points, indices 0 to 20 pass. landmarkBox indexes the point values with these and
    // has no check of its own.
    if (coding.points <= 0 || coding.wristPoint < 0 || coding.middlePoint < 0 || coding.wristPoint >= coding.points ||
        coding.middlePoint >= coding.points)
        throw std::invalid_argument("HandRegressor: the wrist and middle finger points are not among the points");
    this->network = std::move(network);
    this->outputLayerNames = outputLayerNames;
    this->modelSize = modelSize;
    landmarks_ = true;
    landmarkCoding_ = coding;
    return true;
}

// Counts pairs of values, not single values; a negative count is read as zero.
void HandRegressor::SetClassificationOutputCount(int count) { classificationOutputCount = count; }

void HandRegressor::SetInputScale(float scale) { inputScale_ = scale; }

void HandRegressor::SetShrinkByArea(bool byArea) { shrinkByArea_ = byArea; }

HandBox HandRegressor::GetHandBox(const cv::Mat& crop, RotateFlags code) {
    if (!network)
        throw std::logic_error("HandRegressor: no network registered");
    cv::Mat resized, rgb, turned, input;
    // Shrunk by area when asked, as the detector's input: the crop of a large frame is not sampled
    // apart.
    const bool byArea = shrinkByArea_ && (crop.cols > modelSize || crop.rows > modelSize);
    // Both axes are stretched to the same side whatever the crop's shape, so the resulting box is
    // relative to the crop's width and height separately.
    cv::resize(crop, resized, cv::Size(modelSize, modelSize), 0, 0, byArea ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::cvtColor(resized, rgb, cv::COLOR_BGRA2BGR);
    switch (code) {
        case COUNTER_CLOCKWISE:
            // Transposing and then flipping the rows is a counter-clockwise quarter turn: the top
            // right pixel goes to the bottom left, then to the top left.
            cv::transpose(rgb, turned);
            cv::flip(turned, turned, 0);
            break;
        case HALF: cv::flip(rgb, turned, -1); break;
        case CLOCKWISE:
            // The same two steps in reverse order turn clockwise: the top left pixel goes to the
            // bottom left, then to the top right.
            cv::flip(rgb, turned, 0);
            cv::transpose(turned, turned);
            break;
        default: turned = rgb;
    }
    turned.convertTo(input, CV_32F, static_cast<double>(inputScale_));
    // The tensor is built on `input`'s own pixels, so `input` has to live until Predict returns.
    ZavaVid::Tensor tensor = ZavaVid::Tensor::Wrap({input.cols, input.rows, input.channels(), 1},
                                                   {ZavaVid::Float32, ZavaVid::NHWC}, input.data);
    ZavaVid::TensorMap outputs = network->Predict(tensor, true);
    if (landmarks_)
        return landmarkBox(outputs, outputLayerNames, modelSize, landmarkCoding_);

    HandBox result;
    const std::vector<float> b = valuesOf(outputs, outputLayerNames[0], 4);
    // The network gives the centre as an offset from the input's middle. Values (0.1, -0.1, 0.4,
    // 0.2) give x = 0.1 + 0.5 - 0.2 = 0.4 and y = 0.3.
    result.box = cv::Rect_<float>(b[0] + 0.5f - b[2] * 0.5f, b[1] + 0.5f - b[3] * 0.5f, b[2], b[3]);

    // Three values mean a single direction: padding to six makes the second one zero. Four or five
    // values are refused as an incomplete second direction.
    std::vector<float> d = valuesOf(outputs, outputLayerNames[1], 3);
    if (d.size() < 4)
        d.resize(6, 0.0f);
    else if (d.size() < 6)
        throw std::runtime_error("HandRegressor: output \"" + outputLayerNames[1] + "\" is too small");
    result.directions = {unit(d[0], d[1], d[2]), unit(d[3], d[4], d[5])};

    const std::vector<float> p = valuesOf(outputs, outputLayerNames[2], 3);
    result.poseScores = {{p[0], p[1], p[2]}};

    if (hasClassificationOutput) {
        // Each pair goes through a two-way softmax and the best second entry wins: (0, 2) gives
        // about 0.88. With zero pairs the score becomes 0, not the default 0.5.
        const std::size_t pairs = static_cast<std::size_t>(std::max(classificationOutputCount, 0));
        const std::vector<float> c = valuesOf(outputs, outputLayerNames[3], 2 * pairs);
        float score = 0.0f;
        for (std::size_t i = 0; i < pairs; ++i)
            score = std::max(score, std::exp(c[2 * i + 1]) / (std::exp(c[2 * i]) + std::exp(c[2 * i + 1])));
        result.score = score;
    }
    return result;
}

}  // namespace OE::ObjectDetector
