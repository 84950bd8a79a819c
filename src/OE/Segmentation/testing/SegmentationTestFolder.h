#pragma once
// A segmentation model folder in memory: the configuration, the flat label
// file (background 0, hair 1, face 2, sky 3) and the four-class test
// network on input "data". With mean 127 and scale 1 a pixel's blue, green
// and red channels score hair, face and sky at value / 256 against the
// background's 0.3, so black paints background and a channel above 77 its
// class; soft masks are value * 255 / 256.

#include <memory>
#include <opencv2/core.hpp>
#include <string>

#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Segmentation/SegmentationSystem.h"
#include "src/OE/cnn-segmentation/testing/SegmentationTestModel.h"

namespace OE::Segmentation::Testing {

inline std::shared_ptr<OE::Testing::MemoryFileFactory> segmentationFolder(
    const std::string& extraKeys = "", int previousMaskChannels = 0,
    const std::string& labels = R"({"background": 0, "hair": 1, "face": 2, "sky": 3})") {
    auto folder = std::make_shared<OE::Testing::MemoryFileFactory>();
    folder->Add("config.json", R"({"label_file": "labels.json", "model_file": "net.dnn", "model_name": "test seg",
        "image_mean": [127, 127, 127], "image_scale": 1.0, "crop_point": [4, 4], "input_size_factor": 8,
        "model_input_size_sync_ios": [96], "model_input_size_async_ios": [96])" +
                                   extraKeys + "}");
    folder->Add("labels.json", labels);
    folder->Add("net.dnn", seg::testing::segmentationTestModel("data", "prob", previousMaskChannels));
    return folder;
}

// 1280 x 720 frames, one input size (index 0), nothing switched on.
inline System::GlobalParams plainParams(bool async = false) {
    System::GlobalParams params;
    params.runSystemAsync = async;
    params.opticalFlowEnabled = false;
    params.opticalFlowSkippingEnabled = false;
    params.imageWidth = 1280;
    params.imageHeight = 720;
    params.inputSizeIndex = 0;
    return params;
}

// Blue (hair) on the left `split` columns, black (background) elsewhere.
inline cv::Mat paintedFrame(cv::Size size, int split, cv::Vec3b left = {200, 0, 0}) {
    cv::Mat frame(size, CV_8UC3, cv::Scalar(0, 0, 0));
    frame.colRange(0, split).setTo(cv::Scalar(left[0], left[1], left[2]));
    return frame;
}

inline cv::Mat greyOf(const cv::Mat& colour) {
    cv::Mat grey(colour.size(), CV_8UC1);
    for (int i = 0; i < colour.rows; ++i)
        for (int j = 0; j < colour.cols; ++j) {
            const cv::Vec3b p = colour.at<cv::Vec3b>(i, j);
            grey.at<unsigned char>(i, j) = static_cast<unsigned char>((p[0] + p[1] + p[2]) / 3);
        }
    return grey;
}

}  // namespace OE::Segmentation::Testing
