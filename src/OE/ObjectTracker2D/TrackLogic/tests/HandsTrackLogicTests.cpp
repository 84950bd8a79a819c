/*
 * Checks that hands classified as right are mirrored before tracking and that their results are
 * flipped back into the frame. The fixture writes a model package with a chosen left/right score
 * into in-memory files, sets up a logic on it and feeds it frames with a red dot. Detection runs
 * synchronously, so one step covers detection, tracking and the returned objects. Further tests
 * cover what happens when the side of a hand is unknown, which logic supplies the hand detector's
 * configuration, and the 3D variant.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/ObjectTracker2D/Detector/NeuralHandDetector.h"
#include "src/OE/ObjectTracker2D/TrackLogic/HandsTrackLogic.h"
#include "src/OE/ObjectTracker2D/TrackLogicFactory.h"
#include "src/OE/ObjectTracker2D/testing/DotPackage.h"

namespace OE::ObjectTracker2D {
namespace {

using nlohmann::json;

class HandsLogic : public ::testing::Test {
protected:
    // mirrorRightHands and the detector name are the two switches the tests vary. The left/right
    // output is named for the plain detector as well.
    json document(bool mirrorRightHands, const char* detector = "NeuralHandDetector") const {
        json d = package.config();
        d["track_logic_type"] = "NeuralHandsTrackLogic";
        d["detector_type"] = detector;
        d["use_object_type_specific_preprocess"] = mirrorRightHands;
        d["detector"]["cls_lr_head"] = {"lr"};
        return d;
    }
    template <class Logic = HandsTrackLogic>
    std::shared_ptr<Logic> make(const json& d, std::vector<float> lr = {0.2f, 0.8f}, bool expectSetup = true) {
        package.AddTo(*files, d);
        // The lr scores decide which side the detector reports. The model has to be in the files
        // before Setup, which reads it.
        files->Add("detector.dnn", Fixtures::detectorModel(256, 256, lr));
        auto system = std::make_shared<SystemConfig>();
        system->jsonReader = std::make_shared<JsonFileReader>(d);
        system->frameWidth = system->frameHeight = 256;
        // With asynchronous detection the first step would return no objects, and the tests here
        // look at the result of the very first frame.
        system->runAsync = false;
        auto logic = std::make_shared<Logic>();
        EXPECT_EQ(logic->Setup(files, system, static_cast<TargetDeviceClass>(2), ""), expectSetup);
        return logic;
    }
    // The frame must be set before Update, and GetObjects then reflects that same frame. An
    // exception from the tracking pass goes through to the test.
    std::vector<std::shared_ptr<Object>> step(NeuralTrackLogicBase& logic, float x, float y) {
        FrameData frame;
        frame.image = Fixtures::redDotFrame(256, 256, x, y, package.dotSize);
        logic.SetFrameData(frame);
        logic.Update(std::make_shared<IUpdateParameters>());
        return logic.GetObjects();
    }

    Fixtures::DotPackage package;
    // Shared by the logics that one test makes, so a later make writes its documents and model
    // into the same files.
    std::shared_ptr<OE::Testing::MemoryFileFactory> files = std::make_shared<OE::Testing::MemoryFileFactory>();
};

TEST_F(HandsLogic, RightHandsAreTrackedMirroredAndMappedBack) {
    struct Case {
        bool mirrorRightHands;
        std::vector<float> lr;
        bool mirrored;
    };
    // Mirroring needs both the switch and a second score that wins: {0.2, 0.8} with the switch on
    // is mirrored, {0.8, 0.2} is not, and without the switch the scores do not matter.
    for (const Case& c :
         {Case{true, {0.2f, 0.8f}, true}, Case{true, {0.8f, 0.2f}, false}, Case{false, {0.2f, 0.8f}, false}}) {
        const auto logic = make(document(c.mirrorRightHands), c.lr);
        ASSERT_TRUE(dynamic_cast<HandDetectorConfig*>(logic->Config()->detectorConfig.get()));
        for (int i = 0; i < 20; ++i) {
            const cv::Point2f truth(90.0f + 2 * i, 110.0f);
            const auto objects = step(*logic, truth.x, truth.y);
            ASSERT_EQ(objects.size(), 1u) << i;
            const auto& centre = objects[0]->landmarks.at("center");
            // The same 2 pixel limit holds in the mirrored case. A landmark left in mirrored
            // coordinates would land on the other side of the crop centre, so this also tests the
            // way back.
            EXPECT_LT(cv::norm(cv::Point2f(centre.x * 256, centre.y * 256) - truth), 2.0) << i;
            EXPECT_EQ(logic->IsMirrored(), c.mirrored);
        }
    }
}

TEST_F(HandsLogic, MirroredResultsFlipInTheCrop) {
    const auto logic = make(document(true));
    auto hand = std::make_shared<Object>();
    hand->handInfo = Object::HandInfo{0, 0.2f};
    const cv::Mat frame(256, 256, CV_8UC4, cv::Scalar::all(0));
    // Must come before PostprocessTrack, which relies on the crop region and the mirror state that
    // this call leaves in the logic.
    logic->PreprocessTrack(frame, {0.4f, 0.4f, 0.2f, 0.2f}, {0, -1, 0}, hand);
    ASSERT_TRUE(logic->IsMirrored());
    const cv::Rect_<float> region = logic->CropRegion();
    auto result = std::make_shared<Object>();
    result->landmarks["a"] = {0.25f, 0.5f, 0.0f, true};
    result->boundingBox = {0.1f, 0.2f, 0.3f, 0.4f};
    result->directions["main"] = {0.5f, 0.5f, 0.7f};
    logic->PostprocessTrack(result);
    // The flip happens inside the crop, before the mapping to the frame: 1 - 0.25 = 0.75. For the
    // box the old right edge becomes the left one, 1 - 0.1 - 0.3 = 0.6. A direction only changes
    // the sign of x.
    EXPECT_NEAR(result->landmarks["a"].x, 0.75f * region.width + region.x, 1e-6);
    EXPECT_NEAR(result->boundingBox.x, 0.6f * region.width + region.x, 1e-6);
    EXPECT_EQ(result->directions["main"], cv::Point3f(-0.5f, 0.5f, 0.7f));
}

TEST_F(HandsLogic, AHandWithoutSideEndsTheTrackingPass) {
    // The plain detector gives no hand information: the pass that tracks the
    // new hand throws, and the track stays as the detection made it.
    const auto logic = make(document(true, "NeuralDetectorBase"));
    try {
        step(*logic, 100, 100);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "[HandsTrackLogic] hand specific data is not available");
    }
    ASSERT_EQ(logic->TrackObjects().size(), 1u);
    EXPECT_FALSE(logic->IsMirrored());
    // The surviving track fails again on the next frame, and the failure neither removes it nor
    // adds another.
    EXPECT_THROW(step(*logic, 100, 100), std::runtime_error);
    ASSERT_EQ(logic->TrackObjects().size(), 1u);

    // Without the mirroring the same hand tracks normally.
    const auto plain = make(document(false, "NeuralDetectorBase"));
    EXPECT_NO_THROW(step(*plain, 100, 100));
    EXPECT_EQ(plain->TrackObjects().size(), 1u);
}

TEST_F(HandsLogic, OnlyTheHandsLogicGivesTheHandDetectorItsConfiguration) {
    // The plain logic loads the base detector keys; the hand detector refuses them.
    json d = document(false);
    d["track_logic_type"] = "NeuralTrackLogicBase";
    package.AddTo(*files, d);
    files->Add("detector.dnn", Fixtures::detectorModel(256, 256, {0.2f, 0.8f}));
    auto system = std::make_shared<SystemConfig>();
    system->jsonReader = std::make_shared<JsonFileReader>(d);
    system->frameWidth = system->frameHeight = 256;
    // Built here and not through make, because Setup throws: make would lose the logic, and the
    // last check still needs its configuration.
    auto logic = std::make_shared<NeuralTrackLogicBase>();
    try {
        logic->Setup(files, system, static_cast<TargetDeviceClass>(2), "");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "[NeuralHandDetector] hand specific config == nullptr");
    }
    EXPECT_FALSE(dynamic_cast<HandDetectorConfig*>(logic->Config()->detectorConfig.get()));
}

TEST_F(HandsLogic, ThreeDimensionalHandsUseBothLogics) {
    auto made = TrackLogicFactory::Instance().createTrackLogic("NeuralHandsTrackLogic3d");
    ASSERT_TRUE(std::dynamic_pointer_cast<HandsTrackLogic3d>(made));
    EXPECT_TRUE(std::dynamic_pointer_cast<HandsTrackLogic>(
        TrackLogicFactory::Instance().createTrackLogic("NeuralHandsTrackLogic")));
    json d = document(true);
    // The start and end keys both name "center", the landmark this package's tracker provides.
    d["track_logic_3d"] = {{"left_camera", {{"fx", 100}, {"fy", 100}, {"cx", 128}, {"cy", 128}}},
                           {"reference_vector_start_landmark_key", "center"},
                           {"reference_vector_end_landmark_key", "center"}};
    d["ios_mid_end"] = {
        {"track_logic_3d", {{"default_reference_vector_length", 0.1}, {"camera_model", "opencv_default"}}}};
    const auto logic = make<HandsTrackLogic3d>(d);
    ASSERT_TRUE(dynamic_cast<HandDetectorConfig*>(logic->Config()->detectorConfig.get()));
    // The length is given only in the "ios_mid_end" section, so its presence shows that this
    // section is merged in for device class 2.
    EXPECT_TRUE(logic->Config3d().default_reference_vector_length);
    // No lifter fills the reference landmark: the 3D step throws after the hands' own handling.
    EXPECT_THROW(step(*logic, 100, 100), std::out_of_range);
    // The flag is set although the step threw, which shows that the hand preprocessing ran before
    // the 3D part.
    EXPECT_TRUE(logic->IsMirrored());
    // Without a left camera the 3D set-up refuses.
    d.erase("track_logic_3d");
    make<HandsTrackLogic3d>(d, {0.2f, 0.8f}, false);
}

}  // namespace
}  // namespace OE::ObjectTracker2D
