// The segmentation providers: systems and their request settings, masks
// published by resource name, and the per-mask queries on masks drawn with OpenCV.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Src/Common/ExceptionBase.h"
#include "Src/CoreManager/ContextProviders/SegmentationProvider.h"
#include "Src/OpenGL/Textures/ResourceManager.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/TrackingData.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"

namespace BV {
namespace {

using MaskData = Tracking::Segmentation::TrackerData::MaskData;

// Builds one label's result as the tracker would report it; the image is shared with the caller,
// which lets a test compare pointers later.
MaskData maskData(std::shared_ptr<ImageObjC> image, float percentage) {
    MaskData mask;
    mask.image = std::move(image);
    mask.maskPercentage = percentage;
    return mask;
}

// A gray mask the size of `canvas`, drawn by OpenCV.
std::shared_ptr<ImageObjC> maskOf(const cv::Mat& canvas) {
    auto image = std::make_shared<ImageObjC>(canvas.cols, canvas.rows, ColorSpace::Grayscale, true);
    // Copied row by row, because a row of the image may take more bytes than its width, while only
    // canvas.cols bytes of it are pixels.
    for (int y = 0; y < canvas.rows; ++y)
        std::memcpy(image->data + y * image->bytesPerRow, canvas.ptr(y), static_cast<std::size_t>(canvas.cols));
    return image;
}

// Follows settings from registration into the request, both when the request already has a map and
// when it has none, and checks that names can be removed again.
TEST(SegmentationProvider, SystemsAndTheirPathsGoIntoTheTrackingRequest) {
    SegmentationProvider provider;
    EXPECT_EQ(provider.getRequestMappings().at("segmentation"), 0x20020u);
    EXPECT_TRUE(provider.isSegmentationSupported());
    TrackingParameters untouched;
    provider.updateTrackingParameters(untouched);
    // With nothing registered the request is left alone and does not even get an empty map.
    EXPECT_EQ(untouched.segmentationParameters->systemParameters, nullptr);

    SegmentationMaskProvider* sky = provider.registerSystem("sky", "models/sky");
    provider.registerSystem("hair", "models/hair.json");
    // The shortest path that counts as a file: it is exactly the five characters of the ending, so
    // no "/config.json" is added.
    provider.registerSystem("odd", ".json");
    EXPECT_EQ(provider.registerSystem("sky", "models/other"), sky);  // the first path stays
    EXPECT_EQ(provider.getMaskProvider("sky"), sky);
    try {
        provider.getMaskProvider("none");
        ADD_FAILURE() << "found";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "N\\A");
    }
    // Set through the mask provider after registration, these values must still appear in the
    // request, since the provider writes to the registered entry itself.
    sky->setRunSystemAsync(false);
    sky->setClampBackgroundToEdgeValues(0.3f, 0.4f);

    // The request's map is shared with another frame's parameters: it is copied before writing.
    auto theirs = std::make_shared<Tracking::Segmentation::TrackerParams::Systems>();
    (*theirs)["face"].configPath = "face.json";
    TrackingParameters parameters;
    parameters.segmentationParameters->systemParameters = theirs;
    provider.updateTrackingParameters(parameters);
    const auto& systems = *parameters.segmentationParameters->systemParameters;
    // The other frame's map still has its one entry, while the request now has a map of its own
    // with "face" and the three systems registered here.
    EXPECT_EQ(theirs->size(), 1u);
    ASSERT_EQ(systems.size(), 4u);
    EXPECT_EQ(systems.at("face").configPath, "face.json");
    EXPECT_EQ(systems.at("sky").configPath, "models/sky/config.json");
    EXPECT_EQ(systems.at("hair").configPath, "models/hair.json");
    EXPECT_EQ(systems.at("odd").configPath, ".json");
    EXPECT_FALSE(systems.at("sky").globalParams.runSystemAsync);
    // The second argument is the column value; the first, 0.3, is the one for rows.
    EXPECT_EQ(systems.at("sky").globalParams.clampBackgroundToEdgeCols, 0.4f);
    EXPECT_FALSE(systems.at("sky").globalParams.conversionCachePath.empty());

