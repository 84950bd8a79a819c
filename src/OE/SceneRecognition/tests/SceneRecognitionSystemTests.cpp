/*
 * Runs the scene recogniser end to end on tiny networks built in memory, so that the raw scores
 * are known beforehand. A one-pixel image passes through a single convolution whose weights and
 * biases fix the outputs, and a memory folder supplies the configuration and the model. The tests
 * check the smoothing over past frames, the labels reported for given scores and the input the
 * constructor refuses.
 */
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dnn/tests/ModelWriter.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/SceneRecognition/SceneRecognitionSystem.h"

namespace OE::SceneRecognition {
namespace {

// One pixel in; output k = gains[k] * (blue - mean) + biases[k].
std::string scoreModel(const std::vector<float>& gains, const std::vector<float>& biases) {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 3, 1, 1);
    auto* conv = dnn::testing::addLayer(net, "scores", "conv", {"data"}, {"scores"});
    std::vector<float> weights;
    // Three weights per output, one for each channel; green and red get zero, so only blue counts.
    for (float gain : gains)
        weights.insert(weights.end(), {gain, 0.0f, 0.0f});
    dnn::testing::makeConv(conv, static_cast<int>(biases.size()), 3, 1, weights, biases);
    return net.SerializeAsString();
}

std::shared_ptr<OE::Testing::MemoryFileFactory> folder(const nlohmann::json& config, const std::string& model) {
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("config.json", config.dump());
    // The name must match "model_file_name" in sceneConfig, or the model is not found.
    files->Add("scene.dnn", model);
    return files;
}

// The zero mean makes a raw score gain * blue + bias: blue 20 at gain 0.01 gives 0.2. In the
// callers, {{{"sky", 0.5}}} becomes an array with one object, since the JSON library reads a brace
// list of pairs that start with a string as an object.
nlohmann::json sceneConfig(const nlohmann::json& thresholds) {
    return {{"label_thresholds", thresholds}, {"image_mean", {0, 0, 0}}, {"model_file_name", "scene.dnn"}};
}

cv::Mat pixel(int blue) { return {1, 1, CV_8UC3, cv::Scalar(blue, 0, 0)}; }

std::vector<std::string> names(const std::vector<Label>& labels) {
    std::vector<std::string> out;
    for (const Label& label : labels)
        out.push_back(label.name);
    return out;
}

TEST(SceneRecognition, WindowsSmoothAndGateTheScores) {
    // One label whose raw score is blue / 100.
    System system(
        folder(sceneConfig({{{"Sky", 0.55}}}), scoreModel({0.01f}, {0.0f})),
        {.pastWeight = 0.5f, .numFramesInWindow = 3, .minFramesInWindow = 3, .enableCatalystSgemmTuning = false});
    EXPECT_TRUE(system.getPredictions(pixel(20)).empty());
    EXPECT_TRUE(system.getPredictions(pixel(40)).empty()) << "two frames are fewer than three";
    const std::vector<Label> third = system.getPredictions(pixel(90));
    ASSERT_EQ(third.size(), 1u);
    // Configured as "Sky"; labels are reported in lower case.
    EXPECT_EQ(third[0].name, "sky");
    // The 0.3 is the mean of the two earlier frames, 0.2 and 0.4. Had the current 0.9 been counted
    // in the window as well, the mean would be 0.5 and the score 0.7.
    EXPECT_NEAR(third[0].score, 0.5f * 0.9f + 0.5f * 0.3f, 1e-3f);
    // The window holds raw scores, not smoothed ones: after 0.8, the window (0.4, 0.9, 0.8)
    // makes a raw 0.4 score 0.5 * 0.4 + 0.5 * 0.7 = 0.55 (smoothed ones would give about 0.43).
    ASSERT_EQ(system.getPredictions(pixel(80)).size(), 1u);
    const std::vector<Label> fifth = system.getPredictions(pixel(40));
    ASSERT_EQ(fifth.size(), 1u);
    EXPECT_NEAR(fifth[0].score, 0.55f, 1e-3f);

    // With pastWeight 0 the score is the raw one, and a minimum of 0 frames lets the very first
    // call report.
    System unsmoothed(
        folder(sceneConfig({{{"sky", 0.5}}}), scoreModel({0.01f}, {0.0f})),
        {.pastWeight = 0.0f, .numFramesInWindow = 4, .minFramesInWindow = 0, .enableCatalystSgemmTuning = true});
    const std::vector<Label> raw = unsmoothed.getPredictions(pixel(70));
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_NEAR(raw[0].score, 0.7f, 1e-3f);
}

TEST(SceneRecognition, SyntheticIndoorIgnoredLabelsAndTheFold) {
    struct Case {
        const char* name;
        nlohmann::json config;
        std::vector<float> biases;
        std::vector<std::string> expected;
    };
    // At 0.5 "outdoor" reaches its 0.3 but is ignored, while 0.5 < 1 - 0.3 still yields "indoor".
    // "beach" at 0.9 is dropped although the list spells it in capitals.
    nlohmann::json ignoring = sceneConfig({{{"outdoor", 0.3}}, {{"beach", 0.1}}});
    ignoring["ignore_labels"] = {"BEACH", "outdoor"};
    // In the second case 0.45 is neither at the 0.6 that "outdoor" needs nor under the 0.4 that
    // yields "indoor", so nothing is reported. In the fourth, 0.3 would yield "indoor", but the
    // model has that label itself, and its own 0.1 misses 0.9.
    const Case cases[] = {
        {"outdoor below 1 - 0.6", sceneConfig({{{"outdoor", 0.6}}}), {0.3f}, {"indoor"}},
        {"outdoor above 1 - 0.6", sceneConfig({{{"outdoor", 0.6}}}), {0.45f}, {}},
        {"both at 0.3", sceneConfig({{{"outdoor", 0.3}}}), {0.5f}, {"outdoor", "indoor"}},
        {"own indoor label", sceneConfig({{{"Indoor", 0.9}}, {{"outdoor", 0.6}}}), {0.1f, 0.3f}, {}},
        {"ignored still gives indoor", ignoring, {0.5f, 0.9f}, {"indoor"}},
        {"empty element adds nothing", sceneConfig({nlohmann::json::object(), {{"sky", 0.2}}}), {0.3f}, {"sky"}},
        // 2L outputs: label b scores the mean of raw[b] and raw[b + L].
        {"fold", sceneConfig({{{"a", 0.5}}, {{"b", 0.5}}}), {0.2f, 0.9f, 0.9f, 0.0f}, {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zero gains make the outputs equal the biases. The default options add no past and no
        // minimum frame count, so a single call shows the plain result.
        System system(folder(c.config, scoreModel(std::vector<float>(c.biases.size(), 0.0f), c.biases)), {});
        const std::vector<Label> result = system.getPredictions(pixel(0));
        EXPECT_EQ(names(result), c.expected);
    }
    // The fold case again, now for the score: "a" gets (0.2 + 0.9) / 2 = 0.55, while "b" gets 0.45
    // and stays under its 0.5.
    System folded(folder(sceneConfig({{{"a", 0.5}}, {{"b", 0.5}}}), scoreModel({0, 0, 0, 0}, {0.2f, 0.9f, 0.9f, 0.0f})),
                  {});
    const std::vector<Label> result = folded.getPredictions(pixel(0));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_NEAR(result[0].score, 0.55f, 1e-3f);
}

TEST(SceneRecognition, ConstructionRefusals) {
    const std::string model = scoreModel({0.0f}, {0.5f});
    // Each configuration below starts out valid and has one entry removed or spoilt, so the
    // exception can be put down to that entry.
    nlohmann::json noThresholds = sceneConfig({{{"sky", 0.5}}});
    noThresholds.erase("label_thresholds");
    nlohmann::json noModel = sceneConfig({{{"sky", 0.5}}});
    noModel.erase("model_file_name");
    nlohmann::json shortMean = sceneConfig({{{"sky", 0.5}}});
    shortMean["image_mean"] = {1, 2};
    nlohmann::json badThreshold = sceneConfig({{{"sky", "high"}}});
    // The exception types differ by how the entry is read: a missing list fails in the key lookup,
    // a missing model name is read as null and fails in the conversion to a string, and "high"
    // fails in the conversion to a number.
    EXPECT_THROW(System(folder(noThresholds, model), {}), nlohmann::json::out_of_range);
    EXPECT_THROW(System(folder(noModel, model), {}), nlohmann::json::type_error);
    EXPECT_THROW(System(folder(badThreshold, model), {}), nlohmann::json::type_error);
    // An empty list and a list holding only an empty object both end with no label. The array is
    // spelt out because empty braces would make a null value.
    EXPECT_THROW(System(folder(sceneConfig(nlohmann::json::array()), model), {}), std::runtime_error);
    EXPECT_THROW(System(folder(sceneConfig(nlohmann::json::array({nlohmann::json::object()})), model), {}),
                 std::runtime_error);
    EXPECT_THROW(System(folder(shortMean, model), {}), std::runtime_error);
    // Caught by hand because the message is checked too: the engine's own error must come through
    // unchanged.
    try {
        System(folder(sceneConfig({{{"sky", 0.5}}}), "not a model"), {});
        ADD_FAILURE() << "a corrupt model was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Dnn::new_dnn_from_proto(): Failed to parse netParameter");
    }
    // An object where the label list is needed is the library's type error, not a list of its values.
    EXPECT_THROW(System(folder(sceneConfig({{"x", {{"Indoor", 0.5}}}, {"y", {{"outdoor", 0.6}}}}), model), {}),
                 nlohmann::json::type_error);
    // The folder has no configuration, which is read as empty text and so fails as a parse error.
    auto noConfig = std::make_shared<OE::Testing::MemoryFileFactory>();
    EXPECT_THROW(System(noConfig, {}), nlohmann::json::parse_error);
    auto noModelFile = std::make_shared<OE::Testing::MemoryFileFactory>();
    noModelFile->Add("config.json", sceneConfig({{{"sky", 0.5}}}).dump());
    // Read as an empty model, which the inference engine refuses.
    EXPECT_THROW(System(noModelFile, {}), std::runtime_error);
}

}  // namespace
}  // namespace OE::SceneRecognition
