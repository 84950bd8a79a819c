#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/coreml/CoreMLSupport.h"
#include "src/OE/Debug/ThreadPool.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/FacialExpression/tests/ExpressionSystemFixture.h"
#include "src/ZavaVid/Backend.h"
#include "testing/base/TempFolder.h"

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

// A folder whose factory gives no file for `absent`.
class LackingFolder : public OE::Testing::MemoryFileFactory {
public:
    explicit LackingFolder(std::string absent) : absent_(std::move(absent)) {}
    std::unique_ptr<File> CreateFile(const std::string& name) override {
        return name == absent_ ? nullptr : MemoryFileFactory::CreateFile(name);
    }

private:
    std::string absent_;
};

std::shared_ptr<OE::Testing::MemoryFileFactory> lacking(const std::string& absent, const nlohmann::json& config,
                                                        const std::string& model) {
    auto files = std::make_shared<LackingFolder>(absent);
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
    EXPECT_EQ(implOf(system).state.load(), SystemState::NOT_INITIALISED);
    system.initIfNecessary(nullptr);
    EXPECT_EQ(implOf(system).state.load(), SystemState::NOT_INITIALISED) << "no factory, no set-up";
    system.initIfNecessary(expressionFolder(config, expressionModel({0, 0, 0}, {}, 3, 256)));
    const System::Impl& impl = implOf(system);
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
    EXPECT_EQ(implOf(system).inputChannelCount, 3);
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
    EXPECT_EQ(implOf(system).coreMlMode, 2);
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
        // A factory may have no file to give for a name.
        {"no file for config.json", [](nlohmann::json&) {}, HAPPY_MODEL, "Could not open JSON file"},
        {"no file for the network", [](nlohmann::json&) {}, HAPPY_MODEL, "Unable to open model"},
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
            if (std::string(c.name) == "no file for config.json")
                files = lacking("config.json", config, c.model);
            if (std::string(c.name) == "no file for the network")
                files = lacking("expression.dnn", config, c.model);
            return files;
        };

        System inline_(false, "");
        try {
            inline_.initIfNecessary(folder());
            ADD_FAILURE() << "set-up succeeded";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(implOf(inline_).state.load(), SystemState::INITIALISING);
        EXPECT_NO_THROW(inline_.initIfNecessary(expressionFolder(expressionConfig(), HAPPY_MODEL))) << "no second try";
        InputData input = frameOf(rgbPicture(), {faceAt({160, 120})});
        inline_.process(std::move(input));
        EXPECT_EQ(input.facePoints.size(), 1u) << "the input is not taken";
        EXPECT_TRUE(inline_.getFacialExpressionDescriptors().empty());

        // On the worker the error goes with the dropped future: nothing is logged.
        OE::Testing::VisionLogCapture log;
        System worker(true, "");
        worker.initIfNecessary(folder());
        implOf(worker).threadPool->enqueue([](int) {}).wait();  // the serial worker has run the set-up
        EXPECT_FALSE(logged(log, "FacialExpression"));
        EXPECT_EQ(implOf(worker).state.load(), SystemState::INITIALISING);
    }
}

