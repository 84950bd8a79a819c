/*
 * Feeds hand-filled heatmaps to the pet and skeleton trackers and compares landmarks, confidence
 * and box with values worked out by hand. The trackers are set up without a model, so
 * ParsePrediction is called directly and no network runs. The pet test expects softmax-weighted
 * mean positions; the skeleton tests expect the peak cell of a centred window or, when switched on
 * and limited, a centre of mass. A wrong number of heatmaps must give an empty pointer and a log
 * line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/ObjectTracker2D/Tracker/PetNeuralHeatmapTracker.h"
#include "src/OE/ObjectTracker2D/Tracker/SkeletonNeuralHeatmapTracker.h"
#include "src/OE/ObjectTracker2D/Tracker/TrackerFactory.h"

namespace OE::ObjectTracker2D {
namespace {

using nlohmann::json;

// A writable heatmap stored with the channel running fastest, as the NHWC tensor expects. In a 2 x
// 2 x 2 map, at(1, 0, 1) is element (1 * 2 + 0) * 2 + 1 = 5. Indices are not checked.
struct Heatmap {
    Heatmap(int w, int h, int c, float fill = 0.0f) : w(w), h(h), c(c), v(static_cast<size_t>(w * h * c), fill) {}
    float& at(int r, int col, int n) { return v[static_cast<size_t>((r * w + col) * c + n)]; }
    ZavaVid::Tensor tensor() {
        return ZavaVid::Tensor::Copy({w, h, c, 1}, {ZavaVid::Float32, ZavaVid::NHWC}, v.data());
    }
    int w, h, c;
    std::vector<float> v;
};

// A 1 x 1 tensor with one channel per value, the shape used here for the class scores and the box
// size.
ZavaVid::Tensor values(std::vector<float> v) {
    return ZavaVid::Tensor::Copy({1, 1, static_cast<int>(v.size()), 1}, {ZavaVid::Float32, ZavaVid::NHWC}, v.data());
}

template <class Tracker>
void configure(Tracker& tracker, const json& section) {
    auto config = std::make_shared<NeuralBasedTrackerConfig>();
    config->Load(std::make_shared<JsonFileReader>(json{{"tracker", section}}), static_cast<TargetDeviceClass>(2));
    auto params = std::make_shared<NeuralTrackerSetupParameters>();
    params->config = config;
    EXPECT_FALSE(tracker.Setup(std::make_shared<OE::Testing::MemoryFileFactory>(), params));  // no model: config kept
}

TEST(PetHeatmap, ExpectedPositionsAndShape) {
    PetNeuralHeatmapTracker tracker;
    configure(tracker, {{"classification_head", "cls"},
                        {"landmark_head", "heat"},
                        {"classification_output_count", 1},
                        {"landmark_labels", {"center", "nose", "tail"}}});
    Heatmap heat(2, 2, 2, 0.0f);  // channel 0 uniform; channel 1 all in (row 1, column 0)
    heat.at(1, 0, 1) = 200.0f;    // large enough to overflow an exponential without the maximum taken off
    ZavaVid::TensorMap outputs{{"cls", values({0, 2.1972f})}, {"heat", heat.tensor()}};
    const auto object = tracker.ParsePrediction(outputs);
    ASSERT_TRUE(object);
    // Three labels go with two heatmaps: "center" has none, so "nose" reads channel 0 and "tail"
    // channel 1.
    EXPECT_FALSE(object->landmarks.count("center"));
    // Equal weights over the positions 0.5 and 1.0 give a mean of 0.75 and a spread of 0.25.
    EXPECT_FLOAT_EQ(object->landmarks.at("nose").x, 0.75f);
    EXPECT_FLOAT_EQ(object->landmarks.at("nose").spread, 0.25f);
    // All the weight is in row 1, column 0, so the position is ((0 + 1) / 2, (1 + 1) / 2).
    EXPECT_FLOAT_EQ(object->landmarks.at("tail").x, 0.5f);
    EXPECT_FLOAT_EQ(object->landmarks.at("tail").y, 1.0f);
    EXPECT_FLOAT_EQ(object->landmarks.at("tail").spread, 0.0f);
    // No localization head is configured, so the box stays at its default.
    EXPECT_EQ(object->boundingBox, cv::Rect_<float>());
    EXPECT_NEAR(object->confidence, 0.9f, 1e-4);

    OE::Testing::VisionLogCapture log;
    // As many heatmaps as labels is one too many for this tracker.
    Heatmap three(2, 2, 3);
    ZavaVid::TensorMap wrong{{"cls", values({0, 0})}, {"heat", three.tensor()}};
    EXPECT_FALSE(tracker.ParsePrediction(wrong));
    ASSERT_FALSE(log.texts().empty());
    EXPECT_NE(log.texts().back().find("Heatmap wrong shape"), std::string::npos);
    EXPECT_EQ(log.lines().back().source, "src/OE/ObjectTracker2D/Tracker/PetNeuralHeatmapTracker");
    EXPECT_EQ(log.lines().back().function, "ParsePrediction");
    EXPECT_EQ(log.lines().back().sourceLine, 20u);
}

// The heatmap is 64 x 64 but the input is 48 x 48, so the centred window starts (64 - 48) / 2 = 8
// cells in. That is the 8 added to the rows and columns in the tests. Of the four channels the
// last is no landmark, which is why three labels are the default.
class SkeletonHeatmap : public ::testing::Test {
protected:
    // Keys in extra replace those of the base section. Each call makes a new tracker, so no
    // setting carries over, while heat keeps what the test wrote into it. labels may be 0 to 4,
    // the number of names available.
    std::shared_ptr<Object> parse(json extra = json::object(), int labels = 3) {
        json section = {{"landmark_head", "heat"}, {"image_width", 48}, {"image_height", 48}};
        std::vector<std::string> names{"a", "b", "c", "d"};
        names.resize(static_cast<size_t>(labels));
        section["landmark_labels"] = names;
        section.update(extra);
        tracker = std::make_unique<SkeletonNeuralHeatmapTracker>();
        configure(*tracker, section);
        // Class scores and box are supplied on each call, but they count only when the section
        // names their heads.
        ZavaVid::TensorMap outputs{
            {"heat", heat.tensor()}, {"cls", values({0, 2.1972f})}, {"box", values({0.4f, 0.2f})}};
        return tracker->ParsePrediction(outputs);
    }
    Heatmap heat{64, 64, 4, 0.0f};
    std::unique_ptr<SkeletonNeuralHeatmapTracker> tracker;
};

TEST_F(SkeletonHeatmap, PeaksInTheCentredWindow) {
    heat.at(8 + 10, 8 + 20, 0) = 0.2f;  // window row 10, column 20: valid at exactly the score
    heat.at(8 + 30, 8 + 5, 0) = 0.2f;   // a later equal maximum loses
    heat.at(8 + 2, 8 + 3, 1) = 0.19f;   // invalid
    heat.at(0, 0, 2) = 5.0f;            // outside the window: not seen
    heat.at(8 + 1, 8 + 1, 3) = 9.0f;    // the last channel is no landmark
    const auto object = parse();
    ASSERT_TRUE(object);
    const auto& a = object->landmarks.at("a");
    // A peak is placed at the middle of its cell, in window coordinates: (20 + 0.5) / 48.
    EXPECT_FLOAT_EQ(a.x, 20.5f / 48);
    EXPECT_FLOAT_EQ(a.y, 10.5f / 48);
    EXPECT_TRUE(a.isValid);
    // For this tracker spread carries the peak value itself, not a deviation.
    EXPECT_FLOAT_EQ(a.spread, 0.2f);
    EXPECT_FALSE(object->landmarks.at("b").isValid);
    EXPECT_FLOAT_EQ(object->landmarks.at("c").x, 0.5f / 48);  // all zeros: the first cell
    EXPECT_EQ(object->landmarks.size(), 3u);
    // Without a classification head the confidence is 0.5; with a head but a count of 0 it is 0,
    // as the next test shows.
    EXPECT_FLOAT_EQ(object->confidence, 0.5f);  // no classification head

    OE::Testing::VisionLogCapture log;
    // Four labels for four heatmaps leave no channel to set aside.
    EXPECT_FALSE(parse(json::object(), 4));
    ASSERT_FALSE(log.texts().empty());
    EXPECT_NE(log.texts().back().find("Heatmap wrong shape"), std::string::npos);
    EXPECT_EQ(log.lines().back().source, "src/OE/ObjectTracker2D/Tracker/SkeletonNeuralHeatmapTracker");
    EXPECT_EQ(log.lines().back().function, "ParsePrediction");
    EXPECT_EQ(log.lines().back().sourceLine, 30u);

    // No labels and a single (left aside) channel: an object without landmarks,
    // unless a box is wanted, which needs the first landmark as its anchor.
    heat = Heatmap{64, 64, 1, 0.0f};
    const auto bare = parse({{"classification_head", "cls"}, {"classification_output_count", 1}}, 0);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->landmarks.empty());
    EXPECT_NEAR(bare->confidence, 0.9f, 1e-4);
    EXPECT_FALSE(parse({{"localization_head", "box"}}, 0));
    EXPECT_NE(log.texts().back().find("Heatmap wrong shape"), std::string::npos);
}

TEST_F(SkeletonHeatmap, CentreOfMassConfidenceAndBox) {
    heat.at(8 + 10, 8 + 20, 0) = 1.0f;
    // Centre of mass without a deviation limit never applies.
    EXPECT_FLOAT_EQ(parse({{"use_center_of_mass", true}})->landmarks.at("a").x, 20.5f / 48);
    const auto object = parse({{"use_center_of_mass", true},
                               {"max_center_of_mass_std", 1.0},
                               {"classification_head", "cls"},
                               {"classification_output_count", 1},
                               {"localization_head", "box"}});
    // With a single non-zero cell the centre of mass is that cell's index, without the half cell
    // added to a peak. So 20 / 48 rather than 20.5 / 48 shows that the centre of mass was used.
    EXPECT_FLOAT_EQ(object->landmarks.at("a").x, 20.0f / 48);
    EXPECT_FLOAT_EQ(object->landmarks.at("a").y, 10.0f / 48);
    EXPECT_NEAR(object->confidence, 0.9f, 1e-4);
    EXPECT_FLOAT_EQ(object->boundingBox.width, 0.4f);
    // The box is centred on the first landmark, so half of its width of 0.4 is taken off.
    EXPECT_FLOAT_EQ(object->boundingBox.x, 20.0f / 48 - 0.2f);
    EXPECT_FLOAT_EQ(parse({{"classification_head", "cls"}, {"classification_output_count", 0}})->confidence, 0.0f);
    // A window larger than the heatmap is refused, never read past.
    EXPECT_THROW(parse({{"image_width", 65}}), std::runtime_error);
    EXPECT_TRUE(TrackerFactory::Instance().createTracker("SkeletonHeatmapTracker"));
    EXPECT_TRUE(TrackerFactory::Instance().createTracker("PetHeatmapTracker"));
}

}  // namespace
}  // namespace OE::ObjectTracker2D
