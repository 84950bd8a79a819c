#include "Src/Common/ExceptionBase.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/SceneRecognition/SceneRecognitionTracker.h"
#include "Src/Tracking/SceneRecognition/internal/TrackerInspection.h"
#include "Src/Tracking/TrackerFactory.h"
#include "Src/Tracking/TrackerRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/tests/ManualThreadPool.h"
#include "dnn/tests/ModelWriter.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace BV::Tracking::SceneRecognition {
namespace {

using Space = BV::ColorSpace;
using Testing::ManualPool;

// Global average of the BGR input, then one dense layer: "sunset" scores the
// mean red, "sky" the mean blue (both 0 to 1).
std::string colourClassifier() {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 3, 224, 224);
    auto* pool = dnn::testing::addLayer(net, "average", "pool", {"data"}, {"average"});
    pool->set_pool(protobuf_dnn::LayerParameter::GLOBAL);
    auto* dense = dnn::testing::addLayer(net, "scores", "conv", {"average"}, {"scores"});
    const float unit = 1.0f / 255.0f;
    dnn::testing::makeConv(dense, 2, 3, 1, {0, 0, unit, unit, 0, 0}, {0, 0});
    return net.SerializeAsString();
}

// A scene model folder with smoothing over a window of two past scores.
std::string writeModel(const QuorTesting::TempFolder& folder, const std::string& name) {
    folder.write(name + "/config.json",
                 R"({"label_thresholds": [{"sunset": 0.4}, {"sky": 0.4}], "image_mean": [0, 0, 0],
                     "model_file_name": "scene.dnn"})");
    folder.write(name + "/scene.dnn", colourClassifier());
    return folder.file(name);
}

TrackingParameters parametersFor(const std::string& folder) {
    TrackingParameters parameters;
    parameters.sceneRecognitionParameters->modelDataPath = folder;
    parameters.sceneRecognitionParameters->pastWeight = 0.5f;
    parameters.sceneRecognitionParameters->numFramesInWindow = 2;
    parameters.sceneRecognitionParameters->minFramesInWindow = 1;
    return parameters;
}

// RGBA pixels: `centre` inside the centred square of side `height`, `sides` outside it.
ImageObjC frame(int width, int height, const unsigned char (&centre)[3], const unsigned char (&sides)[3]) {
    ImageObjC image(width, height, Space::RGBA, true);
    const int left = (width - height) / 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* colour = x >= left && x < left + height ? centre : sides;
            unsigned char* p = image.data + y * image.bytesPerRow + x * 4;
            p[0] = colour[0];
            p[1] = colour[1];
            p[2] = colour[2];
            p[3] = 255;
        }
    return image;
}

constexpr unsigned char RED[3] = {255, 0, 0};
constexpr unsigned char BLUE[3] = {0, 0, 255};

std::vector<OE::SceneRecognition::Label> trackAt(Tracker& tracker, const ImageObjC& image, double seconds,
                                                 const TrackingParameters& parameters) {
    TrackingData data;
    data.timestamp.seconds = seconds;
    tracker.track(&image, nullptr, &data, parameters);
    return data.sceneRecognitionTrackerData->predictions;
}

float scoreOf(const std::vector<OE::SceneRecognition::Label>& predictions, const std::string& label) {
    for (const OE::SceneRecognition::Label& prediction : predictions)
        if (prediction.name == label)
            return prediction.score;
    return -1.0f;  // not reported
}

