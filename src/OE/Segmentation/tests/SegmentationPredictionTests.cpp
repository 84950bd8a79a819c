#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/Segmentation/internal/SegmentationSystemImpl.h"
#include "src/OE/Segmentation/testing/SegmentationTestFolder.h"
#include "src/OE/Segmentation/testing/SystemTestAccess.h"

namespace {

using OE::Segmentation::System;
using namespace OE::Segmentation::Testing;

// A synchronous system on the test network; two labels so every Update
// runs the full path.
struct Predicting {
    explicit Predicting(const std::string& extraKeys = "", int previousChannels = 0,
                        System::GlobalParams params = plainParams())
        : system(params) {
        system.Init(params, segmentationFolder(extraKeys, previousChannels), "config.json");
    }
    System system;
    System::Impl& impl = implOf(system);
};

TEST(SegmentationPrediction, SoftHardInverseAndCombinedMasksOfPaintedRegions) {
    Predicting p;
    // Before any prediction every label is the zero mask of the stored size.
    p.system.RegisterMaskLabelWithParams({"hair"}, {});
    const cv::Mat before = p.impl.GetMaskWithoutPostprocessing("hair");
    EXPECT_EQ(before.size(), cv::Size(170, 96));
    EXPECT_EQ(cv::countNonZero(before), 0);

    System::MaskParams hard;
    hard.softMaskEnabled = false;
    p.system.RegisterMaskLabelWithParams(
        {"hair", "portrait", "head", "sky", "background"},
        {System::MaskParams{}, System::MaskParams{}, hard, System::MaskParams{}, hard});
    // Left third blue (hair), middle third green 150 (face), right third black.
    cv::Mat frame(96, 170, CV_8UC3, cv::Scalar(0, 0, 0));
    frame.colRange(0, 56).setTo(cv::Scalar(200, 0, 0));
    frame.colRange(56, 112).setTo(cv::Scalar(0, 150, 0));
    p.system.Update(frame, greyOf(frame));

    const cv::Mat hair = p.impl.GetMaskWithoutPostprocessing("hair");
    ASSERT_EQ(hair.size(), cv::Size(170, 96));
    EXPECT_EQ(hair.at<unsigned char>(10, 10), 199);  // 200 / 256 * 255
    EXPECT_EQ(hair.at<unsigned char>(10, 100), 0);
    // The soft inverse of the background: 255 - round(0.3 * 255 = 76.5), on
    // painted and unpainted pixels alike.
    const cv::Mat portrait = p.impl.GetMaskWithoutPostprocessing("portrait");
    EXPECT_EQ(portrait.at<unsigned char>(10, 10), 178);
    EXPECT_EQ(portrait.at<unsigned char>(10, 150), 178);
    // Hard combined hair + face: every pixel whose best class is either.
    const cv::Mat head = p.impl.GetMaskWithoutPostprocessing("head");
    EXPECT_EQ(head.at<unsigned char>(50, 10), 255);
    EXPECT_EQ(head.at<unsigned char>(50, 80), 255);
    EXPECT_EQ(head.at<unsigned char>(50, 150), 0);
    const cv::Mat background = p.impl.GetMaskWithoutPostprocessing("background");
    EXPECT_EQ(cv::countNonZero(background), 96 * (170 - 112));
    // The published masks are the same bytes.
    std::lock_guard guard(p.impl.mutex);
    EXPECT_EQ(cv::norm(p.impl.rawMasks.at("hair"), hair, cv::NORM_INF), 0.0);
}

TEST(SegmentationPrediction, PaddingLabelMapTiesAndUnknownLabels) {
    Predicting p;
    p.system.RegisterMaskLabelWithParams({"hair", "nothing"}, {});
    // An input narrower than the network gets mirrored columns that lie
    // outside the cropped output.
    cv::Mat input(96, 168, CV_32FC3, cv::Scalar(0, 0, 0));
    p.impl.RunNetworkPrediction(input);
    EXPECT_EQ(p.impl.paddedNetworkInput.size(), cv::Size(176, 96));
    EXPECT_EQ(p.impl.networkOutput.size(), cv::Size(168, 96));
    EXPECT_EQ(p.impl.labelMap.size(), cv::Size(168, 96));
    // The output is a view at the crop point into the kept tensor, not a copy.
    const cv::Point crop = p.impl.cropPoint;
    const auto* tensorStart = static_cast<const unsigned char*>(p.impl.outputTensor.GetData());
    const std::size_t rowBytes = p.impl.networkOutput.step[0];
    EXPECT_EQ(p.impl.networkOutput.data, tensorStart + static_cast<std::size_t>(crop.y) * rowBytes +
                                             static_cast<std::size_t>(crop.x) * p.impl.networkOutput.elemSize());
    // 0 input: classes 1..3 score 127 / 256 against 0.3, equal to each
    // other: the lowest index wins.
    EXPECT_EQ(p.impl.labelMap.at<unsigned char>(5, 5), 1);
    // A larger input than the network fails before anything is replaced.
    EXPECT_ANY_THROW(p.impl.RunNetworkPrediction(cv::Mat(96, 180, CV_32FC3, cv::Scalar(0, 0, 0))));
    EXPECT_EQ(p.impl.networkOutput.size(), cv::Size(168, 96));
    // So does a crop point that leaves the output: the kept view still shows the kept tensor.
    p.impl.cropPoint = {1000, 0};
    EXPECT_ANY_THROW(p.impl.RunNetworkPrediction(input));
    p.impl.cropPoint = crop;
    EXPECT_EQ(p.impl.networkOutput.data, static_cast<const unsigned char*>(p.impl.outputTensor.GetData()) +
                                             static_cast<std::size_t>(crop.y) * rowBytes +
                                             static_cast<std::size_t>(crop.x) * p.impl.networkOutput.elemSize());

    OE::Testing::VisionLogCapture capture;
    EXPECT_EQ(cv::countNonZero(p.impl.GetMaskWithoutPostprocessing("nothing")), 0);
    const auto texts = capture.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "VaroRA: Invalid maskLabel.\n\n"), 1);
    EXPECT_EQ(p.impl.LabelStringToLabelIndex("sky"), 3);

    // A missing output name throws the map's text.
    p.impl.outputName = "elsewhere";
    EXPECT_THROW(p.impl.RunNetworkPrediction(input), std::out_of_range);
}