    // Removing a name that was not registered does nothing and does not throw, unlike asking for
    // its mask provider.
    provider.unregisterSystem("none");
    provider.unregisterSystem("odd");
    // This request has no map yet, so it receives a copy of the provider's systems instead of a
    // merge, and "face" is not in it.
    TrackingParameters fresh;
    provider.updateTrackingParameters(fresh);
    EXPECT_EQ(fresh.segmentationParameters->systemParameters->count("odd"), 0u);
    provider.clear();
    EXPECT_THROW(provider.getMaskProvider("sky"), Exception);
}

// Each frame's request gets the systems as they are then; a frame still holding its
// copy keeps it unchanged, and a copy no frame holds any more is filled again.
TEST(SegmentationProvider, AFrameHoldingItsSystemsKeepsThemWhileLaterFramesGetTheirOwn) {
    SegmentationProvider provider;
    SegmentationMaskProvider* sky = provider.registerSystem("sky", "models/sky");
    provider.registerSystem("hair", "models/hair");
    // Four frames are held at once, one more than the provider keeps copies for, so the last one
    // gets a separate copy.
    std::vector<TrackingParameters> held(4);
    for (std::size_t i = 0; i < held.size(); ++i) {
        // The row value is 0, 0.1, 0.2 and 0.3 in turn, which tells the four copies apart
        // afterwards.
        sky->setClampBackgroundToEdgeValues(0.1f * static_cast<float>(i), 0.5f);
        provider.updateTrackingParameters(held[i]);
    }
    // Changes the provider's map after the requests were made; the held copies must still have
    // both systems.
    provider.unregisterSystem("hair");
    for (std::size_t i = 0; i < held.size(); ++i) {
        const auto& systems = *held[i].segmentationParameters->systemParameters;
        ASSERT_EQ(systems.size(), 2u);
        EXPECT_EQ(systems.at("sky").globalParams.clampBackgroundToEdgeRows, 0.1f * static_cast<float>(i));
        EXPECT_EQ(systems.at("hair").configPath, "models/hair/config.json");
    }
    // Kept only to compare addresses; it is not read through after the frame lets go.
    const auto* released = held[1].segmentationParameters->systemParameters.get();
    // Overwriting the parameters drops the frame's hold on the second copy, which leaves the
    // provider as its only owner and frees it for reuse.
    held[1] = TrackingParameters();
    TrackingParameters next;
    provider.updateTrackingParameters(next);
    // The same address shows that the released copy was refilled and no new map was made.
    EXPECT_EQ(next.segmentationParameters->systemParameters.get(), released);
    // Refilling also removes entries: "hair" was in this copy before and is no longer registered.
    ASSERT_EQ(next.segmentationParameters->systemParameters->size(), 1u);
    // The copy held 0.1 for its old frame and now has the latest value. In float, 0.1f times 3
    // rounds to exactly 0.3f, so an exact comparison works.
    EXPECT_EQ(next.segmentationParameters->systemParameters->at("sky").globalParams.clampBackgroundToEdgeRows, 0.3f);
    EXPECT_EQ(held[2].segmentationParameters->systemParameters->size(), 2u);
}

// Gives each test a provider with one registered system, "people", and a GL context that is
// declared before the provider and so outlives it.
class SegmentationMaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        context = std::make_unique<Testing::GLTestContext>();
        masks = provider.registerSystem("people", "models/people");
    }
    // Plays one tracking frame: masks by system and then by label, and whether each system ran.
    // The data is gone when this returns, so whatever a test reads later must be held by the
    // provider.
    void frame(std::map<std::string, std::map<std::string, MaskData>> bySystem, std::map<std::string, bool> ran) {
        TrackingData data;
        data.segmentationTrackerData->segmentedMasks = std::move(bySystem);
        data.segmentationTrackerData->systemAvailability = std::move(ran);
        provider.updateContext(&data);
    }
    std::unique_ptr<Testing::GLTestContext> context;
    SegmentationProvider provider;
    SegmentationMaskProvider* masks = nullptr;
};

