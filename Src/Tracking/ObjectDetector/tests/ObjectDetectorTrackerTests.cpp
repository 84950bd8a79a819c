/*
 * Drives the tracker with small test networks and generated frames, and looks inside it through
 * DetectorInspection. The fixture makes a new image and record for each frame and keeps them until
 * the test ends. Since models load in the background, tests send frames until a folder counts as
 * loaded, then check which system is kept, how many loads ran and what was logged. Separate tests
 * cover the frame size calculation and the step from detections to record entries, which need no
 * model.
 */
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/ObjectDetector/ObjectDetectorTracker.h"
#include "Src/Tracking/ObjectDetector/internal/DetectorInspection.h"
#include "Src/Tracking/ObjectDetector/internal/TrackedObjects.h"
#include "Src/Tracking/ProcessingImageSize.h"
#include "Src/Tracking/TrackerRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/Common/Camera.h"
#include "src/OE/ObjectDetector/ObjectDetectorSystem.h"
#include "src/OE/ObjectDetector/testing/HandRegressorTestModel.h"
#include "src/OE/ObjectDetector/testing/HandTestModel.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace BV::Tracking::ObjectDetectorTracker {
namespace {

using ObjectInfo = OE::ObjectDetector::ObjectDetector::ObjectInfo;

// The test hand networks in `name`, a folder of `root`.
std::string handFolder(const QuorTesting::TempFolder& root, const std::string& name) {
    // The returned path ends in a slash and is also the string by which the tests ask
    // DetectorInspection about the folder, so the same string has to go into the parameters.
    nlohmann::json config = OE::ObjectDetector::Testing::handTestConfig();
    config["objects"] = {"hand"};
    config["tracker"] = OE::ObjectDetector::Testing::handTrackerTestSection();
    root.write(name + "/hand_data.json", config.dump());
    root.write(name + "/hands.dnn", OE::ObjectDetector::Testing::handTestModel());
    root.write(name + "/track.dnn", OE::ObjectDetector::Testing::handTrackingTestModel());
    return root.path() + "/" + name + "/";
}

// A folder whose configuration the detector refuses.
std::string brokenFolder(const QuorTesting::TempFolder& root, const std::string& name) {
    // The text is well-formed JSON, so the refusal comes from its content and not from parsing.
    root.write(name + "/hand_data.json", "{\"model\": 3}");
    return root.path() + "/" + name + "/";
}

TrackingParameters handModel(const std::string& folder) {
    TrackingParameters parameters;
    parameters.objectDetectorParameters->modelType = ModelType::Hand;
    parameters.objectDetectorParameters->modelDataPath = folder;
    parameters.objectDetectorParameters->enableCatalystSgemmTuning = true;
    return parameters;
}

// The whole log line, including the space and line break at its end; the tests count lines equal
// to this text.
std::string failure(const std::string& folder) { return "object detector model loading failed " + folder + " \n"; }

// Members are destroyed in reverse order, so the tracker goes before the log capture and the
// temporary folder it was working with.
class ObjectDetectorTrackerTest : public ::testing::Test {
protected:
    // The returned record stays valid while later frames are added: the vector may move its
    // pointers, but not the records they own.
    TrackingData& track(const TrackingParameters& parameters, int width = 1280, int height = 720,
                        BV::ColorSpace space = BV::ColorSpace::RGBY) {
        images.push_back(std::make_unique<ImageObjC>(width, height, space, true));
        frames.push_back(std::make_unique<TrackingData>());
        frames.back()->cameraInfo.setType(CameraType::Back);
        tracker.track(images.back().get(), nullptr, frames.back().get(), parameters);
        return *frames.back();
    }
    // Frames until one finds the folder's background load finished (every load finishes;
    // the count only stops a broken run).
    void trackUntilLoaded(const TrackingParameters& parameters, const std::string& folder) {
        // The condition is checked before a frame is sent, so a folder already loaded gets no
        // further frame. Loaded also covers a load that failed, which is why the broken folders
        // can be waited for in the same way.
        for (int i = 0; i < 100000 && !DetectorInspection::loaded(tracker, folder); ++i) {
            std::this_thread::yield();
            track(parameters, 64, 64);
        }
        // A failed ASSERT leaves this helper and not the calling test, which then carries on with
        // its own checks.
        ASSERT_TRUE(DetectorInspection::loaded(tracker, folder)) << folder;
    }

