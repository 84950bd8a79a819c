/*
 * Runs System against scripted trackers and in-memory folders, so each outcome is set by the test
 * and not by image content. The fixture's load hook turns a folder into a model by the prefix of
 * its path and attaches the fixture's script to it. A test then creates a named model, gives it a
 * folder, steps frames and reads state, tracking info or captured log text. The hook reads the
 * script while a folder loads, so changes to the script must come before the chunk list that
 * starts the load.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/NFT/System/NFTSystem.h"
#include "src/OE/Tracking/testing/TrackingFixtures.h"

namespace {

using OE::Pose;
using OE::NFT::System;
using OE::Testing::MemoryFileFactory;
using OE::Testing::ModelScript;
using OE::Testing::TrackerScript;
using Status = System::ChunkLoadStatus;

// Each call makes a new object, so two calls with the same path share the path but not the
// pointer.
std::shared_ptr<OE::FileFactory> chunk(const std::string& path) { return std::make_shared<MemoryFileFactory>(path); }

// A message as the vision log capture records it.
std::string logged(const std::string& text) { return "VaroRA: " + text + "\n"; }

class VisionNFTSystem : public ::testing::Test {
protected:
    void SetUp() override {
        // The script is one shared instance, so settings left by an earlier test have to go before
        // this one adds its own. The hook set below captures the fixture; systems are locals of
        // the test bodies and are gone before TearDown removes it.
        TrackerScript::instance().reset();
        // Folders named "bad..." fail to load; others give an image model, or a
        // map model for "map...", tracked from the first detection on.
        TrackerScript::instance().onLoad =
            [this](const OE::FileFactory& files) -> std::shared_ptr<OE::NFT::NaturalFeaturesModel> {
            const std::string path = files.GetBasePath();
            // rfind from position 0 can match only at index 0, which makes this a prefix test:
            // "bad" and "badge" fail to load, "a bad one" does not.
            if (path.rfind("bad", 0) == 0)
                return nullptr;
            std::shared_ptr<OE::NFT::NaturalFeaturesModel> model;
            if (path.rfind("map", 0) == 0) {
                auto map = std::make_shared<OE::NFT::MapDescriptorModel>();
                // Starts out set so that the debug configuration test has a mark to clear.
                map->map->gravityAligned = true;
                model = map;
            } else {
                model = std::make_shared<OE::NFT::ImageModel>();
            }
            // Neither the offset nor the scale is neutral, so a pose published without one of them
            // differs from the expected one.
            model->renderingTransform = Pose(Eigen::Vector3d::Zero(), Eigen::Vector3d(0, 0, 10));
            model->renderingScale = 2.0;
            // The script is filed under the model's address, before the model is handed over for
            // tracking.
            TrackerScript::instance().set(model.get(), script);
            return model;
        };
        script.detectAlways = true;
        script.pose = Pose(Eigen::Vector3d(0, 0.2, 0), Eigen::Vector3d(1, 2, 30));
    }
    void TearDown() override { TrackerScript::instance().reset(); }

    // With background false a folder loads inside UpdateModelChunkList; with true it loads on the
    // executor and is installed by a later Update.
    std::unique_ptr<System> make(bool background) {
        System::Params params;
        params.runInBackground = background;
        auto system = std::make_unique<System>(std::make_shared<MemoryFileFactory>("system"), params);
        system->SetDefaultImuToCameraRotation(true);
        return system;
    }

    void frame(System& system, bool mirrored = false, bool attitudeValid = false) {
        // Static storage keeps the pixels valid after the call returns. The attitude turns by 0.1
        // rad a frame, starting at 0, and the count belongs to the fixture, so a second system in
        // the same test carries on from where the first stopped.
        static const unsigned char pixels[16 * 12] = {};
        system.SetFrameData(
            OE::Camera(16, 12, 60.0), pixels, 0, attitudeValid,
            Eigen::Quaternionf(Eigen::AngleAxisf(0.1f * static_cast<float>(frames++), Eigen::Vector3f::UnitY())),
            OE::GPSFrame(), OE::VendorSLAMData(), mirrored);
    }

    // One frame with its update, the executor's background work finished first.
    void step(System& system, bool mirrored = false, bool attitudeValid = false) {
        system.executor().WaitForJobs();
        frame(system, mirrored, attitudeValid);
        system.Update();
    }

    ModelScript script;
    int frames = 0;
};

TEST_F(VisionNFTSystem, NamesFramesAndTheImuRotation) {
    auto system = make(false);
    system->CreateModel("a");
    system->UpdateModelSettingPoseFusion("a", true);
    system->CreateModel("a");  // keeps its settings
    EXPECT_FALSE(system->AreAnyChunksInProgress("a"));
    // Written out instead of using EXPECT_THROW because the message is compared too.
    try {
        system->AreAnyChunksInProgress("nobody");
        ADD_FAILURE() << "an unknown name must throw";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "unordered_map::at: key not found");
    }
    // The number counts the patches of this system from 0; the model named "a" does not use one
    // up.
    for (const std::string expected : {"QUORCODE_0", "QUORCODE_1", "QUORCODE_2"})
        EXPECT_EQ(system->CreateUniqueModelAndAdd2DPatch(OE::Testing::codeShape()), expected);

    frame(*system);
    // The frame time counts SetFrameData calls, with no Update needed in between; it is not a
    // clock.
    EXPECT_EQ(system->frame().time, 1.0);
    frame(*system);
    EXPECT_EQ(system->frame().time, 2.0);
    // attitude (turned 0.1 about y) times the inverse of the quarter turn about -z
    const Eigen::Quaterniond expected =
        Eigen::Quaterniond(Eigen::AngleAxisd(0.1, Eigen::Vector3d::UnitY())) *
        Eigen::Quaterniond(Eigen::AngleAxisd(M_PI / 2, -Eigen::Vector3d::UnitZ())).conjugate();
    EXPECT_TRUE(system->frame().attitude.coeffs().isApprox(expected.coeffs(), 1e-6));
    // A zero quaternion has no inverse; the recorded attitude must then be exactly zero and not
    // NaN.
    system->SetImuToCameraRotation(Eigen::Quaternionf(0, 0, 0, 0));
    frame(*system);
    EXPECT_EQ(system->frame().attitude.coeffs(), Eigen::Vector4d::Zero());
}

TEST_F(VisionNFTSystem, ChunkListsAndTheirLoadStatus) {
    OE::Testing::VisionLogCapture log;
    auto system = make(false);
    system->CreateModel("m");
    system->UpdateModelChunkList("m", {});  // never had a chunk: nothing, not even the state
    EXPECT_EQ(system->GetState(), 0);
    system->UpdateModelChunkList("m", {chunk("target")});
    EXPECT_EQ(system->GetState(), 2);
    EXPECT_EQ(system->GetChunkLoadStatus("m", "target"), Status::Loaded);  // loaded inline
    // The status belongs to the model's current folder, so another path counts as not requested.
    EXPECT_EQ(system->GetChunkLoadStatus("m", "other"), Status::NotRequested);
    // The first entry wins even though the second is already loaded: "target" is replaced by
    // "bad", whose load fails.
    system->UpdateModelChunkList("m", {chunk("bad"), chunk("target")});
    EXPECT_EQ(system->GetChunkLoadStatus("m", "bad"), Status::Failed);
    system->UpdateModelChunkList("m", {});
    EXPECT_EQ(system->GetChunkLoadStatus("m", "bad"), Status::NotRequested);
    EXPECT_EQ(system->GetChunkLoadStatus("ghost", "x"), Status::NotRequested);
    system->UpdateModelChunkList("ghost", {chunk("x")});
    // The exact list also shows that clearing a list logs nothing. The unknown name is reported
    // twice, once by the status query and once by the chunk list call. Each text ends in its own
    // newline before the helper adds another.
    const std::vector<std::string> expected{
        logged("Model m: attempting to set 2 chunks. Only 1 is supported. Using first\n"),
        logged("Could not register model with database detector\n"),
        logged("Model ghost does not exist\n"),
        logged("Model ghost does not exist\n"),
    };
    EXPECT_EQ(log.texts(), expected);
}

TEST_F(VisionNFTSystem, BackgroundLoadsInstallOnTheNextUpdateUnlessStale) {
    auto system = make(true);
    system->CreateModel("m");
    system->UpdateModelChunkList("m", {chunk("target")});
    system->executor().WaitForJobs();
    // The load has finished, but its result is still queued; waiting for the executor does not
    // install it, the next Update does.
    EXPECT_TRUE(system->AreAnyChunksInProgress("m"));
    // The same folder again starts nothing.
    system->UpdateModelChunkList("m", {chunk("target")});
    step(*system);
    EXPECT_EQ(system->GetChunkLoadStatus("m", "target"), Status::Loaded);

    // Loads whose chunk was cleared before they arrived install nothing: the
    // model is never tracked.
    auto fresh = make(true);
    fresh->CreateModel("n");
    fresh->UpdateModelChunkList("n", {chunk("first")});
    fresh->executor().WaitForJobs();
    // Each load is finished before its folder is cleared, so both results are waiting when the
    // first step runs and neither matches a current folder.
    fresh->UpdateModelChunkList("n", {});
    fresh->UpdateModelChunkList("n", {chunk("second")});
    fresh->executor().WaitForJobs();
    fresh->UpdateModelChunkList("n", {});
    // Four steps are as many as the tracking test below allows for reaching state 1, so a wrongly
    // installed model would have time to show.
    for (int i = 0; i < 4; ++i)
        step(*fresh);
    EXPECT_EQ(fresh->GetChunkLoadStatus("n", "first"), Status::NotRequested);
    EXPECT_FALSE(fresh->AreAnyChunksInProgress("n"));
    EXPECT_EQ(fresh->GetState(), 2);

    // Destruction waits for a load still on the executor; its continuation,
    // queued meanwhile, is dropped unrun.
    int loads = 0;
    // The hook is copied before it is replaced, because the new one calls it and would otherwise
    // call itself. The sleep makes it likely that the load is still running when the system is
    // destroyed.
    const auto load = TrackerScript::instance().onLoad;
    TrackerScript::instance().onLoad = [&](const OE::FileFactory& files) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ++loads;
        return load(files);
    };
    auto leaving = make(true);
    leaving->CreateModel("p");
    leaving->UpdateModelChunkList("p", {chunk("late")});
    leaving.reset();
    // Reading the plain counter is sound here because the destructor has already waited for the
    // job that raises it.
    EXPECT_EQ(loads, 1);
}

TEST_F(VisionNFTSystem, TracksTheLoadedModelThroughItsRenderingTransform) {
    for (const bool background : {false, true}) {
        auto system = make(background);
        system->CreateModel("m");
        system->UpdateModelChunkList("m", {chunk("target")});
        // Background mode needs extra steps, since loading and detection deliver their results to
        // a later Update; the loop ends at the first tracked frame.
        for (int i = 0; i < 4 && system->GetState() != 1; ++i)
            step(*system);
        ASSERT_EQ(system->GetState(), 1) << background;
        const System::TrackingInfo info = system->GetTrackingInfo();
        EXPECT_EQ(info.modelName, "m");
        EXPECT_TRUE(info.trackingInstance);
        EXPECT_TRUE(info.isGood);
        EXPECT_TRUE(info.hasResult);
        // pose * rendering transform, translation halved by the rendering scale
        const Pose composed = script.pose * Pose(Eigen::Vector3d::Zero(), Eigen::Vector3d(0, 0, 10));
        // The composed translation is about (2.99, 2, 39.80): the offset of 10, turned by 0.2
        // about y, added to (1, 2, 30). Halved, it is about (1.49, 1, 19.90).
        EXPECT_TRUE(info.pose.Translation().isApprox(composed.Translation() / 2.0, 1e-9)) << info.pose.Translation();

        // Mirrored frames report S M S; converting twice gives the pose back.
        step(*system, true);
        const Pose mirrored = system->GetTrackingInfo().pose;
        // S flips x only: a translation of (1.49, 1, 19.90) becomes (-1.49, 1, 19.90), and the
        // turn of 0.2 about y becomes -0.2.
        EXPECT_TRUE(mirrored.GetMatrix4().isApprox(System::Mirrored(info.pose).GetMatrix4(), 1e-9));
        EXPECT_TRUE(System::Mirrored(mirrored).GetMatrix4().isApprox(info.pose.GetMatrix4(), 1e-9));
        EXPECT_NEAR(mirrored.Translation().x(), -info.pose.Translation().x(), 1e-9);

        // Clearing the tracked model's chunk stops tracking at once.
        OE::Testing::VisionLogCapture log;
        // The capture starts just before this, so the single message expected below comes from
        // asking for tracking info in state 2.
        system->UpdateModelChunkList("m", {});
        EXPECT_EQ(system->GetState(), 2);
        const System::TrackingInfo cleared = system->GetTrackingInfo();
        EXPECT_FALSE(cleared.trackingInstance);
        EXPECT_FALSE(cleared.isGood);
        EXPECT_TRUE(cleared.pose.GetMatrix4().isApprox(Eigen::Matrix4d::Identity()));
        EXPECT_EQ(log.texts(),
                  std::vector<std::string>{logged("GetTrackingInfo called when system is not tracking\n")});
    }
}

TEST_F(VisionNFTSystem, PoseFusionPredictsAfterLoss) {
    // One detection and six tracked frames are scripted, so twelve steps run well past the end of
    // tracking.
    script.detectAlways = false;
    script.detectAt = {1};
    script.trackFrames = 6;
    auto system = make(false);
    system->CreateModel("m");
    system->UpdateModelSettingPoseFusion("m", true);
    system->UpdateModelChunkList("m", {chunk("target")});
    for (int i = 0; i < 12; ++i)
        step(*system, false, true);
    // Lost by now, yet the filter still predicts from the attitude.
    EXPECT_EQ(system->GetState(), 1);
    const System::TrackingInfo info = system->GetTrackingInfo();
    // State 1 alone does not mean that the tracker found the target in this frame; a predicted
    // pose keeps the state at 1 with hasResult false.
    EXPECT_FALSE(info.hasResult);
    EXPECT_EQ(info.modelName, "m");
}

TEST_F(VisionNFTSystem, DebugConfigurationClearsTheMapsGravityMark) {
    auto system = make(false);
    system->CreateModel("m");
    system->UpdateModelChunkList("m", {chunk("map")});
    step(*system);
    ASSERT_EQ(system->GetState(), 1);
    // Holding the shared pointer keeps the model alive for the raw map pointer taken from it.
    const auto instance = system->GetTrackingInfo().trackingInstance;
    const auto* map = dynamic_cast<const OE::NFT::MapDescriptorModel*>(instance->naturalFeaturesModel.get());
    ASSERT_NE(map, nullptr);
    // None of these may clear the mark: an array, a number in place of a boolean, malformed text
    // and an unrelated key.
    for (const std::string text : {"[1, 2]", R"({"forceGravityOff": 1})", "{not json", R"({"other": true})"}) {
        system->UpdateModelSettingDebugConfig("m", text);
        EXPECT_TRUE(map->map->gravityAligned) << text;
    }
    // The setting reaches the model that is already loaded, since the pointer was taken before the
    // call.
    system->UpdateModelSettingDebugConfig("m", R"({"forceGravityOff": true})");
    EXPECT_FALSE(map->map->gravityAligned);
    OE::Testing::VisionLogCapture log;
    system->UpdateModelSettingDebugConfig("x", "{}");
    system->UpdateModelSettingPoseFusion("x", true);
    // The weights setter reports an unknown name with the same text as the fusion switch, so that
    // line is expected twice.
    system->UpdateModelSettingPoseFusionFilterWeights("x", {}, {});
    const std::vector<std::string> expected{
        logged("UpdateModelSettingsDebugJSON called with nonexistent model x\n"),
        logged("UpdateModelSettingsPoseFusion called with nonexistent model x\n"),
        logged("UpdateModelSettingsPoseFusion called with nonexistent model x\n"),
    };
    EXPECT_EQ(log.texts(), expected);
}

TEST_F(VisionNFTSystem, ExternalDetectionStartsACodePatch) {
    auto system = make(false);
    const std::string name = system->CreateUniqueModelAndAdd2DPatch(OE::Testing::codeShape());
    system->CreateModel("plain");
    system->SetExternalDetectionInfo("plain", Pose());  // no patch: nothing
    system->SetExternalDetectionInfo("unknown", Pose());
    system->SetExternalDetectionInfo(name, Pose(Eigen::Vector3d::Zero(), Eigen::Vector3d(0, 0, 40)));
    frame(*system);
    system->Update();
    const auto calls = TrackerScript::instance().callNames("init Quorcode");
    // Only the named patch starts a tracker; the calls for a model without a patch and for an
    // unknown name add none.
    EXPECT_EQ(calls.size(), 1u);
}

}  // namespace