// Follows one label from registration to removal: the resource name stays the same throughout,
// while the image behind it changes from a placeholder to the frame's mask.
TEST_F(SegmentationMaskTest, RegisteredMasksArePublishedAndFollowEachFrame) {
    masks->registerMask("person");
    const std::string name = masks->getResourceName("person");
    ASSERT_FALSE(name.empty());
    // The name leads to an image at once, before any frame has arrived: a placeholder 96 pixels
    // wide.
    auto blank = ResourceManager::Instance()->getMappedImage(name);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->width, 96);
    EXPECT_TRUE(provider.isSystemMaskRegistered("people", "person"));
    EXPECT_FALSE(provider.isSystemMaskRegistered("people", "sky"));
    EXPECT_EQ(masks->getResourceName("sky"), "");
    // Asking registers nothing: a later registration still publishes its placeholder.
    EXPECT_FALSE(masks->isMaskRegistered("sky"));
    masks->registerMask("sky");
    const std::string sky = masks->getResourceName("sky");
    ASSERT_FALSE(sky.empty());
    EXPECT_NE(sky, name);
    EXPECT_NE(ResourceManager::Instance()->getMappedImage(sky), nullptr);

    // Registering again resets the options but keeps the name.
    masks->setSoftMaskEnabled("person", false);
    masks->registerMask("person");
    EXPECT_EQ(masks->getResourceName("person"), name);
    TrackingParameters parameters;
    provider.updateTrackingParameters(parameters);
    // The soft mask was switched off above, and registering again brought back the default, which
    // is on.
    EXPECT_TRUE(
        parameters.segmentationParameters->systemParameters->at("people").maskParameters.at("person").softMaskEnabled);

    // The placeholder does not count as a mask; only a frame's result makes the label ready.
    EXPECT_FALSE(masks->isMaskReady("person"));
    // OpenCV takes rows first, so this mask is 64 wide and 48 high.
    auto image = maskOf(cv::Mat(48, 64, CV_8UC1, cv::Scalar(200)));
    frame({{"people", {{"person", maskData(image, 0.25f)}}}}, {{"people", true}});
    EXPECT_TRUE(masks->isMaskReady("person"));
    EXPECT_TRUE(masks->isSystemAvailable());
    EXPECT_FLOAT_EQ(masks->getMaskPercentage("person"), 0.25f);
    EXPECT_EQ(masks->getMaskImage("person"), image);  // shared, not copied
    EXPECT_EQ(ResourceManager::Instance()->getMappedImage(name), image);

    frame({}, {{"people", false}});  // no masks at all: nothing changes
    EXPECT_TRUE(masks->isSystemAvailable());
    frame({{"other", {{"x", maskData(image, 1.0f)}}}}, {});  // only other systems: not listed, so not available
    EXPECT_FALSE(masks->isSystemAvailable());
    // Readiness and availability are separate: the mask of the earlier frame is still there
    // although the system did not run for this one.
    EXPECT_TRUE(masks->isMaskReady("person"));

    masks->unregisterMask("person");
    EXPECT_FALSE(masks->isMaskRegistered("person"));
    // Removing the label drops its stored mask as well as its name, so it is no longer ready.
    EXPECT_FALSE(masks->isMaskReady("person"));
    EXPECT_EQ(ResourceManager::Instance()->getMappedImage(name), image);  // the published image stays
}

