#include "src/OE/NeuralEffect/SegmentationScores.h"

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/OE/cnn-segmentation/CnnModel.h"

namespace OE::NeuralEffect {

cv::Mat computeSegmentationScores(const cv::Mat& image, int shorterSide,
                                  const std::unique_ptr<seg::CnnModel>& segmentor, int labelCount) {
    const auto side = static_cast<float>(shorterSide);
    const auto rows = static_cast<float>(image.rows);
    const auto cols = static_cast<float>(image.cols);
    const cv::Size working = image.cols > image.rows ? cv::Size(static_cast<int>(side * cols / rows), shorterSide)
                                                     : cv::Size(shorterSide, static_cast<int>(side * rows / cols));
    cv::Mat resized;
    cv::resize(image, resized, working, 0, 0, cv::INTER_LINEAR);
    segmentor->Segment(resized);

    seg::CnnModel::PostprocessingOptions options;
    options.resize_to_input = true;
    options.soft_mask = true;
    std::vector<cv::Mat> masks;
    cv::Mat sum = cv::Mat::zeros(working, CV_16UC1);
    for (int label = 0; label < labelCount; ++label) {
        masks.push_back(segmentor->get_mask(label, options));
        cv::add(masks.back(), sum, sum, cv::noArray(), CV_16U);
    }
    // Float division by zero is not 0 on every OpenCV version: zero it here.
    const cv::Mat empty = sum == 0;
    std::vector<cv::Mat> normalised(masks.size());
    for (std::size_t j = 0; j < masks.size(); ++j) {
        cv::divide(masks[j], sum, normalised[j], 1.0, CV_32F);
        normalised[j].setTo(0.0f, empty);
    }
    cv::Mat merged;
    cv::merge(normalised, merged);
    cv::Mat scores;
    cv::resize(merged, scores, image.size(), 0, 0, cv::INTER_LINEAR);
    return scores;
}

}  // namespace OE::NeuralEffect
