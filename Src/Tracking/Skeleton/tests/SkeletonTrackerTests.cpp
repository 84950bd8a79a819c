#include "Src/Common/ExceptionBase.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Skeleton/SkeletonKeypointDetector.h"
#include "Src/Tracking/Skeleton/SkeletonTracker.h"
#include "Src/Tracking/Skeleton/internal/TrackerInspection.h"
#include "Src/Tracking/Skeleton/tests/KeypointTestModel.h"
#include "Src/Tracking/TrackerFactory.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/tests/ManualThreadPool.h"
#include "dnn/tests/ModelWriter.h"
#include "testing/base/TempFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>

namespace BV::Tracking::Skeleton {

struct SkeletonKeypointDetectorPeer {
    static Size<int> targetSize(const SkeletonKeypointDetector& detector, Size<int> frame) {
        return detector.getTargetImageSize(frame);
    }
    static Size<int> inputSize(const SkeletonKeypointDetector& detector) { return detector.workingImageSize(); }
};

namespace {

using OE::Skeleton::Joint;
using Space = BV::ColorSpace;
using Testing::ManualPool;
using namespace KeypointFixtures;

// A 32-row model input, whole-picture window (its aspect is the frame's), no throttling.
std::string writeModel(const QuorTesting::TempFolder& folder, const std::string& name,
                       const nlohmann::json& config = keypointConfig()) {
    folder.write(name + "/dot_config.json", config.dump());
    folder.write(name + "/pose.dnn", keypointModel(32, 56));
    return folder.file(name);
}

// A black 1280 x 720 frame with the coloured squares.
ImageObjC bodyFrame(Space space) {
    ImageObjC image(1280, 720, space, true);
    std::memset(image.data, 0, image.firstPlaneSize());
    const bool bgrOrder = space == Space::BGRA;
    for (const ColouredJoint& c : COLOURED)
        for (int dy = -40; dy < 40; ++dy)
            for (int dx = -40; dx < 40; ++dx) {
                const int x = static_cast<int>(c.x * 1280) + dx;
                const int y = static_cast<int>(c.y * 720) + dy;
                unsigned char* p = image.data + y * image.bytesPerRow + x * 4;
                const unsigned char b = c.bgr[0] ? 255 : 0, g = c.bgr[1] ? 255 : 0, r = c.bgr[2] ? 255 : 0;
                p[0] = bgrOrder ? b : r;
                p[1] = g;
                p[2] = bgrOrder ? r : b;
                p[3] = 255;
            }
    return image;
}

TrackingParameters parametersFor(const std::string& folder, bool async = false) {
    TrackingParameters parameters;
    parameters.skeletonParameters->modelPath = folder;
    parameters.skeletonParameters->async = async;
    return parameters;
}

void expectJointsAtTheirPlaces(const OE::Skeleton::Skeleton& skeleton) {
    EXPECT_EQ(skeleton.getJoints().size(), std::size(COLOURED));
    for (const ColouredJoint& c : COLOURED) {
        SCOPED_TRACE(OE::Skeleton::jointName(c.joint));
        ASSERT_TRUE(skeleton.hasJoint(c.joint));
        EXPECT_NEAR(skeleton.getJoint(c.joint).x, c.x, 0.05f);
        EXPECT_NEAR(skeleton.getJoint(c.joint).y, c.y, 0.07f);
        EXPECT_NEAR(skeleton.getJoint(c.joint).score, 1.5f, 0.1f);
    }
}

// The short side is the model's preferred one (the frame's own width while no model is
// registered); the long side keeps the aspect and is brought to a multiple of 8.
TEST(SkeletonTracker, TargetSizesKeepTheAspectWithALongSideOfEights) {
    QuorTesting::TempFolder folder;
    SkeletonKeypointDetector withModel;
    ASSERT_TRUE(withModel.registerModel(writeModel(folder, "body")));
    const SkeletonKeypointDetector withoutModel;
    struct Case {
        const SkeletonKeypointDetector& detector;
        Size<int> frame;
        Size<int> expected;
    } cases[] = {{withModel, {1280, 720}, {56, 32}},
                 {withModel, {720, 1280}, {32, 56}},
                 {withoutModel, {190, 190}, {190, 192}},
                 {withoutModel, {500, 500}, {500, 496}}};
    for (const Case& c : cases)
        EXPECT_EQ(SkeletonKeypointDetectorPeer::targetSize(c.detector, c.frame), c.expected)
            << c.frame.width << "x" << c.frame.height;
}

TEST(SkeletonTracker, FindsTheFourteenJointsAtTheirPlacesInEveryColourOrder) {
    QuorTesting::TempFolder folder;
    const TrackingParameters parameters = parametersFor(writeModel(folder, "body"));
    Tracker tracker(parameters);
    // RGBA and RGBY swap red and blue into BGR; BGRA keeps its order. A swap gone
    // wrong puts the red and the blue joints in each other's places.
    for (Space space : {Space::RGBA, Space::BGRA, Space::RGBY, Space::RGBA}) {
        SCOPED_TRACE(static_cast<int>(space));
        const ImageObjC image = bodyFrame(space);
        TrackingData data;
        data.skeletons->resize(3);  // the last frame's list goes
        tracker.track(&image, nullptr, &data, parameters);
        ASSERT_EQ(data.skeletons->size(), 1u);
        expectJointsAtTheirPlaces(data.skeletons->front());
    }
    // No joint passes the threshold: still one skeleton, without joints.
    ImageObjC black(1280, 720, Space::RGBA, true);
    std::memset(black.data, 0, black.firstPlaneSize());
    TrackingData data;
    tracker.track(&black, nullptr, &data, parameters);
    ASSERT_EQ(data.skeletons->size(), 1u);
    EXPECT_LE(data.skeletons->front().getJoints().size(), 3u);  // only maps that are positive on black
    for (int j = 7; j < 14; ++j)
        EXPECT_FALSE(data.skeletons->front().hasJoint(static_cast<Joint>(j)));
}

// No frame, or one of no size, gives no skeleton; one no converter takes is refused.
TEST(SkeletonTracker, FramesItCannotTakeAreLeftAloneOrRefused) {
    QuorTesting::TempFolder folder;
    const TrackingParameters parameters = parametersFor(writeModel(folder, "body"));
    Tracker tracker(parameters);
    TrackingData data;
    tracker.track(nullptr, nullptr, &data, parameters);
    ImageObjC empty(1280, 720, Space::RGBA, true);
    empty.height = 0;
    tracker.track(&empty, nullptr, &data, parameters);
    empty.height = 720;
    EXPECT_TRUE(data.skeletons->empty());
    // Refused on every such frame, not only the one that found no converter.
    const ImageObjC red(1280, 720, Space::Red, true);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            tracker.track(&red, nullptr, &data, parameters);
            ADD_FAILURE() << "no error, attempt " << attempt;
        } catch (const Exception& error) {
            EXPECT_STREQ(error.what(), "[Skeleton] No converter from the frame's colour space to RGBA");
        }
    }

