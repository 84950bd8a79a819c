/*
 * Exercises a segmentation System through size arithmetic, Init, label registration, model
 * conversion and prediction, reading its internals through implOf. The order of calls matters:
 * Init comes before RegisterMaskLabelWithParams, and labels must be registered before the system
 * reports itself available. The internal state follows that path: 0 before Init, 1 after a refused
 * Init, 2 after a good one, and 3 once labels are registered. Folders held in memory supply the
 * configuration, label and model files, so a test can change one key or withhold one file. The
 * conversion tests share a gate with the thread that reads the model, which lets them look at the
 * system before and after the conversion ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/Segmentation/internal/SegmentationSystemImpl.h"
#include "src/OE/Segmentation/testing/SegmentationTestFolder.h"
#include "src/OE/Segmentation/testing/SystemTestAccess.h"
#include "src/ZavaVid/ModelDescriptions.h"
#include "testing/base/TempFolder.h"

namespace {

using OE::Segmentation::System;
using namespace OE::Segmentation::Testing;

// Has no file by the name "missing.dnn".
class FactoryWithoutModel : public OE::Testing::MemoryFileFactory {
public:
    std::unique_ptr<OE::File> CreateFile(const std::string& name) override {
        // The null pointer stands for a model that cannot be opened, while the configuration and
        // label files still come from memory. That lets Init get past both of them before it
        // fails.
        return name == "missing.dnn" ? nullptr : MemoryFileFactory::CreateFile(name);
    }
};

int countLines(const OE::Testing::VisionLogCapture& capture, const std::string& text) {
    // Kept in a local so that begin and end belong to the same container. A captured text counts
    // once, however many times it holds the wanted words.
    const auto texts = capture.texts();
    return static_cast<int>(std::count_if(texts.begin(), texts.end(),
                                          [&](const std::string& t) { return t.find(text) != std::string::npos; }));
}

TEST(SegmentationSizes, ShortSideScalesAndTheLongSideRoundsUp) {
    struct Case {
        int width, height, shortSide, multiple, expectedWidth, expectedHeight;
    };
    // The long side is long * shortSide / short in whole numbers, then raised to the multiple:
    // 1280 * 96 / 720 gives 170, and with a multiple of 8 it becomes 176. In the last row 641 * 64
    // / 480 gives 85, where dividing first would give 1 * 64 = 64.
    const Case cases[] = {
        {1280, 720, 96, 2, 170, 96},                               // 170 is already even
        {1280, 720, 96, 8, 176, 96},                               // 170 rounds up to 176
        {1280, 720, 360, 8, 640, 360}, {500, 500, 96, 8, 96, 96},  // square takes the portrait branch
        {720, 1280, 96, 8, 96, 176},   {641, 480, 64, 1, 85, 64},  // the product is formed before the division
    };
    // The size calculation needs no Init, so one system that was never initialised serves all the
    // rows.
    System system(plainParams());
    for (const Case& c : cases) {
        const auto size = implOf(system).GetTargetImageSizePadded(c.width, c.height, c.shortSide, c.multiple);
        EXPECT_EQ(size, std::make_pair(c.expectedWidth, c.expectedHeight)) << c.width << "x" << c.height;
    }
}

TEST(SegmentationInit, WorkingSizesSelectionAndAvailability) {
    auto params = plainParams();
    System plain(params);
    plain.Init(params, segmentationFolder(), "config.json");
    auto& impl = implOf(plain);
    // State 2 means the model is loaded but no label is registered yet; registering one below
    // moves it to 3.
    EXPECT_EQ(impl.state.load(), 2);
    // Two sizes are kept apart: frames are resized to 170 by 96, and the network takes 176 by 96,
    // the same size with its width raised to a multiple of 8. The size reported to callers is the
    // first one.
    EXPECT_EQ(impl.resizedSize, std::make_pair(170, 96));
    EXPECT_EQ(impl.networkInputSize, std::make_pair(176, 96));
    EXPECT_EQ(plain.GetSystemInputSize(), std::make_pair(170, 96));
    EXPECT_EQ(plain.GetModelName(), "test seg");
    EXPECT_EQ(impl.inputName, "data");
    EXPECT_EQ(impl.outputName, "prob");
    EXPECT_TRUE(plain.IsLabelSupported("portrait"));
    // A label has to be known to the configuration; a name outside it is refused rather than
    // accepted as an empty mask.
    EXPECT_FALSE(plain.IsLabelSupported("Hair"));
    // The order of the two sides matters: 720 then 1280 matches and the swapped pair does not. The
    // last argument agrees here, and in the guided case below, with the guidedFilterUsed flag the
    // system was made with.
    EXPECT_TRUE(plain.CheckIfInputSizeMatches(720, 1280, false));
    EXPECT_FALSE(plain.CheckIfInputSizeMatches(1280, 720, false));
    // Available only once labels are registered.
    EXPECT_FALSE(plain.IsSystemAvailable());
    plain.RegisterMaskLabelWithParams({"hair"}, {});
    EXPECT_TRUE(plain.IsSystemAvailable());
    EXPECT_EQ(impl.state.load(), 3);

    params.guidedFilterUsed = true;
    System guided(params);
    guided.Init(params, segmentationFolder(), "config.json");
    // With the guided filter the reported input size rises from 170 by 96 to 640 by 360, which is
    // 1280 by 720 brought to a short side of 360.
    EXPECT_EQ(guided.GetSystemInputSize(), std::make_pair(640, 360));
    EXPECT_TRUE(guided.CheckIfInputSizeMatches(720, 1280, true));

    // The default lists: index 3 selects their first entries, index 0 the -1.
    for (const auto& [async, index, expected] :
         {std::tuple{false, 3, 64}, std::tuple{true, 3, 96}, std::tuple{true, 0, -1}, std::tuple{false, 1, -1}}) {
        auto p = plainParams(async);
        p.inputSizeIndex = index;
        auto folder = std::make_shared<OE::Testing::MemoryFileFactory>();
        // This configuration is written out without any size keys, so the built-in lists apply
        // instead of lists from the file.
        folder->Add("config.json", R"({"label_file": "labels.json", "model_file": "net.dnn"})");
        folder->Add("labels.json", R"({"background": 0})");
        folder->Add("net.dnn", seg::testing::segmentationTestModel("data"));
        System system(p);
        system.Init(p, folder, "config.json");
        EXPECT_EQ(system.GetResizeDim(), expected) << async << " " << index;
        system.RegisterMaskLabelWithParams({"background"}, {});
        // A selected size of -1 keeps the system unavailable even though its label is registered.
        EXPECT_EQ(system.IsSystemAvailable(), expected != -1);
        // Frames of the size it was made for keep matching, with no size too: nothing rebuilds it.
        EXPECT_TRUE(system.CheckIfInputSizeMatches(720, 1280, false)) << async << " " << index;
    }
}

TEST(SegmentationInit, FailuresLeaveTheSystemUnavailableWithOneLine) {
    struct Case {
        const char* name;
        std::string extraKeys;
        int inputSizeIndex;
        int imageWidth;
        bool dropConfig, dropModel;
        const char* message;
    };
    // The extra keys are spliced into the configuration's JSON, hence their leading comma. In the
    // two rows with a shorter list, index 0 would fit each list taken alone; they show that lists
    // of different lengths are refused as well.
    const Case cases[] = {
        {"no configuration", "", 0, 1280, true, false, "failed to open model config"},
        {"index past the lists", "", 1, 1280, false, false, "input size index outside"},
        {"negative index", "", -1, 1280, false, false, "input size index outside"},
        {"async list shorter", R"(, "model_input_size_sync_ios": [96, 64], "model_input_size_async_ios": [96])", 0,
         1280, false, false, "input size index outside"},
        {"model list shorter", R"(, "model_input_size_sync_ios": [96, 64], "model_input_size_async_ios": [96, 64],
            "model_file_list_ios": ["net.dnn"])",
         0, 1280, false, false, "input size index outside"},
        {"zero width", "", 0, 0, false, false, "invalid image size"},
        // Refused by the configuration's own bounds, naming the key.
        {"zero factor", R"(, "input_size_factor": 0)", 0, 1280, false, false, "input_size_factor is 0"},
        {"zero size", R"(, "model_input_size_sync_ios": [0], "model_input_size_async_ios": [0])", 0, 1280, false, false,
         "model_input_size_sync_ios holds 0"},
        {"a size past its bound", R"(, "model_input_size_sync_ios": [65536], "model_input_size_async_ios": [256])", 0,
         1280, false, false, "model_input_size_sync_ios holds 65536"},
        {"no known back end", R"(, "inference_mode_priority_general": ["tpu"])", 0, 1280, false, false,
         "converterunsupported zavavid conversion type"},
        {"empty priority list", R"(, "inference_mode_priority_general": [])", 0, 1280, false, false,
         "converterunsupported zavavid conversion type"},
        {"no model file", "", 0, 1280, false, true, "Init unable to open model file"},
    };
    for (const Case& c : cases) {
        // Made anew for each case, because several rows expect the same message and each of them
        // must find it exactly once.
        OE::Testing::VisionLogCapture capture;
        auto folder = segmentationFolder(c.extraKeys);
        auto params = plainParams();
        params.inputSizeIndex = c.inputSizeIndex;
        params.imageWidth = c.imageWidth;
        if (c.dropConfig)
            folder = std::make_shared<OE::Testing::MemoryFileFactory>();
        if (c.dropModel) {
            folder = std::make_shared<FactoryWithoutModel>();
            // The model name here is the one FactoryWithoutModel refuses, and both size lists hold
            // one entry, so index 0 is valid and the missing model is the sole cause of the
            // failure.
            folder->Add("config.json", R"({"label_file": "labels.json", "model_file": "missing.dnn",
                "model_input_size_sync_ios": [96], "model_input_size_async_ios": [96]})");
            folder->Add("labels.json", R"({"hair": 1})");
        }
        System system(params);
        system.Init(params, folder, "config.json");
        EXPECT_EQ(implOf(system).state.load(), 1) << c.name;
        EXPECT_EQ(countLines(capture, c.message), 1) << c.name;
        if (c.dropModel) {
            const auto texts = capture.texts();
            // This compares the whole text, prefix and line end included, where countLines accepts
            // a partial match. Together with the size check below it proves that nothing else was
            // logged.
            EXPECT_EQ(
                std::count(texts.begin(), texts.end(),
                           std::string("VaroRA: [VARORA] Segmentation System::Impl::Init unable to open model file\n")),
                1);
            EXPECT_EQ(texts.size(), 1u) << "one line, naming no file";
        }
        // Registering a label must not lift a failed system out of its state. It comes after the
        // log checks, so anything it might log cannot disturb their counts.
        system.RegisterMaskLabelWithParams({"hair"}, {});
        EXPECT_FALSE(system.IsSystemAvailable()) << c.name;
    }
    // The configured output is looked for by each prediction, not at load.
    {
        auto p = plainParams();
        System system(p);
        // The test model's output is "prob", so "scores" names an output it does not have. Init
        // still ends in state 2 and the system becomes available.
        system.Init(p, segmentationFolder(R"(, "output_names": ["scores"])"), "config.json");
        EXPECT_EQ(implOf(system).state.load(), 2);
        system.RegisterMaskLabelWithParams({"hair"}, {});
        EXPECT_TRUE(system.IsSystemAvailable());
    }
    // A model that does not load throws out of Init.
    auto folder = segmentationFolder();
    // Replaces the model's content while keeping its name. A file that cannot be opened is logged
    // and leaves state 1, but one that opens and cannot be parsed ends in an exception the caller
    // must handle.
    folder->Add("net.dnn", "not a network");
    auto params = plainParams();
    System system(params);
    EXPECT_THROW(system.Init(params, folder, "config.json"), std::exception);
}

TEST(SegmentationInit, PriorityWalkTakesTheFirstAvailableBackEnd) {
    // No Core ML here: the walk lands on the CPU engine; unknown names are skipped.
    for (const char* list :
         {R"(["coreml_cpu_gpu", "darido"])", R"(["nnapi", "hexagon", "darido", "coreml_cpu_only"])"}) {
        // In both lists "darido" is the entry that gets chosen, giving mode and back end 1. In the
        // second list "coreml_cpu_only" stands after it and is not reached. The network is ready
        // straight after Init and no converter is made, as there is nothing to convert.
        auto params = plainParams();
        System system(params);
        system.Init(params, segmentationFolder(std::string(R"(, "inference_mode_priority_general": )") + list),
                    "config.json");
        EXPECT_EQ(implOf(system).inferenceMode, 1) << list;
        EXPECT_EQ(implOf(system).targetBackend, 1) << list;
        EXPECT_TRUE(implOf(system).network) << list;
        EXPECT_FALSE(implOf(system).modelConverter) << list;
    }
}

// Core ML is reported present, so the system converts its model through the model manager
// into a temporary cache folder. This platform compiles no Core ML model: the manager falls
// back to the CPU engine and hands that network over as the converted one. The model file the
// conversion reads (the first one the system opens) holds its read until the test releases it,
// and can give no stream, which fails the conversion.
class SegmentationConversion : public ::testing::Test {
protected:
    // Shared by the test thread and the thread that reads the model. The promise holds readers
    // back until the test sets it, and the shared future lets several of them wait, or pass at
    // once when it is already set. released is built from opened and must stay declared after it.
    // The two plain flags are to be set before a system is made with the gate; the counters are
    // atomic because they are polled while a reader runs.
    struct Gate {
        std::promise<void> opened;
        std::shared_future<void> released = opened.get_future().share();
        bool fail = false;
        bool reopenFails = false;  // the model file gives the system its first stream only
        std::atomic<int> reads{0};
        std::atomic<int> finished{0};
    };

    // Wraps a model file so that opening its stream blocks on the gate. The other calls pass
    // straight through, so asking whether the file exists or what it is called does not wait for
    // the test.
    class GatedFile final : public OE::File {
    public:
        GatedFile(std::unique_ptr<OE::File> file, std::shared_ptr<Gate> gate)
            : file_(std::move(file)), gate_(std::move(gate)) {}
        std::vector<char> ReadBytes() override { return file_->ReadBytes(); }
        std::string ReadString() override { return file_->ReadString(); }
        bool Exists() override { return file_->Exists(); }
        std::string Identifier() override { return file_->Identifier(); }
        std::unique_ptr<std::istream> OpenStream() override {
            // Counted before the wait, so that a test can see a reader has arrived while it is
            // still held.
            ++gate_->reads;
            gate_->released.wait();
            std::unique_ptr<std::istream> stream = gate_->fail ? nullptr : file_->OpenStream();
            // Counted after the wrapped file has been used, so finished catching up with reads
            // means no reader is still held at the gate.
            ++gate_->finished;
            return stream;
        }

    private:
        std::unique_ptr<OE::File> file_;
        std::shared_ptr<Gate> gate_;
    };

    // Hands out one stream and then null. The count belongs to the object, so a file created
    // afresh from the folder starts again with one good stream.
    class OnceOpenedFile final : public OE::File {
    public:
        explicit OnceOpenedFile(std::unique_ptr<OE::File> file) : file_(std::move(file)) {}
        std::vector<char> ReadBytes() override { return file_->ReadBytes(); }
        std::string ReadString() override { return file_->ReadString(); }
        bool Exists() override { return file_->Exists(); }
        std::string Identifier() override { return file_->Identifier(); }
        std::unique_ptr<std::istream> OpenStream() override { return opened_++ ? nullptr : file_->OpenStream(); }

    private:
        std::unique_ptr<OE::File> file_;
        int opened_ = 0;
    };

    // Passes requests on to the wrapped folder and changes only what is returned for "net.dnn":
    // the first request gets the gated file, and later ones get the plain file or, with
    // reopenFails, a OnceOpenedFile.
    class GatedFolder final : public OE::FileFactory {
    public:
        GatedFolder(std::shared_ptr<OE::FileFactory> folder, std::shared_ptr<Gate> gate)
            : OE::FileFactory(""), folder_(std::move(folder)), gate_(std::move(gate)) {}
        std::unique_ptr<OE::File> CreateFile(const std::string& name) override {
            std::unique_ptr<OE::File> file = folder_->CreateFile(name);
            if (name != "net.dnn")
                return file;
            if (gated_)
                return gate_->reopenFails ? std::make_unique<OnceOpenedFile>(std::move(file)) : std::move(file);
            // Gating just the first file lets the CPU network load inside Init while the
            // conversion is held. Were the second file gated too, loading it would wait for a
            // release that the test gives only after Init has returned.
            gated_ = true;
            return std::make_unique<GatedFile>(std::move(file), gate_);
        }
        std::unique_ptr<OE::FileFactory> SubFactory(const std::string& name) override {
            return folder_->SubFactory(name);
        }

    private:
        std::shared_ptr<OE::FileFactory> folder_;
        std::shared_ptr<Gate> gate_;
        bool gated_ = false;
    };

    // The back end registry is one shared instance, so this setting outlasts the fixture. TearDown
    // has to undo it, because the priority test relies on Core ML being absent.
    void SetUp() override { ZavaVid::Backend::GetInstance().UpdateSupport(ZavaVid::Backend::CoreML, true); }
    void TearDown() override {
        // The gate must be opened before the loop: a reader still held would never raise finished,
        // and the loop has no time limit.
        release();
        while (gate->finished.load() < gate->reads.load())
            std::this_thread::yield();
        ZavaVid::Backend::GetInstance().UpdateSupport(ZavaVid::Backend::CoreML, false);
    }

    // Returns a system that has been through Init and has its labels, so a test can call Update at
    // once. Core ML stands first in the priority list, which starts a conversion held at the
    // current gate; a test that wants another gate must call regate beforehand.
    std::unique_ptr<System> make(const std::string& extraKeys) {
        auto params = plainParams();
        params.conversionCachePath = folder.path();
        auto system = std::make_unique<System>(params);
        system->Init(
            params,
            std::make_shared<GatedFolder>(
                segmentationFolder(R"(, "inference_mode_priority_general": ["coreml_cpu_only", "darido"])" + extraKeys),
                gate),
            "config.json");
        system->RegisterMaskLabelWithParams({"hair", "face"}, {});
        return system;
    }
    void release() {
        // A promise can be set only once and throws on a second attempt. Tests release the gate
        // themselves and TearDown does so again, so the flag turns the repeat into a no-op.
        if (!released) {
            released = true;
            gate->opened.set_value();
        }
    }
    // A promise that has been set cannot be closed again, so each new conversion needs a new gate.
    // Release the old one first: afterwards release() and TearDown see only the new gate, and a
    // reader of the old one would stay held.
    void regate(bool fail) {
        gate = std::make_shared<Gate>();
        gate->fail = fail;
        released = false;
    }
    // Status 0 means the conversion is still running. The loop has no time limit, so the gate must
    // have been released before this is called.
    void waitForStatus(System& system) {
        while (implOf(system).conversionStatus.load() == 0)
            std::this_thread::yield();
    }
    // Whether the system's converter holds a finished request with this network input.
    static bool convertedWithInput(System& system, ZavaVid::TensorShape input) {
        const System::Impl& impl = implOf(system);
        ZavaVid::ModelParams description;
        ZavaVid::makeSingleInputDnnModel(description, input, "data", {"prob"});
        const OE::Utility::ZavaVidModelConverter::Params request(description, ZavaVid::Backend::CoreML,
                                                                 segmentationFolder()->CreateFile("net.dnn"), 2, {});
        return impl.modelConverter->GetStatus(request) == OE::Utility::ConversionStatus::Converted;
    }

    QuorTesting::TempFolder folder;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    bool released = false;
};

TEST_F(SegmentationConversion, CpuNetworkServesUntilTheConvertedOneIsHandedOver) {
    auto system = make("");
    auto& impl = implOf(*system);
    EXPECT_EQ(impl.inferenceMode, 2);
    EXPECT_EQ(impl.targetBackend, 2);
    EXPECT_TRUE(impl.dnnOptions.useCPUOnly);
    ASSERT_TRUE(impl.network);
    const cv::Mat frame = paintedFrame({170, 96}, 85);
    system->Update(frame, greyOf(frame));
    EXPECT_EQ(impl.currentBackend, 1);  // still converting: the CPU network predicted
    EXPECT_EQ(system->GetMask("hair").at<unsigned char>(50, 10), 199);

    release();
    waitForStatus(*system);
    // The request describes the network's input at its working size.
    EXPECT_TRUE(convertedWithInput(*system, {176, 96, 3, 1}));
    // The size frames are resized to, 170 wide, must not match: the conversion was asked for with
    // the width of 176 that the network takes.
    EXPECT_FALSE(convertedWithInput(*system, {170, 96, 3, 1}));
    // This Update takes the converted network: the back end in use goes from 1 to 2, the converter
    // is dropped, and the mask keeps the value the CPU network gave.
    system->Update(frame, greyOf(frame));
    EXPECT_EQ(impl.currentBackend, 2);
    EXPECT_FALSE(impl.modelConverter);
    EXPECT_EQ(system->GetMask("hair").at<unsigned char>(50, 10), 199);
    // The conversion read its model once; neither the hand-over nor the later prediction went back
    // to the gated file.
    EXPECT_EQ(gate->reads.load(), 1);
}

// A conversion that fails, or reports success without a network, leaves the
// CPU network in use: loaded then by a system that waited for the conversion.
TEST_F(SegmentationConversion, CpuNetworkServesWhenTheConversionBringsNoNetwork) {
    // The status column holds what the conversion reports: 2 for a failure and 3 for a success.
    // The noNetwork rows succeed and then have their network taken away by the test.
    const struct {
        const char* name;
        bool fail;
        bool noNetwork;
        bool wait;
        int status;
    } cases[] = {
        {"failed, waiting", true, false, true, 2},
        {"success without a network, waiting", false, true, true, 3},
        {"success without a network", false, true, false, 3},
    };
    const cv::Mat frame = paintedFrame({170, 96}, 85);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        regate(c.fail);
        auto system = make(c.wait ? R"(, "wait_for_model_conversion": true)" : "");
        auto& impl = implOf(*system);
        // A system told to wait has no network until the outcome is known, so its mask stays 0;
        // the others predict with the CPU network from the start and give 199.
        EXPECT_EQ(static_cast<bool>(impl.network), !c.wait);
        system->Update(frame, greyOf(frame));
        EXPECT_EQ(system->GetMask("hair").at<unsigned char>(50, 10), c.wait ? 0 : 199) << "no result while waiting";

        release();
        waitForStatus(*system);
        EXPECT_EQ(impl.conversionStatus.load(), c.status);
        // This has to fall between the wait and the next Update: earlier the conversion could
        // still deliver its network, and later the Update would already have taken it.
        if (c.noNetwork)
            impl.convertedDnn.reset();         // what a manager that reports only a converted file hands over
        system->Update(frame, greyOf(frame));  // takes the outcome, predicts with the CPU model
        ASSERT_TRUE(impl.network);
        EXPECT_EQ(impl.currentBackend, 1);
        EXPECT_FALSE(impl.modelConverter);
        EXPECT_EQ(system->GetMask("hair").at<unsigned char>(50, 10), 199);
        EXPECT_EQ(gate->finished.load(), 1);
    }
}

// When the CPU model then fails to load too, the model-less network stays in
// use: each later prediction reports the failure instead of quietly giving
// empty masks.
TEST_F(SegmentationConversion, FailedLoadAfterAFailedConversionKeepsReachingTheCaller) {
    regate(true);
    // Set before make, because the folder looks at this flag when the system asks for the model a
    // second time.
    gate->reopenFails = true;
    auto system = make(R"(, "wait_for_model_conversion": true)");
    auto& impl = implOf(*system);
    ASSERT_FALSE(impl.network);
    release();
    waitForStatus(*system);
    // Each prediction's failure surfaces from the Update after it: first the
    // load's own, then the model-less network's.
    const cv::Mat frame = paintedFrame({170, 96}, 85);
    // Each pass makes two calls. The first returns normally while its prediction fails, and the
    // second throws that stored failure. Throwing clears it, so the next pass begins with a call
    // that does not throw.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NO_THROW(system->Update(frame, greyOf(frame)));
        EXPECT_TRUE(impl.network);
        EXPECT_FALSE(impl.modelConverter);
        try {
            system->Update(frame, greyOf(frame));
            ADD_FAILURE() << "the failed prediction was not reported";
        } catch (const std::exception& e) {
            // Loading is tried once, so its message appears in the first pass alone. In passes 1
            // and 2 the exception comes from the network left without a model and must carry
            // different words.
            EXPECT_EQ(std::string(e.what()).find("unable to open model file") != std::string::npos, i == 0) << e.what();
        }
    }
}

TEST_F(SegmentationConversion, SystemGoneBeforeTheConversionEndsIsNotTouched) {
    auto system = make("");
    while (gate->reads.load() == 0)  // the conversion is under way
        std::this_thread::yield();
    // A weak pointer watches the internals without keeping them alive. If it has expired right
    // after the reset, the running conversion holds no owning reference to them.
    std::weak_ptr<System::Impl> watch = implOf(*system).weak_from_this();
    system.reset();
    EXPECT_TRUE(watch.expired());
    release();  // the callback finds the system gone and drops the network; ASan sees any touch
    while (gate->finished.load() == 0)
        std::this_thread::yield();
}

TEST(SegmentationLabels, ChainsFollowTheOptionsAndRegistrationNeedsAModel) {
    using seg::BorderFeather;
    using seg::LargestSegmentHoleFiller;
    using seg::SegmentPruner;
    using seg::SkyHoleFiller;
    auto params = plainParams();
    System early(params);
    // Registering before Init is ignored: the state stays 0 and no mask parameters are stored.
    early.RegisterMaskLabelWithParams({"hair"}, {});
    EXPECT_EQ(implOf(early).state.load(), 0);
    EXPECT_TRUE(implOf(early).maskParams.empty());

    System system(params);
    system.Init(params, segmentationFolder(), "config.json");
    auto& impl = implOf(system);
    // Writes a label's chain as text in processing order, so one comparison checks kinds, order
    // and settings. std::to_string prints six decimals, which is why a ratio of 0.05 reads
    // "0.050000". A label without a chain makes at() throw, so an empty string means a chain that
    // exists and has no steps.
    const auto chainOf = [&](const std::string& label) {
        std::string kinds;
        for (const auto& p : impl.maskPostProcessors.at(label)) {
            if (auto* pruner = dynamic_cast<SegmentPruner*>(p.get()))
                kinds += "pruner(" + std::to_string(pruner->ratio) + ") ";
            else if (auto* feather = dynamic_cast<BorderFeather*>(p.get()))
                kinds += "feather(" + std::to_string(feather->radius) + ") ";
            else if (dynamic_cast<LargestSegmentHoleFiller*>(p.get()))
                kinds += "largest ";
            else if (dynamic_cast<SkyHoleFiller*>(p.get()))
                kinds += "skyfill ";
        }
        return kinds;
    };

    system.RegisterMaskLabelWithParams({"hair", "sky"}, {});
    EXPECT_EQ(chainOf("hair"), "");
    EXPECT_EQ(chainOf("sky"), "");  // the default mask is soft
    EXPECT_FALSE(impl.globalParams.guidedFilterUsed);

    System::MaskParams hard;
    hard.softMaskEnabled = false;
    hard.pruneSmallComponentEnabled = true;
    hard.featheringEnabled = true;
    hard.largestComponentOnlyEnabled = true;
    hard.featherKSize = 9;
    System::MaskParams guided = hard;
    guided.guidedFilterEnabled = true;
    // Labels and parameters are paired by position, so "face" appears twice, first hard and then
    // guided. Label names are case-sensitive: "sky" gets the extra sky filler and "Sky" does not.
    system.RegisterMaskLabelWithParams({"sky", "Sky", "face", "face"}, {hard, hard, hard, guided});
    EXPECT_EQ(chainOf("sky"), "pruner(0.050000) feather(9) largest skyfill ");
    EXPECT_EQ(chainOf("Sky"), "pruner(0.050000) feather(9) largest ");
    // The table keeps the first entry; the chain is the last one built.
    EXPECT_FALSE(impl.maskParams.at("face").guidedFilterEnabled);
    // Built from the guided entry, which drops the feather step although featheringEnabled is set.
    // That same entry turns on the global guided flag, even though the table kept the unguided
    // one.
    EXPECT_EQ(chainOf("face"), "pruner(0.050000) largest ");
    EXPECT_TRUE(impl.globalParams.guidedFilterUsed);
    // Each registration replaces the parameter table, leaving "sky", "Sky" and "face"; "hair" from
    // the earlier call is gone from it, while its chain remains.
    EXPECT_EQ(impl.maskParams.size(), 3u);
    EXPECT_EQ(impl.maskPostProcessors.count("hair"), 1u);  // chains of labels not named stay

    // A list shorter than the labels: the rest take the defaults, logged.
    OE::Testing::VisionLogCapture capture;
    system.RegisterMaskLabelWithParams({"sky", "hair"}, {hard});
    EXPECT_TRUE(impl.maskParams.at("hair").softMaskEnabled);
    EXPECT_EQ(countLines(capture, "without parameters take the defaults"), 1);
}

TEST(SegmentationInit, SetGlobalParamsReselectsTheSizeAndKeepsTheGuidedFlag) {
    auto params = plainParams();
    auto folder =
        segmentationFolder(R"(, "model_input_size_sync_ios": [64, -1], "model_input_size_async_ios": [96, 48])");
    System system(params);
    system.Init(params, folder, "config.json");
    // The index counts from the end of the list: of [64, -1], index 0 takes -1, and of [96, 48] it
    // takes 48.
    EXPECT_EQ(system.GetResizeDim(), -1);  // index 0 selects the last entry
    System::MaskParams guided;
    guided.guidedFilterEnabled = true;
    system.RegisterMaskLabelWithParams({"hair"}, {guided});
    EXPECT_FALSE(system.IsSystemAvailable());
    params.runSystemAsync = true;
    // Switching to async selects from the other list, and the size of 48 makes the system
    // available without another Init or registration. The guided flag came from the registered
    // label and survives the new parameters.
    system.SetGlobalParams(params);
    EXPECT_EQ(system.GetResizeDim(), 48);
    EXPECT_TRUE(system.IsSystemAvailable());
    EXPECT_TRUE(system.GetGlobalParams().guidedFilterUsed);
    // The same kind of index makes Init fail, but here the system merely loses its size and
    // becomes unavailable.
    params.inputSizeIndex = 5;  // outside the lists: no size
    system.SetGlobalParams(params);
    EXPECT_EQ(system.GetResizeDim(), -1);
    EXPECT_FALSE(system.IsSystemAvailable());
}

}  // namespace
