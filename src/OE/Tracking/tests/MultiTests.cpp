/*
 * Checks how Multi sends a frame's candidates to the matching detectors or trackers, with scripted
 * fakes in place of real vision code. The TrackerScript singleton ties it together: it steers the
 * fakes and records the calls they receive, so tests assert on both results and calls. Detection
 * data and tracker state travel as handles that a call consumes and hands back, which is why
 * returned handles are threaded into the next call. A tracker that refuses to start or loses its
 * target yields an empty result, while unsupported models and empty handles raise exceptions.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Tracking/Multi.h"
#include "src/OE/Tracking/testing/TrackingFixtures.h"

namespace {

namespace Multi = OE::Tracking::Multi;
namespace Type = OE::FeatureDescriptorType;
using OE::Testing::ModelScript;
using OE::Testing::TrackerScript;

// Resets the singleton on both sides of a test, because recorded calls, clone counts and scripts
// live for the whole process and would otherwise leak into whichever test runs next.
class VisionMulti : public ::testing::Test {
protected:
    void SetUp() override { TrackerScript::instance().reset(); }
    void TearDown() override { TrackerScript::instance().reset(); }

    // Script for a model that is found in any frame. The x value becomes the pose's x translation,
    // so a test can tell from a detection's pose which model it belongs to.
    static ModelScript found(double x) {
        ModelScript script;
        script.detectAlways = true;
        script.pose = OE::Testing::poseAt(x);
        return script;
    }

    OE::FrameData frame = OE::Testing::frameNumbered(1);
};

// A Multi::Model has one slot for a natural-features model and one for a code. Lookup by type must
// return the filled slot and null for the other, and rendering data must come from the natural
// model alone.
TEST_F(VisionMulti, GetModelOfTypeAndRenderingTransform) {
    auto natural = std::make_shared<OE::NFT::ImageModel>();
    natural->renderingTransform = OE::Testing::poseAt(3);
    natural->renderingScale = 2.5;
    const Multi::Model naturalModel{natural, nullptr};
    const Multi::ModelPtr code = Multi::CreateQuorcodeModel(OE::Testing::codeShape(), OE::Testing::poseAt(4));

    EXPECT_EQ(Multi::GetModelOfType<OE::NFT::NaturalFeaturesModel>(naturalModel), natural);
    EXPECT_EQ(Multi::GetModelOfType<OE::Quorcode::Model>(naturalModel), nullptr);
    EXPECT_EQ(Multi::GetModelOfType<OE::NFT::NaturalFeaturesModel>(*code), nullptr);
    EXPECT_TRUE(code->quorcodeModel->pose.Translation().isApprox(Eigen::Vector3d(4, 0, 50)));

    // The natural model supplies its own transform and scale. The code gets identity and 1.0
    // although it was created with poseAt(4), so its pose must not be mistaken for a rendering
    // transform.
    const Multi::RenderingTransform own = Multi::GetRenderingTransform(naturalModel);
    EXPECT_TRUE(own.transform.Translation().isApprox(Eigen::Vector3d(3, 0, 50)));
    EXPECT_EQ(own.scale, 2.5);
    const Multi::RenderingTransform identity = Multi::GetRenderingTransform(*code);
    EXPECT_TRUE(identity.transform.GetMatrix4().isIdentity());
    EXPECT_EQ(identity.scale, 1.0);
}

// Codes first in candidate order, then blurry, then sharp; a detector
// without candidates is not called.
TEST_F(VisionMulti, DetectOrdersCodesBlurrySharpAndLeavesIdleDetectors) {
    OE::Testing::MemoryFileFactory files;
    auto data = Multi::InitDetection(files, {});
    const auto sharp = OE::Testing::naturalModel<OE::NFT::ImageModel>(Type::ORB_SHARP, found(1));
    const auto blurry = OE::Testing::naturalModel<OE::NFT::ImageModel>(Type::ORB_BLURRY, found(2));
    const auto code1 = OE::Testing::codeModel(OE::Testing::poseAt(3), {});
    const auto code2 = OE::Testing::codeModel(OE::Testing::poseAt(4), {});

    // The candidates are deliberately shuffled: sharp, code1, blurry, code2 must come back as
    // code1, code2, blurry, sharp. The x values 3 and 2 checked below confirm that the poses moved
    // along with their models.
    auto [detections, next] = Multi::Detect(frame, {sharp, code1, blurry, code2}, std::move(data));
    ASSERT_EQ(detections.size(), 4u);
    const std::vector<Multi::ModelPtr> expected{code1, code2, blurry, sharp};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(detections[i].model, expected[i]) << i;
    EXPECT_TRUE(detections[0].pose.Translation().isApprox(Eigen::Vector3d(3, 0, 50)));
    // Code detections carry no landmarks, whereas the blurry detector's single landmark must reach
    // the caller through the detection's data.
    EXPECT_TRUE(detections[0].data.landmarks.points.empty());
    EXPECT_TRUE(detections[2].pose.Translation().isApprox(Eigen::Vector3d(2, 0, 50)));
    EXPECT_EQ(detections[2].data.landmarks.points.size(), 1u);

    // Clears the calls logged by the first Detect, so the empty list expected at the end speaks
    // only for the two calls that follow.
    TrackerScript::instance().reset();
    auto [onlyCodes, after] = Multi::Detect(frame, {code1}, std::move(next));
    EXPECT_EQ(onlyCodes.size(), 1u);
    auto [none, last] = Multi::Detect(frame, {}, std::move(after));
    EXPECT_TRUE(none.empty());
    // Even an empty candidate list must return a usable handle, or the caller could not detect in
    // the next frame.
    EXPECT_TRUE(last);
    EXPECT_TRUE(TrackerScript::instance().callNames("detect").empty());
}

// A bad candidate must fail the whole call, wherever it stands in the list. Three of the four
// cases pair it with a good model, before or after, so a detector would have had work to do; the
// check after the loop expects that none was run.
TEST_F(VisionMulti, DetectThrows) {
    OE::Testing::MemoryFileFactory files;
    const auto good = OE::Testing::naturalModel<OE::NFT::ImageModel>(Type::ORB_BLURRY, found(1));
    struct Case {
        std::string name;
        std::vector<Multi::ModelPtr> models;
        std::string text;
    };
    const std::vector<Case> cases{
        {"sift",
         {good, OE::Testing::naturalModel<OE::NFT::ImageModel>(Type::SIFT, {})},
         "Unknown localizer model type"},
        {"brisk",
         {OE::Testing::naturalModel<OE::NFT::ImageModel>(Type::BRISK, {}), good},
         "Unknown localizer model type"},
        {"neither kind", {std::make_shared<const Multi::Model>()}, "Unknown model type"},
        {"null candidate", {good, nullptr}, "Unknown model type"},
    };
    for (const Case& c : cases) {
        try {
            // Detect consumes its handle and a throw gives nothing back, so each case starts from
            // fresh detection data.
            Multi::Detect(frame, c.models, Multi::InitDetection(files, {}));
            ADD_FAILURE() << c.name;
        } catch (const std::out_of_range& error) {
            EXPECT_EQ(std::string(error.what()), c.text) << c.name;
        }
    }
    EXPECT_TRUE(TrackerScript::instance().callNames("detect ").empty());

    // The fake detector now reports a model that is not among the candidates. Detect has to match
    // an answer to a candidate and must throw rather than return an unknown model.
    TrackerScript::instance().strayDetection = std::make_shared<OE::NFT::ImageModel>();
    EXPECT_THROW(Multi::Detect(frame, {good}, Multi::InitDetection(files, {})), std::out_of_range);
}

// Each model kind must reach exactly one tracker. For descriptor maps the last factory argument
// decides: true selects the image-map tracker, false the descriptor tracker.
TEST_F(VisionMulti, InitTrackingDispatchesByKind) {
    using namespace OE::NFT;
    struct Case {
        std::string name;
        Multi::ModelPtr model;
        std::string tracker;
        // Number of landmarks the tracker should receive. Two are offered in every case, but only
        // the descriptor-based tracker is handed them.
        std::size_t landmarks;
    };
    const ModelScript locks;
    const std::vector<Case> cases{
        {"intensity map before descriptor map", OE::Testing::naturalModel<IntensityMapModel>(0, locks, true),
         "init Direct", 0},
        {"descriptor map, image tracking", OE::Testing::naturalModel<MapDescriptorModel>(0, locks, true),
         "init ImageMapBased", 0},
        {"descriptor map", OE::Testing::naturalModel<MapDescriptorModel>(0, locks, false), "init DescriptorBased", 2},
        {"image", OE::Testing::naturalModel<ImageModel>(0, locks), "init ImageBased", 0},
        {"code", OE::Testing::codeModel(OE::Testing::poseAt(1), locks), "init Quorcode", 0},
    };
    Multi::TrackerInit init;
    init.landmarks.points = {Eigen::Vector3f::Zero(), Eigen::Vector3f::Ones()};
    for (const Case& c : cases) {
        // The reset drops the previous case's calls, so exactly one call is expected below. The
        // script is registered again afterwards because the reset would clear it too.
        TrackerScript::instance().reset();
        TrackerScript::instance().set(OE::Testing::scriptKey(c.model), locks);
        auto state = Multi::InitTracking(c.model, frame, OE::Pose(), init);
        ASSERT_TRUE(state) << c.name;
        const auto calls = TrackerScript::instance().calls();
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0].what, c.tracker) << c.name;
        EXPECT_EQ(calls[0].landmarks, c.landmarks) << c.name;
    }

    // Derives from the natural-features base but is none of the kinds that have a tracker, so it
    // reaches the error for an unsupported localizer rather than the one for an unsupported model.
    struct Plain : NaturalFeaturesModel {};
    const Multi::ModelPtr unsupported =
        std::make_shared<const Multi::Model>(Multi::Model{std::make_shared<Plain>(), nullptr});
    const Multi::ModelPtr neither = std::make_shared<const Multi::Model>();
    // std::pair deduces const char* for the texts, which gives the three entries one common type
    // despite literals of different length. A null model is reported like one with both slots
    // empty, here as invalid_argument, whereas Detect throws out_of_range for it.
    for (const auto& [model, text] :
         {std::pair{unsupported, "Unsupported localizer model type"}, std::pair{neither, "Unsupported model type"},
          std::pair{Multi::ModelPtr(), "Unsupported model type"}}) {
        try {
            Multi::InitTracking(model, frame, OE::Pose(), {});
            ADD_FAILURE() << text;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), text);
        }
    }
}

// With trackFrames at 2, two Track calls succeed and the third reports loss. A model that does not
// lock on yields no state at all.
TEST_F(VisionMulti, TrackMovesOneStateUntilLost) {
    ModelScript script;
    script.trackFrames = 2;
    script.limited = 1;
    script.pose = OE::Testing::poseAt(7);
    const auto model = OE::Testing::naturalModel<OE::NFT::ImageModel>(0, script);
    ModelScript refuses;
    refuses.locksOn = false;
    const auto stubborn = OE::Testing::naturalModel<OE::NFT::ImageModel>(0, refuses);
    EXPECT_FALSE(Multi::InitTracking(stubborn, frame, OE::Pose(), {}));

    auto state = Multi::InitTracking(model, frame, OE::Pose(), {});
    ASSERT_TRUE(state);
    // Raw address of the state object, kept only for comparison. Seeing it again after each call
    // proves that the state was moved through Track and not rebuilt.
    Multi::InternalState* held = state->get();
    for (int i = 0; i < 2; ++i) {
        auto result = Multi::Track(frame, std::move(*state));
        ASSERT_TRUE(result) << i;
        EXPECT_EQ(result->limited, 1);
        EXPECT_TRUE(result->pose.Translation().isApprox(Eigen::Vector3d(7, 0, 50)));
        EXPECT_EQ(result->state.get(), held);
        state = std::move(result->state);
    }
    EXPECT_FALSE(Multi::Track(frame, std::move(*state)));
    // No clone may have been made on the way, and after the loss no state may stay alive, neither
    // the tracked one nor one from the refused start.
    EXPECT_EQ(TrackerScript::instance().clones(), 0);
    EXPECT_EQ(TrackerScript::instance().liveStates(), 0);
}

// Spent or never-made handles are refused instead of being dereferenced.
TEST_F(VisionMulti, EmptyHandlesAreRefused) {
    // The handle is checked even when there are no candidates and so nothing to detect.
    EXPECT_THROW(Multi::Detect(frame, {}, OE::PrivateData<Multi::InternalData>()), std::invalid_argument);
    EXPECT_THROW(Multi::Track(frame, OE::PrivateData<Multi::InternalState>()), std::invalid_argument);
}

// Each state has a budget of one frame. If the copy shared its counter with the original, tracking
// the original would use that frame up and the second Track would report loss.
TEST_F(VisionMulti, CopiedTrackerStateIsIndependent) {
    ModelScript script;
    script.trackFrames = 1;
    const auto model = OE::Testing::naturalModel<OE::NFT::MapDescriptorModel>(0, script);
    auto state = Multi::InitTracking(model, frame, OE::Pose(), {});
    ASSERT_TRUE(state);
    OE::PrivateData<Multi::InternalState> copy(*state);
    EXPECT_EQ(TrackerScript::instance().clones(), 1);
    EXPECT_TRUE(Multi::Track(frame, std::move(*state)));
    // The copy still has its own frame left.
    EXPECT_TRUE(Multi::Track(frame, std::move(copy)));
}

}  // namespace
