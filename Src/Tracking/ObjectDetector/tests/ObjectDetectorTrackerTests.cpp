#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/ObjectDetector/ObjectDetectorTracker.h"
#include "Src/Tracking/ProcessingImageSize.h"
#include "Src/Tracking/TrackerRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/ModelLoadPool.h"
#include "Src/Tracking/tests/ManualThreadPool.h"

#include <gtest/gtest.h>

#include <opencv2/core/mat.hpp>

namespace BV::Tracking::ObjectDetectorTracker {
namespace {

using Tracking::Testing::ManualPool;

struct FakeRecord {
    int created = 0;
    std::string folder;
    int detectorIndex = -1;
    bool tuning = false;
    bool refuse = false;
    int state = ObjectDetectorConstants::STATE_RUNNING;
    std::vector<DetectorObject> objects;
    cv::Size frameSize;
    int cameraWidth = 0;
    int cameraHeight = 0;
    double fov = 0.0;
    int portrait = -1;
};

class FakeDetector final : public IDetectorSystem {
public:
    explicit FakeDetector(std::shared_ptr<FakeRecord> record) : record_(std::move(record)) {}
    void setDefaultImuToCameraRotation(bool portrait) override { record_->portrait = portrait; }
    void setFrameData(int width, int height, double fov, const cv::Mat& rgba) override {
        record_->cameraWidth = width;
        record_->cameraHeight = height;
        record_->fov = fov;
        record_->frameSize = rgba.size();
    }
    void update() override {}
    int getState() const override { return record_->state; }
    std::vector<DetectorObject> getTrackedObjects() const override { return record_->objects; }

private:
    std::shared_ptr<FakeRecord> record_;
};

DetectorObject detection(std::string label, std::size_t points, std::size_t directions) {
    DetectorObject object;
    object.label = std::move(label);
    object.x = 0.25f;
    object.y = 0.5f;
    object.width = 0.5f;
    object.height = 0.25f;
    object.id = 11;
    object.points.assign(points, glm::vec2(0.0f));
    if (points == 2)
        object.points = {{0.1f, 0.2f}, {0.3f, 0.4f}};
    for (std::size_t i = 0; i < directions; ++i)
        object.directions.push_back(static_cast<float>(i));
    object.handSize = 0.5f;
    object.isOpen = true;
    return object;
}

TrackingParameters handModel(std::string folder = "models/hands/") {
    TrackingParameters parameters;
    parameters.objectDetectorParameters->modelType = ModelType::Hand;
    parameters.objectDetectorParameters->modelDataPath = std::move(folder);
    parameters.objectDetectorParameters->enableCatalystSgemmTuning = true;
    return parameters;
}

class ObjectDetectorTrackerTest : public ::testing::Test {
protected:
    ObjectDetectorTrackerTest() {
        // The tracker takes the creator and the pool installed when it is made.
        installModelLoadPool(pool);
        setDetectorCreator(
            [record = record](int index, const std::string& folder, bool tuning) -> std::shared_ptr<IDetectorSystem> {
                ++record->created;
                record->detectorIndex = index;
                record->folder = folder;
                record->tuning = tuning;
                if (record->refuse)
                    return nullptr;
                return std::make_shared<FakeDetector>(record);
            });
        tracker = std::make_unique<Tracker>(TrackingParameters{});
    }
    ~ObjectDetectorTrackerTest() override {
        setDetectorCreator(nullptr);
        installModelLoadPool(nullptr);
    }
    TrackingData& track(const TrackingParameters& parameters, int width = 1280, int height = 720,
                        BV::ColorSpace space = BV::ColorSpace::RGBY) {
        images.push_back(std::make_unique<ImageObjC>(width, height, space, true));
        frames.push_back(std::make_unique<TrackingData>());
        frames.back()->cameraInfo.setType(CameraType::Back);
        tracker->track(images.back().get(), nullptr, frames.back().get(), parameters);
        return *frames.back();
    }

