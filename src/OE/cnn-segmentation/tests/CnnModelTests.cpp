/*
 * Tests the segmentation model both with and without a network. ScriptedModel feeds hand-set
 * scores straight into ProcessNetworkOutput, which suits option checks, blending and ties.
 * loadedModel runs the small test network, whose scores follow from the painted colours, so
 * expected labels and mask values can be worked out by hand. Segment has to run before masks can
 * be requested, and codeOf and whatOf turn the thrown errors into values to compare.
 */
#include <gtest/gtest.h>

#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <stdexcept>

#include "src/OE/cnn-segmentation/testing/SegmentationTestModel.h"
#include "src/OE/cnn-segmentation/CnnModelZavaVid.h"
#include "src/OE/cnn-segmentation/Exception.h"

namespace {

using Options = seg::CnnModel::Options;
using PostOptions = seg::CnnModel::PostprocessingOptions;

// Scores set by hand, for the model's bookkeeping without a network.
class ScriptedModel : public seg::CnnModel {
public:
    using seg::CnnModel::CnnModel;
    // Uses the picture just for its size and channel count. The scores come from `next`, which has
    // to be CV_32F without row gaps because it is passed as a bare pointer.
    void Predict(const cv::Mat& input) override {
        ProcessNetworkOutput(reinterpret_cast<const float*>(next.data), next.cols, next.rows, next.channels(), 1,
                             input.cols, input.rows, input.channels());
    }
    // The scores for the coming Segment call, one channel per class; set it beforehand.
    cv::Mat next;
};

// Returns -1 when nothing is thrown, which matches no Code. Exceptions of other types pass through
// and fail the test.
int codeOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const seg::Exception& e) {
        return e.code;
    }
    return -1;
}

// Returns a std::string so that the text outlives the exception it came from.
std::string whatOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

// 1280 x 720: black, a blue block (class 1), a red block (class 3).
cv::Mat paintedFrame() {
    cv::Mat frame = cv::Mat::zeros(720, 1280, CV_8UC3);
    // Channels are in BGR order. Blue 200 scores 200 / 256 = 0.78 for class 1, well above the 0.3
    // of class 0.
    frame(cv::Rect(0, 0, 640, 720)).setTo(cv::Scalar(200, 0, 0));
    frame(cv::Rect(960, 0, 320, 360)).setTo(cv::Scalar(0, 0, 250));
    return frame;
}

std::unique_ptr<seg::CnnModelZavaVid> loadedModel(Options options = {}) {
    // The network pads by 4 on every side, so its output is 232 x 136 for a 224 x 128 input.
    // Cropping from (4, 4) lines the scores up with the picture again.
    options.crop_point = cv::Point(4, 4);
    std::istringstream stream(seg::testing::segmentationTestModel());
    return std::make_unique<seg::CnnModelZavaVid>(stream, options, ZavaVid::Backend::DarIDO, "image", "prob");
}

TEST(SegCnnModel, NetworkInputSizes) {
    struct Case {
        int inputSize;
        cv::Size frame, expected;
    };
    // Expected sides are multiples of 8. For 100 the short side becomes 104 and the long side
    // follows from that: 104 * 1280 / 720 = 184.9 gives 184, whereas starting from 100 would give
    // 177.8.
    const Case cases[] = {{128, {1280, 720}, {224, 128}},
                          {128, {720, 1280}, {128, 224}},
                          {128, {640, 480}, {168, 128}},
                          {100, {1280, 720}, {184, 104}},
                          {100, {100, 100}, {104, 104}}};
    for (const Case& c : cases) {
        Options options;
        options.input_size = c.inputSize;
        ScriptedModel model(options);
        EXPECT_EQ(model.NetworkInputSize(c.frame), c.expected) << c.frame;
    }
}

