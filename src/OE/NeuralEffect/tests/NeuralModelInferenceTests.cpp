/*
 * Runs small generated networks through NeuralModelInference and checks the arithmetic around the
 * net: padding and cropping, scale and mean, rounding, the warp output and added noise. A test's
 * JSON text and net description become an in-memory folder, then a parameter record, then a
 * registered inference object that caches in the fixture's temporary folder. The default net hands
 * its input back, so expected pictures come straight from the input with plain OpenCV. A model has
 * to be registered and loaded before runInference; the failure tests check both the exceptions and
 * the captured log texts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <algorithm>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "src/OE/NeuralEffect/testing/EffectTestModels.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/NeuralEffect/NeuralModelInference.h"
#include "testing/base/TempFolder.h"

namespace {

using OE::NeuralEffect::NeuralModelInference;
using OE::NeuralEffect::NeuralModelParameters;
using OE::NeuralEffect::Testing::EffectNet;

constexpr auto HIGH_END = OE::TargetDeviceClass{3};

// The net is stored as "model.pb", the name the parameters fall back to when the JSON has no
// "modelName", so most configurations here leave that member out.
std::shared_ptr<NeuralModelParameters> configure(const std::string& config, const EffectNet& net = {}) {
    auto factory = std::make_shared<OE::Testing::MemoryFileFactory>();
    factory->Add("config.json", config);
    factory->Add("model.pb", OE::NeuralEffect::Testing::effectTestModel(net));
    return std::make_shared<NeuralModelParameters>(factory, HIGH_END);
}

// The fixed seed gives the same picture on every run. The upper bound of the fill is exclusive, so
// values cover 0 to 255.
cv::Mat randomPicture(int rows, int cols, int type = CV_8UC3) {
    cv::Mat picture(rows, cols, type);
    cv::RNG rng(7);
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    return picture;
}

// The error-level texts, without the logger's own prefix and final line feed.
std::vector<std::string> errorsOf(const OE::Testing::VisionLogCapture& log) {
    std::vector<std::string> errors;
    // The prefix is 8 characters long, and the length minus 9 drops one more at the end: "VaroRA:
    // abc\n" has 12 characters and yields the 3 of "abc". A message that ends in its own line feed
    // keeps it, which is why the expected texts below end in \n.
    for (const auto& line : log.lines())
        if (line.level == 1 && line.text.rfind("VaroRA: ", 0) == 0)
            errors.push_back(line.text.substr(8, line.text.size() - 9));
    return errors;
}

// Returns a fixed text when nothing was thrown, so a comparison with the expected message fails
// readably instead of passing unnoticed.
std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

// Largest absolute difference over all pixels and channels. cv::norm needs both pictures equal in
// size and type, so tests assert those first where they could differ.
double maxDifference(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

class NeuralModelInferenceTest : public ::testing::Test {
protected:
    std::unique_ptr<NeuralModelInference> registered(const std::string& config, const EffectNet& net = {}) {
        auto inference = std::make_unique<NeuralModelInference>(cache_.path());
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function with
        // a result. After a failed registration the test therefore goes on with the returned
        // object.
        EXPECT_TRUE(inference->registerModel(configure(config, net)));
        return inference;
    }
    // Belongs to the fixture, so it is new for each test and outlives the inference objects that
    // are local to the test body.
    QuorTesting::TempFolder cache_;
};

TEST_F(NeuralModelInferenceTest, PaddedInputIsReflectedAndCroppedBack) {
    const std::string config = R"({"inputLayer": "image", "outputLayer": "out", "textureSize": [256, 256],
                                   "inputPadding": {"top": 16, "bottom": 16, "left": 16, "right": 16}})";
    const cv::Mat picture = randomPicture(256, 256);
    // The net is built for the padded size: 256 + 16 + 16 = 288 in each direction. Cropping the
    // same margins must bring the output back to 256.
    auto identity = registered(config, {.width = 288, .height = 288});
    const auto [same, noWarp] = identity->runInference(picture);
    ASSERT_EQ(same.size(), picture.size());
    EXPECT_EQ(same.type(), CV_8UC3);
    EXPECT_EQ(maxDifference(same, picture), 0.0);
    EXPECT_TRUE(noWarp.empty());

    auto inversion = registered(config, {.weight = -1.0f, .bias = 255.0f, .width = 288, .height = 288});
    // With the side-input argument, even an empty one, the result stays in float; the call with
    // the picture alone gives 8-bit output.
    const auto [inverted, warp] = inversion->runInference(picture, {});
    ASSERT_EQ(inverted.type(), CV_32FC3);
    cv::Mat expected;
    cv::Mat(cv::Scalar::all(255) - picture).convertTo(expected, CV_32F);
    EXPECT_LT(maxDifference(inverted, expected), 0.5);  // half-precision weights
}

TEST_F(NeuralModelInferenceTest, NormalisationIsUndoneOnTheOutput) {
    const cv::Mat picture = randomPicture(32, 48);
    cv::Mat asFloat;
    picture.convertTo(asFloat, CV_32F);
    // With scale 0.5 a pixel of 200 enters the net as 100 and must leave as 200 again. The last
    // set combines both options, so undoing them in the wrong order would miss by far more than
    // the tolerance.
    const char* configs[] = {
        R"({"zavaVidOptions": {"scale": 0.5}})",
        R"({"zavaVidOptions": {"mean": [10, 20, 30]}})",
        R"({"zavaVidOptions": {"scale": 0.25, "mean": [100, 0, 50]}})",
    };
    for (const char* options : configs) {
        SCOPED_TRACE(options);
        const nlohmann::json json = nlohmann::json::parse(options);
        nlohmann::json config = {{"inputLayer", "image"}, {"outputLayer", "out"}};
        config.update(json);
        // The inference object is a temporary that is destroyed at the end of this statement, so
        // the output has to keep its pixels alive by itself.
        const auto [output, warp] = registered(config.dump())->runInference(picture, {});
        EXPECT_LT(maxDifference(output, asFloat), 0.5);
    }
}

TEST_F(NeuralModelInferenceTest, EightBitOutputRoundsAndClamps) {
    // One pixel for each case: round down, round up, above the 8-bit range and below it.
    // Truncation would turn 12.6 into 12, so the expected 13 tells rounding from cutting.
    const cv::Mat values = (cv::Mat_<cv::Vec3f>(1, 4) << cv::Vec3f(12.4f, 12.4f, 12.4f), cv::Vec3f(12.6f, 12.6f, 12.6f),
                            cv::Vec3f(300, 300, 300), cv::Vec3f(-3, -3, -3));
    auto identity = registered(R"({"inputLayer": "image", "outputLayer": "out"})");
    const auto [floats, w1] = identity->runInference(values, {});
    // The float result is neither rounded nor clamped: 300 and -3 have to come through.
    EXPECT_LT(maxDifference(floats, values), 0.3);
    const auto [bytes, w2] = identity->runInference(values);
    ASSERT_EQ(bytes.type(), CV_8UC3);
    const int expected[] = {12, 13, 255, 0};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(bytes.at<cv::Vec3b>(0, x)[0], expected[x]) << x;
}

TEST_F(NeuralModelInferenceTest, WarpOutputIsNeitherCroppedNorDenormalised) {
    const cv::Mat picture = randomPicture(20, 30);
    auto inference = registered(R"({"inputLayer": "image", "output": {"name": "out", "warp": "warp"},
                                    "inputPadding": {"left": 2}, "zavaVidOptions": {"scale": 0.5}})",
                                {.warp = true});
    const auto [output, warp] = inference->runInference(picture, {});
    EXPECT_EQ(output.size(), picture.size());
    ASSERT_EQ(warp.type(), CV_32FC2);
    // The warp keeps the padded width, 30 + 2 = 32, while the main output above is cropped back to
    // 30. cv::Size takes the width first.
    EXPECT_EQ(warp.size(), cv::Size(32, 20));
    // The warp carries the scaled, padded input: column 2 is the picture's column 0, halved.
    EXPECT_NEAR(warp.at<cv::Vec2f>(5, 2)[0], picture.at<cv::Vec3b>(5, 0)[0] * 0.5f, 0.3f);
}

TEST_F(NeuralModelInferenceTest, MeanMismatchAndSideInputsFollowTheirRules) {
    OE::Testing::VisionLogCapture log;
    // A four-channel input whose four mean values outnumber the three output channels.
    const cv::Mat picture = randomPicture(8, 8, CV_8UC4);
    auto inference =
        registered(R"({"inputLayer": "image", "outputLayer": "out", "zavaVidOptions": {"mean": [1, 2, 3, 4]}})",
                   {.inputChannels = 4});
    const auto [output, warp] = inference->runInference(picture, {});
    // Equal data pointers mean that the caller gets the input's own pixels back, not a copy, when
    // the mean values do not fit.
    EXPECT_EQ(output.data, picture.data);
    EXPECT_TRUE(warp.empty());
    ASSERT_EQ(errorsOf(log).size(), 1u);
    EXPECT_EQ(errorsOf(log)[0],
              "NeuralModelInference: incorrect number of mean values, expected not more than 3, found 4\n");

    // A side input named like the picture input is not used.
    const cv::Mat three = randomPicture(8, 8);
    auto identity = registered(R"({"inputLayer": "image", "outputLayer": "out"})");
    // If the side input were used, the output would be 9 everywhere instead of the random picture.
    const auto [kept, w] = identity->runInference(three, {{"image", cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(9))}});
    cv::Mat expected;
    three.convertTo(expected, CV_32F);
    EXPECT_LT(maxDifference(kept, expected), 0.5);
}

TEST_F(NeuralModelInferenceTest, RegistrationFailuresAreReported) {
    OE::Testing::VisionLogCapture log;
    NeuralModelInference inference(cache_.path());
    EXPECT_FALSE(inference.registerModel(nullptr));
    EXPECT_THROW(inference.runInference(cv::Mat(4, 4, CV_8UC3)), std::runtime_error);

    // Core ML is not here: mode 1 falls back to loading the file itself, mode 0 only converts.
    auto coreML = configure(R"({"inputLayer": "image", "outputLayer": "out", "backendPriorityList": ["coreml"]})");
    EXPECT_TRUE(inference.registerModel(coreML));
    // The record is shared with the test, so this changes the one registered above. Registering it
    // again also drops the model loaded before, hence hasModel turns false although the call
    // succeeds.
    coreML->m_loadMode = 0;
    EXPECT_TRUE(inference.registerModel(coreML));  // nothing loaded, yet registered
    EXPECT_FALSE(inference.hasModel());
    EXPECT_THROW(inference.runInference(cv::Mat(4, 4, CV_8UC3)), std::runtime_error);

    NeuralModelInference noCache("");
    EXPECT_TRUE(noCache.registerModel(configure(R"({"inputLayer": "image", "outputLayer": "out"})")));
    EXPECT_TRUE(noCache.hasModel());

    EXPECT_THROW(inference.registerModel(configure(R"({"inputLayer": "image", "zavaVidOptions": {"scale": 2}})")),
                 std::exception);
    // The configuration's model file stays inside the model's folder.
    for (const char* name : {"../model.pb", "/etc/model.pb", "nets/../../model.pb"}) {
        const std::string config =
            std::string(R"({"inputLayer": "image", "outputLayer": "out", "modelName": ")") + name + "\"}";
        EXPECT_EQ(failureOf([&] { inference.registerModel(configure(config)); }),
                  std::string("NeuralModelInference: file name outside the model folder: ") + name);
    }
    const auto texts = errorsOf(log);
    // The null registration came first, so its text has a fixed place. The cache message is
    // searched for, as other errors may be logged in between.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "NeuralModelInference: neuralModelParameters is NULL\n");
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "NeuralModelInference: cache directory is empty, falling back to darido\n"),
              texts.end());
}

TEST_F(NeuralModelInferenceTest, NoiseHasTheConfiguredSpread) {
    // Dereferencing the pointer gives addNoise an lvalue, which a plain temporary cv::Mat is not.
    EXPECT_THROW(NeuralModelInference("").addNoise(*std::make_unique<cv::Mat>(4, 4, CV_32FC3)), std::runtime_error);

    // A spread this small has to leave a flat picture exactly flat.
    auto quiet = registered(R"({"inputLayer": "image", "outputLayer": "out", "inputNoiseStddev": 0.001})");
    const cv::Mat flat(16, 16, CV_8UC3, cv::Scalar::all(100));
    const auto [unchanged, w] = quiet->runInference(flat, {});
    cv::Scalar mean, deviation;
    cv::meanStdDev(unchanged, mean, deviation);
    EXPECT_EQ(deviation[0], 0.0);

    auto noisy = registered(R"({"inputLayer": "image", "outputLayer": "out", "inputNoiseStddev": 4})");
    // 90000 samples per channel put the standard error of the mean near 4 / 300 = 0.013 and that
    // of the deviation near 0.01, so the bounds of 0.1 and 0.2 do not fail by chance.
    cv::Mat zeros(300, 300, CV_32FC3, cv::Scalar::all(0));
    noisy->addNoise(zeros);
    cv::meanStdDev(zeros, mean, deviation);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(deviation[c], 4.0, 0.2) << c;
        EXPECT_NEAR(mean[c], 0.0, 0.1) << c;
    }
    // Channels draw samples of their own.
    std::vector<cv::Mat> planes;
    cv::split(zeros, planes);
    EXPECT_GT(cv::norm(planes[0], planes[1], cv::NORM_INF), 0.0);
    // Rows far apart (other worker stripes) do not repeat each other.
    EXPECT_GT(cv::norm(zeros.row(0), zeros.row(299), cv::NORM_INF), 0.0);

    cv::Mat four(4, 4, CV_32FC4);
    EXPECT_THROW(noisy->addNoise(four), std::runtime_error);
    EXPECT_THROW(noisy->runInference(cv::Mat(4, 4, CV_8UC4, cv::Scalar::all(1))), std::runtime_error);
}

}  // namespace