TEST(FacialExpressionSystem, WorkerSetUpNeverBlocksTheCaller) {
    const auto files = gatedFolder(expressionConfig(), HAPPY_MODEL);
    auto system = std::make_unique<System>(true, "");
    system->initIfNecessary(files);
    files->entered.get_future().wait();
    EXPECT_EQ(implOf(*system).state.load(), SystemState::INITIALISING);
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
    const auto finishQueuedFrames = [&system] { implOf(system).threadPool->enqueue([](int) {}).wait(); };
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
        auto blocker = implOf(system).threadPool->enqueue([held](int) { held.wait(); });
        whileHeld();
        release.set_value();
        blocker.wait();
        implOf(system).threadPool->enqueue([](int) {}).wait();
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

// Core ML reported present: set-up converts through the model manager into the cache folder
// it is given, with the front end's Core ML conversion (linked here) and the platform's
// compiler stand-in. Nothing runs a Core ML model on this platform. The folder counts how
// often the network file is read.
class ExpressionConversion : public ::testing::Test {
protected:
    void SetUp() override {
        quor::coreml::SetAvailableForTesting(4);
        ZavaVid::Backend::GetInstance().UpdateSupport(ZavaVid::Backend::CoreML, true);
    }
    void TearDown() override {
        ZavaVid::Backend::GetInstance().UpdateSupport(ZavaVid::Backend::CoreML, false);
        quor::coreml::SetAvailableForTesting(0);
    }

    class CountedFile final : public File {
    public:
        CountedFile(std::unique_ptr<File> file, std::atomic<int>& reads) : file_(std::move(file)), reads_(reads) {}
        std::vector<char> ReadBytes() override { return file_->ReadBytes(); }
        std::string ReadString() override { return file_->ReadString(); }
        bool Exists() override { return file_->Exists(); }
        std::string Identifier() override { return file_->Identifier(); }
        std::unique_ptr<std::istream> OpenStream() override {
            ++reads_;
            return file_->OpenStream();
        }

    private:
        std::unique_ptr<File> file_;
        std::atomic<int>& reads_;
    };

    class CountingFolder final : public OE::Testing::MemoryFileFactory {
    public:
        explicit CountingFolder(std::atomic<int>& reads) : reads_(reads) {}
        std::unique_ptr<File> CreateFile(const std::string& name) override {
            std::unique_ptr<File> file = MemoryFileFactory::CreateFile(name);
            if (name == "expression.dnn")
                return std::make_unique<CountedFile>(std::move(file), reads_);
            return file;
        }

    private:
        std::atomic<int>& reads_;
    };

    std::shared_ptr<FileFactory> folder(const char* mode) {
        nlohmann::json config = expressionConfig();
        config["coreMlMode"] = mode;
        auto files = std::make_shared<CountingFolder>(reads);
        files->Add("config.json", config.dump());
        files->Add("expression.dnn", HAPPY_MODEL);
        return files;
    }
    bool cacheHoldsAConvertedModel() const {
        for (const auto& entry : std::filesystem::directory_iterator(cache.path()))
            if (entry.path().string().ends_with(".coreml_compiled_obfuscated"))
                return true;
        return false;
    }

    QuorTesting::TempFolder cache;
    std::atomic<int> reads{0};
};

// A conversion that cannot store its result (the cache folder is missing) fails: the
// network file read for it is read again for the CPU engine.
TEST_F(ExpressionConversion, FailedConversionFallsBackToTheCpuEngine) {
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "worker" : "inline");
        reads = 0;
        OE::Testing::VisionLogCapture log;
        System system(async, cache.file("missing"));
        system.initIfNecessary(folder("CPUOnly"));
        waitUntilReady(system);
        EXPECT_EQ(reads.load(), 2) << "read for the conversion, then for the CPU engine";
        EXPECT_TRUE(logged(log, "FacialExpressionSystem: converted CoreML model is not ready"));
        while (system.getFacialExpressionDescriptors().empty())
            system.process(frameOf(rgbPicture(), {faceAt({160, 120})}));
        EXPECT_EQ(system.getFacialExpressionDescriptors(), std::vector{FacialExpressionType::Happiness});
    }
}

TEST_F(ExpressionConversion, ConvertedModelLoadsOnCoreMl) {
    System system(false, cache.path());
    // Core ML cannot load a model on this platform, so the load of the
    // converted file is what fails set-up.
    try {
        system.initIfNecessary(folder("Auto"));
        ADD_FAILURE() << "a Core ML load succeeded";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("ZavaVidImplCoreML"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(cacheHoldsAConvertedModel());
    EXPECT_EQ(reads.load(), 1) << "read for the conversion only";
    EXPECT_EQ(implOf(system).state.load(), SystemState::INITIALISING);
}

TEST_F(ExpressionConversion, NoConversionWhenDisabledOrWithoutACache) {
    const std::pair<const char*, bool> setups[] = {{"Disabled", true}, {"cpuonly", true}, {"Auto", false}};
    for (const auto& [mode, withCache] : setups) {
        SCOPED_TRACE(mode);
        reads = 0;
        OE::Testing::VisionLogCapture log;
        System system(false, withCache ? cache.path() : "");
        system.initIfNecessary(folder(mode));
        EXPECT_EQ(implOf(system).state.load(), SystemState::READY);
        EXPECT_FALSE(logged(log, "converted CoreML model is not ready"));
        EXPECT_EQ(reads.load(), 1) << "read for the CPU engine only";
    }
    EXPECT_FALSE(cacheHoldsAConvertedModel());
}

}  // namespace
}  // namespace OE::FacialExpression