TEST(SegCnnModel, SegmentsAPaintedFrameThroughTheNetwork) {
    auto model = loadedModel();
    model->Segment(paintedFrame());
    EXPECT_EQ(model->image_size, cv::Size(1280, 720));
    ASSERT_EQ(model->scores.size(), cv::Size(224, 128));
    EXPECT_EQ(model->output_shape, (std::vector<int>{1, 128, 224, 4}));
    ASSERT_EQ(model->input_label_map.size(), cv::Size(1280, 720));
    // at() takes the row first: this is x = 200, y = 300, inside the blue block. The next two
    // points lie on black and in the red block.
    EXPECT_EQ(model->input_label_map.at<uchar>(300, 200), 1);
    EXPECT_EQ(model->input_label_map.at<uchar>(600, 900), 0);
    EXPECT_EQ(model->input_label_map.at<uchar>(100, 1100), 3);

    PostOptions soft;
    soft.soft_mask = true;
    const cv::Mat blue = model->get_mask(1, soft);
    ASSERT_EQ(blue.size(), cv::Size(224, 128));
    EXPECT_NEAR(blue.at<uchar>(60, 40), 199, 1);  // 200 / 256 * 255
    const cv::Mat union13 = model->get_mask(std::vector<int>{1, 3}, soft);
    // Row 20, column 200 of the small mask falls in the red block: 250 / 256 * 255 = 249.
    EXPECT_NEAR(union13.at<uchar>(20, 200), 249, 1);
    EXPECT_NEAR(union13.at<uchar>(60, 40), 199, 1);
    const cv::Mat inverse = model->get_inverse_mask(std::vector<int>{1, 3}, soft);
    // The inverse is compared exactly, so it must be taken from the same rounded values as the
    // union.
    EXPECT_EQ(cv::norm(inverse, 255 - union13, cv::NORM_INF), 0.0);

    PostOptions binary;
    // Without this the mask keeps the network's 224 x 128; with it, the coordinates are those of
    // the frame.
    binary.resize_to_input = true;
    const cv::Mat hard = model->get_mask(std::vector<int>{1, 3}, binary);
    ASSERT_EQ(hard.size(), cv::Size(1280, 720));
    EXPECT_EQ(hard.at<uchar>(300, 200), 255);
    EXPECT_EQ(hard.at<uchar>(600, 900), 0);
    const cv::Mat hardInverse = model->get_inverse_mask(std::vector<int>{1, 3}, binary);
    EXPECT_EQ(hardInverse.at<uchar>(600, 900), 255);
    EXPECT_EQ(hardInverse.at<uchar>(300, 200), 0);
}

TEST(SegCnnModel, ErrorCodes) {
    auto model = loadedModel();
    PostOptions none;
    // Nothing has been segmented yet, so there are no scores to build a mask from.
    EXPECT_EQ(codeOf([&] { model->get_mask(1, none); }), seg::Exception::SCORES_EMPTY);
    EXPECT_EQ(whatOf([&] { model->get_mask(1, none); }), "Scores are empty");
    EXPECT_EQ(codeOf([&] { model->Segment(cv::Mat()); }), seg::Exception::INPUT_EMPTY);
    model->Segment(paintedFrame());
    // Scores exist from here on, so an empty label list is reported as such and not as
    // SCORES_EMPTY.
    EXPECT_EQ(codeOf([&] { model->get_mask(std::vector<int>{}, none); }), seg::Exception::MASK_EMPTY);
    EXPECT_EQ(whatOf([&] { model->get_mask(std::vector<int>{}, none); }), "Mask is empty");
    struct Case {
        std::vector<int> labels;
        bool soft;
    };
    // Valid labels are 0 to 3. One bad label rejects the whole request even next to a valid one,
    // for hard and soft masks alike.
    const Case outOfRange[] = {{{4}, false}, {{1, 4}, true}, {{-1}, false}, {{0, -2}, true}};
    for (const Case& c : outOfRange) {
        PostOptions request;
        request.soft_mask = c.soft;
        EXPECT_EQ(codeOf([&] { model->get_mask(c.labels, request); }), seg::Exception::LABEL_OUT_OF_RANGE);
    }
    PostOptions unknownType;
    unknownType.postprocessor_types = {7};
    EXPECT_EQ(codeOf([&] { model->get_mask(1, unknownType); }), seg::Exception::OPTIONS_INVALID);

    // A rejected set_options leaves the options as they were.
    Options negative;
    negative.temporal_coeff = -0.1f;
    // A valid change sent along with the bad coefficient: if options were stored before the check,
    // input_size would read 64 below.
    negative.input_size = 64;
    EXPECT_EQ(whatOf([&] { model->set_options(negative); }), "Options invalid: temporal coeff < 0");
    EXPECT_EQ(model->options.input_size, 128);
    EXPECT_EQ(whatOf([&] { ScriptedModel rejected(negative); }), "Options invalid: temporal coeff < 0");
    Options badType;
    badType.preprocessing_type = 2;
    EXPECT_EQ(codeOf([&] { ScriptedModel rejected(badType); }), seg::Exception::OPTIONS_INVALID);

    // Crop beyond the output: the previous frame's scores stay.
    Options crop;
    crop.crop_point = cv::Point(0, 4);
    ScriptedModel cropped(crop);
    // Cropping from row 4 needs 4 + 128 = 132 rows, and these scores have 130.
    cropped.next = cv::Mat(130, 224, CV_32FC2, cv::Scalar(0.1, 0.2));
    EXPECT_EQ(whatOf([&] { cropped.Segment(paintedFrame()); }), "Options invalid: crop_point too large");
    EXPECT_TRUE(cropped.scores.empty());

    ScriptedModel wide{Options{}};
    // Label maps hold uchar values, which cannot represent class numbers up to 299.
    wide.next = cv::Mat(128, 224, CV_32FC(300), cv::Scalar::all(0));
    EXPECT_EQ(codeOf([&] { wide.Segment(paintedFrame()); }), seg::Exception::OPTIONS_INVALID);

    EXPECT_STREQ(seg::Exception(9).what(), "Unknown error");
    EXPECT_STREQ(seg::Exception(-1).what(), "Unknown error");
    // A given message wins even when the code is unknown.
    EXPECT_STREQ(seg::Exception(9, "custom").what(), "custom");
}