    std::shared_ptr<FakeRecord> record = std::make_shared<FakeRecord>();
    std::shared_ptr<ManualPool> pool = ManualPool::create(false);
    std::unique_ptr<Tracker> tracker;
    std::vector<std::unique_ptr<ImageObjC>> images;
    std::vector<std::unique_ptr<TrackingData>> frames;
};

TEST(ProcessingImageSize, TheShortSideBecomes360AndTheLongSideAMultipleOf8) {
    struct Case {
        int width, height;
        std::uint32_t transform;
        Size<int> expected;
    };
    const Case cases[] = {
        {1280, 720, 0, {640, 360}}, {1280, 720, 1, {360, 640}}, {1000, 700, 0, {512, 360}},
        {1149, 800, 0, {520, 360}}, {500, 500, 0, {360, 360}},  {720, 1280, 0, {360, 640}},
        {1000, 750, 0, {480, 360}}, {484, 360, 0, {480, 360}},  {485, 360, 0, {488, 360}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(processingImageSize(c.width, c.height, 360, RectTransform{c.transform}), c.expected)
            << c.width << " x " << c.height << " turn " << c.transform;
}

TEST_F(ObjectDetectorTrackerTest, ModelsLoadInTheBackgroundAndHandsArePublishedWithTheirDetails) {
    record->objects = {detection("hand", 2, 6), detection("Hand", 2, 6), detection("hand", 1, 6)};
    TrackingData& first = track(handModel());
    EXPECT_FALSE(first.objectDetectorTrackerData->isDataAvailable);
    EXPECT_EQ(record->created, 0);
    pool->runPending();
    EXPECT_EQ(record->created, 1);
    EXPECT_EQ(record->detectorIndex, 1);
    EXPECT_EQ(record->folder, "models/hands/");
    EXPECT_TRUE(record->tuning);

    TrackingData& data = track(handModel());
    EXPECT_EQ(record->frameSize, cv::Size(640, 360));
    EXPECT_EQ(record->cameraWidth, 360);
    EXPECT_EQ(record->cameraHeight, 640);
    EXPECT_EQ(record->portrait, 0);  // the back camera
    const auto& record3 = *data.objectDetectorTrackerData;
    EXPECT_TRUE(record3.isDataAvailable);
    ASSERT_EQ(record3.objects.size(), 3u);
    const auto* hand = dynamic_cast<const TrackerData::HandObject*>(record3.objects[0].get());
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->center, glm::vec2(0.5f, 0.625f));
    EXPECT_EQ(hand->size, glm::vec2(0.5f, 0.25f));
    EXPECT_EQ(hand->wristPoint, glm::vec2(0.1f, 0.2f));
    EXPECT_EQ(hand->palmPoint, glm::vec2(0.3f, 0.4f));
    EXPECT_EQ(hand->palmDirection, glm::vec3(0.0f, 1.0f, 2.0f));
    EXPECT_EQ(hand->normDirection, glm::vec3(3.0f, 4.0f, 5.0f));
    EXPECT_EQ(hand->handSize, 0.5f);
    EXPECT_TRUE(hand->isOpen);
    EXPECT_EQ(hand->id, 11);
    EXPECT_EQ(record3.objects[1]->getType(), ObjectType::OBJECT);  // the label's case counts
    const auto* onePoint = dynamic_cast<const TrackerData::HandObject*>(record3.objects[2].get());
    ASSERT_NE(onePoint, nullptr);
    EXPECT_EQ(onePoint->palmPoint, glm::vec2(0.0f));
    EXPECT_EQ(onePoint->handSize, 0.0f);

    record->state = 2;
    EXPECT_FALSE(track(handModel()).objectDetectorTrackerData->isDataAvailable);
    EXPECT_TRUE(frames.back()->objectDetectorTrackerData->objects.empty());
}

TEST_F(ObjectDetectorTrackerTest, EachFolderHasItsSystemAndTheLegacyModelRunsNothing) {
    track(handModel());
    pool->runPending();
    track(handModel());
    track(handModel("models/other/"));
    pool->runPending();
    track(handModel("models/other/"));
    track(handModel());  // back to the first folder: its system is kept
    pool->runPending();
    EXPECT_EQ(record->created, 2);
    TrackingParameters legacy;
    track(legacy);
    pool->runPending();
    EXPECT_EQ(record->created, 2);
    EXPECT_FALSE(frames.back()->objectDetectorTrackerData->isDataAvailable);
    // Without a folder of its own a lens gets the core resources' hand model.
    track(handModel(""));
    pool->runPending();
    EXPECT_EQ(record->created, 3);
    EXPECT_EQ(record->folder, Utils::getCoreResourcesPath() + "TrackingData/objectdetection/");
}

TEST_F(ObjectDetectorTrackerTest, AFrameNoConverterTakesIsRefusedWithItsOwnError) {
    TrackingData untouched;
    tracker->track(nullptr, nullptr, &untouched, handModel());  // no frame: nothing to do
    EXPECT_EQ(pool->pendingCount(), 0u);
    track(handModel());
    pool->runPending();
    try {
        track(handModel(), 1280, 720, BV::ColorSpace::Red);
        ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "[ObjectDetectorTracker] No converter from the frame's colour space to RGBA");
    }
}

TEST_F(ObjectDetectorTrackerTest, AModelThatFailsIsNotLoadedAgain) {
    record->refuse = true;
    for (int i = 0; i < 4; ++i) {
        track(handModel());
        pool->runPending();
    }
    EXPECT_EQ(record->created, 1);
    track(handModel("models/other/"));
    pool->runPending();
    track(handModel());  // back to the failed folder: its empty result is kept
    pool->runPending();
    EXPECT_EQ(record->created, 2);

    auto unknown = handModel();
    unknown.objectDetectorParameters->modelType = 7;
    track(unknown);
    pool->runPending();
    try {
        track(unknown);
        FAIL() << "an unknown model type loaded";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "BV::Tracking::ObjectDetectorTracker::Tracker: Unknown oe model type with index 7");
    }
    EXPECT_NO_THROW(track(unknown));  // reported once
    pool->runPending();
    EXPECT_NO_THROW(track(unknown));
    EXPECT_EQ(tracker->getSupportedColorspaces(unknown), ColorSpaceSet{BV::ColorSpace::RGBY});
    EXPECT_TRUE(tracker->shouldRunAsync());
}

}  // namespace
}  // namespace BV::Tracking::ObjectDetectorTracker