TEST(SceneRecognitionTracker, PredictionSizes) {
    struct Case {
        int width;
        int height;
        bool warp;
        std::uint32_t transform;
        Size<int> expected;
    } cases[] = {
        {1280, 720, false, 0, {400, 224}}, {640, 480, false, 0, {296, 224}}, {480, 480, false, 0, {224, 224}},
        {1280, 720, false, 1, {224, 400}},  // a quarter turn: the size of the upright picture
        {640, 480, true, 0, {224, 224}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrackerInspection::predictionSize(c.width, c.height, c.warp, RectTransform(c.transform)), c.expected)
            << c.width << "x" << c.height << " warp " << c.warp << " transform " << c.transform;
}

TEST(SceneRecognitionTracker, ClassifiesTheCentredSquareAndSmoothedScoresFollowAColourChange) {
    QuorTesting::TempFolder folder;
    const TrackingParameters parameters = parametersFor(writeModel(folder, "scene"));
    const TrackerInspection::PredictionPool onTestPool(ManualPool::create(true));
    Tracker tracker(parameters);
    // Red in the centred square, blue outside it: the whole frame would score sky 0.25.
    const ImageObjC redCentre = frame(640, 480, RED, BLUE);
    const ImageObjC blueCentre = frame(640, 480, BLUE, RED);
    std::vector<OE::SceneRecognition::Label> predictions;
    for (double t : {0.3, 0.6, 0.9})
        predictions = trackAt(tracker, redCentre, t, parameters);
    EXPECT_GT(scoreOf(predictions, "sunset"), 0.97f);
    EXPECT_EQ(scoreOf(predictions, "sky"), -1.0f);

    // Half the new raw score, half the window of two red frames.
    predictions = trackAt(tracker, blueCentre, 1.2, parameters);
    EXPECT_NEAR(scoreOf(predictions, "sky"), 0.5f, 0.03f);
    EXPECT_NEAR(scoreOf(predictions, "sunset"), 0.5f, 0.03f);
    predictions = trackAt(tracker, blueCentre, 1.5, parameters);
    EXPECT_NEAR(scoreOf(predictions, "sky"), 0.75f, 0.03f);
    EXPECT_EQ(scoreOf(predictions, "sunset"), -1.0f);
    // A frame within the period publishes the same labels again, not an empty or doubled list.
    const std::vector<OE::SceneRecognition::Label> again = trackAt(tracker, blueCentre, 1.6, parameters);
    ASSERT_EQ(again.size(), predictions.size());
    EXPECT_EQ(again[0].name, predictions[0].name);
}

TEST(SceneRecognitionTracker, StartsOnePredictionAtATimeAndOnePerPeriod) {
    QuorTesting::TempFolder folder;
    const TrackingParameters parameters = parametersFor(writeModel(folder, "scene"));
    auto pool = ManualPool::create(false);
    const TrackerInspection::PredictionPool onTestPool(pool);
    auto tracker = std::make_unique<Tracker>(parameters);
    const ImageObjC image = frame(320, 240, RED, RED);

    EXPECT_TRUE(trackAt(*tracker, image, 0.1, parameters).empty());  // not yet past 0.2 s from 0
    EXPECT_EQ(pool->pendingCount(), 0u);
    trackAt(*tracker, image, 0.5, parameters);
    EXPECT_EQ(pool->pendingCount(), 1u);
    trackAt(*tracker, image, 2.0, parameters);  // still pending: none starts, however late
    EXPECT_EQ(pool->pendingCount(), 1u);
    pool->runPending();
    // Collected; 0.7 - 0.5 is not more than 0.2 after the start.
    EXPECT_FALSE(trackAt(*tracker, image, 0.7, parameters).empty());
    EXPECT_EQ(pool->pendingCount(), 0u);
    trackAt(*tracker, image, 0.75, parameters);
    EXPECT_EQ(pool->pendingCount(), 1u);

    // The tracker goes while its prediction waits: the task keeps what it needs.
    tracker.reset();
    pool->runPending();
}

// No frame, or one of no size, is left alone; one no converter takes is refused.
TEST(SceneRecognitionTracker, FramesItCannotTakeAreLeftAloneOrRefused) {
    QuorTesting::TempFolder folder;
    const TrackingParameters parameters = parametersFor(writeModel(folder, "scene"));
    auto pool = ManualPool::create(false);
    const TrackerInspection::PredictionPool onTestPool(pool);
    Tracker tracker(parameters);
    TrackingData data;
    data.timestamp.seconds = 0.5;  // past the period: a picture would be taken
    tracker.track(nullptr, nullptr, &data, parameters);
    ImageObjC empty(320, 240, Space::RGBA, true);
    empty.width = 0;
    tracker.track(&empty, nullptr, &data, parameters);
    empty.width = 320;
    EXPECT_EQ(pool->pendingCount(), 0u);
    // Refused on every such frame, not only the one that found no converter.
    const ImageObjC red(320, 240, Space::Red, true);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            tracker.track(&red, nullptr, &data, parameters);
            ADD_FAILURE() << "no error, attempt " << attempt;
        } catch (const Exception& error) {
            EXPECT_STREQ(error.what(), "[SceneRecognition] No converter from the frame's colour space to RGBA");
        }
    }
    tracker.track(&empty, nullptr, &data, parameters);
    EXPECT_EQ(pool->pendingCount(), 1u);
}

TEST(SceneRecognitionTracker, ModelFolderChangesAndFailures) {
    QuorTesting::TempFolder folder;
    const std::string first = writeModel(folder, "first");
    const std::string second = writeModel(folder, "second");
    folder.write("broken/config.json", "{ not json");
    auto pool = ManualPool::create(false);
    const TrackerInspection::PredictionPool onTestPool(pool);
    Tracker tracker(TrackingParameters{});
    const ImageObjC image = frame(320, 240, RED, RED);

    // No folder: the data keeps what it holds.
    TrackingData untouched;
    untouched.sceneRecognitionTrackerData->predictions = {{"kept", 1.0f}};
    tracker.track(&image, nullptr, &untouched, TrackingParameters{});
    ASSERT_EQ(untouched.sceneRecognitionTrackerData->predictions.size(), 1u);

    trackAt(tracker, image, 0.5, parametersFor(first));
    pool->runPending();
    EXPECT_FALSE(trackAt(tracker, image, 0.6, parametersFor(first)).empty());
    // Another folder drops the old labels: the new part starts empty.
    EXPECT_TRUE(trackAt(tracker, image, 0.65, parametersFor(second)).empty());

    // A broken model throws once and is not read again until the folder changes.
    const TrackingParameters broken = parametersFor(folder.file("broken"));
    TrackingData data;
    BV::Testing::LogCapture log;
    EXPECT_ANY_THROW(tracker.track(&image, nullptr, &data, broken));
    EXPECT_TRUE(log.lines().empty()) << "the exception alone reports it";
    EXPECT_NO_THROW(tracker.track(&image, nullptr, &data, broken));
    EXPECT_NO_THROW(trackAt(tracker, image, 1.0, parametersFor(first)));
    EXPECT_ANY_THROW(tracker.track(&image, nullptr, &data, broken));

    Factory factory;
    auto made = factory.createTracker(TrackingRequirement::SCENE_RECOGNITION, TrackingParameters{});
    ASSERT_NE(dynamic_cast<Tracker*>(made.get()), nullptr);
    EXPECT_EQ(made->getSupportedColorspaces(TrackingParameters{}), (ColorSpaceSet{Space::RGBY}));
    // The class's own creator, which the factory enters, makes a new tracker each call.
    const std::shared_ptr<BaseTracker> own = Tracker::createTracker(parametersFor(first));
    ASSERT_NE(dynamic_cast<Tracker*>(own.get()), nullptr);
    EXPECT_NE(own, Tracker::createTracker(TrackingParameters{}));
}

}  // namespace
}  // namespace BV::Tracking::SceneRecognition