    // A model whose input would be under a pixel wide gets an error, not a picture of no size.
    nlohmann::json config = keypointConfig();
    config["enable_tracker"] = true;
    config["tracker_max_input_width"] = 0.5;
    const TrackingParameters narrow = parametersFor(writeModel(folder, "narrow", config));
    Tracker narrowTracker(narrow);
    const ImageObjC body = bodyFrame(Space::RGBA);
    TrackingData narrowData;
    EXPECT_ANY_THROW(narrowTracker.track(&body, nullptr, &narrowData, narrow));
}

TEST(SkeletonTracker, AQuarterTurnedFrameIsPreparedUpright) {
    QuorTesting::TempFolder folder;
    SkeletonKeypointDetector detector;
    ASSERT_TRUE(detector.registerModel(writeModel(folder, "body")));
    CameraInfo turned;
    turned.setInputTransform(RectTransform(1));
    // The 1280 x 720 buffer stands upright as 720 x 1280: a 32 x 56 model input.
    const ImageObjC image = bodyFrame(Space::RGBA);
    const OE::Skeleton::Skeleton skeleton = detector.detect(image, turned);
    EXPECT_EQ(SkeletonKeypointDetectorPeer::inputSize(detector), (Size<int>{32, 56}));
    EXPECT_EQ(skeleton.getJoints().size(), std::size(COLOURED));
}