    QuorTesting::TempFolder root;
    BV::Testing::LogCapture log;
    Tracker tracker{TrackingParameters{}};
    std::vector<std::unique_ptr<ImageObjC>> images;
    std::vector<std::unique_ptr<TrackingData>> frames;
};

TEST(ProcessingImageSize, TheShortSideBecomes360AndTheLongSideAMultipleOf8) {
    struct Case {
        int width, height;
        std::uint32_t transform;
        Size<int> expected;
    };
    // 1000 x 700 scales to 514.3 x 360 and the long side goes to 512, the nearest multiple of 8;
    // 1149 x 800 gives 517.1 and goes up to 520. 484 lies exactly between 480 and 488 and becomes
    // 480, while 485 becomes 488. Transform 1 swaps the sides of the result.
    const Case cases[] = {
        {1280, 720, 0, {640, 360}}, {1280, 720, 1, {360, 640}}, {1000, 700, 0, {512, 360}},
        {1149, 800, 0, {520, 360}}, {500, 500, 0, {360, 360}},  {720, 1280, 0, {360, 640}},
        {1000, 750, 0, {480, 360}}, {484, 360, 0, {480, 360}},  {485, 360, 0, {488, 360}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(processingImageSize(c.width, c.height, 360, RectTransform{c.transform}), c.expected)
            << c.width << " x " << c.height << " turn " << c.transform;
}

// Builds a detection with a chosen number of points and directions, so that incomplete hands can
// be made too.
ObjectInfo detection(std::string label, std::size_t points, std::size_t directions) {
    ObjectInfo object;
    object.label = std::move(label);
    object.box = {0.25f, 0.5f, 0.5f, 0.25f};
    object.id = 11;
    object.keypoints.assign(points, cv::Point2f(0.0f, 0.0f));
    // Two points get distinct values, so that wrist and palm can be told apart; any other number
    // stays at the origin.
    if (points == 2)
        object.keypoints = {{0.1f, 0.2f}, {0.3f, 0.4f}};
    for (std::size_t i = 0; i < directions; ++i) {
        // Direction 0 becomes (0, 1, 2) and direction 1 becomes (3, 4, 5), so each component shows
        // where it came from.
        const auto first = static_cast<float>(3 * i);
        object.directions.emplace_back(first, first + 1.0f, first + 2.0f);
    }
    object.handSize = 0.5f;
    object.isOpen = true;
    return object;
}

// The three detections are a complete hand, the same under a label with a capital, and a hand that
// lacks its second point.
TEST(ObjectDetectorTrackedObjects, HandsArePublishedWithTheirDetailsAndOtherLabelsAsObjects) {
    TrackerData record;
    publishObjects({detection("hand", 2, 2), detection("Hand", 2, 2), detection("hand", 1, 2)}, record);
    EXPECT_TRUE(record.isDataAvailable);
    ASSERT_EQ(record.objects.size(), 3u);
    const auto* hand = dynamic_cast<const TrackerData::HandObject*>(record.objects[0].get());
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->label, "hand");
    // The box is given by its corner and the record by its centre: 0.25 + 0.5 / 2 = 0.5 and 0.5 +
    // 0.25 / 2 = 0.625.
    EXPECT_EQ(hand->center, glm::vec2(0.5f, 0.625f));
    EXPECT_EQ(hand->size, glm::vec2(0.5f, 0.25f));
    // The first keypoint is the wrist and the second the palm; the first direction is the palm's
    // and the second the normal.
    EXPECT_EQ(hand->wristPoint, glm::vec2(0.1f, 0.2f));
    EXPECT_EQ(hand->palmPoint, glm::vec2(0.3f, 0.4f));
    EXPECT_EQ(hand->palmDirection, glm::vec3(0.0f, 1.0f, 2.0f));
    EXPECT_EQ(hand->normDirection, glm::vec3(3.0f, 4.0f, 5.0f));
    EXPECT_EQ(hand->handSize, 0.5f);
    EXPECT_TRUE(hand->isOpen);
    EXPECT_EQ(hand->id, 11);
    EXPECT_EQ(record.objects[1]->getType(), ObjectType::OBJECT);  // the label's case counts
    const auto* onePoint = dynamic_cast<const TrackerData::HandObject*>(record.objects[2].get());
    ASSERT_NE(onePoint, nullptr);
    // Without both points the entry is still a hand, but its details stay at zero, even the hand
    // size, which the detection gave as 0.5.
    EXPECT_EQ(onePoint->palmPoint, glm::vec2(0.0f));
    EXPECT_EQ(onePoint->handSize, 0.0f);

    // The same record is used again, so the three old entries and the flag must be cleared by an
    // empty list.
    publishObjects({}, record);
    EXPECT_FALSE(record.isDataAvailable);
    EXPECT_TRUE(record.objects.empty());
}

// The first frame makes the folder known and returns without data; later frames find the finished
// load.
TEST_F(ObjectDetectorTrackerTest, ModelsLoadInTheBackgroundAndTheDetectorGetsTheShrunkFrame) {
    const std::string folder = handFolder(root, "hands");
    TrackingData& first = track(handModel(folder));
    EXPECT_FALSE(first.objectDetectorTrackerData->isDataAvailable);
    EXPECT_TRUE(DetectorInspection::knows(tracker, folder));
    EXPECT_FALSE(DetectorInspection::loaded(tracker, folder)) << "loaded in the background";
    trackUntilLoaded(handModel(folder), folder);
    const auto system = DetectorInspection::system(tracker, folder);
    ASSERT_NE(system, nullptr);

    // A blank frame: the registered detector tracks no hand, so nothing is published.
    TrackingData& data = track(handModel(folder));
    // The 1280 x 720 frame is shrunk to 640 x 360, while the system's camera below keeps the fixed
    // portrait size of 360 x 640.
    EXPECT_EQ(DetectorInspection::lastFrameSize(tracker), cv::Size(640, 360));
    EXPECT_EQ(system->GetCamera().width, 360);
    EXPECT_EQ(system->GetCamera().height, 640);
    EXPECT_NE(system->GetState(), ObjectDetectorConstants::STATE_RUNNING);
    EXPECT_FALSE(data.objectDetectorTrackerData->isDataAvailable);
    EXPECT_TRUE(data.objectDetectorTrackerData->objects.empty());
    // Many frames were sent while the model was loading, and together they caused a single load.
    EXPECT_EQ(DetectorInspection::modelLoads(tracker), 1u);
    EXPECT_EQ(log.count(failure(folder)), 0u);
}

TEST_F(ObjectDetectorTrackerTest, EachFolderHasItsSystemAndTheLegacyModelRunsNothing) {
    const std::string hands = handFolder(root, "hands");
    const std::string other = handFolder(root, "other");
    trackUntilLoaded(handModel(hands), hands);
    trackUntilLoaded(handModel(other), other);
    const auto first = DetectorInspection::system(tracker, hands);
    // One frame is enough here, because the first folder's system is already there and nothing has
    // to load.
    track(handModel(hands));  // back to the first folder: its system is kept
    EXPECT_EQ(DetectorInspection::system(tracker, hands), first);
    EXPECT_NE(DetectorInspection::system(tracker, other), first);
    EXPECT_EQ(DetectorInspection::modelLoads(tracker), 2u);
    // Default parameters select the legacy model: the load count stays at two and the record stays
    // without data.
    TrackingParameters legacy;
    track(legacy);
    EXPECT_EQ(DetectorInspection::modelLoads(tracker), 2u);
    EXPECT_FALSE(frames.back()->objectDetectorTrackerData->isDataAvailable);
    // Without a folder of its own a lens gets the core resources' hand model.
    const std::string defaultFolder = Utils::getCoreResourcesPath() + "TrackingData/objectdetection/";
    // With an empty path the tracker must look up the default folder. Only the folder and the
    // count are checked, since loaded holds for a failed load as well.
    trackUntilLoaded(handModel(""), defaultFolder);
    EXPECT_EQ(DetectorInspection::modelLoads(tracker), 3u);
}

TEST_F(ObjectDetectorTrackerTest, AFrameNoConverterTakesIsRefusedWithItsOwnError) {
    TrackingData untouched;
    const std::string folder = handFolder(root, "hands");
    // A null image must return before a load is started, hence the count of zero.
    tracker.track(nullptr, nullptr, &untouched, handModel(folder));  // no frame: nothing to do
    EXPECT_EQ(DetectorInspection::modelLoads(tracker), 0u);
    // The model is loaded first, so the red frame meets a tracker whose system is ready and the
    // error can come from the conversion.
    trackUntilLoaded(handModel(folder), folder);
    try {
        track(handModel(folder), 1280, 720, BV::ColorSpace::Red);
        ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "[ObjectDetectorTracker] No converter from the frame's colour space to RGBA");
    }
}

// Covers two ways to fail: a refused configuration, which is logged and leaves an empty system,
// and an unknown model type, which throws. Neither may be tried again on later frames.
TEST_F(ObjectDetectorTrackerTest, AModelThatFailsIsNotLoadedAgain) {
    const std::string broken = brokenFolder(root, "broken");
    const std::string other = brokenFolder(root, "other");
    trackUntilLoaded(handModel(broken), broken);
    // These frames come after the failure was recorded; each one could start a second load if the
    // empty result were not kept.
    for (int i = 0; i < 4; ++i)
        track(handModel(broken), 64, 64);
    EXPECT_EQ(DetectorInspection::system(tracker, broken), nullptr);
    EXPECT_EQ(DetectorInspection::modelLoads(tracker), 1u);
    trackUntilLoaded(handModel(other), other);
    track(handModel(broken), 64, 64);  // back to the failed folder: its empty result is kept
    EXPECT_EQ(DetectorInspection::modelLoads(tracker), 2u);
    EXPECT_EQ(log.count(failure(broken)), 1u);
    EXPECT_EQ(log.count(failure(other)), 1u);
    // One line for each broken folder and nothing else, however many frames were sent.
    EXPECT_EQ(log.lines().size(), 2u);

    // The folder has already failed, but with another model type it counts as a new model, so a
    // third load starts.
    auto unknown = handModel(broken);
    unknown.objectDetectorParameters->modelType = 7;
    track(unknown, 64, 64);
    bool reported = false;
    // The load that throws is reported by the frame that finds it finished, once.
    for (int i = 0; i < 100000 && !reported; ++i) {
        std::this_thread::yield();
        try {
            track(unknown, 64, 64);
        } catch (const Exception& error) {
            EXPECT_STREQ(error.what(),
                         "BV::Tracking::ObjectDetectorTracker::Tracker: Unknown oe model type with index 7");
            reported = true;
        }
    }
    EXPECT_TRUE(reported) << "an unknown model type loaded";
    // Once the error has been thrown, further frames with the same parameters pass quietly and
    // start no load.
    EXPECT_NO_THROW(track(unknown, 64, 64));
    EXPECT_NO_THROW(track(unknown, 64, 64));
    EXPECT_EQ(DetectorInspection::modelLoads(tracker), 3u);
    EXPECT_EQ(tracker.getSupportedColorspaces(unknown), ColorSpaceSet{BV::ColorSpace::RGBY});
    EXPECT_TRUE(tracker.shouldRunAsync());
}

}  // namespace
}  // namespace BV::Tracking::ObjectDetectorTracker
