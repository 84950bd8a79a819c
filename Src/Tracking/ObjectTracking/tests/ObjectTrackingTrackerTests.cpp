#include "Src/Common/ExceptionBase.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/ObjectTracking/ObjectDepthEstimator.h"
#include "Src/Tracking/ObjectTracking/ObjectTrackingTracker.h"
#include "Src/Tracking/TrackerRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/ModelLoadPool.h"
#include "Src/Tracking/tests/ManualThreadPool.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

namespace BV::Tracking::ObjectTracking {
namespace {

using Tracking::Testing::ManualPool;
using OEObject = OE::ObjectTracker2D::Object;

struct FakeRecord {
    int built = 0;
    bool refuse = false;
    bool throwOnSetup = false;
    SystemKey lastKey;
    int frames = 0;
    cv::Size frameSize;
    std::shared_ptr<OE::ObjectTracker2D::IUpdateParameters> lastUpdate;
    std::vector<std::shared_ptr<OEObject>> objects;
};

class FakeSystem final : public IObjectTrackerSystem {
public:
    explicit FakeSystem(std::shared_ptr<FakeRecord> record) : record_(std::move(record)) {}
    void setFrame(const cv::Mat& rgba, const OE::ObjectTracker2D::Quaternion&, double) override {
        ++record_->frames;
        record_->frameSize = rgba.size();
    }
    void update(const std::shared_ptr<OE::ObjectTracker2D::IUpdateParameters>& parameters) override {
        record_->lastUpdate = parameters;
    }
    std::vector<std::shared_ptr<OEObject>> getObjects() const override { return record_->objects; }

private:
    std::shared_ptr<FakeRecord> record_;
};

TrackerParams model(std::string key, std::string path = "models/cups") {
    TrackerParams params;
    params.modelKey = std::move(key);
    params.modelPath = std::move(path);
    return params;
}

TrackingParameters parametersWith(std::initializer_list<TrackerParams> models) {
    TrackingParameters parameters;
    for (const TrackerParams& params : models)
        (*parameters.objectTrackingParameters)[params.modelKey] = params;
    return parameters;
}

std::shared_ptr<OEObject> cup(int id, cv::Rect_<float> box = {0.25f, 0.5f, 0.125f, 0.25f}) {
    auto object = std::make_shared<OEObject>();
    object->id = id;
    object->label = "cup";
    object->boundingBox = box;
    return object;
}

class ObjectTrackingTrackerTest : public ::testing::Test {
protected:
    ObjectTrackingTrackerTest() {
        // The tracker takes the creator and the pool installed when it is made.
        installModelLoadPool(pool);
        setSystemCreator([record = record](const SystemKey& key) -> std::shared_ptr<IObjectTrackerSystem> {
            ++record->built;
            record->lastKey = key;
            if (record->throwOnSetup)
                throw std::runtime_error("bad config.json");
            if (record->refuse)
                return nullptr;
            return std::make_shared<FakeSystem>(record);
        });
        tracker = std::make_unique<Tracker>(TrackingParameters{});
    }
    ~ObjectTrackingTrackerTest() override {
        setSystemCreator(nullptr);
        installModelLoadPool(nullptr);
    }
    TrackingData& track(const TrackingParameters& parameters, TrackingData& data, int width = 1280, int height = 720) {
        images.push_back(std::make_unique<ImageObjC>(width, height, BV::ColorSpace::RGBY, true));
        tracker->track(images.back().get(), nullptr, &data, parameters);
        return data;
    }
    TrackingData& track(const TrackingParameters& parameters) {
        frames.push_back(std::make_unique<TrackingData>());
        return track(parameters, *frames.back());
    }
    // The first frame asks for the system, which is built before the second.
    TrackingData& trackReady(const TrackingParameters& parameters) {
        track(parameters);
        pool->runPending();
        return track(parameters);
    }

