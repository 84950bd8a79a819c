#include "src/OE/ObjectDetector/ObjectDetectorSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "src/OE/Common/Camera.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/TestLogger/TestLogger.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/ObjectDetector/HandSystemRotations.h"
#include "src/OE/ObjectDetector/internal/HandClock.h"
#include "src/OE/ObjectDetector/testing/HandRegressorTestModel.h"
#include "src/OE/ObjectDetector/testing/HandTestModel.h"

namespace OE::ObjectDetector {
namespace {

constexpr int FRAME = 64;
constexpr int CELL = FRAME / Testing::HAND_MODEL_GRID;

std::shared_ptr<OE::Testing::MemoryFileFactory> handFolder(nlohmann::json config = Testing::handTestConfig()) {
    config["tracker"] = Testing::handTrackerTestSection();
    // A hand cell fills about a third of its crop: mean red ≈ 90, score ≈ 0.08.
    config["tracker"]["cls_lower_threshold"] = 0.05;
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("hand_data.json", config.dump());
    files->Add("hands.dnn", Testing::handTestModel());
    files->Add("track.dnn", Testing::handTrackingTestModel());
    return files;
}

// Each further hand a little darker: candidates of equal score would
// share one entry of the grouping's score map.
cv::Mat frameWithHands(std::initializer_list<cv::Point> cells) {
    cv::Mat frame(FRAME, FRAME, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    int red = 255;
    for (const cv::Point& cell : cells) {
        frame(cv::Rect(cell.x * CELL, cell.y * CELL, CELL, CELL)).setTo(cv::Scalar(red, 0, 0, 255));
        red -= 5;
    }
    return frame;
}

// A steady clock the test moves by hand; read from the worker too.
struct ManualClock {
    std::atomic<std::int64_t> nanoseconds{3'600'000'000'000};
    HandClock source() {
        return [this] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nanoseconds.load())); };
    }
    void advance(std::chrono::milliseconds ms) {
        nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(ms).count();
    }
};

System::Params params(bool async, bool tracking = true) {
    System::Params p;
    p.asyncDetection = async;
    p.enableTracking = tracking;
    return p;
}

// Updates until the worker's run has been collected (no timing involved:
// the worker always finishes).
void updateUntilCollected(System& system, std::size_t hands) {
    while (system.GetDetectedObjects().size() != hands) {
        std::this_thread::yield();
        system.Update();
    }
}

TEST(HandSystem, StatesFollowRegistrationAndTracking) {
    ManualClock clock;
    System system(params(false));
    HandClockAccess::use(system, clock.source());
    EXPECT_EQ(system.GetState(), 0);
    // Before the registration Update does nothing.
    system.SetFrameData(Camera(), frameWithHands({{1, 1}}));
    system.Update();
    EXPECT_EQ(system.GetState(), 0);

    ASSERT_TRUE(system.RegisterModel(handFolder(), true, true).get());
    EXPECT_EQ(system.GetState(), 2);

    // Synchronous: the first Update detects at once and tracks the hand.
    system.SetFrameData(Camera(), frameWithHands({{1, 1}}));
    system.Update();
    ASSERT_EQ(system.GetDetectedObjects().size(), 1u);
    ASSERT_EQ(system.GetTrackedObjects().size(), 1u);
    EXPECT_EQ(system.GetTrackedObjects()[0].id, system.GetDetectedObjects()[0].id);
    EXPECT_EQ(system.GetState(), 1);

    // Not due yet: no new detection, the tracker follows alone.
    clock.advance(std::chrono::milliseconds(100));
    system.SetFrameData(Camera(), frameWithHands({{1, 1}}));
    system.Update();
    EXPECT_TRUE(system.GetDetectedObjects().empty());
    EXPECT_EQ(system.GetState(), 1);

    // The hand leaves: the tracker loses it (black crop scores ≈ 0).
    system.SetFrameData(Camera(), frameWithHands({}));
    system.Update();
    EXPECT_EQ(system.GetState(), 2);
    EXPECT_TRUE(system.GetTrackedObjects().empty());
}