TEST(SkeletonTracker, AsynchronousDetectionIsCollectedOnALaterFrame) {
    QuorTesting::TempFolder folder;
    const TrackingParameters parameters = parametersFor(writeModel(folder, "body"), true);
    auto pool = ManualPool::create(false);
    const TrackerInspection::DetectionPool onTestPool(pool);
    auto tracker = std::make_unique<Tracker>(parameters);
    const ImageObjC image = bodyFrame(Space::RGBA);

    TrackingData first;
    tracker->track(&image, nullptr, &first, parameters);
    EXPECT_TRUE(first.skeletons->empty());  // only started
    EXPECT_EQ(pool->pendingCount(), 1u);
    TrackingData waiting;
    tracker->track(&image, nullptr, &waiting, parameters);
    EXPECT_TRUE(waiting.skeletons->empty());
    EXPECT_EQ(pool->pendingCount(), 1u);  // one at a time
    pool->runPending();
    TrackingData collected;
    tracker->track(&image, nullptr, &collected, parameters);
    ASSERT_EQ(collected.skeletons->size(), 1u);
    expectJointsAtTheirPlaces(collected.skeletons->front());
    EXPECT_EQ(pool->pendingCount(), 0u);  // the collecting frame starts nothing

    // The tracker goes while a detection is queued: the task returns without the detector.
    TrackingData next;
    tracker->track(&image, nullptr, &next, parameters);
    ASSERT_EQ(pool->pendingCount(), 1u);
    tracker.reset();
    pool->runPending();
}

TEST(SkeletonTracker, ModelFoldersEmptyFailedAndReplaced) {
    QuorTesting::TempFolder folder;
    const ImageObjC image = bodyFrame(Space::RGBA);
    Tracker tracker(TrackingParameters{});
    TrackingData untouched;
    untouched.skeletons->resize(2);
    tracker.track(&image, nullptr, &untouched, TrackingParameters{});
    EXPECT_EQ(untouched.skeletons->size(), 2u);  // no model: the list is not touched

    folder.write("broken/dot_config.json", "{ not json");
    const TrackingParameters broken = parametersFor(folder.file("broken"));
    TrackingData data;
    data.skeletons->resize(2);
    tracker.track(&image, nullptr, &data, broken);
    tracker.track(&image, nullptr, &data, broken);
    EXPECT_EQ(data.skeletons->size(), 2u);
    // The same folder, mended between frames, loads on the next one.
    writeModel(folder, "broken");
    tracker.track(&image, nullptr, &data, broken);
    ASSERT_EQ(data.skeletons->size(), 1u);
    // Once registered, the model stays, whatever folder later frames name.
    tracker.track(&image, nullptr, &data, TrackingParameters{});
    ASSERT_EQ(data.skeletons->size(), 1u);

    const TrackingParameters good = parametersFor(writeModel(folder, "body"));
    Factory factory;
    auto made = factory.createTracker(TrackingRequirement::SKELETON, good);
    ASSERT_NE(dynamic_cast<Tracker*>(made.get()), nullptr);
    TrackingData first;
    made->track(&image, nullptr, &first, TrackingParameters{});
    EXPECT_EQ(first.skeletons->size(), 1u);  // loaded while created
    EXPECT_EQ(made->getSupportedColorspaces(good), (ColorSpaceSet{Space::RGBY}));
}

}  // namespace
}  // namespace BV::Tracking::Skeleton