    std::shared_ptr<FakeRecord> record = std::make_shared<FakeRecord>();
    std::shared_ptr<ManualPool> pool = ManualPool::create(false);
    std::unique_ptr<Tracker> tracker;
    std::vector<std::unique_ptr<ImageObjC>> images;
    std::vector<std::unique_ptr<TrackingData>> frames;
};

TEST_F(ObjectTrackingTrackerTest, ObjectsArePublishedOnceTheirSystemIsBuiltWithAllTheirDetails) {
    auto found = cup(5);
    found->attitude = {0.0f, 0.0f, 0.0f, 1.0f};
    found->scale = 2.0f;
    found->landmarks["rim"] = {0.1f, 0.2f, 0.0f, true};
    found->landmarks["hidden"] = {0.3f, 0.4f, 0.0f, false};
    found->landmarks3D["rim"] = {1.0f, 2.0f, 3.0f};
    found->directions["up"] = {0.0f, 1.0f, 0.0f};
    found->events["lifted"] = {0.75f, true, true, false};
    found->mask = cv::Mat(8, 8, CV_8UC1, cv::Scalar(255));
    found->maskRect = {0.25f, 0.5f, 0.125f, 0.25f};
    record->objects = {found, nullptr, cup(6)};  // an empty entry makes no object
    const auto parameters = parametersWith({model("cups")});

    tracker->track(nullptr, nullptr, nullptr, parameters);  // no frame: nothing to do
    TrackingData& first = track(parameters);
    EXPECT_FALSE(first.objectTracker2DData->isDataAvailable);
    EXPECT_TRUE(first.objectTracker2DData->trackers.empty());
    EXPECT_TRUE(first.objectTracker2DData->getObjects(model("cups")).empty());
    pool->runPending();
    EXPECT_EQ(record->lastKey, (SystemKey{640, 360, "models/cups"}));

    TrackingData& data = track(parameters);
    EXPECT_EQ(record->frameSize, cv::Size(640, 360));
    EXPECT_EQ(record->lastUpdate->maxObjects, INT_MAX);
    ASSERT_TRUE(data.objectTracker2DData->isDataAvailable);
    const auto& objects = data.objectTracker2DData->getObjects(model("cups"));
    ASSERT_EQ(objects.size(), 2u);
    const TrackerData::Object& object = *objects[0];
    EXPECT_EQ(object.id, 5);
    EXPECT_EQ(object.label, "cup");
    EXPECT_EQ(object.center, glm::vec2(0.3125f, 0.625f));
    EXPECT_EQ(object.size, glm::vec2(0.125f, 0.25f));
    EXPECT_FLOAT_EQ(object.boundingBoxRotation.x, -8.742278e-08f);
    EXPECT_EQ(object.boundingBoxRotation.y, 0.0f);
    EXPECT_EQ(object.boundingBoxRotation.z, 0.0f);
    EXPECT_FLOAT_EQ(object.boundingBoxRotation.w, -1.0f);
    EXPECT_EQ(object.scale, 2.0f);
    EXPECT_EQ(object.landmarks.size(), 1u);
    EXPECT_EQ(object.landmarks.at("rim"), glm::vec2(0.1f, 0.2f));
    EXPECT_EQ(object.rootRelative3dLandmarks.at("rim"), glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(object.directions.at("up"), glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_TRUE(object.events.at("lifted").justStarted);
    EXPECT_EQ(object.events.at("lifted").confidence, 0.75f);
    ASSERT_NE(object.segmentation.image, nullptr);
    EXPECT_EQ(object.segmentation.image->data, found->mask.data);  // shared, not copied
    EXPECT_EQ(object.segmentation.position.top, 0.75f);
    EXPECT_EQ(object.segmentation.position.right, 0.375f);
    EXPECT_EQ(objects[1]->segmentation.image, nullptr);
    EXPECT_EQ(object.depth, 0.0f);

    TrackingData kept;
    kept.objectTracker2DData->isDataAvailable = true;
    track(TrackingParameters{}, kept);
    EXPECT_TRUE(kept.objectTracker2DData->isDataAvailable);
}

TEST_F(ObjectTrackingTrackerTest, ModelsSharingAPathShareOneSystemAndTheRequestReachesIt) {
    auto cups = model("cups");
    cups.boundingBox = std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f};
    cups.requestedObjectCount = 3;
    cups.objectIdsToStopTracking = {4, 9};
    record->objects = {cup(1)};
    TrackingData& data = trackReady(parametersWith({cups, model("mugs")}));
    EXPECT_EQ(record->built, 1);
    EXPECT_EQ(record->frames, 2);
    EXPECT_EQ(data.objectTracker2DData->trackers.size(), 2u);
    // The last update of the frame is the one of the model iterated last.
    const auto& update = record->lastUpdate;
    if (update->maxObjects == 3) {
        ASSERT_EQ(update->targetsToAdd.size(), 1u);
        EXPECT_GE(update->targetsToAdd[0]->id, 0);
        EXPECT_EQ(update->targetsToAdd[0]->boundingBox, cv::Rect_<float>(0.1f, 0.2f, 0.3f, 0.4f));
        EXPECT_EQ(update->targetIdsToRemove, (std::vector<int>{4, 9}));
    } else {
        EXPECT_TRUE(update->targetsToAdd.empty());
        EXPECT_TRUE(update->targetIdsToRemove.empty());
    }
    track(parametersWith({cups}));
    EXPECT_EQ(record->lastUpdate->maxObjects, 3);
    EXPECT_EQ(record->lastUpdate->targetsToAdd.size(), 1u);  // on every frame the box is there
    TrackingData& turned = *frames.emplace_back(std::make_unique<TrackingData>());
    turned.cameraInfo.setInputTransform(RectTransform{1});
    track(parametersWith({cups}), turned);
    pool->runPending();
    EXPECT_EQ(record->lastKey, (SystemKey{360, 640, "models/cups"}));  // a new size, a new system
}

TEST_F(ObjectTrackingTrackerTest, AHeldResetRebuildsEveryFrameAndFailedModelsAreDecidedOnce) {
    record->objects = {cup(1)};
    trackReady(parametersWith({model("cups")}));
    auto reset = model("cups");
    reset.didResetConfig = true;
    // Each frame with the flag drops the system and posts a new build: no objects.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(track(parametersWith({reset})).objectTracker2DData->isDataAvailable);
        pool->runPending();
    }
    EXPECT_EQ(record->built, 4);
    EXPECT_FALSE(track(parametersWith({reset})).objectTracker2DData->isDataAvailable);
    // Once the flag is cleared the last build serves.
    pool->runPending();
    EXPECT_TRUE(track(parametersWith({model("cups")})).objectTracker2DData->isDataAvailable);

    record->throwOnSetup = true;
    auto broken = model("broken", "models/broken");
    BV::Testing::LogCapture log;
    track(parametersWith({broken}));
    pool->runPending();
    try {
        track(parametersWith({broken}));
        FAIL() << "a failed set-up went unreported";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), ObjectTrackingConstants::SETUP_FAILED);
    }
    EXPECT_TRUE(log.lines().empty()) << "the exception alone reports it";
    for (int i = 0; i < 2; ++i) {
        TrackingData& after = track(parametersWith({broken}));
        EXPECT_TRUE(after.objectTracker2DData->trackers.empty());
    }
    record->throwOnSetup = false;
    record->refuse = true;
    TrackingData& refused = trackReady(parametersWith({model("refused", "models/refused")}));
    EXPECT_TRUE(refused.objectTracker2DData->trackers.empty());
    EXPECT_TRUE(track(parametersWith({model("nothing", "")})).objectTracker2DData->trackers.empty());
}

