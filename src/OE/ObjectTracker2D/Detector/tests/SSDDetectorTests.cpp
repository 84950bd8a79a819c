/*
 * Checks the SSD detector on a small generated network whose score follows the blue level of the
 * image, and on tensors written out by hand. The fixture makes a new detector, config and
 * in-memory package for each set-up; the tests then go through Detect and GetObjects or call
 * Decode directly. Objects stay in the detector between calls, so the order of the Detect calls
 * matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/ObjectTracker2D/Detector/DetectorFactory.h"
#include "src/OE/ObjectTracker2D/Detector/SSDDetector.h"
#include "src/OE/ObjectTracker2D/testing/NeuralTestModels.h"

namespace OE::ObjectTracker2D {
namespace {

using nlohmann::json;

class SSD : public ::testing::Test {
protected:
    // A fresh detector over a fresh package each time.
    bool setup(const std::string& model, const char* modelJson = nullptr, json section = json::object()) {
        files = std::make_shared<OE::Testing::MemoryFileFactory>();
        detector = std::make_unique<SSDDetector>();
        files->Add("ssd.dnn", model);
        // The description goes under the model's name with .json added. Without it the detector
        // uses its own input size and class names.
        if (modelJson)
            files->Add("ssd.dnn.json", modelJson);
        section["model_name"] = "ssd.dnn";
        if (!section.contains("labels"))
            section["labels"] = {"person"};
        // Replaced and loaded before Setup runs, so the tests can read it and use it again even
        // after Setup has thrown.
        config = std::make_shared<SSDDetectorConfig>();
        config->Load(std::make_shared<JsonFileReader>(json{{"detector", section}}), static_cast<TargetDeviceClass>(2));
        auto params = std::make_shared<IDetectorSetupParameters>();
        params->config = config;
        return detector->Setup(files, params);
    }
    static cv::Mat blue(int value) { return cv::Mat(120, 160, CV_8UC3, cv::Scalar(value, 0, 0)); }
    // Mode 0 selects the high confidence limit and mode 1 the low one.
    static std::shared_ptr<IDetectionParameters> mode(std::uint8_t m) {
        auto p = std::make_shared<IDetectionParameters>();
        p->confidenceMode = m;
        return p;
    }

    std::shared_ptr<OE::Testing::MemoryFileFactory> files = std::make_shared<OE::Testing::MemoryFileFactory>();
    std::shared_ptr<SSDDetectorConfig> config;
    std::unique_ptr<SSDDetector> detector = std::make_unique<SSDDetector>();
};

TEST_F(SSD, DefaultsAndModelDescription) {
    ASSERT_TRUE(setup(Fixtures::ssdModel()));
    EXPECT_EQ(detector->InputSize(), cv::Size(224, 224));
    EXPECT_EQ(detector->ClassNames(), (std::vector<std::string>{"__none_of_the_above__", "person"}));
    EXPECT_FLOAT_EQ(config->minScoreHighConfidence, 0.6f);
    EXPECT_EQ(config->nmsTopK, 50);

    struct Case {
        const char* json;
        cv::Size size;
    };
    // A single value is no size, so [300] leaves 224x224. With two values the height comes first:
    // [300, 400] is 400 wide and 300 high.
    for (const Case& c :
         {Case{R"({"resize_dim": [300]})", {224, 224}}, Case{R"({"resize_dim": [300, 400]})", {400, 300}}}) {
        ASSERT_TRUE(setup(Fixtures::ssdModel(), c.json));
        EXPECT_EQ(detector->InputSize(), c.size) << c.json;
    }
    OE::Testing::VisionLogCapture log;
    // A single class leaves nothing to detect beside the background.
    EXPECT_FALSE(setup(Fixtures::ssdModel(), R"({"labels": ["background"]})"));
    ASSERT_FALSE(log.texts().empty());
    EXPECT_NE(log.texts().back().find("SSDDetector: could not initialize model ssd.dnn from disk"), std::string::npos);
    EXPECT_EQ(log.lines().back().level, 1u);
    // The source, function and position in the log entry are compared as fixed values, so a change
    // to what Setup reports must be made here too.
    EXPECT_EQ(log.lines().back().source, "src/OE/ObjectTracker2D/Detector/SSDDetector");
    EXPECT_EQ(log.lines().back().function, "Setup");
    EXPECT_EQ(log.lines().back().sourceLine, 105u);

    // A model that cannot be read is the loader's exception, out of Setup, with no line of the detector's.
    const std::size_t before = log.texts().size();
    // Stands for an unreadable model; the empty factory below stands for an absent one.
    EXPECT_ANY_THROW(setup(""));
    auto bare = std::make_unique<SSDDetector>();
    auto params = std::make_shared<IDetectorSetupParameters>();
    params->config = config;
    EXPECT_ANY_THROW(bare->Setup(std::make_shared<OE::Testing::MemoryFileFactory>(), params));
    for (std::size_t i = before; i < log.texts().size(); ++i)
        EXPECT_EQ(log.texts()[i].find("SSDDetector"), std::string::npos) << log.texts()[i];
}

TEST_F(SSD, ConfidenceModesLabelsAndIdentities) {
    ASSERT_TRUE(setup(Fixtures::ssdModel(), nullptr, {{"min_score_low_confidence", 0.1}}));
    // Blue 230 gives prior 0 a score of 230 / 256, about 0.898, above the 0.6 of mode 0. The 0.3
    // of prior 1 passes only the 0.1 of mode 1.
    ASSERT_TRUE(detector->Detect(blue(230), mode(0)));
    auto high = detector->GetObjects();
    ASSERT_EQ(high.size(), 1u);
    EXPECT_NEAR(high[0]->confidence, 230.0f / 256, 2e-3);
    EXPECT_NEAR(high[0]->boundingBox.x, 0.1f, 1e-3);
    EXPECT_GE(high[0]->id, 0);
    ASSERT_TRUE(detector->Detect(blue(230), mode(1)));
    EXPECT_EQ(detector->GetObjects().size(), 2u);  // the 0.3 of prior 1 too
    EXPECT_THROW(detector->Detect(blue(230), nullptr), std::invalid_argument);

    // Only a class nobody asked for: found, but no current object.
    ASSERT_TRUE(setup(Fixtures::ssdModel(3, 2, 0.0f), R"({"labels": ["bg", "person", "cat"]})"));
    // The network finds a cat while the config wants a person. True therefore says that something
    // was decoded, not that GetObjects has anything to return.
    EXPECT_TRUE(detector->Detect(blue(230), mode(0)));
    EXPECT_TRUE(detector->GetObjects().empty());
    // Nothing at all: false, and the last objects stay.
    ASSERT_TRUE(setup(Fixtures::ssdModel(2, 1, 0.0f)));
    ASSERT_TRUE(detector->Detect(blue(230), mode(0)));
    // The caller has to look at this result, since GetObjects alone still shows the object of the
    // frame before.
    EXPECT_FALSE(detector->Detect(blue(0), mode(0)));
    EXPECT_EQ(detector->GetObjects().size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<SSDDetector>(DetectorFactory::Instance().createDetector("SSDDetector")));
}

TEST_F(SSD, DecodingClipsSuppressesAndStaysInsideTheOutputs) {
    ASSERT_TRUE(setup(Fixtures::ssdModel()));
    const ZavaVid::TensorFormat format{ZavaVid::Float32, ZavaVid::NHWC};
    const auto tensor = [&](std::vector<float> v) {
        return ZavaVid::Tensor::Copy({1, 1, static_cast<int>(v.size()), 1}, format, v.data());
    };
    // Priors (centre, size): (0.15, 0.45, 0.5, 0.5) and one wholly right of the image; then the same
    // prior twice shifted so that the IoU is 0.5.
    ZavaVid::TensorMap outputs{
        {SSDNames::PRIORS, tensor({-0.1f, 0.2f, 0.4f, 0.7f, 1.2f, 0.2f, 1.5f, 0.5f, 1, 1, 1, 1, 1, 1, 1, 1})},
        {SSDNames::LOCATIONS, tensor(std::vector<float>(8, 0.0f))},
        {SSDNames::SCORES, tensor({0, 0.9f, 0, 0.8f})}};
    // Offsets of zero leave each box at its prior. The first runs from -0.1 to 0.4 and is cut at
    // the image edge to a width of 0.4; the second, from 1.2 to 1.5, shrinks to an empty box yet
    // stays in the list. The class count of 2 includes the background.
    auto decoded = detector->Decode(outputs, 2);
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_NEAR(decoded[0]->boundingBox.x, 0.0f, 1e-6);
    EXPECT_NEAR(decoded[0]->boundingBox.width, 0.4f, 1e-6);
    EXPECT_NEAR(decoded[0]->boundingBox.height, 0.5f, 1e-6);
    EXPECT_EQ(decoded[1]->boundingBox, cv::Rect_<float>());

    // The boxes span 0 to 0.3 and 0.1 to 0.4 at equal height, so they share 0.2 of a union of 0.4.
    // The one with the higher score is kept.
    outputs[SSDNames::PRIORS] = tensor({0, 0, 0.3f, 0.3f, 0.1f, 0, 0.4f, 0.3f, 1, 1, 1, 1, 1, 1, 1, 1});
    outputs[SSDNames::SCORES] = tensor({0, 0.9f, 0, 0.8f});
    decoded = detector->Decode(outputs, 2);
    ASSERT_EQ(decoded.size(), 1u);  // IoU 0.5 > 0.45
    EXPECT_FLOAT_EQ(decoded[0]->confidence, 0.9f);

    // Fewer scores than priors: only what every output holds is decoded.
    outputs[SSDNames::SCORES] = tensor({0, 0.9f});
    // Two scores at two classes cover one prior, while the other outputs hold two, so decoding
    // stops after the first.
    EXPECT_EQ(detector->Decode(outputs, 2).size(), 1u);
}

}  // namespace
}  // namespace OE::ObjectTracker2D
