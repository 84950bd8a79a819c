/*
 * Exercises the depth system from configuration to published map, with an in-memory model whose
 * output is gain * blue + bias, so that each expected depth follows from the blue value by hand.
 * Tables of configurations cover accepted and refused set-ups; the other tests cover the worker
 * mode, failing frames, destruction and the Core ML switch. In worker mode results arrive at no
 * fixed time, so tests call Update and yield until the awaited map or error appears.
 */
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/coreml/CoreMLSupport.h"
#include "src/OE/Depth/testing/DepthTestModel.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/Depth/DepthSystem.h"
#include "src/ZavaVid/Backend.h"
#include "src/ZavaVid/ZavaVid.h"
#include "testing/base/TempFolder.h"

namespace OE::Depth {
namespace {

using Testing::depthConfig;
using Testing::depthFolder;
using Testing::MODEL_SIZE;

// Blue is channel 0, the only one with a non-zero weight in the test model, so 7 and 9 do not
// reach the depth.
cv::Mat frameOfBlue(int blue) { return {MODEL_SIZE, MODEL_SIZE, CV_8UC3, cv::Scalar(blue, 7, 9)}; }

// The frames are uniform and the convolution is 1 x 1, so one pixel stands for the whole map. The
// map must be non-empty CV_32FC1, as at<float> does not convert.
float centre(const cv::Mat& map) { return map.at<float>(MODEL_SIZE / 2, MODEL_SIZE / 2); }

// Repeats Update until a map is published; the worker's job finishes on its own.
cv::Mat updateUntilPublished(System& system, const cv::Mat& frame) {
    // A system that already has a map returns it without a single Update. There is no time limit,
    // so a map that never comes hangs the test, while an exception from Update ends it.
    while (system.GetDepthMap().empty()) {
        system.Update(frame, 0.0);
        std::this_thread::yield();
    }
    return system.GetDepthMap();
}

TEST(DepthSystem, SynchronousMapFollowsTheConfiguration) {
    struct Case {
        const char* name;
        nlohmann::json extra;
        float gain;
        float bias;
        float expected;  // for blue 100
    };
    // The mean is subtracted before scaling: (100 - 20) * 0.5 = 40, then 0.5 * 40 + 2 = 22. The
    // fourth mean value, 99, is dropped. With a gain of 0 the exponent cases see just the bias, so
    // exp(0) = 1 and exp(1) = 2.718.
    const Case cases[] = {
        {"raw values", nlohmann::json::object(), 0.5f, 2.0f, 52.0f},
        {"scaled input", {{"scale", 0.5}}, 0.5f, 2.0f, 27.0f},
        {"mean then scale", {{"scale", 0.5}, {"image_mean", {20, 1, 1, 99}}}, 0.5f, 2.0f, 22.0f},
        {"exponent of zero", {{"postprocess", {{"compute_exponent", true}}}}, 0.0f, 0.0f, 1.0f},
        {"exponent", {{"postprocess", {{"compute_exponent", true}}}}, 0.0f, 1.0f, 2.7182817f},
        {"exponent off", {{"postprocess", {{"compute_exponent", false}}}}, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json config = depthConfig();
        config.update(c.extra);
        System system({});
        EXPECT_TRUE(system.GetDepthMap().empty());
        // An empty name selects "config.json", the name depthFolder stores the configuration under
        // by default.
        system.Init(depthFolder(config, c.gain, c.bias), "");
        system.Update(frameOfBlue(100), 0.0);
        const cv::Mat map = system.GetDepthMap();
        ASSERT_EQ(map.size(), cv::Size(MODEL_SIZE, MODEL_SIZE));
        ASSERT_EQ(map.type(), CV_32FC1);
        // The tolerance is relative above 1 and absolute below: 0.052 for 52, but 0.001 for an
        // expected 0.
        EXPECT_NEAR(centre(map), c.expected, 1e-3f * std::max(1.0f, c.expected));
    }
}

TEST(DepthSystem, AsynchronousMapIsOneJobBehind) {
    System system({.runAsync = true, .algorithmType = 0, .cachePath = {}});
    system.Init(depthFolder(depthConfig()), "config.json");
    system.Update(frameOfBlue(10), 0.0);
    EXPECT_TRUE(system.GetDepthMap().empty());
    // The first publication is the first frame's map (0.5 * 10 + 2), not the newer one's.
    const cv::Mat first = updateUntilPublished(system, frameOfBlue(200));
    EXPECT_FLOAT_EQ(centre(first), 7.0f);
    // Jobs for the brighter frame replace the first map sooner or later; 0.5 * 200 + 2 gives the
    // 102 expected below.
    while (centre(system.GetDepthMap()) == 7.0f) {
        system.Update(frameOfBlue(200), 0.0);
        std::this_thread::yield();
    }
    EXPECT_FLOAT_EQ(centre(system.GetDepthMap()), 102.0f);
    EXPECT_FLOAT_EQ(centre(first), 7.0f) << "a published map is never rewritten";
}

// A factory that cannot provide any file.
class NoFileFactory : public FileFactory {
public:
    NoFileFactory() : FileFactory("") {}
    // The configuration is the first file asked for, so null leads to the JSON message and not to
    // the model one.
    std::unique_ptr<File> CreateFile(const std::string& /*name*/) override { return nullptr; }
    std::unique_ptr<FileFactory> SubFactory(const std::string& /*name*/) override { return nullptr; }
};

TEST(DepthSystem, InitRefusals) {
    struct Case {
        const char* name;
        nlohmann::json config;
        const char* message;
        std::shared_ptr<FileFactory> files = nullptr;
    };
    nlohmann::json noModel = depthConfig();
    noModel.erase("model_file");
    nlohmann::json emptyModel = depthConfig();
    emptyModel["model_file"] = "";
    nlohmann::json otherModel = depthConfig();
    otherModel["model_file"] = "absent.dnn";
    nlohmann::json shortMean = depthConfig();
    shortMean["image_mean"] = {1, 2};
    const Case cases[] = {
        {"no model_file", noModel, "Unable to open model"},
        {"empty model_file", emptyModel, "Unable to open model"},
        {"unreadable model_file", otherModel, "Unable to open model"},
        {"two mean values", shortMean, "[VaroRA::Depth] \"image_mean\" needs three values"},
        {"no configuration file", depthConfig(), "Could not open JSON file", std::make_shared<NoFileFactory>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        System system({});
        // A working model comes first, with depth equal to blue. The refused one would give 5
        // everywhere, so 30 after the failure shows which model is still in use.
        system.Init(depthFolder(depthConfig(), 1.0f, 0.0f), "");
        // Capturing starts after the good Init, so that its log lines cannot disturb the count of
        // one.
        OE::Testing::VisionLogCapture capture;
        try {
            system.Init(c.files ? c.files : depthFolder(c.config, 0.0f, 5.0f), "");
            ADD_FAILURE() << "Init succeeded";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // One error line with the refusal's text, under the construction's name and line.
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, static_cast<std::uint32_t>(LogLevel::ERROR));
        EXPECT_EQ(lines[0].function, "Impl");
        EXPECT_EQ(lines[0].sourceLine, 116u);
        EXPECT_EQ(lines[0].text, std::string("VaroRA: ") + c.message + "\n");
        system.Update(frameOfBlue(30), 0.0);
        EXPECT_FLOAT_EQ(centre(system.GetDepthMap()), 30.0f) << "the previous algorithm stays";
    }

    System unsupported({.runAsync = false, .algorithmType = 1, .cachePath = {}});
    // The inner handler checks the text and rethrows, so that EXPECT_THROW can check the type; any
    // other exception passes straight to it.
    EXPECT_THROW(
        {
            try {
                unsupported.Init(depthFolder(depthConfig()), "");
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Specified algorithm is not supported");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_THROW(unsupported.Init(depthFolder(depthConfig()), "other.json"), std::runtime_error);

    nlohmann::json badScale = depthConfig();
    // This refusal cannot sit in the table: std::invalid_argument is not a std::runtime_error, the
    // one type the loop catches.
    badScale["scale"] = 2.0;
    System scaled({});
    EXPECT_THROW(scaled.Init(depthFolder(badScale), ""), std::invalid_argument);
    System named({});
    EXPECT_THROW(named.Init(depthFolder(depthConfig(), 1.0f, 0.0f, "depth.json"), ""), std::runtime_error);
    EXPECT_NO_THROW(named.Init(depthFolder(depthConfig(), 1.0f, 0.0f, "depth.json"), "depth.json"));
}

TEST(DepthSystem, FrameErrorsKeepTheLastMap) {
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "worker" : "inline");
        System system({.runAsync = async, .algorithmType = 0, .cachePath = {}});
        system.Init(depthFolder(depthConfig(), 1.0f, 0.0f), "");
        updateUntilPublished(system, frameOfBlue(40));
        const float published = centre(system.GetDepthMap());

        // Two output channels cannot be read as one depth value per pixel.
        system.Init(depthFolder(depthConfig(), 1.0f, 0.0f, "config.json", 2), "");
        bool thrown = false;
        // Inline, the first Update throws. With a worker the failure surfaces in a later Update,
        // so frames are sent until it does.
        while (!thrown) {
            try {
                system.Update(frameOfBlue(90), 0.0);
                std::this_thread::yield();
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "[VaroRA::Depth] the depth output must have one channel");
                thrown = true;
            }
        }
        EXPECT_FLOAT_EQ(centre(system.GetDepthMap()), published);
        // The failed job is cleared: the next model runs again.
        system.Init(depthFolder(depthConfig(), 1.0f, 1.0f), "");
        // The map stays at 40 until the new model's first result, 90 + 1 = 91, is published.
        while (centre(system.GetDepthMap()) == published) {
            system.Update(frameOfBlue(90), 0.0);
            std::this_thread::yield();
        }
        EXPECT_FLOAT_EQ(centre(system.GetDepthMap()), 91.0f);
    }
}

TEST(DepthSystem, UpdateBeforeInitAndDestructionWithAJobRunning) {
    for (const bool async : {false, true}) {
        System system({.runAsync = async, .algorithmType = 0, .cachePath = {}});
        EXPECT_NO_THROW(system.Update(frameOfBlue(1), 0.0));
        EXPECT_TRUE(system.GetDepthMap().empty());
    }
    // Destroyed while jobs may be running or queued; the worker's jobs must
    // find the system gone (checked by the sanitizers).
    for (int round = 0; round < 8; ++round) {
        // The second Init replaces the algorithm while a job may still use the first one, and the
        // reset follows at once; several rounds give different interleavings a chance.
        auto system =
            std::make_unique<System>(System::GlobalParams{.runAsync = true, .algorithmType = 0, .cachePath = {}});
        system->Init(depthFolder(depthConfig()), "");
        system->Update(frameOfBlue(round), 0.0);
        system->Init(depthFolder(depthConfig(), 2.0f, 0.0f), "");
        system.reset();
    }
}

// Core ML reported present: the first frame's set-up converts through the model manager into
// the cache folder, with the front end's Core ML conversion (linked here) and the platform's
// compiler stand-in. Nothing runs a Core ML model on this platform, so a network switched to
// the converted model fails its next prediction.
class DepthConversion : public ::testing::Test {
protected:
    void SetUp() override {
        // Both settings are shared by the whole process, so TearDown must undo them or later tests
        // would also see Core ML as present.
        quor::coreml::SetAvailableForTesting(4);
        ZavaVid::Backend::GetInstance().UpdateSupport(ZavaVid::Backend::CoreML, true);
    }
    void TearDown() override {
        ZavaVid::Backend::GetInstance().UpdateSupport(ZavaVid::Backend::CoreML, false);
        quor::coreml::SetAvailableForTesting(0);
    }

    bool cacheHoldsAConvertedModel() const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(cache.path()))
            if (entry.path().string().ends_with(".coreml_compiled_obfuscated"))
                return true;
        return false;
    }

    QuorTesting::TempFolder cache;
};

// A conversion that cannot store its result (the cache folder is missing) fails: the network
// stays on the CPU engine, and the shape's conversion is not asked for again once the folder
// exists.
TEST_F(DepthConversion, FailedConversionKeepsTheCpuEngine) {
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "worker" : "inline");
        // Each mode needs its own name, because the first round creates its folder below and the
        // second must start without one.
        const std::string missing = cache.file(async ? "missing-worker" : "missing-inline");
        System system({.runAsync = async, .algorithmType = 0, .cachePath = missing});
        system.Init(depthFolder(depthConfig()), "");
        updateUntilPublished(system, frameOfBlue(60));
        EXPECT_FLOAT_EQ(centre(system.GetDepthMap()), 32.0f);
        // From here on a repeated conversion could store its result, so the final cache check
        // would reveal one.
        std::filesystem::create_directory(missing);
        for (int frame = 0; frame < 4; ++frame) {
            EXPECT_NO_THROW(system.Update(frameOfBlue(60), 0.0));
            std::this_thread::yield();
        }
        system.Update(frameOfBlue(60), 0.0);
        EXPECT_FLOAT_EQ(centre(system.GetDepthMap()), 32.0f);
        EXPECT_FALSE(cacheHoldsAConvertedModel());
    }
}