// A side-by-side stereo frame: the left half holds the right half's texture shifted
// `disparity` columns to the right, around the object.
constexpr int HALF = 640;
constexpr int ROWS = 360;

void stereoFrame(TrackingData& data, int disparity, int secondDisparity = 0) {
    cv::Mat small(ROWS / 8, HALF / 8, CV_8UC1);
    cv::RNG rng(11);
    rng.fill(small, cv::RNG::UNIFORM, 0, 256);
    cv::Mat right;
    cv::resize(small, right, cv::Size(HALF, ROWS), 0, 0, cv::INTER_NEAREST);
    cv::Mat left(right.size(), right.type(), cv::Scalar(0));
    right.colRange(0, HALF - disparity).copyTo(left.colRange(disparity, HALF));
    if (secondDisparity > 0)  // the lower half of the frame at another distance
        right.rowRange(ROWS / 2, ROWS)
            .colRange(0, HALF - secondDisparity)
            .copyTo(left.rowRange(ROWS / 2, ROWS).colRange(secondDisparity, HALF));
    auto stereo = std::make_shared<ImageObjC>(2 * HALF, ROWS, BV::ColorSpace::RGBY, true);
    for (int y = 0; y < ROWS; ++y)
        for (int x = 0; x < 2 * HALF; ++x) {
            const unsigned char v = x < HALF ? left.at<unsigned char>(y, x) : right.at<unsigned char>(y, x - HALF);
            unsigned char* pixel = stereo->data + y * stereo->bytesPerRow + x * 4;
            pixel[0] = pixel[1] = pixel[2] = v;
            pixel[3] = 255;
        }
    data.imageTrackingData.stereoImage = stereo;
    data.cameraInfo = CameraInfo(CameraType::Back, 500.0f, CameraSize{HALF, ROWS}, RectTransform{});
    auto config = std::make_shared<ImageProcessingConfig>();
    config->inputSize = {HALF, ROWS};
    auto first = std::make_shared<CameraInfo>();
    auto second = std::make_shared<CameraInfo>();
    glm::mat4 pose(1.0f);
    pose[3] = glm::vec4(0.1f, 0.0f, 0.0f, 1.0f);
    second->setPose(pose);
    config->imageCameras = {first, second};
    data.imageProcessingConfig = config;
}

