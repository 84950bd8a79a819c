/*
 * Runs the base tracking logic end to end on synthetic red-dot frames and tests its steps one by
 * one. The fixture sets up a logic from an in-memory package and drives it with SetFrameData,
 * Update and GetObjects. Time comes from a fake clock that moves only when a test advances it, so
 * the detection period can be tested exactly. Detection creates tracks, either within the update
 * or on a worker whose result a later update applies. The tracker then follows them, and a lifter
 * may add 3D landmarks. Crop geometry and the matching of detections to tracks are tested by
 * calling those steps directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/ObjectTracker2D/ObjectFiltering/ObjectComparers.h"
#include "src/OE/ObjectTracker2D/TrackLogic/NeuralTrackLogicBase.h"
#include "src/OE/ObjectTracker2D/Tracker/ITracker.h"
#include "src/OE/ObjectTracker2D/testing/DotPackage.h"

namespace OE::ObjectTracker2D {
namespace {

using nlohmann::json;

// The fake clock counts in nanoseconds.
constexpr std::int64_t MILLISECOND = 1000000;

// The time sits behind a shared pointer, so the functions handed to the logics see each advance
// and stay valid if they outlive this object. It is atomic because a logic may run its detection
// on a worker thread.
struct FakeClock {
    std::shared_ptr<std::atomic<std::int64_t>> now = std::make_shared<std::atomic<std::int64_t>>(10000 * MILLISECOND);
    SteadyClock clock() const {
        return [now = now] { return now->load(); };
    }
    void advance(std::int64_t ms) { *now += ms * MILLISECOND; }
};

// Lets a test seed tracks with the boxes they were tracked to.
class SeededLogic : public NeuralTrackLogicBase {
public:
    using NeuralTrackLogicBase::NeuralTrackLogicBase;
    // box is where the track is now and trackedBox where it was at frameStamp. Keeping the two
    // apart lets a test show which one a detection from that frame is compared with.
    void AddTrack(cv::Rect_<float> box, std::uint64_t frameStamp, cv::Rect_<float> trackedBox, int ttl) {
        TrackObject track;
        track.ttl = ttl;
        track.anchorBox = box;
        track.object = std::make_shared<Object>();
        track.object->boundingBox = box;
        track.boxHistory[frameStamp] = trackedBox;
        trackObjects.push_back(std::move(track));
    }
};

class NeuralLogic : public ::testing::Test {
protected:
    template <class Logic = NeuralTrackLogicBase>
    std::shared_ptr<Logic> make(const json& document, bool runAsync, bool expectSetup = true) {
        package.AddTo(*files, document);
        // The clock goes in through the constructor, so a Logic type needs one that takes a
        // SteadyClock. SeededLogic inherits it for that purpose.
        auto logic = std::make_shared<Logic>(fakeClock.clock());
        auto system = std::make_shared<SystemConfig>();
        system->jsonReader = std::make_shared<JsonFileReader>(document);
        system->frameWidth = package.frameSide;
        system->frameHeight = package.frameSide;
        system->runAsync = runAsync;
        EXPECT_EQ(logic->Setup(files, system, static_cast<TargetDeviceClass>(2), ""), expectSetup);
        return logic;
    }
    std::vector<std::shared_ptr<Object>> step(NeuralTrackLogicBase& logic, const cv::Mat& image) {
        FrameData frame;
        frame.image = image;
        // The format is set explicitly to match the four-channel images made by the helpers.
        frame.format = FrameFormat::RGBA;
        logic.SetFrameData(frame);
        logic.Update(std::make_shared<IUpdateParameters>());
        return logic.GetObjects();
    }
    cv::Mat dot(float x, float y) const {
        return Fixtures::redDotFrame(package.frameSide, package.frameSide, x, y, package.dotSize);
    }
    // Black but opaque: the alpha stays at 255, so the frame differs from one with a dot only in
    // the missing dot.
    cv::Mat empty() const { return cv::Mat(package.frameSide, package.frameSide, CV_8UC4, cv::Scalar(0, 0, 0, 255)); }
    // Turns the normalised landmark into pixels of a frame 256 wide and high, so it can be
    // compared with the position at which the dot was drawn.
    static cv::Point2f centre(const Object& object) {
        const auto& c = object.landmarks.at("center");
        return {c.x * 256, c.y * 256};
    }

    Fixtures::DotPackage package;
    std::shared_ptr<OE::Testing::MemoryFileFactory> files = std::make_shared<OE::Testing::MemoryFileFactory>();
    FakeClock fakeClock;
};

TEST_F(NeuralLogic, SetupMakesTheNamedComponents) {
    const auto full = make(package.config(), false);
    EXPECT_TRUE(full->Tracker());
    EXPECT_TRUE(full->Detector());
    EXPECT_FALSE(full->HasModelConverter());
    EXPECT_TRUE(dynamic_cast<const ConfidenceObjectComparer*>(full->Comparer()));

    json trackerOnly = package.config();
    trackerOnly.erase("detector_type");
    trackerOnly["object_comparer_type"] = "Proximity";  // without "X" and "Y" its set-up fails
    const auto tracking = make(trackerOnly, false);
    EXPECT_TRUE(tracking->Tracker());
    EXPECT_FALSE(tracking->Detector());
    // A failing comparer set-up does not fail the logic: the comparer falls back to confidence.
    EXPECT_TRUE(dynamic_cast<const ConfidenceObjectComparer*>(tracking->Comparer()));

    json disabled = package.config();
    disabled["tracker"]["enabled"] = false;
    // The model does not exist, yet set-up succeeds. A disabled tracker is not made at all, so its
    // model is not looked up.
    disabled["tracker"]["model_name"] = "missing.dnn";
    EXPECT_FALSE(make(disabled, false)->Tracker());

    OE::Testing::VisionLogCapture log;
    json unknownTracker = package.config();
    unknownTracker["tracker_type"] = "NeuralBasedTracker";
    make(unknownTracker, false, false);
    json unknownLifter = package.config();
    unknownLifter["lifter_type"] = "skeleton2";
    const auto noLifter = make(unknownLifter, false, false);
    // The lifter is set up before the detector, and its failure stops the set-up there. The
    // detector type in this document is valid.
    EXPECT_FALSE(noLifter->Detector());
    json unknownDetector = package.config();
    unknownDetector["detector_type"] = "Detector";
    make(unknownDetector, false, false);
    const auto texts = log.texts();
    // Only the end of a log text is compared, because the logger may put its own prefix in front.
    // It also closes the text with a line break.
    for (const std::string expected :
         {"Tracker isn't setup, unsupported tracker type", "Lifter isn't setup, unsupported lifter type",
          "Detector isn't setup, unsupported detector type"})
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
            return t.ends_with(expected + "\n");
        })) << expected;
}

TEST_F(NeuralLogic, ASecondSetupKeepsTheComparerWhenTheNameIsNotRegistered) {
    json document = package.config();
    document["object_comparer_type"] = "Proximity";
    document["object_comparer_params"] = {{"X", 0}, {"Y", 0}};
    const auto logic = make(document, false);
    ASSERT_TRUE(dynamic_cast<const ProximityObjectComparer*>(logic->Comparer()));
    // Works on the same logic on purpose: what the earlier set-up left in place is what this test
    // is about.
    const auto setupAgain = [&](const json& again) {
        auto system = std::make_shared<SystemConfig>();
        system->jsonReader = std::make_shared<JsonFileReader>(again);
        system->frameWidth = system->frameHeight = package.frameSide;
        EXPECT_TRUE(logic->Setup(files, system, static_cast<TargetDeviceClass>(2), ""));
    };
    struct Case {
        json params;
        bool proximity;
    };
    // The kept comparer is initialised with the new parameters; failing that, confidence.
    for (const Case& c : {Case{{{"X", 0.5}, {"Y", 0.5}}, true}, Case{json::object(), false}}) {
        json again = package.config();
        again["object_comparer_type"] = "Nearest";
        again["object_comparer_params"] = c.params;
        setupAgain(again);
        EXPECT_EQ(dynamic_cast<const ProximityObjectComparer*>(logic->Comparer()) != nullptr, c.proximity)
            << c.params.dump();
    }
}

// The period here is 40 ms, or 0.4 tenths of a second. It counts from the first step, which did
// run a detection although it found nothing. After 39 ms the dot is ignored, and one millisecond
// more is enough.
TEST_F(NeuralLogic, SynchronousDetectionRespectsItsPeriod) {
    const auto logic = make(package.config(), false);
    EXPECT_TRUE(step(*logic, empty()).empty());  // detects at once: nothing there
    fakeClock.advance(39);
    EXPECT_TRUE(step(*logic, dot(100, 100)).empty());  // 0.39 tenths: too early
    fakeClock.advance(1);
    const auto objects = step(*logic, dot(100, 100));  // 0.4: detected and tracked
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->label, "dot");
    EXPECT_LT(cv::norm(centre(*objects[0]) - cv::Point2f(100, 100)), 2.0);
    // One track is the default limit, so no further detection while it lives.
    fakeClock.advance(1000);
    const auto again = step(*logic, dot(101, 100));
    ASSERT_EQ(again.size(), 1u);
    // Callers may hold on to the pointer: the tracker updates the object and does not replace it.
    EXPECT_EQ(again[0], objects[0]);  // the same shared object, changed in place
}

TEST_F(NeuralLogic, AsynchronousDetectionIsAppliedByTheNextUpdate) {
    const auto logic = make(package.config(), true);
    // The first update only starts the detection on the worker and returns without its result.
    // Waiting makes sure the result is ready, so the next step applies it and the test does not
    // depend on thread timing.
    EXPECT_TRUE(step(*logic, dot(100, 120)).empty());
    logic->WaitForPendingDetection();
    const auto objects = step(*logic, dot(100, 120));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_LT(cv::norm(centre(*objects[0]) - cv::Point2f(100, 120)), 2.0);

    // A detection that throws on the worker is logged, and nothing old is applied again.
    json document = package.config();
    document["max_track_object_count"] = 2;
    const auto failing = make(document, true);
    OE::Testing::VisionLogCapture log;
    // The frame size differs from the one given at set-up, so the preprocessing on the worker
    // throws. The caller does not see the exception, only the log does.
    step(*failing, cv::Mat(128, 128, CV_8UC4, cv::Scalar(0, 0, 0, 255)));  // not the set-up size
    failing->WaitForPendingDetection();
    EXPECT_TRUE(step(*failing, dot(100, 120)).empty());
    const auto texts = log.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find("detection failed: [DetectorBase/Preprocess] frameRGBA passed to function") != std::string::npos;
    }));
    // A logic destroyed with a detection pending does not wait for it.
    step(*failing, dot(100, 120));
}

TEST_F(NeuralLogic, ARedDotIsFollowedForAHundredFrames) {
    const auto logic = make(package.config(), false);
    std::shared_ptr<Object> followed;
    for (int i = 0; i < 100; ++i) {
        // The dot moves sqrt(1.2^2 + 0.9^2) = 1.5 pixels a frame. A result two frames behind would
        // be 3 pixels off and break the limit of 2.
        const cv::Point2f truth(60.0f + 1.2f * i, 60.0f + 0.9f * i);
        const auto objects = step(*logic, dot(truth.x, truth.y));
        ASSERT_EQ(objects.size(), 1u) << "frame " << i;
        if (!followed)
            followed = objects[0];
        // Losing the dot and detecting it anew would give a new object, so the same pointer shows
        // one unbroken track.
        EXPECT_EQ(objects[0], followed) << "frame " << i;
        EXPECT_LT(cv::norm(centre(*objects[0]) - truth), 2.0) << "frame " << i;
        fakeClock.advance(33);
    }
}

TEST_F(NeuralLogic, TracksAreLiftedAfterFiltering) {
    json document = package.config();
    document["lifter_type"] = "skeleton";
    document["lifter"] = {
        {"landmark_labels_2d", {"center"}}, {"landmark_labels_3d", {"c3"}}, {"max_frames", 2},
        {"model_name", "lifter.dnn"},       {"net_input_name", "data"},     {"net_output_names", {"out"}},
        {"coreml_mode", "Disabled"}};
    // (newest x, newest y, oldest x), channel-major over the two-frame window.
    files->Add("lifter.dnn", Fixtures::lifterModel(2, 2, {{0, 1, 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}}, {0, 0, 0}));
    const auto logic = make(document, false);
    ASSERT_TRUE(logic->HasLifter());
    step(*logic, dot(100, 100));
    // One more frame fills the two-row window with different values, which is needed to tell the
    // newest row from the oldest.
    fakeClock.advance(33);
    const auto objects = step(*logic, dot(110, 104));
    ASSERT_EQ(objects.size(), 1u);
    const cv::Point3f lifted = objects[0]->landmarks3D.at("c3");
    // Square frame: both axes map [0, 1] to [-1, 1].
    EXPECT_NEAR(lifted.x, 2 * 110 / 256.0f - 1, 0.02f);
    EXPECT_NEAR(lifted.y, 2 * 104 / 256.0f - 1, 0.02f);
    // The z output carries the x of the first frame, 100. The tolerance of 0.02 is about 2.6
    // pixels, so it cannot be mistaken for the 110 of the second frame.
    EXPECT_NEAR(lifted.z, 2 * 100 / 256.0f - 1, 0.02f);
    EXPECT_EQ(logic->TrackObjects()[0].landmarksHistory.size(), 2u);

    // A lifter whose set-up fails is dropped and the set-up reports it.
    OE::Testing::VisionLogCapture log;
    // An empty window is refused. As with an unknown lifter type, the set-up ends before the
    // detector is made.
    document["lifter"]["max_frames"] = 0;
    const auto failed = make(document, false, false);
    EXPECT_FALSE(failed->HasLifter());
    EXPECT_FALSE(failed->Detector());
    const auto texts = log.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.ends_with("Lifter isn't setup, lifter setup failed\n");
    }));
}

TEST_F(NeuralLogic, CropGeometryPaddingAndRotation) {
    json document = package.config();
    document["tracker"]["image_height"] = 128;
    const auto logic = make(document, false, false);  // the tracker network wants 64x64: set-up fails
    const cv::Mat frame(480, 640, CV_8UC4, cv::Scalar::all(255));
    // The crop can be tested although the set-up failed, since the configuration is already loaded
    // by then.
    const cv::Mat crop = logic->PreprocessTrack(frame, {0.375f, 0.375f, 0.25f, 0.25f}, {0, -1, 0}, nullptr);
    EXPECT_EQ(crop.size(), cv::Size(128, 128));
    // 160 pixels wide against 120 high: w' = 0.35, h' = 0.35 * 640 / 480, scaled by 128 / 224.
    EXPECT_NEAR(logic->CropRegion().width, 0.35f, 0.004f);
    EXPECT_NEAR(logic->CropRegion().height, 0.35f * 640 / 480, 0.004f);
    EXPECT_NEAR(logic->CropRegion().x + logic->CropRegion().width / 2, 0.5f, 0.004f);

    // A region wider than the frame is padded: on the right, or split around the content.
    const cv::Mat narrow(400, 100, CV_8UC4, cv::Scalar::all(255));
    const cv::Mat rightPadded = logic->PreprocessTrack(narrow, {0.05f, 0.45f, 0.9f, 0.1f}, {0, -1, 0}, nullptr);
    const cv::Rect_<float> rightRegion = logic->CropRegion();
    EXPECT_FLOAT_EQ(rightRegion.x, 0.0f);
    EXPECT_EQ(rightPadded.at<cv::Vec4b>(64, 0)[0], 255);
    // The frame is white throughout, so black can only come from padding. The content begins at
    // the left edge and the padding lies on the right.
    EXPECT_EQ(rightPadded.at<cv::Vec4b>(64, 127)[0], 0);

    json centred = document;
    centred["pad_type"] = "center";
    centred["use_rotation_preprocess"] = true;
    const auto centreLogic = make(centred, false, false);
    // The upward direction keeps the crop unrotated even though rotation is enabled here, so the
    // padding can still be measured along a row.
    const cv::Mat centrePadded = centreLogic->PreprocessTrack(narrow, {0.05f, 0.45f, 0.9f, 0.1f}, {0, -1, 0}, nullptr);
    int left = 0;
    while (left < 128 && centrePadded.at<cv::Vec4b>(64, left)[0] == 0)
        ++left;
    int right = 0;
    while (right < 128 && centrePadded.at<cv::Vec4b>(64, 127 - right)[0] == 0)
        ++right;
    EXPECT_GT(left, 0);
    // When the padding cannot be split evenly, the extra column goes to the right.
    EXPECT_TRUE(right == left || right == left + 1) << left << " " << right;
    // Padding on the left moves the start of the region outside the frame. The negative x is
    // needed to map results back correctly.
    EXPECT_LT(centreLogic->CropRegion().x, 0.0f);

    // A direction to the right turns the crop a quarter clockwise, and results turn back.
    centreLogic->PreprocessTrack(frame, {0.375f, 0.375f, 0.25f, 0.25f}, {0.9f, 0.1f, 0}, nullptr);
    EXPECT_EQ(centreLogic->CropRotation(), 1);
    const cv::Rect_<float> region = centreLogic->CropRegion();
    auto object = std::make_shared<Object>();
    object->landmarks["a"] = {0.2f, 0.3f, 0.0f, true};
    object->boundingBox = {0.1f, 0.2f, 0.3f, 0.4f};
    object->directions["main"] = {1, 0, 0};
    centreLogic->PostprocessTrack(object);
    // Turning back maps (x, y) to (y, 1 - x), so (0.2, 0.3) becomes (0.3, 0.8), after which the
    // crop region is applied. The box swaps its sides, which is why its new width comes from the
    // old height of 0.4, and the direction (1, 0) becomes (0, -1).
    EXPECT_NEAR(object->landmarks["a"].x, 0.3f * region.width + region.x, 1e-6);
    EXPECT_NEAR(object->landmarks["a"].y, 0.8f * region.height + region.y, 1e-6);
    EXPECT_NEAR(object->boundingBox.width, 0.4f * region.width, 1e-6);
    EXPECT_EQ(object->directions["main"], cv::Point3f(0, -1, 0));
    EXPECT_THROW(centreLogic->PostprocessTrack(nullptr), std::runtime_error);
    EXPECT_THROW(centreLogic->PreprocessTrack(cv::Mat(), {0, 0, 1, 1}, {0, -1, 0}, nullptr), std::runtime_error);
}

TEST_F(NeuralLogic, DetectionsBecomeTracksWithoutDuplicates) {
    json document = package.config();
    document["max_track_object_count"] = 5;
    const auto logic = make(document, false);
    const auto detection = [](float x, float confidence) {
        auto object = std::make_shared<Object>();
        object->boundingBox = {x, 0.2f, 0.3f, 0.3f};
        object->confidence = confidence;
        return object;
    };
    // 0.8 and 0.9 overlap by more than 0.7: the more confident one is taken
    // first and the other dropped; 0.5 is not confident enough to start a track.
    logic->ApplyDetectionResult({detection(0.1f, 0.8f), detection(0.11f, 0.9f), detection(0.6f, 0.5f)}, 1, 5);
    ASSERT_EQ(logic->TrackObjects().size(), 1u);
    EXPECT_FLOAT_EQ(logic->TrackObjects()[0].object->confidence, 0.9f);
    EXPECT_EQ(logic->TrackObjects()[0].ttl, 5);
    // The limit of the update holds.
    logic->ApplyDetectionResult({detection(0.5f, 0.9f), detection(0.0f, 0.95f)}, 2, 1);
    EXPECT_EQ(logic->TrackObjects().size(), 1u);

    // A track already matched takes no second detection: the next one goes to
    // the best of the tracks still unmatched.
    const auto seeded = make<SeededLogic>(document, false);
    seeded->AddTrack({0.1f, 0.1f, 0.3f, 0.3f}, 7, {0.1f, 0.1f, 0.3f, 0.3f}, 2);
    // This track is at 0.6 now but was at 0.11 in frame 7. Detections are compared with the box
    // from their own frame, because the object may have moved on while the detection ran.
    seeded->AddTrack({0.6f, 0.6f, 0.3f, 0.3f}, 7, {0.11f, 0.1f, 0.3f, 0.3f}, 2);
    const auto over = [](float confidence) {
        auto object = std::make_shared<Object>();
        object->boundingBox = {0.1f, 0.1f, 0.3f, 0.3f};
        object->confidence = confidence;
        return object;
    };
    // The first detection takes the track that fits exactly, and the second goes to the other one
    // with an overlap of about 0.94. Comparing with the current box at 0.6 would find no overlap
    // and leave its ttl at 2.
    seeded->ApplyDetectionResult({over(0.9f), over(0.8f)}, 7, 5);
    ASSERT_EQ(seeded->TrackObjects().size(), 2u);
    EXPECT_EQ(seeded->TrackObjects()[0].ttl, 5);
    EXPECT_EQ(seeded->TrackObjects()[1].ttl, 5);
    // A match renews the ttl but leaves the box alone, as the detection's box is older than the
    // tracked one.
    EXPECT_FLOAT_EQ(seeded->TrackObjects()[1].object->boundingBox.x, 0.6f);

    // The attitude follows the "main" direction; (0, -1) is the identity.
    auto turned = logic->GetObjects();
    // GetObjects hands out the logic's own objects, so this change is seen by the next call, which
    // works out the attitude again.
    turned[0]->directions["main"] = {0, -1, 0};
    const Quaternion q = logic->GetObjects()[0]->attitude;
    EXPECT_NEAR(q[2], 0.0f, 1e-5);
    // The sign is ignored because q and -q describe the same rotation.
    EXPECT_NEAR(std::fabs(q[3]), 1.0f, 1e-5);
}

}  // namespace
}  // namespace OE::ObjectTracker2D