// A crop point left of the output loads; every prediction then fails in OpenCV's sub-image
// check, out of Update (one frame later on the full path), and the masks stay as they were.
TEST(SegmentationPrediction, ANegativeCropPointLoadsAndFailsInEachPrediction) {
    const auto expectSubImageError = [](const std::function<void()>& update) {
        try {
            update();
            ADD_FAILURE() << "no error";
        } catch (const cv::Exception& e) {
            EXPECT_NE(std::string(e.what()).find("roi.x"), std::string::npos) << e.what();
        }
    };
    for (const std::vector<std::string>& labels : {std::vector<std::string>{"hair"}, {"hair", "face"}}) {
        SCOPED_TRACE(labels.size());
        const auto folder = segmentationFolder();
        folder->Add("config.json", R"({"label_file": "labels.json", "model_file": "net.dnn",
            "image_mean": [127, 127, 127], "crop_point": [-1, 0], "model_input_size_sync_ios": [96]})");
        System system(plainParams());
        system.Init(plainParams(), folder, "config.json");
        system.RegisterMaskLabelWithParams(labels, {});
        ASSERT_TRUE(system.IsSystemAvailable());
        EXPECT_EQ(implOf(system).cropPoint, cv::Point(-1, 0));
        const cv::Mat frame = paintedFrame({170, 96}, 85);
        const cv::Mat grey = greyOf(frame);
        if (labels.size() == 1) {
            expectSubImageError([&] { system.Update(frame, grey); });
        } else {
            system.Update(frame, grey);
            expectSubImageError([&] { system.Update(frame, grey); });
        }
        expectSubImageError([&] {
            system.Update(frame, grey);
            system.Update(frame, grey);
        });
        EXPECT_TRUE(system.IsSystemAvailable());
        const cv::Mat hair = system.GetMask("hair");
        EXPECT_EQ(hair.size(), cv::Size(170, 96));
        EXPECT_EQ(cv::countNonZero(hair), 0);
    }
}

TEST(SegmentationPrediction, PreviousMasksEnterAsUnitValuesAfterTheImage) {
    Predicting p(R"(, "previous_masks_for_inference": ["hair"])", 1);
    p.system.RegisterMaskLabelWithParams({"hair", "face"}, {});
    cv::Mat image(96, 170, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::Mat masks(96, 170, CV_8UC1, cv::Scalar(0));
    masks.colRange(0, 40).setTo(255);
    masks.colRange(40, 80).setTo(128);
    p.impl.SegmentWithPreviousMasks(image, masks);
    ASSERT_EQ(p.impl.networkInputWithMasks.channels(), 4);
    const cv::Vec4f left = p.impl.networkInputWithMasks.at<cv::Vec4f>(5, 5);
    EXPECT_FLOAT_EQ(left[0], -127.0f);  // (0 - 127) * 1
    EXPECT_FLOAT_EQ(left[3], 1.0f);
    EXPECT_NEAR(p.impl.networkInputWithMasks.at<cv::Vec4f>(5, 50)[3], 0.502f, 0.001f);
    // The previous mask adds to hair's score: 127/256 + 1 wins there.
    EXPECT_EQ(p.impl.labelMap.at<unsigned char>(5, 5), 1);

    // Through Update: the first launch feeds the zero mask, the second the
    // published hair mask.
    Predicting fed(R"(, "previous_masks_for_inference": ["hair"])", 1);
    fed.system.RegisterMaskLabelWithParams({"hair", "face"}, {});
    const cv::Mat frame = paintedFrame({170, 96}, 85);
    fed.system.Update(frame, greyOf(frame));
    EXPECT_EQ(fed.impl.previousMasksInput.at<unsigned char>(10, 10), 0);
    EXPECT_EQ(fed.impl.GetMaskWithoutPostprocessing("hair").at<unsigned char>(10, 10), 199);
    fed.system.Update(frame, greyOf(frame));
    EXPECT_EQ(fed.impl.previousMasksInput.channels(), 1);
    EXPECT_EQ(fed.impl.previousMasksInput.at<unsigned char>(10, 10), 199);
    EXPECT_EQ(fed.impl.previousMasksInput.at<unsigned char>(10, 120), 0);
    // Fed back, hair saturates where it was.
    EXPECT_EQ(fed.impl.GetMaskWithoutPostprocessing("hair").at<unsigned char>(10, 10), 255);
}

}  // namespace
