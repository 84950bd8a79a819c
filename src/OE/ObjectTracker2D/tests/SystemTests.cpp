/*
 * Tests the System facade, which reads "config.json" from a package, asks a creator callback for
 * the track logic named there and then forwards per-frame calls to it. Harness supplies that
 * callback and hands out RecordingTrackLogic objects, so a test can see which names were requested
 * and what each logic received. Tests set the harness flags, call setup, then inspect the recorded
 * calls or the captured log. The last test uses the real TrackLogicFactory instead.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/ObjectTracker2D/ObjectTracker2DSystem.h"
#include "src/OE/ObjectTracker2D/TrackLogicFactory.h"

namespace {

using namespace OE::ObjectTracker2D;
using OE::Testing::MemoryFileFactory;
using OE::Testing::VisionLogCapture;

// Records what the facade hands over; its Setup result or exception is scripted.
class RecordingTrackLogic : public ITrackLogic {
public:
    // Arguments are stored before the scripted outcome, so they can be inspected even when Setup
    // throws or returns false.
    bool Setup(const std::shared_ptr<OE::FileFactory>&, std::shared_ptr<SystemConfig> config,
               OE::TargetDeviceClass deviceClass, const std::string& cachePath) override {
        ++setups;
        this->config = config;
        this->deviceClass = deviceClass;
        this->cachePath = cachePath;
        // The exception takes precedence over setupResult.
        if (throwOnSetup)
            throw std::runtime_error("broken section");
        return setupResult;
    }
    // Copying the frame copies the cv::Mat header and not the pixels, which lets a test compare
    // data pointers to show that no image was cloned.
    void SetFrameData(const FrameData& frame) override { frames.push_back(frame); }
    void Update(const std::shared_ptr<IUpdateParameters>& parameters) override { updates.push_back(parameters); }
    std::vector<std::shared_ptr<Object>> GetObjects() override { return objects; }

    bool setupResult = true;
    bool throwOnSetup = false;
    int setups = 0;
    std::shared_ptr<SystemConfig> config;
    OE::TargetDeviceClass deviceClass{};
    std::string cachePath;
    std::vector<FrameData> frames;
    std::vector<std::shared_ptr<IUpdateParameters>> updates;
    std::vector<std::shared_ptr<Object>> objects;
};

// The callback captures this, so a Harness must stay where it was built; a copy or a move would
// leave the callback writing to the old object.
struct Harness {
    explicit Harness(System::Params params = {})
        : system(params, [this](const std::string& name) -> std::shared_ptr<ITrackLogic> {
              // Recorded before the check, so names that get no logic are listed too.
              names.push_back(name);
              if (name != "Recording")
                  return nullptr;
              made.push_back(std::make_shared<RecordingTrackLogic>());
              // The flags are read when a logic is made. They must be set before setup is called,
              // and changing them later affects just the next logic.
              made.back()->throwOnSetup = throwNext;
              made.back()->setupResult = resultNext;
              return made.back();
          }) {}

    // Adding the file again replaces the previous text, which is how a test follows a bad
    // configuration with a corrected one on the same system.
    bool setup(const std::string& config) {
        files->Add("config.json", config);
        return system.Setup(files);
    }

    std::shared_ptr<MemoryFileFactory> files = std::make_shared<MemoryFileFactory>("package");
    std::vector<std::string> names;
    std::vector<std::shared_ptr<RecordingTrackLogic>> made;
    bool throwNext = false;
    bool resultNext = true;
    // Declared last so that it is built after the lists and flags its callback uses, and destroyed
    // before them.
    System system;
};

// Matches a substring in lines of level 1; the same text logged at another level does not count.
bool logged(const VisionLogCapture& log, const std::string& text) {
    for (const auto& line : log.lines())
        if (line.level == 1 && line.text.find(text) != std::string::npos)
            return true;
    return false;
}

// Each of the three calls must log exactly one line and must not throw, so the texts appear in
// call order.
TEST(ObjectTracker2DSystem, WithoutTrackLogicEveryCallLogsAndDoesNothing) {
    Harness h;
    VisionLogCapture log;
    h.system.SetFrame(cv::Mat(2, 2, CV_8UC4), DefaultAttitude, 1.0);
    h.system.Update(std::make_shared<IUpdateParameters>());
    EXPECT_TRUE(h.system.GetObjects().empty());
    const auto texts = log.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[0].find("Track logic isn't setup yet"), std::string::npos);
    EXPECT_NE(texts[1].find("Track logic isn't setup"), std::string::npos);
    EXPECT_NE(texts[2].find("Track logic isn't setup"), std::string::npos);
}

TEST(ObjectTracker2DSystem, SetupStateTable) {
    struct Case {
        const char* config;
        bool result;
        const char* message;
    };
    // A missing type and an empty one are refused as an unloaded configuration. The lower-case
    // name is a usable string but matches no logic, which shows that the lookup is case-sensitive.
    const Case failures[] = {
        {"{}", false, "Config not loaded"},
        {R"({"track_logic_type": ""})", false, "Config not loaded"},
        {R"({"track_logic_type": "recording"})", false, "Track logic isn't setup, unsupported track logic type"},
    };
    for (const Case& c : failures) {
        // A new harness for each row, because a successful setup makes the system refuse any later
        // one.
        Harness h;
        VisionLogCapture log;
        EXPECT_EQ(h.setup(c.config), c.result) << c.config;
        EXPECT_TRUE(logged(log, c.message)) << c.config;
        EXPECT_TRUE(h.made.empty());
        // A corrected package then sets up.
        EXPECT_TRUE(h.setup(R"({"track_logic_type": "Recording"})")) << c.config;
        ASSERT_EQ(h.made.size(), 1u);
    }

    Harness h;
    EXPECT_TRUE(h.setup(R"({"track_logic_type": "Recording"})"));
    // Capturing starts after the first setup, so the message found below comes from the second.
    VisionLogCapture log;
    EXPECT_FALSE(h.setup(R"({"track_logic_type": "Recording"})"));
    EXPECT_TRUE(logged(log, "Track logic is already setup"));
    EXPECT_EQ(h.made.size(), 1u);
    // The refused call must not run Setup again on the logic that is already installed.
    EXPECT_EQ(h.made[0]->setups, 1);

    // A logic whose own Setup fails stays installed: the system refuses another.
    Harness failing;
    failing.resultNext = false;
    EXPECT_FALSE(failing.setup(R"({"track_logic_type": "Recording"})"));
    EXPECT_FALSE(failing.setup(R"({"track_logic_type": "Recording"})"));
    EXPECT_EQ(failing.made.size(), 1u);
}

// A throw is treated differently from a false result: the exception reaches the caller and the
// logic is not kept, so a later setup can succeed.
TEST(ObjectTracker2DSystem, ThrowingLogicSetupIsDroppedSoACorrectedPackageSetsUp) {
    Harness h;
    h.throwNext = true;
    EXPECT_THROW(h.setup(R"({"track_logic_type": "Recording"})"), std::runtime_error);
    VisionLogCapture log;
    // The logged refusal shows that the logic whose Setup threw was not left installed.
    h.system.Update(std::make_shared<IUpdateParameters>());
    EXPECT_TRUE(logged(log, "Track logic isn't setup"));
    h.throwNext = false;
    EXPECT_TRUE(h.setup(R"({"track_logic_type": "Recording"})"));
    // The callback ran twice, once for the dropped logic and once for its replacement, and the
    // update must reach the second.
    ASSERT_EQ(h.made.size(), 2u);
    h.system.Update(std::make_shared<IUpdateParameters>());
    EXPECT_EQ(h.made[1]->updates.size(), 1u);
}

TEST(ObjectTracker2DSystem, MissingOrMalformedConfigThrowsWithoutLogic) {
    Harness h;
    // No file has been added yet, so this is the missing-file case.
    EXPECT_THROW(h.system.Setup(h.files), std::runtime_error);
    // nlohmann's own parse_error does not derive from std::runtime_error, so malformed text has to
    // surface as a different exception type. A wrongly typed member does come through as the
    // library's type_error.
    EXPECT_THROW(h.setup("{not json"), std::runtime_error);
    EXPECT_THROW(h.setup(R"({"track_logic_type": 5})"), nlohmann::json::type_error);
    EXPECT_TRUE(h.made.empty());
    EXPECT_TRUE(h.setup(R"({"track_logic_type": "Recording"})"));
}

// Default parameters select device class 2, so "ios_mid_end" overrides the top-level type and
// "ios_high_end" is ignored. The names list proves that "Other" was never requested.
TEST(ObjectTracker2DSystem, DefaultParamsAndTheDeviceSectionReachTheLogic) {
    Harness h;
    EXPECT_TRUE(h.setup(R"({"track_logic_type": "Other", "ios_mid_end": {"track_logic_type": "Recording"},
                            "ios_high_end": {"track_logic_type": "High"}})"));
    ASSERT_EQ(h.made.size(), 1u);
    const RecordingTrackLogic& logic = *h.made[0];
    EXPECT_EQ(h.names, std::vector<std::string>{"Recording"});
    EXPECT_EQ(static_cast<int>(logic.deviceClass), 2);
    EXPECT_TRUE(logic.config->runAsync);
    EXPECT_EQ(logic.config->frameWidth, 0);
    EXPECT_EQ(logic.config->frameHeight, 0);
    EXPECT_FALSE(logic.config->stereoCalibration);
    EXPECT_EQ(logic.cachePath, "");
}

// Class 3 selects the "ios_high_end" section, which supplies the logic's type. The runAsync and
// frameWidth values in the JSON must lose to the caller's parameters.
TEST(ObjectTracker2DSystem, CallerParamsWinOverTheConfiguration) {
    System::Params params;
    params.runAsync = false;
    params.cachePath = "/cache";
    params.targetDeviceClass = OE::TargetDeviceClass(3);
    params.frameWidth = 640;
    params.frameHeight = 480;
    params.stereoCalibration = StereoCalibration{};
    params.stereoCalibration->leftCameraMatrix = cv::Mat::eye(3, 3, CV_64F);
    Harness h(params);
    EXPECT_TRUE(h.setup(R"({"track_logic_type": "Other", "ios_high_end": {"track_logic_type": "Recording"},
                            "runAsync": true, "frameWidth": 2})"));
    const RecordingTrackLogic& logic = *h.made.at(0);
    EXPECT_FALSE(logic.config->runAsync);
    EXPECT_EQ(logic.config->frameWidth, 640);
    EXPECT_EQ(logic.config->frameHeight, 480);
    ASSERT_TRUE(logic.config->stereoCalibration);
    // Equal data pointers mean the calibration matrix is shared and not cloned, so the caller's
    // buffer and the logic's are the same memory.
    EXPECT_EQ(logic.config->stereoCalibration->leftCameraMatrix.data, params.stereoCalibration->leftCameraMatrix.data);
    EXPECT_EQ(logic.cachePath, "/cache");
    EXPECT_EQ(static_cast<int>(logic.deviceClass), 3);
}

TEST(ObjectTracker2DSystem, PerFrameCallsForwardSharedData) {
    Harness h;
    ASSERT_TRUE(h.setup(R"({"track_logic_type": "Recording"})"));
    RecordingTrackLogic& logic = *h.made[0];
    // Scripted after setup, since GetObjects reads this list at the time of the call.
    logic.objects = {std::make_shared<Object>()};

    const cv::Mat image(4, 6, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    const Quaternion attitude{0.1f, 0.2f, 0.3f, 0.9f};
    h.system.SetFrame(image, attitude, 12.5);
    ASSERT_EQ(logic.frames.size(), 1u);
    EXPECT_EQ(logic.frames[0].image.data, image.data);
    // SetFrame stores format 0, which differs from the default of 3 that a bare FrameData has
    // below.
    EXPECT_EQ(logic.frames[0].format, 0);
    EXPECT_EQ(logic.frames[0].attitude, attitude);
    EXPECT_EQ(logic.frames[0].time, 12.5);

    const auto parameters = std::make_shared<IUpdateParameters>();
    EXPECT_EQ(parameters->maxObjects, INT_MAX);
    EXPECT_TRUE(parameters->targetsToAdd.empty());
    EXPECT_TRUE(parameters->targetIdsToRemove.empty());
    h.system.Update(parameters);
    ASSERT_EQ(logic.updates.size(), 1u);
    // Compares pointers, so the logic must receive the caller's own parameter object and not a
    // copy with equal values.
    EXPECT_EQ(logic.updates[0], parameters);
    EXPECT_EQ(h.system.GetObjects(), logic.objects);

    const FrameData fresh;
    EXPECT_EQ(fresh.format, 3);
    EXPECT_EQ(fresh.time, -1.0);
    EXPECT_EQ(fresh.attitude, DefaultAttitude);
}

TEST(ObjectTracker2DSystem, RegistryNamesAreExact) {
    const TrackLogicFactory& factory = TrackLogicFactory::Instance();
    EXPECT_EQ(&factory, &TrackLogicFactory::Instance());
    // Names are matched without trimming or case folding: a trailing space is enough to miss a
    // registered name.
    for (const char* name : {"", "HandsTrackLogic", "neuraltracklogicbase", "NeuralTrackLogicBase "})
        EXPECT_FALSE(factory.createTrackLogic(name)) << name;
    for (const auto& [name, creator] : factory.registry().creators()) {
        // The first logic stays alive while the second is created, so different addresses prove
        // that each call makes a new object.
        const auto first = factory.createTrackLogic(name);
        EXPECT_TRUE(first) << name;
        EXPECT_NE(first, factory.createTrackLogic(name)) << name;
    }

    // Built without a creator callback, unlike Harness, so an unregistered name must be refused by
    // the system's own lookup with the same message.
    System system{System::Params{}};
    auto files = std::make_shared<MemoryFileFactory>();
    files->Add("config.json", R"({"track_logic_type": "HandsTrackLogic"})");
    VisionLogCapture log;
    EXPECT_FALSE(system.Setup(files));
    EXPECT_TRUE(logged(log, "Track logic isn't setup, unsupported track logic type"));
}

}  // namespace
