/*
 * Checks the 2D tracker stage from configuration to tracked object. JSON documents are loaded into
 * a NeuralBasedTrackerConfig, which is then either inspected directly or handed to a tracker's
 * Setup. Output parsing is tested on hand-made tensors with no network behind them, while the
 * end-to-end test runs a small generated network on a drawn red dot. Expected positions are
 * fractions of the crop with 0.5 as its middle, so tests multiply by the crop side to get pixels.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/Utility/ZavaVidModelConverter.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/ObjectTracker2D/Core/Errors.h"
#include "src/OE/ObjectTracker2D/Tracker/NeuralTrackerBase.h"
#include "src/OE/ObjectTracker2D/Tracker/TrackerFactory.h"
#include "src/OE/ObjectTracker2D/testing/NeuralTestModels.h"
#include "testing/base/TempFolder.h"

namespace OE::ObjectTracker2D {
namespace {

using nlohmann::json;

// Loads for device class 2, the class whose override section is "ios_mid_end" in the layering case
// below. A refused load is recorded with EXPECT, since ASSERT cannot be used in a function that
// returns a value, so the caller still gets the config.
std::shared_ptr<NeuralBasedTrackerConfig> loaded(const json& document) {
    auto config = std::make_shared<NeuralBasedTrackerConfig>();
    EXPECT_TRUE(config->Load(std::make_shared<JsonFileReader>(document), static_cast<TargetDeviceClass>(2)));
    // The end-to-end test stores its network in the memory factory under the bare model name, so
    // the name doubles as the file to open.
    config->modelFile = config->model_name;
    return config;
}

// With the default negative width the values form one row, so four values become a 4 x 1 x 1
// tensor. With an explicit shape, width * height * channels must match the number of values,
// because Copy receives just a pointer and cannot check the length.
ZavaVid::Tensor tensor(std::vector<float> values, int width = -1, int height = 1, int channels = 1) {
    if (width < 0)
        width = static_cast<int>(values.size());
    return ZavaVid::Tensor::Copy({width, height, channels, 1}, {ZavaVid::Float32, ZavaVid::NHWC}, values.data());
}

TEST(TrackerConfig, DefaultsBackendsAndOutputNames) {
    const auto defaults = loaded(json::object());
    EXPECT_TRUE(defaults->enabled);
    EXPECT_EQ(defaults->image_width, 128);
    EXPECT_EQ(defaults->image_height, 128);
    EXPECT_EQ(defaults->net_input_name, "data");
    EXPECT_EQ(defaults->inference_mean, (std::vector<float>{123, 117, 104}));
    EXPECT_FLOAT_EQ(defaults->inference_scale, 1.0f);
    EXPECT_EQ(defaults->coreml_mode, IConfig::Disabled);
    EXPECT_TRUE(defaults->outputNames.empty());
    EXPECT_EQ(defaults->landmark_labels, std::vector<std::string>{"center"});
    EXPECT_EQ(defaults->direction_labels, std::vector<std::string>{"main"});
    EXPECT_TRUE(defaults->backend_priority_list.empty());
    EXPECT_FLOAT_EQ(defaults->ref_height, 80.0f);
    EXPECT_EQ(defaults->min_joints_est_scale, 2);
    EXPECT_FLOAT_EQ(defaults->max_object_scale, 1000.0f);

    using Backends = std::vector<ZavaVid::Backend::Type>;
    struct Case {
        json tracker;
        Backends expected;
    };
    // An explicit backend list wins over the Core ML entry that "Auto" supplies by itself, and
    // "Disabled" leaves the list empty.
    const Case cases[] = {
        {{{"coreml_mode", "Auto"}}, {ZavaVid::Backend::CoreML}},
        {{{"coreml_mode", "Auto"}, {"backend_priority_list", {"darido"}}}, {ZavaVid::Backend::DarIDO}},
        {{{"coreml_mode", "Disabled"}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loaded(json{{"tracker", c.tracker}})->backend_priority_list, c.expected) << c.tracker.dump();
    // Backend names are case-sensitive, and an unknown one escapes from Load as an exception
    // instead of a false result.
    EXPECT_THROW(loaded(json{{"tracker", {{"backend_priority_list", {"Darido"}}}}}), std::out_of_range);

    // Heads that are not configured leave no gap in outputNames: localization and direction are
    // absent here, so three names remain.
    const auto heads = loaded(
        json{{"tracker", {{"classification_head", "cls"}, {"landmark_head", "lm"}, {"segmentation_head", "seg"}}}});
    EXPECT_EQ(heads->outputNames, (std::vector<std::string>{"cls", "lm", "seg"}));
    // The device section wins key by key.
    const auto layered = loaded(json{{"tracker", {{"image_height", 64}, {"image_width", 32}}},
                                     {"ios_mid_end", {{"tracker", {{"image_height", 96}}}}}});
    EXPECT_EQ(layered->image_height, 96);
    EXPECT_EQ(layered->image_width, 32);
}

// Gives ParsePrediction a configured tracker without a network. The landmark list has three labels
// but the "lm" tensor carries two points, because "center" is taken from the box.
class BaseParsing : public ::testing::Test {
protected:
    void SetUp() override {
        auto config = loaded(json{{"tracker",
                                   {{"classification_head", "cls"},
                                    {"localization_head", "loc"},
                                    {"direction_head", "dir"},
                                    {"landmark_head", "lm"},
                                    {"classification_output_count", 2},
                                    {"landmark_labels", {"center", "a", "b"}}}}});
        auto params = std::make_shared<NeuralTrackerSetupParameters>();
        params->config = config;
        // No model file: set-up fails after taking the configuration.
        EXPECT_FALSE(tracker.Setup(std::make_shared<OE::Testing::MemoryFileFactory>(), params));
    }
    // The default scores are two pairs, matching classification_output_count 2. The pair (0,
    // 2.1972) gives e^2.1972 / (1 + e^2.1972) = 9 / 10 = 0.9, whereas a softmax over all four
    // values would give 9 / 12 = 0.75.
    std::shared_ptr<Object> parse(std::vector<float> box, std::vector<float> scores = {0, 0, 0, 2.1972f}) {
        ZavaVid::TensorMap outputs{{"cls", tensor(std::move(scores))},
                                   {"loc", tensor(std::move(box))},
                                   {"dir", tensor({0, -2, 0})},
                                   {"lm", tensor({0.1f, -0.1f, 0.2f, -0.2f})}};
        return tracker.ParsePrediction(outputs);
    }
    NeuralTrackerBase tracker;
};

TEST_F(BaseParsing, BoxLandmarksConfidenceAndDirection) {
    const auto object = parse({0, 0, 0.5f, 0.25f});
    ASSERT_TRUE(object);
    EXPECT_EQ(object->boundingBox, cv::Rect_<float>(0.25f, 0.375f, 0.5f, 0.25f));
    EXPECT_FLOAT_EQ(object->landmarks.at("center").x, 0.5f);
    EXPECT_FLOAT_EQ(object->landmarks.at("center").y, 0.5f);
    EXPECT_FLOAT_EQ(object->landmarks.at("a").x, 0.6f);
    EXPECT_FLOAT_EQ(object->landmarks.at("a").y, 0.7f);
    EXPECT_FLOAT_EQ(object->landmarks.at("b").x, 0.4f);
    EXPECT_FLOAT_EQ(object->landmarks.at("b").y, 0.3f);
    EXPECT_NEAR(object->confidence, 0.9f, 1e-4);
    // The raw direction (0, -2, 0) comes back scaled to unit length.
    EXPECT_NEAR(object->directions.at("main").y, -1.0f, 1e-6);

    // An offset of 1.2 puts the centre at 1.7 and the left edge at 1.45, wholly outside the crop,
    // so there is no object. A box of zero width is refused as well.
    EXPECT_FALSE(parse({1.2f, 0, 0.5f, 0.5f}));
    EXPECT_FALSE(parse({0, 0, 0, 0.5f}));
    // Parsing reads the live configuration, so this edit takes effect without another Setup. With
    // no classification outputs the object is still returned, with confidence 0.
    tracker.Config()->classification_output_count = 0;
    EXPECT_FLOAT_EQ(parse({0, 0, 0.5f, 0.5f})->confidence, 0.0f);
    EXPECT_THROW(tracker.SetBoundingBox({}, nullptr), NotImplementedError);
    EXPECT_THROW(tracker.RemoveTargets({}), NotImplementedError);
    EXPECT_FALSE(tracker.IsMultiTarget());
}

// Each cell holds its own index and y stays 0, so the value read back is the column number. On 8
// columns, 0.3125 lands at 2.5 and is expected in column 3, and 0.0625 lands at 0.5 and is
// expected in column 1. Coordinates of -1 and 2 are clamped to the edge columns 0 and 7.
TEST(GridLookup, NearestCellWithHalvesToEvenAndClamping) {
    std::vector<float> grid(64);
    for (int i = 0; i < 64; ++i)
        grid[static_cast<size_t>(i)] = static_cast<float>(i);
    const ZavaVid::Tensor t = tensor(grid, 8, 8, 1);
    struct Case {
        float x;
        float column;
    };
    for (const Case c : {Case{0.3125f, 3}, Case{0.5f, 4}, Case{0.0625f, 1}, Case{-1.0f, 0}, Case{2.0f, 7}})
        EXPECT_EQ(NeuralTrackerBase::getPredictionFromGrid(t, {c.x, 0.0f}), std::vector<float>{c.column}) << c.x;
}

TEST(NeuralTracker, RedDotLocatedOnItsCrop) {
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    // The dot area of 100 must equal the 10 x 10 square drawn below, since the network divides the
    // summed red positions by it; another size would scale the offsets.
    files->Add("tracker.dnn", Fixtures::trackerModel(64, 100.0f, 0.3f));
    // Mean 0 and scale 1/255 replace the defaults because the network's weights expect red between
    // 0 and 1.
    auto config = loaded(json{{"tracker",
                               {{"model_name", "tracker.dnn"},
                                {"image_width", 64},
                                {"image_height", 64},
                                {"inference_mean", {0, 0, 0}},
                                {"inference_scale", 1.0 / 255.0},
                                {"classification_head", "cls"},
                                {"localization_head", "loc"},
                                {"direction_head", "dir"},
                                {"landmark_head", "lm"},
                                {"classification_output_count", 1}}}});
    auto tracker = TrackerFactory::Instance().createTracker("NeuralTrackerBase");
    ASSERT_TRUE(tracker);
    auto params = std::make_shared<NeuralTrackerSetupParameters>();
    params->config = config;
    ASSERT_TRUE(tracker->Setup(files, params));
    EXPECT_FALSE(tracker->Setup(files, params));  // once only
    FrameData crop;
    // The square covers columns 35 to 44, whose mean position is 40 / 64 = 0.625. The network
    // therefore outputs an x offset of 0.125, and adding the middle and multiplying by 64 gives 40
    // again.
    crop.image = Fixtures::redDotFrame(64, 64, 40, 20, 10);
    const auto objects = tracker->Track(crop);
    ASSERT_EQ(objects.size(), 1u);
    const auto& centre = objects[0]->landmarks.at("center");
    EXPECT_NEAR(centre.x * 64, 40, 0.5);
    EXPECT_NEAR(centre.y * 64, 20, 0.5);
    EXPECT_NEAR(objects[0]->confidence, 0.9f, 1e-3);

    // A configured head the network lacks fails at set-up.
    auto missing = std::make_shared<NeuralBasedTrackerConfig>(*config);
    missing->landmark_head = "absent";
    // The output names were derived while loading, so changing the head on a copy does not update
    // them and they are rewritten by hand.
    missing->outputNames = {"cls", "loc", "dir", "absent"};
    // A new tracker is needed because the first one refuses a second Setup.
    auto other = TrackerFactory::Instance().createTracker("NeuralTrackerBase");
    params->config = missing;
    EXPECT_FALSE(other->Setup(files, params));
    // Tracking after a failed Setup throws instead of returning an empty list.
    EXPECT_THROW(other->Track(crop), std::runtime_error);
    // A Core ML priority list (with a converter present) ends on the CPU engine here.
    auto coreml = std::make_shared<NeuralBasedTrackerConfig>(*config);
    coreml->backend_priority_list = {ZavaVid::Backend::CoreML};
    // Declared before the converter and the tracker that work with its path, so it is destroyed
    // after them.
    QuorTesting::TempFolder cache;
    auto converted = std::make_shared<NeuralTrackerSetupParameters>();
    converted->config = coreml;
    converted->modelConverter = std::make_shared<Utility::ZavaVidModelConverter>(cache.path(), false);
    auto fallback = TrackerFactory::Instance().createTracker("NeuralTrackerBase");
    ASSERT_TRUE(fallback->Setup(files, converted));
    EXPECT_NEAR(fallback->Track(crop).at(0)->landmarks.at("center").x * 64, 40, 0.5);
    // Factory names must match exactly; a similar name, an empty one and a lower-case one all give
    // null.
    for (const char* name : {"NeuralBasedTracker", "", "neuraltrackerbase"})
        EXPECT_FALSE(TrackerFactory::Instance().createTracker(name)) << name;
}

}  // namespace
}  // namespace OE::ObjectTracker2D