// The tracker the registration builds times its network runs by the system's clock: on a black
// frame the hand is kept until its next run is due, and that run loses it.
TEST(HandSystem, TheTrackerRunsByTheSystemsClock) {
    nlohmann::json config = Testing::handTestConfig();
    config["tracker"] = Testing::handTrackerTestSection();
    config["tracker"]["cls_lower_threshold"] = 0.05;
    config["tracker"]["run_track_period"] = 1.0;
    auto files = handFolder();
    files->Add("hand_data.json", config.dump());
    ManualClock clock;
    System system(params(false));
    HandClockAccess::use(system, clock.source());
    ASSERT_TRUE(system.RegisterModel(files, true, false).get());
    system.SetFrameData(Camera(), frameWithHands({{1, 1}}));
    system.Update();
    ASSERT_EQ(system.GetState(), 1);

    clock.advance(std::chrono::milliseconds(500));
    system.SetFrameData(Camera(), frameWithHands({}));
    system.Update();
    EXPECT_EQ(system.GetState(), 1) << "the tracker's run is not due";
    clock.advance(std::chrono::milliseconds(600));
    system.Update();
    EXPECT_EQ(system.GetState(), 2) << "the due run loses the hand";
}

// A still hand, the detector run in the update at every frame: each run's detection meets
// the followed hand where the tracker last saw it and renews that track, so the hand keeps
// its track and id (a run matched against the not yet followed frame met no track, started
// a duplicate and let the followed one run out).
TEST(HandSystem, RunsInTheUpdateRenewTheFollowedHand) {
    ManualClock clock;
    System system(params(false));
    HandClockAccess::use(system, clock.source());
    ASSERT_TRUE(system.RegisterModel(handFolder(), true, false).get());
    int id = -1;
    for (int frame = 0; frame < 12; ++frame) {
        SCOPED_TRACE(::testing::Message() << "frame " << frame);
        system.SetFrameData(Camera(), frameWithHands({{1, 1}}));
        system.Update();
        clock.advance(std::chrono::milliseconds(250));
        ASSERT_EQ(system.GetDetectedObjects().size(), 1u);
        ASSERT_EQ(system.GetTrackedObjects().size(), 1u);
        if (id < 0)
            id = system.GetTrackedObjects()[0].id;
        EXPECT_EQ(system.GetTrackedObjects()[0].id, id);
    }
}

// A folder without the tracker's network fails its registration, not the
// frames after it.
TEST(HandSystem, AMissingTrackerNetworkFailsTheRegistration) {
    nlohmann::json config = Testing::handTestConfig();
    config["tracker"] = Testing::handTrackerTestSection();
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("hand_data.json", config.dump());
    files->Add("hands.dnn", Testing::handTestModel());
    System system(params(false));
    try {
        system.RegisterModel(files, true, false).get();
        ADD_FAILURE() << "registered";
    } catch (const std::runtime_error&) {
        // The front end's error on the empty stream of the missing file.
    }
    system.SetFrameData(Camera(), frameWithHands({{1, 1}}));
    EXPECT_NO_THROW(system.Update());
    EXPECT_EQ(system.GetState(), 0);
}

