#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "src/OE/Common/Utility/ZavaVidModelConverter.h"
#include "src/OE/Debug/ThreadPool.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/FacialExpression/tests/ExpressionSystemFixture.h"
#include "src/ZavaVid/Backend.h"

namespace OE::FacialExpression {
namespace {

using namespace Testing;

const std::string HAPPY_MODEL = expressionModel({0.0f, 1.0f, 0.0f});

// A folder whose first file opening waits until the test lets it go, so that
// set-up is known to be running on the worker.
class GatedFiles : public OE::Testing::MemoryFileFactory {
public:
    std::unique_ptr<File> CreateFile(const std::string& name) override {
        if (!entered_) {
            entered_ = true;
            entered.set_value();
            gate.wait();
        }
        return MemoryFileFactory::CreateFile(name);
    }
    std::promise<void> entered;
    std::promise<void> opened;
    std::shared_future<void> gate = opened.get_future().share();

private:
    bool entered_ = false;
};

std::shared_ptr<GatedFiles> gatedFolder(const nlohmann::json& config, const std::string& model) {
    auto files = std::make_shared<GatedFiles>();
    files->Add("config.json", config.dump());
    files->Add("expression.dnn", model);
    return files;
}

bool logged(const OE::Testing::VisionLogCapture& log, const std::string& part) {
    for (const auto& line : log.lines())
        if (line.level == 1 && line.text.find(part) != std::string::npos)
            return true;
    return false;
}

TEST(FacialExpressionSystem, ConfigurationShapesTheSystem) {
    nlohmann::json config = expressionConfig(3, 256);
    config["inputCropPadding"] = {{"left", 16}, {"right", 16}};
    config["minFaceInImageRatio"] = 0.6;
    config["isInputGrayscale"] = true;
    config["labels"] = {{{"index", 2}, {"facialExpressionType", "surprise"}},
                        {{"index", 0}, {"facialExpressionType", "happiness"}, {"threshold", 0.3}},
                        {{"index", 1}, {"facialExpressionType", "neutral"}}};
    System system(false, "");
    EXPECT_EQ(system.impl().state.load(), SystemState::NOT_INITIALISED);
    system.initIfNecessary(nullptr);
    EXPECT_EQ(system.impl().state.load(), SystemState::NOT_INITIALISED) << "no factory, no set-up";
    system.initIfNecessary(expressionFolder(config, expressionModel({0, 0, 0}, {}, 3, 256)));
    const System::Impl& impl = system.impl();
    EXPECT_EQ(impl.state.load(), SystemState::READY);
    EXPECT_EQ(impl.inputCrop, cv::Rect(16, 0, 224, 256));
    EXPECT_FLOAT_EQ(impl.minFaceInImageRatio, 0.6f);
    EXPECT_TRUE(impl.isInputGrayscale);
    EXPECT_EQ(impl.inputChannelCount, 3);
    ASSERT_EQ(impl.labels.size(), 3u);
    EXPECT_EQ(impl.labels[0].index, 0);
    EXPECT_EQ(impl.labels[0].facialExpressionType, FacialExpressionType::Happiness);
    EXPECT_FLOAT_EQ(impl.labels[0].threshold, 0.3f);
    EXPECT_EQ(impl.labels[1].facialExpressionType, FacialExpressionType::Neutral);
    EXPECT_EQ(impl.labels[2].facialExpressionType, FacialExpressionType::Surprise);
    ASSERT_EQ(impl.modelParams.m_modelOutputs.size(), 1u);
    EXPECT_EQ(impl.modelParams.m_modelOutputs[0].name, "logits");

    // Set-up runs once: a second factory changes nothing.
    system.initIfNecessary(expressionFolder(expressionConfig(1), expressionModel({0, 0, 0}, {}, 1)));
    EXPECT_EQ(system.impl().inputChannelCount, 3);
}

TEST(FacialExpressionSystem, CoreMlModesAreExactTexts) {
    const std::pair<const char*, int> modes[] = {{"Disabled", 0}, {"CPUOnly", 1}, {"CPUAndGPU", 2}, {"Auto", 3},
                                                 {"cpuonly", 0},  {"auto", 0},    {"", 0}};
    for (const auto& [text, value] : modes)
        EXPECT_EQ(System::Impl::coreMlModeFromString(text), value) << text;
    nlohmann::json config = expressionConfig();
    config["coreMlMode"] = "CPUAndGPU";
    System system(false, "");
    system.initIfNecessary(expressionFolder(config, HAPPY_MODEL));
    EXPECT_EQ(system.impl().coreMlMode, 2);
}

TEST(FacialExpressionSystem, FailedSetUpLeavesTheSystemUnavailable) {
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        std::string model;
        std::string message;  // part of the error
    };
    const Case cases[] = {
        {"anger", [](nlohmann::json& c) { c["labels"][1]["facialExpressionType"] = "anger"; }, HAPPY_MODEL,
         "Unsupported facial expression type 'anger'"},
        {"wrong kind", [](nlohmann::json& c) { c["minFaceInImageRatio"] = "half"; }, HAPPY_MODEL,
         "type must be number"},
        {"no outputs", [](nlohmann::json& c) { c["zavaVidOptions"].erase("outputs"); }, HAPPY_MODEL,
         "\"outputs\" names no network output"},
        {"no model file", [](nlohmann::json& c) { c["modelName"] = "absent.dnn"; }, HAPPY_MODEL,
         "Unable to open model"},
        // The lens's folder is the only place its network may come from.
        {"model above the folder", [](nlohmann::json& c) { c["modelName"] = "../happy.dnn"; }, HAPPY_MODEL,
         "file name outside the model folder: ../happy.dnn"},
        {"model at an absolute path", [](nlohmann::json& c) { c["modelName"] = "/etc/happy.dnn"; }, HAPPY_MODEL,
         "file name outside the model folder: /etc/happy.dnn"},
        {"corrupt model", [](nlohmann::json&) {}, "not a network", ""},
        // An absent config reads as an empty file, which holds no JSON value.
        {"no config", [](nlohmann::json&) {}, HAPPY_MODEL, "Could not load the content in JSON file"},
        {"not JSON", [](nlohmann::json&) {}, HAPPY_MODEL, "Could not load the content in JSON file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json config = expressionConfig();
        c.change(config);
        const auto folder = [&] {
            auto files = expressionFolder(config, c.model);
            // A factory that would hand out files outside the folder, as a joined path does.
            files->Add("../happy.dnn", c.model);
            files->Add("/etc/happy.dnn", c.model);
            if (std::string(c.name) == "no config")
                files = std::make_shared<OE::Testing::MemoryFileFactory>();
            if (std::string(c.name) == "not JSON")
                files->Add("config.json", "{labels");
            return files;
        };

        System inline_(false, "");
        try {
            inline_.initIfNecessary(folder());
            ADD_FAILURE() << "set-up succeeded";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(inline_.impl().state.load(), SystemState::INITIALISING);
        EXPECT_NO_THROW(inline_.initIfNecessary(expressionFolder(expressionConfig(), HAPPY_MODEL))) << "no second try";
        InputData input = frameOf(rgbPicture(), {faceAt({160, 120})});
        inline_.process(std::move(input));
        EXPECT_EQ(input.facePoints.size(), 1u) << "the input is not taken";
        EXPECT_TRUE(inline_.getFacialExpressionDescriptors().empty());

        // On the worker the error goes with the dropped future: nothing is logged.
        OE::Testing::VisionLogCapture log;
        System worker(true, "");
        worker.initIfNecessary(folder());
        worker.impl().threadPool->enqueue([](int) {}).wait();  // the serial worker has run the set-up
        EXPECT_FALSE(logged(log, "FacialExpression"));
        EXPECT_EQ(worker.impl().state.load(), SystemState::INITIALISING);
    }
}

TEST(FacialExpressionSystem, WorkerSetUpNeverBlocksTheCaller) {
    const auto files = gatedFolder(expressionConfig(), HAPPY_MODEL);
    auto system = std::make_unique<System>(true, "");
    system->initIfNecessary(files);
    files->entered.get_future().wait();
    EXPECT_EQ(system->impl().state.load(), SystemState::INITIALISING);
    InputData input = frameOf(rgbPicture(), {faceAt({160, 120})});
    system->process(std::move(input));
    EXPECT_EQ(input.facePoints.size(), 1u) << "not ready: the input stays with the caller";
    EXPECT_TRUE(system->getFacialExpressionDescriptors().empty());

    // Destroyed while its set-up runs: the destructor returns at once (the
    // set-up is still held at the gate) and the set-up then finds it gone.
    system.reset();
    files->opened.set_value();
}

TEST(FacialExpressionSystem, WorkerPublishesTheLastFinishedFrame) {
    System system(true, "");
    system.initIfNecessary(expressionFolder(expressionConfig(), HAPPY_MODEL));
    waitUntilReady(system);
    // The worker publishes face by face, so a frame is read once it is done: the
    // serial worker has finished every earlier task when a later one runs.
    const auto finishQueuedFrames = [&system] { system.impl().threadPool->enqueue([](int) {}).wait(); };
    InputData input = frameOf(rgbPicture(), {faceAt({160, 120}), {}});
    system.process(std::move(input));
    EXPECT_TRUE(input.facePoints.empty()) << "the input is moved in";
    finishQueuedFrames();
    EXPECT_EQ(system.getFacialExpressionDescriptors(),
              (std::vector{FacialExpressionType::Happiness, FacialExpressionType::None}));

    system.restart();
    EXPECT_TRUE(system.getFacialExpressionDescriptors().empty());
    system.process(frameOf(rgbPicture(), {faceAt({160, 120})}));
    finishQueuedFrames();
    EXPECT_EQ(system.getFacialExpressionDescriptors(), std::vector{FacialExpressionType::Happiness});

    // Destroyed with frames in flight; the sanitizers check the worker.
    for (int round = 0; round < 4; ++round) {
        auto busy = std::make_unique<System>(true, "");
        busy->initIfNecessary(expressionFolder(expressionConfig(), HAPPY_MODEL));
        waitUntilReady(*busy);
        busy->process(frameOf(rgbPicture(), {faceAt({160, 120})}));
    }
}

TEST(FacialExpressionSystem, WorkerReadsThePictureItWasGivenWithoutACopy) {
    // Output 1 follows the picture's brightness: bright is happiness, dark neutral.
    nlohmann::json config = expressionConfig();
    config["zavaVidOptions"]["scale"] = 1.0 / 256.0;
    System system(true, "");
    system.initIfNecessary(expressionFolder(config, expressionModel({0.5f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f})));
    waitUntilReady(system);
    const auto runQueued = [&system](const std::function<void()>& whileHeld) {
        std::promise<void> release;
        std::shared_future<void> held = release.get_future().share();
        auto blocker = system.impl().threadPool->enqueue([held](int) { held.wait(); });
        whileHeld();
        release.set_value();
        blocker.wait();
        system.impl().threadPool->enqueue([](int) {}).wait();
    };

    // An owned picture is shared, its buffer held by the task.
    cv::Mat owned(240, 320, CV_8UC3, cv::Scalar::all(250));
    runQueued([&] {
        system.process(frameOf(owned, {faceAt({160, 120})}));
        EXPECT_EQ(owned.u->refcount, 2) << "the task holds the caller's buffer";
    });
    EXPECT_EQ(system.getFacialExpressionDescriptors(), std::vector{FacialExpressionType::Happiness});

    // Borrowed memory is read where it lies when the task runs: the dark
    // pixels written after the call are the ones classified.
    std::vector<unsigned char> pixels(240 * 320 * 3, 250);
    const cv::Mat borrowed(240, 320, CV_8UC3, pixels.data());
    runQueued([&] {
        system.process(frameOf(borrowed, {faceAt({160, 120})}));
        std::fill(pixels.begin(), pixels.end(), 0);
    });
    EXPECT_EQ(system.getFacialExpressionDescriptors(), std::vector{FacialExpressionType::Neutral});
}

// Core ML reported present, and a converter whose loads either fail or hand
// back a converted file.
class ExpressionConversion : public ::testing::Test {
protected:
    void SetUp() override { ZavaVid::Backend::GetInstance().UpdateSupport(ZavaVid::Backend::CoreML, true); }
    void TearDown() override { ZavaVid::Backend::GetInstance().UpdateSupport(ZavaVid::Backend::CoreML, false); }

    struct Loader final : Utility::IModelLoader {
        explicit Loader(ExpressionConversion* owner) : owner(owner) {}
        ZavaVid::ModelManager::LoadResult Load(std::shared_ptr<ZavaVid::ModelManager::LoadingParams> request) override {
            ++owner->loads;
            owner->targets = request->destinationBackends;
            if (owner->convertedPath.empty())
                throw std::runtime_error("conversion failed");
            ZavaVid::ModelManager::LoadResult result;
            result.convertedModelPath = owner->convertedPath;
            return result;
        }
        ExpressionConversion* owner;
    };

    System::ModelLoaderFactory loaderFactory() {
        return [this](const std::string&) { return std::make_unique<Loader>(this); };
    }
    nlohmann::json config(const char* mode) {
        nlohmann::json c = expressionConfig();
        c["coreMlMode"] = mode;
        return c;
    }

    std::atomic<int> loads{0};
    std::vector<ZavaVid::Backend::Type> targets;
    std::string convertedPath;
};

TEST_F(ExpressionConversion, FailedConversionFallsBackToTheCpuEngine) {
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "worker" : "inline");
        loads = 0;
        OE::Testing::VisionLogCapture log;
        System system(async, "/tmp/unused-expression-cache", loaderFactory());
        system.initIfNecessary(expressionFolder(config("CPUOnly"), HAPPY_MODEL));
        waitUntilReady(system);
        EXPECT_EQ(loads.load(), 1);
        EXPECT_EQ(targets, std::vector{ZavaVid::Backend::CoreML});
        EXPECT_TRUE(logged(log, "FacialExpressionSystem: converted CoreML model is not ready"));
        while (system.getFacialExpressionDescriptors().empty())
            system.process(frameOf(rgbPicture(), {faceAt({160, 120})}));
        EXPECT_EQ(system.getFacialExpressionDescriptors(), std::vector{FacialExpressionType::Happiness});
    }
}

TEST_F(ExpressionConversion, ConvertedModelLoadsOnCoreMl) {
    convertedPath = "/tmp/absent-expression-cache/model.coreml_compiled_obfuscated";
    System system(false, "/tmp/unused-expression-cache", loaderFactory());
    // Core ML cannot load a model on this platform, so the load of the
    // converted file is what fails set-up.
    try {
        system.initIfNecessary(expressionFolder(config("Auto"), HAPPY_MODEL));
        ADD_FAILURE() << "a Core ML load succeeded";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("ZavaVidImplCoreML"), std::string::npos) << error.what();
    }
    EXPECT_EQ(loads.load(), 1);
    EXPECT_EQ(system.impl().state.load(), SystemState::INITIALISING);
}

TEST_F(ExpressionConversion, NoConversionWhenDisabledOrWithoutACache) {
    const std::pair<const char*, const char*> setups[] = {
        {"Disabled", "/tmp/unused-expression-cache"}, {"cpuonly", "/tmp/unused-expression-cache"}, {"Auto", ""}};
    for (const auto& [mode, cache] : setups) {
        SCOPED_TRACE(mode);
        OE::Testing::VisionLogCapture log;
        System system(false, cache, loaderFactory());
        system.initIfNecessary(expressionFolder(config(mode), HAPPY_MODEL));
        EXPECT_EQ(system.impl().state.load(), SystemState::READY);
        EXPECT_FALSE(logged(log, "converted CoreML model is not ready"));
    }
    EXPECT_EQ(loads.load(), 0);
}

}  // namespace
}  // namespace OE::FacialExpression