// The construction loads the CPU engine's network without converting; the first frame converts
// for its shape and switches to the converted model.
TEST_F(DepthConversion, TheFirstFrameConvertsAndSwitchesToCoreMl) {
    System system({.runAsync = false, .algorithmType = 0, .cachePath = cache.path()});
    system.Init(depthFolder(depthConfig()), "");
    EXPECT_FALSE(cacheHoldsAConvertedModel()) << "no conversion before a real shape";
    try {
        // Inline mode lets the failure surface in this very call. An error that names the Core ML
        // implementation shows that the network had already switched before predicting.
        system.Update(frameOfBlue(60), 0.0);
        ADD_FAILURE() << "a Core ML model ran";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("ZavaVidImplCoreML"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(cacheHoldsAConvertedModel());
    EXPECT_TRUE(system.GetDepthMap().empty());
}

// Core ML is reported present here too, so the empty cache path alone prevents the converter. The
// second frame shows that repeated set-up keeps the loaded model; 0.5 * 60 + 2 = 32.
TEST_F(DepthConversion, NoConverterWithoutACacheFolder) {
    System system({});
    system.Init(depthFolder(depthConfig()), "");
    system.Update(frameOfBlue(60), 0.0);
    system.Update(frameOfBlue(60), 0.0);
    EXPECT_FLOAT_EQ(centre(system.GetDepthMap()), 32.0f);
}

}  // namespace
}  // namespace OE::Depth