// Without a "tracker" section the tracker keeps all its defaults: the model
// "htreg.box.v0.dnn" and no output names. The registration builds it, so a
// folder without that file fails there, and so does one with it (a network
// read without box, direction and pose outputs).
TEST(HandSystem, WithoutATrackerSectionTheDefaultTrackerIsBuilt) {
    ManualClock clock;
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("hand_data.json", Testing::handTestConfig().dump());
    files->Add("hands.dnn", Testing::handTestModel());
    System missing(params(false));
    HandClockAccess::use(missing, clock.source());
    EXPECT_THROW(missing.RegisterModel(files, true, false).get(), std::runtime_error);
    EXPECT_EQ(missing.GetState(), 0);

    files->Add("htreg.box.v0.dnn", Testing::handTrackingTestModel());
    System unnamed(params(false));
    HandClockAccess::use(unnamed, clock.source());
    try {
        unnamed.RegisterModel(files, true, false).get();
        ADD_FAILURE() << "registered without tracker outputs";
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find("needs box, direction and pose outputs"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(unnamed.GetState(), 0);
}

TEST(HandSystem, WorkerRunIsCollectedByALaterUpdate) {
    ManualClock clock;
    System system(params(true));
    HandClockAccess::use(system, clock.source());
    ASSERT_TRUE(system.RegisterModel(handFolder(), true, false).get());
    const cv::Mat frame = frameWithHands({{2, 1}});
    system.SetFrameData(Camera(), frame);
    system.Update();  // starts the run at once
    EXPECT_TRUE(system.GetDetectedObjects().empty());
    updateUntilCollected(system, 1);
    EXPECT_EQ(system.GetState(), 1);
    const auto hands = system.GetTrackedObjects();
    ASSERT_EQ(hands.size(), 1u);
    EXPECT_NEAR(hands[0].box.x + hands[0].box.width / 2, 0.625f, 0.03f);
    // The next Update empties the detections again.
    system.Update();
    EXPECT_TRUE(system.GetDetectedObjects().empty());
}

TEST(HandSystem, RunWithoutHandsLeavesStateTwo) {
    ManualClock clock;
    System system(params(true));
    HandClockAccess::use(system, clock.source());
    ASSERT_TRUE(system.RegisterModel(handFolder(), true, false).get());
    system.SetFrameData(Camera(), frameWithHands({}));
    for (int i = 0; i < 50; ++i) {
        system.Update();
        EXPECT_EQ(system.GetState(), 2);
        EXPECT_TRUE(system.GetTrackedObjects().empty());
    }
}

TEST(HandSystem, WithoutTrackingStateIsAlwaysOne) {
    ManualClock clock;
    System system(params(false, false));
    HandClockAccess::use(system, clock.source());
    ASSERT_TRUE(system.RegisterModel(handFolder(), true, false).get());
    system.SetFrameData(Camera(), frameWithHands({{1, 1}}));
    system.Update();
    EXPECT_EQ(system.GetState(), 1);
    EXPECT_EQ(system.GetDetectedObjects().size(), 1u);
    EXPECT_TRUE(system.GetTrackedObjects().empty());
}

TEST(HandSystem, StatisticsNameEachDetection) {
    ManualClock clock;
    System system(params(false));
    HandClockAccess::use(system, clock.source());
    auto logger = std::make_shared<TestLogger>();
    system.EnableLogging(logger);
    ASSERT_TRUE(system.RegisterModel(handFolder(), true, false).get());
    system.SetFrameData(Camera(), frameWithHands({{0, 0}, {3, 3}}));
    system.Update();
    ASSERT_EQ(system.GetDetectedObjects().size(), 2u);
    logger->LogFrameStats();
    const nlohmann::json log = nlohmann::json::parse(logger->getCompleteLogStats());
    const std::string text = log.dump();
    for (const char* name : {"\"index\"", "\"state\"", "\"numDetections\":2", "\"object0\"", "\"object1\"",
                             "\"detect\"", "\"track\"", "\"RegisterModel\""})
        EXPECT_NE(text.find(name), std::string::npos) << name << " in " << text;
    EXPECT_EQ(text.find("\"object2\""), std::string::npos);
}

TEST(HandSystem, Rotations) {
    const auto near = [](const Eigen::Quaternion<float>& q, float x, float y, float z, float w) {
        return std::abs(q.x() - x) < 1e-6f && std::abs(q.y() - y) < 1e-6f && std::abs(q.z() - z) < 1e-6f &&
               std::abs(q.w() - w) < 1e-6f;
    };
    const Eigen::Quaternion<float> initial = defaultImuToCameraRotation(false);
    EXPECT_TRUE(near(initial, -0.70710677f, 0.70710677f, -3.0908620e-8f, -3.0908620e-8f));
    EXPECT_TRUE(near(inverseRotation(initial), 0.70710683f, -0.70710683f, 3.0908623e-8f, -3.0908623e-8f));
    EXPECT_TRUE(near(defaultImuToCameraRotation(true), 0, 0, 0.70710677f, 0.70710677f));
    EXPECT_TRUE(near(inverseRotation(Eigen::Quaternion<float>(0, 0, 0, 0)), 0, 0, 0, 0));
    // A rotation scaled by 2: the inverse is scaled by 1/2.
    EXPECT_TRUE(near(inverseRotation(Eigen::Quaternion<float>(2, 0, 0, 0)), 0, 0, 0, 0.5f));
}

TEST(HandSystem, RefusedDetectorsAndRegistrations) {
    try {
        System retired(System::Params{true, 0, true, 0.2f, "", {}});
        FAIL() << "constructed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "QuorDnn object detector is deprecated");
    }

    OE::Testing::VisionLogCapture log;
    System none(System::Params{true, 7, true, 0.2f, "", {}});
    EXPECT_FALSE(none.RegisterModel(handFolder(), true, true).get());
    EXPECT_EQ(none.GetState(), 0);
    ASSERT_FALSE(log.texts().empty());
    EXPECT_NE(log.texts().back().find("Trying to registermodel without detector"), std::string::npos);

    // The detector holds a network already: it refuses a second model.
    System twice(params(true));
    ASSERT_TRUE(twice.RegisterModel(handFolder(), true, false).get());
    std::future<bool> second = twice.RegisterModel(handFolder(), true, true);
    try {
        second.get();
        FAIL() << "registered twice";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Exception : Could not register model");
    }

    // A folder without its configuration or model.
    auto empty = std::make_shared<OE::Testing::MemoryFileFactory>();
    System missing(params(true));
    EXPECT_THROW(missing.RegisterModel(empty, true, true).get(), std::runtime_error);
}

// The test network's "dir" output read as one table of anchor rows, as the shipped
// palm network is configured.
nlohmann::json anchorTable() {
    return {{"score_activation", "sigmoid"}, {"box_coding", "input_pixels"},
            {"table_layer", "dir"},          {"box_values", 24},
            {"anchor_stride", {4}},          {"anchors_per_cell", {1}},
            {"cls_layers", nullptr},         {"loc_layers", nullptr},
            {"dir_layers", nullptr},         {"size_layers", nullptr},
            {"joint_layers", nullptr},       {"pose_layers", nullptr}};
}

// The test folder with its configuration (the tracker's section included) patched.
std::shared_ptr<OE::Testing::MemoryFileFactory> patchedFolder(const nlohmann::json& patch) {
    auto files = handFolder();
    nlohmann::json config = Testing::handTestConfig();
    config["tracker"] = Testing::handTrackerTestSection();
    config.merge_patch(patch);
    files->Add("hand_data.json", config.dump());
    return files;
}

// A hostile "hand_data.json" of a user's models folder: every value that sizes, indexes or
// opens something is bounded before use, and refused naming its key and the file.
TEST(HandSystem, HostileConfigurationsAreRefusedNamingTheKeyAndTheFile) {
    const nlohmann::json table = anchorTable();
    const auto with = [](nlohmann::json base, const nlohmann::json& patch) {
        base.merge_patch(patch);
        return base;
    };
    const struct {
        const char* name;
        nlohmann::json patch;
        const char* named;
    } cases[] = {
        {"huge input", {{"model_input_size", 1 << 30}}, "\"model_input_size\""},
        {"huge input, table", with(table, {{"model_input_size", 2147483647}}), "\"model_input_size\""},
        {"huge stride", with(table, {{"anchor_stride", {2147483647}}}), "\"anchor_stride\""},
        {"anchors a cell", with(table, {{"anchors_per_cell", {1000000}}}), "\"anchors_per_cell\""},
        {"anchor count",
         with(table, {{"model_input_size", 1024}, {"anchor_stride", {1, 1}}, {"anchors_per_cell", {64, 64}}}),
         "anchors"},
        {"far key point", with(table, {{"keypoints", {0, 2147483647}}}), "\"keypoints\""},
        {"far wrist", with(table, {{"keypoints", {2147483647, 2}}}), "\"keypoints\""},
        {"long rows", with(table, {{"box_values", 2147483647}}), "\"box_values\""},
        {"top count", {{"nms", {{"top_cnt", 1e30}}}}, "\"top_cnt\""},
        {"top count not a number", {{"nms", {{"top_cnt", -1e30}}}}, "\"top_cnt\""},
        {"huge zoom out", {{"zoom_out", 1e30}}, "\"zoom_out\""},
        {"zoom in", {{"zoom_out", 0.5}}, "\"zoom_out\""},
        {"huge grid", {{"shapes", {100000}}}, "\"shapes\""},
        {"anchors number", {{"anchors_number", 1000000}}, "\"anchors_number\""},
        {"climbing model", {{"model", "../../../../etc/passwd"}}, "\"model\""},
        {"absolute model", {{"model", "/etc/passwd"}}, "\"model\""},
        {"climbing in the middle", {{"model", "sub/../../hands.dnn"}}, "\"model\""},
        {"tracker model size", {{"tracker", {{"model_size", 40000}}}}, "\"model_size\""},
        {"tracker climbing model", {{"tracker", {{"model", "../track.dnn"}}}}, "\"model\""},
        {"tracker outputs", {{"tracker", {{"cls_output_cnt", 1000000000}}}}, "\"cls_output_cnt\""},
        {"tracker life", {{"tracker", {{"max_ttl", 2147483647}}}}, "\"max_ttl\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto files = patchedFolder(c.patch);
        System system(params(false));
        try {
            system.RegisterModel(files, true, false).get();
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("hand_data.json"), std::string::npos) << error.what();
        }
        EXPECT_EQ(system.GetState(), 0);
    }
    // A count that sizes nothing is read as it is, however large an int holds it.
    for (double count : {20000.7, -3e9 / 2}) {
        SCOPED_TRACE(count);
        System system(params(false));
        EXPECT_TRUE(system.RegisterModel(patchedFolder({{"nms", {{"top_cnt", count}}}}), true, false).get());
    }
}

// A member of the wrong type stays the JSON library's error, and nothing is logged of it.
TEST(HandSystem, AWrongTypeIsTheLibrarysErrorAndLogsNothing) {
    for (const nlohmann::json& patch :
         {nlohmann::json{{"model_input_size", "large"}}, nlohmann::json{{"tracker", {{"model_size", {224}}}}},
          nlohmann::json{{"anchor_scales", nlohmann::json::array({0.5})}},
          nlohmann::json{{"anchor_scales", nlohmann::json::array({nlohmann::json::object({{"w", 1}})})}}}) {
        SCOPED_TRACE(patch.dump());
        const auto files = patchedFolder(patch);
        OE::Testing::VisionLogCapture log;
        System system(params(false));
        EXPECT_THROW(system.RegisterModel(files, true, false).get(), nlohmann::json::type_error);
        for (const auto& line : log.lines())
            EXPECT_NE(line.level, static_cast<std::uint32_t>(LogLevel::ERROR)) << line.text;
        EXPECT_EQ(system.GetState(), 0);
    }
}

TEST(HandSystem, DestroyedDuringARun) {
    for (int i = 0; i < 5; ++i) {
        auto system = std::make_unique<System>(params(true));
        ASSERT_TRUE(system->RegisterModel(handFolder(), true, false).get());
        system->SetFrameData(Camera(), frameWithHands({{1, 1}}));
        system->Update();  // queues a run
        system.reset();    // returns without waiting for it
    }
}

}  // namespace
}  // namespace OE::ObjectDetector