// A point is given as fractions of the view, with a depth that must be above 0 and at most 1. It
// is inside when its pixel is strictly above the threshold, which is 127 unless set.
TEST_F(SegmentationMaskTest, PointsCountAsInsideAboveTheBinarizeThreshold) {
    cv::Mat canvas(10, 10, CV_8UC1, cv::Scalar(0));
    // Indexed by row and then column. On 10 by 10 pixels the point (0.55, 0.55) is at 5.5 each way
    // and so reads this pixel; x of 0.65 reads the neighbour in column 6.
    canvas.at<std::uint8_t>(5, 5) = 128;
    canvas.at<std::uint8_t>(5, 6) = 127;
    canvas.at<std::uint8_t>(0, 0) = 255;
    frame({{"people", {{"person", maskData(maskOf(canvas), 0.0f)}}}}, {{"people", true}});
    struct Case {
        glm::vec3 point;
        bool inside;
    };
    const Case cases[] = {
        {{0.55f, 0.55f, 0.5f}, true},   // 128
        {{0.65f, 0.55f, 0.5f}, false},  // 127 equals the threshold
        {{0.55f, 0.55f, 1.0f}, true},   // z of 1 is in the view
        {{0.55f, 0.55f, 0.0f}, false}, {{0.55f, 0.55f, 1.5f}, false},
        {{0.0f, 0.01f, 0.5f}, false},  // x of 0 is outside, though pixel (0, 0) is set
        {{1.0f, 0.55f, 0.5f}, false},  {{0.55f, 1.2f, 0.5f}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(masks->isPointInMask("person", c.point), c.inside)
            << c.point.x << "," << c.point.y << "," << c.point.z;
    // A label without a mask contains no point, and asking about it is no error.
    EXPECT_FALSE(masks->isPointInMask("sky", {0.55f, 0.55f, 0.5f}));
    // The pixel's 128 now equals the threshold, so the point that was inside before no longer is.
    masks->setBinarizeThreshold("person", 128.0);
    EXPECT_FALSE(masks->isPointInMask("person", {0.55f, 0.55f, 0.5f}));
}

// The expected centre is that of the circle alone: 30 of 100 pixels across is 0.30 and 20 of 50
// down is 0.40.
TEST_F(SegmentationMaskTest, TheCentroidIsThatOfTheLargestRegion) {
    cv::Mat canvas(50, 100, CV_8UC1, cv::Scalar(0));
    cv::circle(canvas, {30, 20}, 8, cv::Scalar(255), cv::FILLED);
    // Far enough away to matter: averaged over both regions, x would come out near 0.32 and miss
    // the tolerance of 0.01.
    cv::rectangle(canvas, cv::Rect(80, 40, 3, 3), cv::Scalar(255), cv::FILLED);  // a smaller region
    // The "empty" mask is not zero but an even 100, which is below the default threshold of 127
    // and so leaves no region at all.
    frame({{"people",
            {{"person", maskData(maskOf(canvas), 0.0f)},
             {"empty", maskData(maskOf(cv::Mat(50, 100, CV_8UC1, cv::Scalar(100))), 0.0f)}}}},
          {{"people", true}});
    const glm::vec2 centroid = masks->getCentroid("person");
    EXPECT_NEAR(centroid.x, 0.30f, 0.01f);
    EXPECT_NEAR(centroid.y, 0.40f, 0.01f);
    EXPECT_EQ(masks->getCentroid("empty"), glm::vec2(-1.0f, -1.0f));  // nothing above the threshold
    // A label without a mask gives the same (-1, -1) as a mask without a region, so callers cannot
    // tell the two apart by the centroid.
    EXPECT_EQ(masks->getCentroid("sky"), glm::vec2(-1.0f, -1.0f));
}

// Covers both forms of label file, a configuration that appears only after registration, and one
// that cannot be read as expected.
TEST(SegmentationMaskLabels, TheModelsLabelFileListsTheSupportedLabels) {
    QuorTesting::TempFolder folder;
    std::ofstream(folder.path() + "/config.json") << R"({"model_file": "net.dnn", "label_file": "labels.json"})";
    // The flat form: labels stand directly at the top level. The file is named in the
    // configuration without a folder and is found next to it.
    std::ofstream(folder.path() + "/labels.json") << R"({"background": 0, "hair": 1, "face": 2, "portrait": 9})";
    std::ofstream(folder.path() + "/named.json") << R"({"label_file": "named_labels.json"})";
    std::ofstream(folder.path() + "/named_labels.json")
        << R"({"labels": {"sky": 0, "ground": 1}, "inverse_labels": {"notsky": "sky", "bad": "none"}})";

    SegmentationProvider provider;
    auto* plain = provider.registerSystem("plain", folder.path());
    // The expected set also has "body" and "head", which the label file does not name.
    EXPECT_EQ(plain->getSupportedMaskLabels(),
              (std::set<std::string>{"background", "body", "face", "hair", "head", "portrait"}));
    auto* named = provider.registerSystem("named", folder.path() + "/named.json");
    EXPECT_EQ(named->getSupportedMaskLabels(), (std::set<std::string>{"ground", "notsky", "sky"}));

    // Registering does not need the files to exist. The empty answer must not be remembered, or
    // the labels written below would stay unseen.
    auto* missing = provider.registerSystem("missing", folder.path() + "/later");
    EXPECT_TRUE(missing->getSupportedMaskLabels().empty());
    std::filesystem::create_directories(folder.path() + "/later");
    std::ofstream(folder.path() + "/later/config.json") << R"({"label_file": "l.json"})";
    std::ofstream(folder.path() + "/later/l.json") << R"({"labels": {"cat": 3}})";
    EXPECT_EQ(missing->getSupportedMaskLabels(), (std::set<std::string>{"cat"}));  // tried again

    // A value of the wrong JSON kind: no labels, no exception.
    std::ofstream(folder.path() + "/typed.json") << R"({"label_file": "labels.json", "input_size_factor": "8"})";
    // The label file itself is valid and was read above; the text "8" where a number belongs is
    // enough to leave the whole configuration without labels.
    auto* typed = provider.registerSystem("typed", folder.path() + "/typed.json");
    EXPECT_TRUE(typed->getSupportedMaskLabels().empty());
}

}  // namespace
}  // namespace BV
