/*
 * Checks how HandTracker turns network outputs into an object, first with hand-made tensors and
 * then with a small model run on a drawn frame. The fixture's configure expects Setup to fail
 * because its file factory holds no model, yet the config is kept, so parse can call
 * ParsePrediction directly. A test must therefore call configure before parse. The network test
 * goes through TrackerFactory, Setup and Track instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/ObjectTracker2D/Tracker/HandTracker.h"
#include "src/OE/ObjectTracker2D/Tracker/TrackerFactory.h"
#include "src/OE/ObjectTracker2D/testing/NeuralTestModels.h"

namespace OE::ObjectTracker2D {
namespace {

using nlohmann::json;

// The channel runs fastest, then the column, then the row, and values must hold width * height *
// channels numbers.
ZavaVid::Tensor tensor(std::vector<float> values, int width, int height, int channels) {
    return ZavaVid::Tensor::Copy({width, height, channels, 1}, {ZavaVid::Float32, ZavaVid::NHWC}, values.data());
}

// Names all the heads, with sizes and labels that match the default tensors in parse; a test that
// needs something else changes its own copy.
json handSection() {
    return {{"model_name", "hand.dnn"},
            {"image_width", 64},
            {"image_height", 64},
            {"inference_mean", {0, 0, 0}},
            {"inference_scale", 1.0 / 255.0},
            {"classification_head", "cls"},
            {"landmark_head", "heat"},
            {"localization_head", "box"},
            {"direction_head", "dir"},
            {"event_head", "event"},
            {"event_labels", {"pinch"}},
            {"segmentation_head", "seg"},
            {"segmentation_output_width", 2},
            {"segmentation_output_height", 1},
            {"classification_output_count", 1},
            {"landmark_labels", {"wrist"}}};
}

std::shared_ptr<NeuralTrackerSetupParameters> params(const json& section) {
    auto config = std::make_shared<NeuralBasedTrackerConfig>();
    config->Load(std::make_shared<JsonFileReader>(json{{"tracker", section}}), static_cast<TargetDeviceClass>(2));
    // The network test adds its model under this same name.
    config->modelFile = config->model_name;
    auto p = std::make_shared<NeuralTrackerSetupParameters>();
    p->config = config;
    return p;
}

class HandParsing : public ::testing::Test {
protected:
    void configure(const json& section) {
        EXPECT_FALSE(tracker.Setup(std::make_shared<OE::Testing::MemoryFileFactory>(), params(section)));
    }
    // The defaults fit handSection, so a test passes only what it wants to vary. The class scores
    // 0 and 2.1972 (about ln 9) give a softmax of 9 / (1 + 9) = 0.9 for the second class.
    std::shared_ptr<Object> parse(ZavaVid::Tensor heat, std::vector<float> box = {0.4f, 0.2f},
                                  std::vector<float> direction = {0, 3, 4}, std::vector<float> events = {0},
                                  std::vector<float> seg = {0.5f, 1.2f}) {
        ZavaVid::TensorMap outputs{{"cls", tensor({0, 2.1972f}, 1, 1, 2)},
                                   {"heat", heat},
                                   {"box", tensor(box, 1, 1, static_cast<int>(box.size()))},
                                   {"dir", tensor(direction, 1, 1, static_cast<int>(direction.size()))},
                                   {"event", tensor(events, 1, 1, static_cast<int>(events.size()))},
                                   {"seg", tensor(seg, 2, 1, 1)}};
        return tracker.ParsePrediction(outputs);
    }
    HandTracker tracker;
};

TEST_F(HandParsing, HeatmapsBoxDirectionEventsAndMask) {
    configure(handSection());
    // One-hot in cell (row 1, column 2) of a 4 x 2 grid: ((2 + 1) / 4, (1 + 1) / 2), spread 0.
    std::vector<float> oneHot(8, -100.0f);
    // Cells are indexed row * width + column, here 6. The gap of 200 to the other cells leaves
    // them a softmax weight of practically nothing, hence the zero spread.
    oneHot[1 * 4 + 2] = 100.0f;
    auto object = parse(tensor(oneHot, 4, 2, 1));
    EXPECT_FLOAT_EQ(object->landmarks.at("wrist").x, 0.75f);
    EXPECT_FLOAT_EQ(object->landmarks.at("wrist").y, 1.0f);
    EXPECT_NEAR(object->landmarks.at("wrist").spread, 0.0f, 1e-6);
    EXPECT_NEAR(object->confidence, 0.9f, 1e-4);

    // Uniform 2 x 2: (0.75, 0.75) with spread 0.25; the box is read at that cell.
    object = parse(tensor({1, 1, 1, 1}, 2, 2, 1));
    // The cells of a 2 x 2 grid sit at 0.5 and 1.0 on each axis, so equal weights give a mean of
    // 0.75 and a standard deviation of 0.25.
    EXPECT_FLOAT_EQ(object->landmarks.at("wrist").x, 0.75f);
    EXPECT_FLOAT_EQ(object->landmarks.at("wrist").spread, 0.25f);
    EXPECT_FLOAT_EQ(object->boundingBox.width, 0.4f);
    // The landmark is the centre of the box, so half of the width 0.4 and half of the height 0.2
    // are taken off.
    EXPECT_FLOAT_EQ(object->boundingBox.x, 0.75f - 0.2f);
    EXPECT_FLOAT_EQ(object->boundingBox.y, 0.75f - 0.1f);
    // The direction is scaled to unit length: (0, 3, 4) has length 5, which gives (0, 0.6, 0.8).
    EXPECT_FLOAT_EQ(object->directions.at("main").y, 0.6f);
    EXPECT_FLOAT_EQ(object->directions.at("main").z, 0.8f);
    // A raw event score of 0 becomes 0.5, as a sigmoid gives.
    EXPECT_FLOAT_EQ(object->events.at("pinch").confidence, 0.5f);
    ASSERT_EQ(object->mask.size(), cv::Size(2, 1));
    // Mask values are scaled to bytes and clamped: 0.5 * 255 = 127.5 rounds to 128, 1.2 stops at
    // 255, and -0.1 below stops at 0.
    EXPECT_EQ(object->mask.at<std::uint8_t>(0, 0), 128);
    EXPECT_EQ(object->mask.at<std::uint8_t>(0, 1), 255);
    EXPECT_EQ(parse(tensor({1}, 1, 1, 1), {0.4f, 0.2f}, {0, 3, 4}, {0}, {-0.1f, 0})->mask.at<std::uint8_t>(0, 0), 0);

    // Two event values for one label. When a model is present, the same kind of mismatch already
    // fails in Setup, as the network test shows.
    EXPECT_THROW(parse(tensor({1}, 1, 1, 1), {0.4f, 0.2f}, {0, 3, 4}, {0, 1}), std::logic_error);
    // Outputs that do not fit the labels are refused, never read past.
    EXPECT_THROW(parse(tensor({1}, 1, 1, 1), {0.4f}), std::runtime_error);
    EXPECT_THROW(parse(tensor({1}, 1, 1, 1), {0.4f, 0.2f}, {0, 3}), std::runtime_error);
    EXPECT_THROW(parse(tensor({1, 1}, 1, 1, 2)), std::runtime_error);  // two heatmaps, one label
}

TEST_F(HandParsing, OptionalHeadsAndNoConfidence) {
    json section = handSection();
    section["event_head"] = "";
    section["segmentation_head"] = "";
    section["classification_output_count"] = 0;
    configure(section);
    const auto object = parse(tensor({1}, 1, 1, 1));
    EXPECT_TRUE(object->events.empty());
    EXPECT_TRUE(object->mask.empty());
    // The "cls" output is still supplied, but a classification count of 0 gives a confidence of 0.
    EXPECT_FLOAT_EQ(object->confidence, 0.0f);
}

TEST(HandTrackerNetwork, ARedCellBecomesTheLandmark) {
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("hand.dnn", Fixtures::handTrackerModel(64));
    auto tracker = TrackerFactory::Instance().createTracker("HandHeatmapTracker");
    ASSERT_TRUE(tracker);
    ASSERT_TRUE(tracker->Setup(files, params(handSection())));
    FrameData crop;
    // An 8 x 8 grid over 64 pixels has cells of 8 pixels, so 44 falls in column 5 and 20 in row 2.
    // The landmark is expected at (5 + 1) / 8 and (2 + 1) / 8.
    crop.image = Fixtures::redDotFrame(64, 64, 44, 20, 8);  // cell (row 2, column 5)
    const auto objects = tracker->Track(crop);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_NEAR(objects[0]->landmarks.at("wrist").x, 6.0f / 8, 0.01f);
    EXPECT_NEAR(objects[0]->landmarks.at("wrist").y, 3.0f / 8, 0.01f);
    EXPECT_NEAR(objects[0]->boundingBox.width, 0.25f, 1e-3);

    // Two event labels for a one-value event head: refused at set-up.
    json wrong = handSection();
    wrong["event_labels"] = {"pinch", "fist"};
    EXPECT_FALSE(TrackerFactory::Instance().createTracker("HandHeatmapTracker")->Setup(files, params(wrong)));
}

}  // namespace
}  // namespace OE::ObjectTracker2D