TEST_F(ObjectTrackingTrackerTest, DistancesComeFromTheStereoPairStayConstantAndAreKeptPerObject) {
    // Objects 80 pixels wide: one in the upper half, one in the lower half of the frame.
    record->objects = {cup(1, {100.0f / HALF, 40.0f / ROWS, 80.0f / HALF, 60.0f / ROWS}),
                       cup(2, {100.0f / HALF, 240.0f / ROWS, 80.0f / HALF, 60.0f / ROWS})};
    auto cups = model("cups");
    cups.depthEstimationEnabled = true;
    const auto parameters = parametersWith({cups});
    track(parameters);
    pool->runPending();
    const float nearDistance = 500.0f * 0.1f / 120.0f;
    const float farDistance = 500.0f * 0.1f / 60.0f;
    for (int frame = 0; frame < 6; ++frame) {
        TrackingData& data = *frames.emplace_back(std::make_unique<TrackingData>());
        stereoFrame(data, 120, 60);
        track(parameters, data, HALF, ROWS);
        const auto& objects = data.objectTracker2DData->getObjects(cups);
        ASSERT_EQ(objects.size(), 2u);
        EXPECT_NEAR(objects[0]->depth, nearDistance, nearDistance * 0.02f) << frame;
        EXPECT_NEAR(objects[1]->depth, farDistance, farDistance * 0.02f) << frame;
    }

    TrackingData& noStereo = track(parameters);
    EXPECT_EQ(noStereo.objectTracker2DData->getObjects(cups).at(0)->depth, 0.0f);
    TrackingData& oneCamera = *frames.emplace_back(std::make_unique<TrackingData>());
    stereoFrame(oneCamera, 120);
    auto single = std::make_shared<ImageProcessingConfig>(*oneCamera.imageProcessingConfig);
    single->imageCameras.resize(1);
    oneCamera.imageProcessingConfig = single;
    track(parameters, oneCamera, HALF, ROWS);
    EXPECT_EQ(oneCamera.objectTracker2DData->getObjects(cups).at(0)->depth, 0.0f);
}

TEST(DisparitySmoother, AConstantStaysConstantAndChangesAreFollowedSmoothly) {
    DisparitySmoother constant;
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(constant.add(100.0f), 100.0f, 1e-3f) << i;
    DisparitySmoother step;
    step.add(100.0f);
    const float afterStep = step.add(200.0f);
    EXPECT_GT(afterStep, 100.0f);
    EXPECT_LT(afterStep, 200.0f);
}

}  // namespace
}  // namespace BV::Tracking::ObjectTracking
