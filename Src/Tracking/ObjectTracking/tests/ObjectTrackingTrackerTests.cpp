/*
 * Drives the object tracker end to end with drawn red dots and synthetic stereo pairs, and checks
 * its helpers one by one. The fixture writes a small detector package to disk, passes its folder
 * as a model path and feeds frames until worker threads have built a system and found the dot.
 * TrackerInspection shows which systems exist, keyed by prepared width, height and path, and
 * whether one is still being built. Because builds finish at an unknown moment, the tests either
 * poll or accept both outcomes of a frame. The depth tests derive their expected distances from
 * focal length, camera spacing and disparity.
 */
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Image/Conversion/ImageConvertor.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/ObjectTracking/ObjectDepthEstimator.h"
#include "Src/Tracking/ObjectTracking/ObjectTrackingTracker.h"
#include "Src/Tracking/ObjectTracking/internal/TrackedObjects.h"
#include "Src/Tracking/ObjectTracking/internal/TrackerInspection.h"
#include "Src/Tracking/TrackerRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/ObjectTracker2D/ObjectTracker2DSystem.h"
#include "src/OE/ObjectTracker2D/testing/DotPackage.h"
#include "testing/base/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <functional>
#include <thread>

#include <opencv2/imgproc.hpp>

namespace BV::Tracking::ObjectTracking {
namespace {

using OEObject = OE::ObjectTracker2D::Object;

// The prepared frame of a 640x360 or 1280x720 camera frame.
constexpr int PREPARED_WIDTH = 640;
constexpr int PREPARED_HEIGHT = 360;
// Red dots of this side in the prepared frame cover a whole cell of the package's
// detector wherever they are; its boxes are 80 prepared pixels wide, and its tracker
// follows them.
constexpr int DOT_SIDE = 40;

// The red-dot package on disk, sized for the prepared frame; `config` replaces its
// "config.json" when given.
struct DotFolder {
    // The package is generated in memory and then copied to a real folder, because a model names
    // its package by a path. The folder belongs to this object, so the object must outlive each
    // tracker call that may still load from it.
    explicit DotFolder(std::optional<std::string> config = std::nullopt) {
        const OE::ObjectTracker2D::Fixtures::DotPackage package(PREPARED_WIDTH, DOT_SIDE);
        OE::Testing::MemoryFileFactory files;
        package.AddTo(files, package.config());
        for (const char* name : {"config.json", "detector.dnn", "tracker.dnn"})
            folder.write(name, files.CreateFile(name)->ReadString());
        // Written after the loop so that the given text replaces the generated configuration,
        // while both network files stay valid. A failing set-up in a test then comes from the
        // configuration alone.
        if (config)
            folder.write("config.json", *config);
    }
    const std::string& path() const { return folder.path(); }
    QuorTesting::TempFolder folder;
};

// The settings not named here keep their defaults: no starting box, no ids to stop, no reset and
// no depth. Tests switch on just the one they examine.
ObjectTrackingParameters::TrackerParams model(std::string key, std::string path) {
    ObjectTrackingParameters::TrackerParams params;
    params.modelKey = std::move(key);
    params.modelPath = std::move(path);
    return params;
}

// Models are stored under their key, so two entries with the same key would leave only the later
// one. Two keys may still name the same path, which the sharing test relies on.
TrackingParameters parametersWith(std::initializer_list<ObjectTrackingParameters::TrackerParams> models) {
    TrackingParameters parameters;
    for (const ObjectTrackingParameters::TrackerParams& params : models)
        (*parameters.objectTrackingParameters)[params.modelKey] = params;
    return parameters;
}

// A black camera frame with red dots, DOT_SIDE once prepared, centred at the given points.
std::unique_ptr<ImageObjC> dotFrame(int width, int height, std::initializer_list<cv::Point2f> dots) {
    // The Mat below is a view on this image's own memory, with its row stride, so drawing fills
    // the image directly and nothing is copied back.
    auto image = std::make_unique<ImageObjC>(width, height, BV::ColorSpace::RGBY, true);
    cv::Mat pixels(height, width, CV_8UC4, image->data, image->bytesPerRow);
    pixels.setTo(cv::Scalar(0, 0, 0, 255));
    // Scales the dot with the camera frame so that it has the same size once prepared. For a width
    // of 1280 the side is 40 * 1280 / 640 = 80 pixels, and a dot at (560, 300) covers x 520 to 600
    // and y 260 to 340.
    const int side = DOT_SIDE * width / PREPARED_WIDTH;
    for (const cv::Point2f& dot : dots)
        cv::rectangle(pixels, cv::Rect(cvRound(dot.x - side / 2.0f), cvRound(dot.y - side / 2.0f), side, side),
                      cv::Scalar(255, 0, 0, 255), cv::FILLED);
    return image;
}

// Holds one tracker for a whole test, so systems built by earlier frames are there for later ones.
// Every record made by the helpers is kept in `frames`, so the references they return stay valid
// until the test ends.
class ObjectTrackingTrackerTest : public ::testing::Test {
protected:
    TrackingData& track(const TrackingParameters& parameters, TrackingData& data) {
        tracker.track(image.get(), nullptr, &data, parameters);
        return data;
    }
    // The record is held by pointer, so a reference to it survives when the vector grows on later
    // frames.
    TrackingData& track(const TrackingParameters& parameters) {
        frames.push_back(std::make_unique<TrackingData>());
        return track(parameters, *frames.back());
    }
    // Frames until `done` holds of one (the systems build and track on workers).
    TrackingData& trackUntil(const TrackingParameters& parameters, const std::function<bool(TrackingData&)>& done,
                             const std::function<void(TrackingData&)>& prepare = {}) {
        // Bounds the wait: with a pause of 1 ms after each failed try, giving up takes at least 4
        // seconds. Each try uses a new record, so `done` never sees results left by an earlier
        // frame.
        for (int i = 0; i < 4000; ++i) {
            frames.push_back(std::make_unique<TrackingData>());
            // Runs before tracking, because the tracker reads inputs such as the camera's
            // transform from the same record that it writes its results to.
            if (prepare)
                prepare(*frames.back());
            if (done(track(parameters, *frames.back())))
                return *frames.back();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A non-fatal failure: the last record is still returned so that the caller has a valid
        // reference, and the caller's own checks then run on it.
        ADD_FAILURE() << "the frames never got there";
        return *frames.back();
    }
    // The count must be reached by a single model and is not summed over models: with a count of
    // 2, two models holding one object each do not end the wait.
    TrackingData& trackUntilObjects(const TrackingParameters& parameters, std::size_t count = 1) {
        return trackUntil(parameters, [count](TrackingData& data) {
            for (const auto& [model, objects] : data.objectTracker2DData->trackers)
                if (objects.size() >= count)
                    return true;
            return false;
        });
    }

    // Built with empty parameters; the models arrive with each track call, so the tracker has no
    // system keys before the first frame that names one.
    Tracker tracker{TrackingParameters{}};
    DotFolder dots;
    std::unique_ptr<ImageObjC> image = dotFrame(1280, 720, {{560.0f, 300.0f}});
    std::vector<std::unique_ptr<TrackingData>> frames;
};

// Follows one model from no picture, through the frame that starts its build, to a published
// object. The first real frame must already record the key and frame size, although its system may
// not be ready.
TEST_F(ObjectTrackingTrackerTest, ADotsObjectIsPublishedOnceItsSystemIsBuilt) {
    const auto dotsModel = model("dots", dots.path());
    const auto parameters = parametersWith({dotsModel});
    TrackingData noPicture;
    tracker.track(nullptr, nullptr, &noPicture, parameters);  // no picture: nothing to do
    EXPECT_TRUE(TrackerInspection::keys(tracker).empty());
    EXPECT_TRUE(noPicture.objectTracker2DData->trackers.empty());

    TrackingData& first = track(parameters);
    // The key holds the prepared size, not the camera's 1280x720, so a camera frame that prepares
    // to the same size finds the same system.
    const SystemKey key{PREPARED_WIDTH, PREPARED_HEIGHT, dots.path()};
    EXPECT_EQ(TrackerInspection::keys(tracker), std::vector<SystemKey>{key});
    EXPECT_EQ(TrackerInspection::lastFrameSize(tracker), cv::Size(PREPARED_WIDTH, PREPARED_HEIGHT));
    // A frame that finds the build still running makes no entry for the model; one that
    // finds it finished collects the system and uses it.
    EXPECT_EQ(first.objectTracker2DData->trackers.empty(), TrackerInspection::building(tracker, key));

    TrackingData& data = trackUntilObjects(parameters);
    ASSERT_TRUE(TrackerInspection::system(tracker, key));
    EXPECT_TRUE(data.objectTracker2DData->isDataAvailable);
    const auto& objects = data.objectTracker2DData->getObjects(dotsModel);
    ASSERT_EQ(objects.size(), 1u);
    const TrackerData::Object& dot = *objects[0];
    EXPECT_EQ(dot.label, "dot");
    // Only the sign is checked, since the test does not depend on which id the tracker hands out.
    EXPECT_GE(dot.id, 0);
    // The dot at (280, 150) of the prepared frame, in normalised coordinates.
    EXPECT_NEAR(dot.center.x, 280.0f / PREPARED_WIDTH, 0.02f);
    // The dot drawn at y 300 of 720 lies at 150 of 360, so about 0.417 is expected; the tolerance
    // of 0.03 allows about 11 prepared rows.
    EXPECT_NEAR(dot.center.y, 150.0f / PREPARED_HEIGHT, 0.03f);
    EXPECT_NEAR(dot.size.x, 80.0f / PREPARED_WIDTH, 0.02f);
    EXPECT_EQ(dot.depth, 0.0f) << "no distance asked for";

    // The flag is set by hand before tracking without models. Were the tracker to clear or refill
    // the record in that case, the flag would be lost.
    TrackingData kept;
    kept.objectTracker2DData->isDataAvailable = true;
    track(TrackingParameters{}, kept);
    EXPECT_TRUE(kept.objectTracker2DData->isDataAvailable) << "no models leave the record alone";
}

// Two keys with one path must give two result entries but one system key. The wait asks for
// objects under both keys in the same frame, so a frame that serves only one of them does not end
// it.
TEST_F(ObjectTrackingTrackerTest, ModelsSharingAPathShareOneSystemAndANewFrameSizeBuildsAnother) {
    const auto cups = model("cups", dots.path());
    const auto mugs = model("mugs", dots.path());
    const auto parameters = parametersWith({cups, mugs});
    TrackingData& data = trackUntil(parameters, [&](TrackingData& frame) {
        return !frame.objectTracker2DData->getObjects(cups).empty() &&
               !frame.objectTracker2DData->getObjects(mugs).empty();
    });
    EXPECT_EQ(data.objectTracker2DData->trackers.size(), 2u);
    const SystemKey wide{PREPARED_WIDTH, PREPARED_HEIGHT, dots.path()};
    EXPECT_EQ(TrackerInspection::keys(tracker), std::vector<SystemKey>{wide});

    // A quarter turn prepares a tall frame: a new key, a new system, the first one kept.
    const SystemKey tall{PREPARED_HEIGHT, PREPARED_WIDTH, dots.path()};
    trackUntil(
        parameters, [&](TrackingData&) { return TrackerInspection::system(tracker, tall) != nullptr; },
        [](TrackingData& frame) { frame.cameraInfo.setInputTransform(RectTransform{1}); });
    EXPECT_EQ(TrackerInspection::lastFrameSize(tracker), cv::Size(PREPARED_HEIGHT, PREPARED_WIDTH));
    // Exactly two keys: the size change adds a system per path and size, not one per model,
    // although two models are active.
    EXPECT_EQ(TrackerInspection::keys(tracker).size(), 2u);
    EXPECT_NE(TrackerInspection::system(tracker, wide), nullptr);
    // Compares the system pointers, so a single system registered under both sizes would fail
    // here.
    EXPECT_NE(TrackerInspection::system(tracker, wide), TrackerInspection::system(tracker, tall));
}

// Accepts either outcome of the race between a build and its frame, but ties the two together: an
// empty result must go with a running build, and a finished build must be a system not seen
// before.
TEST_F(ObjectTrackingTrackerTest, AHeldResetRebuildsEveryFrame) {
    const auto dotsModel = model("dots", dots.path());
    trackUntilObjects(parametersWith({dotsModel}));
    const SystemKey key{PREPARED_WIDTH, PREPARED_HEIGHT, dots.path()};
    const auto built = TrackerInspection::system(tracker, key);
    ASSERT_TRUE(built);
    auto reset = dotsModel;
    reset.didResetConfig = true;
    // Each frame with the flag drops the system and posts a new build, which that frame
    // uses only when it has already finished.
    std::vector<std::shared_ptr<OE::ObjectTracker2D::System>> seen{built};
    // The pause of 20 ms at the end of each round gives the worker a chance to finish, but no
    // check depends on it having done so.
    for (int i = 0; i < 3; ++i) {
        TrackingData& data = track(parametersWith({reset}));
        // Read after track returns. It must agree with that frame's result, which holds only if
        // the build's state changes inside a track call and not whenever the worker ends.
        const bool building = TrackerInspection::building(tracker, key);
        EXPECT_EQ(data.objectTracker2DData->trackers.empty(), building);
        if (!building) {
            const auto fresh = TrackerInspection::system(tracker, key);
            EXPECT_TRUE(std::find(seen.begin(), seen.end(), fresh) == seen.end()) << "a new system";
            // Keeping the shared pointer also keeps the old system alive, so a later one cannot be
            // given the same address and look like a repeat.
            seen.push_back(fresh);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Once the flag is cleared the last build serves.
    trackUntilObjects(parametersWith({dotsModel}));
    const auto rebuilt = TrackerInspection::system(tracker, key);
    EXPECT_TRUE(rebuilt);
    // `built` is still held here, so a different pointer proves a different system and not a
    // reused address.
    EXPECT_NE(rebuilt, built);
    EXPECT_TRUE(TrackerInspection::keys(tracker) == std::vector<SystemKey>{key});
}

// A package whose "config.json" is malformed fails its set-up: reported once with the
// tracker's error, then no objects. One naming no known logic is refused: no objects.
// An empty path asks for nothing.
TEST_F(ObjectTrackingTrackerTest, FailedAndRefusedSetUpsAreDecidedOnce) {
    struct Case {
        const char* name;
        std::string config;
        bool throws;
    };
    // The first text stops in the middle of the JSON, so parsing fails and an error is expected.
    // The second is valid JSON with an unknown logic name, which must end quietly without a
    // system.
    for (const Case& c : {Case{"malformed", "{ \"track_logic_type\": ", true},
                          Case{"unknown logic", R"({"track_logic_type": "NoSuchLogic"})", false}}) {
        SCOPED_TRACE(c.name);
        // Each case has its own tracker, so a failure remembered for one package cannot affect the
        // count of the other, and the fixture's tracker is still without keys for the last check.
        Tracker fresh{TrackingParameters{}};
        DotFolder broken(c.config);
        const auto parameters = parametersWith({model("broken", broken.path())});
        const SystemKey key{PREPARED_WIDTH, PREPARED_HEIGHT, broken.path()};
        int thrown = 0;
        // Runs until the key is known and its build is over, so the loop ends on the very frame
        // that collects the outcome. That frame is the one that may throw, which is why the count
        // is read only afterwards.
        for (int i = 0;
             i < 4000 && !(TrackerInspection::keys(fresh).size() == 1 && !TrackerInspection::building(fresh, key));
             ++i) {
            TrackingData data;
            try {
                fresh.track(image.get(), nullptr, &data, parameters);
            } catch (const Exception& error) {
                // Only the tracker's own exception type is caught; another type would escape and
                // fail the test.
                EXPECT_STREQ(error.what(), ObjectTrackingConstants::SETUP_FAILED);
                ++thrown;
            }
            // Holds for the throwing frame too: the failure must not leave an entry for the model
            // behind.
            EXPECT_TRUE(data.objectTracker2DData->trackers.empty());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(thrown, c.throws ? 1 : 0);
        EXPECT_EQ(TrackerInspection::system(fresh, key), nullptr);
        // The failed key stays known, so these frames must neither throw again nor yield an entry.
        // A tracker that retried the build would be free to report the error a second time.
        for (int i = 0; i < 2; ++i) {
            TrackingData after;
            EXPECT_NO_THROW(fresh.track(image.get(), nullptr, &after, parameters));
            EXPECT_TRUE(after.objectTracker2DData->trackers.empty());
        }
    }
    EXPECT_TRUE(track(parametersWith({model("nothing", "")})).objectTracker2DData->trackers.empty());
    EXPECT_TRUE(TrackerInspection::keys(tracker).empty());
}

// The update of one model: its object count, a box to start tracking and the ids to stop.
TEST(ObjectTrackingUpdate, CarriesTheRecordsCountBoxAndIdsToStop) {
    // With nothing requested the object limit is INT_MAX, which means no practical limit, and both
    // lists are empty.
    ObjectTrackingParameters::TrackerParams plain;
    const auto update = makeUpdate(plain);
    EXPECT_EQ(update->maxObjects, INT_MAX);
    EXPECT_TRUE(update->targetsToAdd.empty());
    EXPECT_TRUE(update->targetIdsToRemove.empty());

    ObjectTrackingParameters::TrackerParams asked;
    asked.boundingBox = std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f};
    asked.requestedObjectCount = 3;
    asked.objectIdsToStopTracking = {4, 9};
    for (int frame = 0; frame < 2; ++frame) {  // the box is added on every frame it is there
        const auto again = makeUpdate(asked);
        EXPECT_EQ(again->maxObjects, 3);
        ASSERT_EQ(again->targetsToAdd.size(), 1u);
        // The parameters carry a box but no id for it, so the update has to supply one; the test
        // asks only that it is not negative.
        EXPECT_GE(again->targetsToAdd[0]->id, 0);
        EXPECT_EQ(again->targetsToAdd[0]->boundingBox, cv::Rect_<float>(0.1f, 0.2f, 0.3f, 0.4f));
        EXPECT_EQ(again->targetIdsToRemove, (std::vector<int>{4, 9}));
    }
}

// Converts one detected object whose fields are all set by hand, so each expected value can be
// worked out from the input. A second object covers the case of an empty mask.
TEST(ObjectTrackingRecord, CarriesTheObjectsDetailsAndSharesItsMask) {
    OEObject found;
    found.id = 5;
    found.label = "cup";
    found.boundingBox = {0.25f, 0.5f, 0.125f, 0.25f};
    found.attitude = {0.0f, 0.0f, 0.0f, 1.0f};
    found.scale = 2.0f;
    found.landmarks["rim"] = {0.1f, 0.2f, 0.0f, true};
    // The last value marks a landmark as valid. This one is invalid, so of the two landmarks only
    // "rim" may reach the record.
    found.landmarks["hidden"] = {0.3f, 0.4f, 0.0f, false};
    found.landmarks3D["rim"] = {1.0f, 2.0f, 3.0f};
    found.directions["up"] = {0.0f, 1.0f, 0.0f};
    found.events["lifted"] = {0.75f, true, true, false};
    found.mask = cv::Mat(8, 8, CV_8UC1, cv::Scalar(255));
    found.maskRect = {0.25f, 0.5f, 0.125f, 0.25f};

    const auto object = makeObject(found);
    EXPECT_EQ(object->id, 5);
    EXPECT_EQ(object->label, "cup");
    // The centre is the box's corner plus half its size: 0.25 + 0.125 / 2 = 0.3125 and 0.5 + 0.25
    // / 2 = 0.625.
    EXPECT_EQ(object->center, glm::vec2(0.3125f, 0.625f));
    EXPECT_EQ(object->size, glm::vec2(0.125f, 0.25f));
    // The identity attitude with Y and Z flipped, within single precision.
    EXPECT_FLOAT_EQ(object->boundingBoxRotation.x, -8.742278e-08f);
    EXPECT_EQ(object->boundingBoxRotation.y, 0.0f);
    EXPECT_EQ(object->boundingBoxRotation.z, 0.0f);
    EXPECT_FLOAT_EQ(object->boundingBoxRotation.w, -1.0f);
    EXPECT_EQ(object->scale, 2.0f);
    EXPECT_EQ(object->landmarks.size(), 1u) << "invalid landmarks are left out";
    EXPECT_EQ(object->landmarks.at("rim"), glm::vec2(0.1f, 0.2f));
    EXPECT_EQ(object->rootRelative3dLandmarks.at("rim"), glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(object->directions.at("up"), glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_TRUE(object->events.at("lifted").isActive);
    EXPECT_TRUE(object->events.at("lifted").justStarted);
    EXPECT_FALSE(object->events.at("lifted").justFinished);
    EXPECT_EQ(object->events.at("lifted").confidence, 0.75f);
    ASSERT_NE(object->segmentation.image, nullptr);
    // Equal data pointers show that the pixels are shared, so writing to the mask later would also
    // change the published image.
    EXPECT_EQ(object->segmentation.image->data, found.mask.data) << "shared, not copied";
    EXPECT_EQ(object->segmentation.position.left, 0.25f);
    // The rectangle's y becomes `bottom`, and y plus height becomes `top`: 0.5 and 0.5 + 0.25 =
    // 0.75. Swapping the two would turn the mask over.
    EXPECT_EQ(object->segmentation.position.bottom, 0.5f);
    EXPECT_EQ(object->segmentation.position.right, 0.375f);
    EXPECT_EQ(object->segmentation.position.top, 0.75f);
    EXPECT_EQ(object->depth, 0.0f);

    OEObject unmasked;
    // A mask with no rows but 8 columns counts as empty, so the record gets no image and its
    // position stays zero.
    unmasked.mask = cv::Mat(0, 8, CV_8UC1);
    const auto plain = makeObject(unmasked);
    EXPECT_EQ(plain->segmentation.image, nullptr);
    EXPECT_EQ(plain->segmentation.position.top, 0.0f);
    EXPECT_EQ(plain->segmentation.position.right, 0.0f);
}

// A side-by-side stereo frame: the left half holds the right half's texture shifted
// `disparity` columns to the right, around the object.
constexpr int HALF = 640;
constexpr int ROWS = 360;

// Fills the record with all that a depth estimate needs: the stereo picture, the camera's focal
// length and two camera poses. A point at column x of the right half appears at x + disparity in
// the left half, so with 120 the right column 10 shows up at left column 130.
void stereoFrame(TrackingData& data, int disparity, int secondDisparity = 0) {
    cv::Mat small(ROWS / 8, HALF / 8, CV_8UC1);
    // The fixed seed gives the same texture on each call, so successive frames are identical and
    // the distance has no reason to drift.
    cv::RNG rng(11);
    rng.fill(small, cv::RNG::UNIFORM, 0, 256);
    cv::Mat right;
    // Nearest-neighbour scaling turns each random value into a flat 8x8 block with sharp edges,
    // which gives the matcher clear structure to compare.
    cv::resize(small, right, cv::Size(HALF, ROWS), 0, 0, cv::INTER_NEAREST);
    // The columns that the shift leaves uncovered stay black, as they have no counterpart in the
    // right half.
    cv::Mat left(right.size(), right.type(), cv::Scalar(0));
    right.colRange(0, HALF - disparity).copyTo(left.colRange(disparity, HALF));
    // Overwrites rows 180 to 359 with the second shift. It has to come after the first copy, which
    // filled the full height.
    if (secondDisparity > 0)  // the lower half of the frame at another distance
        right.rowRange(ROWS / 2, ROWS)
            .colRange(0, HALF - secondDisparity)
            .copyTo(left.rowRange(ROWS / 2, ROWS).colRange(secondDisparity, HALF));
    auto stereo = std::make_shared<ImageObjC>(2 * HALF, ROWS, BV::ColorSpace::RGBY, true);
    for (int y = 0; y < ROWS; ++y)
        for (int x = 0; x < 2 * HALF; ++x) {
            const unsigned char v = x < HALF ? left.at<unsigned char>(y, x) : right.at<unsigned char>(y, x - HALF);
            // Rows are addressed through bytesPerRow because the image may pad them; 4 * width
            // would then point at the wrong pixel.
            unsigned char* pixel = stereo->data + y * stereo->bytesPerRow + x * 4;
            pixel[0] = pixel[1] = pixel[2] = v;
            pixel[3] = 255;
        }
    data.imageTrackingData.stereoImage = stereo;
    // The focal length is 500 pixels and the size is that of one half, not of the whole
    // side-by-side picture.
    data.cameraInfo = CameraInfo(CameraType::Back, 500.0f, CameraSize{HALF, ROWS}, RectTransform{});
    auto config = std::make_shared<ImageProcessingConfig>();
    config->inputSize = {HALF, ROWS};
    auto first = std::make_shared<CameraInfo>();
    auto second = std::make_shared<CameraInfo>();
    glm::mat4 pose(1.0f);
    // Places the second camera 0.1 along x from the first. This is the baseline in distance =
    // focal length * baseline / disparity.
    pose[3] = glm::vec4(0.1f, 0.0f, 0.0f, 1.0f);
    second->setPose(pose);
    config->imageCameras = {first, second};
    data.imageProcessingConfig = config;
}

// Known boxes 80 pixels wide, one in the upper half and one in the lower half of the frame.
TEST(ObjectDepthEstimator, DistancesComeFromTheStereoPairStayConstantAndAreKeptPerObject) {
    // The box covers columns 100 to 180 and rows 40 to 100, wholly above the split at row 180; the
    // lower box covers rows 240 to 300. Each one therefore sees a single disparity.
    const cv::Rect_<float> upper{100.0f / HALF, 40.0f / ROWS, 80.0f / HALF, 60.0f / ROWS};
    const cv::Rect_<float> lower{100.0f / HALF, 240.0f / ROWS, 80.0f / HALF, 60.0f / ROWS};
    const auto convertor =
        ImageConvertorBase::createImageConvertorForColorspaces(BV::ColorSpace::RGBY, BV::ColorSpace::RGBA);
    ASSERT_TRUE(convertor);
    ObjectDepthEstimator depth;
    // Disparity 120 gives 500 * 0.1 / 120, about 0.417, and disparity 60 gives twice that, about
    // 0.833. The smaller shift belongs to the farther object.
    const float nearDistance = 500.0f * 0.1f / 120.0f;
    const float farDistance = 500.0f * 0.1f / 60.0f;
    // Ids 1 and 2 alternate for six frames. If their histories were mixed, the smoothed values
    // would drift towards each other and leave the 2 percent band.
    for (int frame = 0; frame < 6; ++frame) {
        TrackingData data;
        stereoFrame(data, 120, 60);
        const auto near = depth.estimate(data, *convertor, 1, upper);
        const auto far = depth.estimate(data, *convertor, 2, lower);
        // Called once per frame, after both objects have been asked for, and not after each single
        // estimate.
        depth.endFrame();
        ASSERT_TRUE(near && far) << frame;
        EXPECT_NEAR(*near, nearDistance, nearDistance * 0.02f) << frame;
        EXPECT_NEAR(*far, farDistance, farDistance * 0.02f) << frame;
    }

    // Id 1 already has six frames of history, so the empty result also shows that an old distance
    // is not served when the stereo image is absent.
    EXPECT_FALSE(depth.estimate(TrackingData{}, *convertor, 1, upper)) << "no stereo image";
    TrackingData oneCamera;
    stereoFrame(oneCamera, 120);
    // The configuration is copied before its camera list is cut to one, so the frame differs from
    // a working one in nothing but the number of cameras.
    auto single = std::make_shared<ImageProcessingConfig>(*oneCamera.imageProcessingConfig);
    single->imageCameras.resize(1);
    oneCamera.imageProcessingConfig = single;
    EXPECT_FALSE(depth.estimate(oneCamera, *convertor, 1, upper)) << "one camera";
}

// The tracked dot's distance, asked for by its model, from the frame's stereo pair.
TEST_F(ObjectTrackingTrackerTest, ATrackedObjectsDistanceComesFromTheStereoPair) {
    // The dot at (140, 80) with a detector box 80 wide spans columns 100 to 180, the same columns
    // as the known upper box, so disparity 120 applies.
    image = dotFrame(HALF, ROWS, {{140.0f, 80.0f}});
    auto cups = model("cups", dots.path());
    cups.depthEstimationEnabled = true;
    const auto parameters = parametersWith({cups});
    // Waits without a stereo picture until the system is built and the dot is found; only then can
    // each of the six frames below be required to hold an object.
    trackUntilObjects(parameters);
    const float nearDistance = 500.0f * 0.1f / 120.0f;
    for (int frame = 0; frame < 6; ++frame) {
        TrackingData& data = *frames.emplace_back(std::make_unique<TrackingData>());
        // The stereo pair must be in the record before tracking, as the depth is worked out during
        // the track call.
        stereoFrame(data, 120, 60);
        track(parameters, data);
        const auto& objects = data.objectTracker2DData->getObjects(cups);
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_NEAR(objects[0]->center.y, 80.0f / ROWS, 0.03f) << "in the upper half";
        EXPECT_NEAR(objects[0]->depth, nearDistance, nearDistance * 0.02f) << frame;
    }
    // The object is still published when its frame has no stereo pair, but its depth falls back to
    // 0 and not to the last known distance.
    TrackingData& noStereo = track(parameters);
    ASSERT_EQ(noStereo.objectTracker2DData->getObjects(cups).size(), 1u);
    EXPECT_EQ(noStereo.objectTracker2DData->getObjects(cups).at(0)->depth, 0.0f);
}

// The first sample must come back unchanged, with no ramp up from zero. After a jump from 100 to
// 200 the output must lie strictly between the two: it moves at once but does not arrive at once.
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