TEST(SegCnnModel, ArgmaxTiesTemporalBlendAndPostprocessorChains) {
    ScriptedModel tie{Options{}};
    cv::Mat equal(1, 2, CV_32FC3);
    // On a tie the lowest class wins: classes 1 and 2 share 0.5 here, classes 0 and 1 share 0.7 in
    // the next pixel.
    equal.at<cv::Vec3f>(0, 0) = {0.2f, 0.5f, 0.5f};
    equal.at<cv::Vec3f>(0, 1) = {0.7f, 0.7f, 0.1f};
    const cv::Mat labels = tie.Argmax(equal);
    EXPECT_EQ(labels.at<uchar>(0, 0), 1);
    EXPECT_EQ(labels.at<uchar>(0, 1), 0);
    EXPECT_EQ(codeOf([&] { tie.Argmax(cv::Mat()); }), seg::Exception::SCORES_EMPTY);

    Options blend;
    blend.temporal_coeff = 0.25f;
    ScriptedModel model(blend);
    const cv::Mat frame = paintedFrame();
    const float values[] = {0.8f, 0.4f, 0.0f};
    float expected = 0;
    for (int i = 0; i < 3; ++i) {
        model.next = cv::Mat(128, 224, CV_32FC1, cv::Scalar(values[i]));
        model.Segment(frame);
        // The coefficient weighs the past. The first frame is taken as it is, then 0.25 * 0.8 +
        // 0.75 * 0.4 = 0.5, then 0.25 * 0.5 + 0 = 0.125.
        expected = i == 0 ? values[0] : 0.25f * expected + 0.75f * values[i];
        EXPECT_NEAR(model.scores.at<float>(5, 5), expected, 1e-6) << i;
    }
    // Another input size: no blend, the previous scores are replaced.
    model.next = cv::Mat(104, 184, CV_32FC1, cv::Scalar(0.5));
    Options smaller = blend;
    smaller.input_size = 100;
    model.set_options(smaller);
    model.Segment(frame);
    EXPECT_FLOAT_EQ(model.scores.at<float>(5, 5), 0.5f);
    EXPECT_EQ(model.previous_scores.size(), cv::Size(184, 104));

    // Feathering twice equals two feathers by hand.
    auto loaded = loadedModel();
    loaded->Segment(frame);
    PostOptions twice;
    // Type 1 is the feather; listing it twice must apply it twice, in sequence.
    twice.postprocessor_types = {1, 1};
    twice.feather_radius = 3;
    twice.feather_ramp_width = 0.5f;
    // The hard mask before any postprocessing, at the size of the scores, is the common starting
    // point.
    cv::Mat byHand = loaded->GetMaskUnion({1}, false);
    seg::BorderFeather feather(3, 0.5f);
    feather(&byHand);
    feather(&byHand);
    EXPECT_EQ(cv::norm(loaded->get_mask(1, twice), byHand, cv::NORM_INF), 0.0);
}

TEST(SegCnnModel, PreviousMasksJoinTheInput) {
    Options options;
    options.crop_point = cv::Point(4, 4);
    // The extra input channel carries the previous mask and adds to class 1.
    std::istringstream stream(seg::testing::segmentationTestModel("image", "prob", 1));
    seg::CnnModelZavaVid model(stream, options, ZavaVid::Backend::DarIDO, "image", "prob");
    // Black scores 0 for classes 1 to 3, so class 0 would win everywhere with 0.3 if the previous
    // mask were ignored.
    const cv::Mat black = cv::Mat::zeros(720, 1280, CV_8UC3);
    cv::Mat previous = cv::Mat::zeros(720, 1280, CV_8UC1);
    previous(cv::Rect(0, 0, 640, 720)).setTo(255);
    model.SegmentWithPreviousMasks(black, previous);
    // Class 1 gains the previous mask's 1.0 on the left half.
    EXPECT_EQ(model.input_label_map.at<uchar>(300, 100), 1);
    EXPECT_EQ(model.input_label_map.at<uchar>(300, 1000), 0);
}

}  // namespace
