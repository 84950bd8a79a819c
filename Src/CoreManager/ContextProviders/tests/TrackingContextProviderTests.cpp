// Scene recognition, user data and optical flow as lens content sees them.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Src/CoreManager/ContextProviders/ContextProviderFactory.h"
#include "Src/CoreManager/ContextProviders/OpticalFlowProvider.h"
#include "Src/CoreManager/ContextProviders/SegmentationProvider.h"
#include "Src/CoreManager/ContextProviders/internal/ObjectDetectionProvider.h"
#include "Src/CoreManager/ContextProviders/SceneRecognitionProvider.h"
#include "Src/CoreManager/ContextProviders/internal/UserDataProvider.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "testing/engine/LogCapture.h"

using namespace BV;

// One provider runs through the whole sequence, so each update starts from what the one before it
// left: the defaults, a frame with labels, a frame without a record, a frame with an empty record,
// and last the settings.
TEST(SceneRecognitionProvider, PredictionsFollowTheRecordAndSettingsTravel) {
    SceneRecognitionProvider provider;
    EXPECT_FLOAT_EQ(provider.getPastWeight(), 0.65f);
    EXPECT_EQ(provider.getNumFramesInWindow(), 15);
    EXPECT_EQ(provider.getMinFramesInWindow(), 10);
    EXPECT_EQ(provider.getPredictionsCsv(), "");

    TrackingData frame;
    // The label beach comes twice. The text list keeps both entries in the record's order, while
    // the score asked for below is 0.8, which is both the first and the higher of the two.
    frame.sceneRecognitionTrackerData->predictions = {{"beach", 0.8f}, {"sky", 0.5f}, {"beach", 0.1f}};
    provider.updateContext(&frame);
    EXPECT_EQ(provider.getPredictionsCsv(), "beach,sky,beach");
    EXPECT_TRUE(provider.hasLabel("sky"));
    // Labels are compared with their case, so Sky is not found although sky is there.
    EXPECT_FALSE(provider.hasLabel("Sky"));
    EXPECT_FLOAT_EQ(provider.getLabelScore("beach"), 0.8f);
    // A label that was not recognised scores 0 and raises no error, so a caller who must tell it
    // from a real score of 0 asks hasLabel.
    EXPECT_EQ(provider.getLabelScore("forest"), 0.0f);
    TrackingData without;
    // With the record itself gone the frame says nothing about the scene, so the labels of the
    // frame before stay available.
    without.sceneRecognitionTrackerData.reset();
    provider.updateContext(&without);
    EXPECT_TRUE(provider.sceneRecognitionDataAvailable());
    // A record with nothing recognised is the frame's answer: the old labels go.
    TrackingData nothing;
    // A new TrackingData carries a record already, with an empty prediction list. That sets it
    // apart from the one above, whose record was reset.
    provider.updateContext(&nothing);
    EXPECT_FALSE(provider.sceneRecognitionDataAvailable());
    EXPECT_EQ(provider.getPredictionsCsv(), "");

    provider.setPastWeight(0.25);
    provider.setShouldWarpImage(true);
    provider.setModelDataPath("model.bin");
    TrackingParameters parameters;
    provider.updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.sceneRecognitionParameters->modelDataPath, "model.bin");
    EXPECT_FLOAT_EQ(parameters.sceneRecognitionParameters->pastWeight, 0.25f);
    // The window length was not set on this provider, so its default of 15 travels too: the update
    // writes the settings whether or not lens content changed them.
    EXPECT_EQ(parameters.sceneRecognitionParameters->numFramesInWindow, 15);
    EXPECT_TRUE(parameters.sceneRecognitionParameters->shouldWarpImage);
    provider.enableRequirement("SceneRecognition");
    EXPECT_EQ(provider.getTrackingRequirements(), 0x40000u);
}

TEST(UserDataProvider, ReplacedEveryFrameAndMissingPropertiesAreLogged) {
    // The capture starts before the provider is used, so the message of the failed lookup further
    // down is counted.
    Testing::LogCapture log;
    UserDataProvider provider;
    TrackingData frame;
    frame.userTrackingData.userDataMap["displayName"] = Any(std::string("Ada"));
    provider.updateContext(&frame);
    EXPECT_TRUE(provider.has("displayName"));
    EXPECT_EQ(provider.get("displayName"), "Ada");
    TrackingData empty;
    // The clear makes sure the map is empty whatever a new TrackingData starts with, so the old
    // name can come only from the provider's earlier state.
    empty.userTrackingData.userDataMap.clear();
    provider.updateContext(&empty);
    EXPECT_FALSE(provider.has("displayName"));
    EXPECT_EQ(provider.get("displayName"), "");
    // Two calls miss the property, has and get, and one message results: asking first and reading
    // afterwards does not log twice.
    EXPECT_EQ(log.count("Property displayName passed to UserDataProvider is not recognized"), 1u);
}

// Each provider has its own field and flags; a new one has no flow and compensates motion.
TEST(OpticalFlowProvider, EachProviderKeepsItsOwnFieldAndFlags) {
    OpticalFlowProvider withFlow;
    // Made before the other provider takes its frame, so a field or flag that the two shared would
    // show up here.
    OpticalFlowProvider fresh;
    TrackingData frame;
    frame.opticalFlowTrackerData->flowX = cv::Mat(2, 2, CV_32F, cv::Scalar(1.0f));
    frame.opticalFlowTrackerData->flowY = cv::Mat(2, 2, CV_32F, cv::Scalar(1.0f));
    withFlow.updateContext(&frame);
    withFlow.setDeviceMotionCompensationEnabled(false);
    EXPECT_TRUE(withFlow.hasFlow());
    EXPECT_FALSE(fresh.hasFlow());
    EXPECT_TRUE(fresh.getRescaledFlowData().empty());
    EXPECT_TRUE(fresh.getDeviceMotionCompensationEnabled());
}

TEST(OpticalFlowProvider, SharesTheFieldSamplesItAndRescalesIt) {
    OpticalFlowProvider provider;
    EXPECT_EQ(provider.getFlowAt(0.5f, 0.5f), glm::vec2(0.0f));
    EXPECT_TRUE(provider.getRescaledFlowData().empty());
    provider.enableRequirement("OPTICALFLOW");
    // One request name sets two bits of the mask, 0x200000 and 0x20, and is accepted in capitals.
    EXPECT_EQ(provider.getTrackingRequirements(), 0x200020u);

    TrackingData frame;
    // The field is 160 wide and 4 high so that the rescaled values below come out even: 16 / 160 =
    // 0.1 across and, in row 2, 2 / 4 = 0.5 down.
    cv::Mat x(4, 160, CV_32F, cv::Scalar(16.0f));
    cv::Mat y(4, 160, CV_32F);
    for (int r = 0; r < 4; ++r)
        y.row(r).setTo(float(r));  // vertical flow grows by row
    // Assigning a cv::Mat shares its pixels by reference count, so a later write through x is seen
    // by whoever holds the same buffer.
    frame.opticalFlowTrackerData->flowX = x;
    frame.opticalFlowTrackerData->flowY = y;
    provider.updateContext(&frame);
    ASSERT_TRUE(provider.hasFlow());
    x.at<float>(0, 0) = 32.0f;  // shared with the tracking data, not copied
    // Position 0 falls exactly on column 0, so the 32 comes back unmixed with the 16 beside it.
    EXPECT_EQ(provider.getFlowAt(0, 0).x, 32.0f);

    // y 0.625 is row 2.5 of 4: halfway between rows 2 and 3.
    EXPECT_FLOAT_EQ(provider.getFlowAt(0.5f, 0.625f).y, 2.5f);
    // Position 1 gives row 1.0 * 4 = 4, one past the last row, and is held at row 3, whose
    // vertical flow is 3.
    EXPECT_FLOAT_EQ(provider.getFlowAt(1.0f, 1.0f).y, 3.0f);  // the edge takes the last cell
    cv::Mat rescaled = provider.getRescaledFlowData();
    // The two float fields become one matrix with two channels, horizontal flow in channel 0 and
    // vertical in channel 1, divided by the field's width and height.
    ASSERT_EQ(rescaled.type(), CV_32FC2);
    EXPECT_FLOAT_EQ(rescaled.at<cv::Vec2f>(1, 5)[0], 0.1f);
    EXPECT_FLOAT_EQ(rescaled.at<cv::Vec2f>(2, 5)[1], 0.5f);

    // A frame without usable flow keeps the last one; a field of another type is refused.
    TrackingData wrongType;
    wrongType.opticalFlowTrackerData->flowX = cv::Mat(2, 2, CV_8U, cv::Scalar(1));
    wrongType.opticalFlowTrackerData->flowY = cv::Mat(2, 2, CV_8U, cv::Scalar(1));
    provider.updateContext(&wrongType);
    // The width of 160 belongs to the earlier field; the refused one is 2 wide.
    EXPECT_EQ(provider.getRescaledFlowData().cols, 160);

    TrackingParameters parameters;
    provider.setDeviceMotionCompensationEnabled(false);
    provider.updateTrackingParameters(parameters);
    EXPECT_FALSE(parameters.opticalFlowParameters->deviceMotionCompensation);
    // Clearing drops the field and also puts the compensation flag, just set to false, back to its
    // default of true.
    provider.clear();
    EXPECT_FALSE(provider.hasFlow());
    EXPECT_TRUE(provider.getDeviceMotionCompensationEnabled());
}

// The global flow is the vision core's: per component the middle sample (index count / 2
// of the ordered samples) of a grid over the field's region, starting half a step in; a
// sample beyond the region's width (horizontal) or height (vertical) counts as 0.
TEST(OpticalFlowProvider, GlobalFlowIsTheMiddleOfTheGridSamplesOverTheRegion) {
    // One cell of the field that a case overwrites, row before column as cv::Mat::at takes them.
    struct Sample {
        int row, column;
        float x, y;
    };
    const struct {
        const char* name;
        // Horizontal start, vertical start, width and height. Four zeros stand for the whole
        // field: the first cases use them and still sample all 20 by 20 cells.
        glm::vec4 roi;
        std::vector<Sample> samples;  // over a 20x20 field of (2, 3)
        // Used for both directions. A step of 10 over 20 cells samples positions 5 and 15, so four
        // cells. Ordered, the sample at index 4 / 2 = 2 is taken: with 2, 2, 2 and 50 that is 2,
        // and with 0, 0, 0 and 3 it is 0.
        int step;
        glm::vec2 expected;
    } cases[] = {
        {"uniform", glm::vec4(0.0f), {}, 10, {2.0f, 3.0f}},
        {"one large sample does not move it", glm::vec4(0.0f), {{5, 5, 50.0f, 3.0f}}, 10, {2.0f, 3.0f}},
        {"three of four beyond the height count as 0",
         glm::vec4(0.0f),
         {{5, 5, 2.0f, 25.0f}, {5, 15, 2.0f, -25.0f}, {15, 5, 2.0f, 21.0f}},
         10,
         {2.0f, 0.0f}},
        // A region 10 wide: only column 5 is sampled, and 12 lies beyond its width.
        {"the region bounds the grid",
         glm::vec4(0.0f, 0.0f, 10.0f, 20.0f),
         {{5, 5, 7.0f, 3.0f}, {15, 5, 7.0f, 3.0f}, {5, 15, 12.0f, 3.0f}, {15, 15, 12.0f, 3.0f}},
         10,
         {7.0f, 3.0f}},
        {"a step of 0 has no samples", glm::vec4(0.0f), {}, 0, {0.0f, 0.0f}},
        {"a step wider than the field has no samples", glm::vec4(0.0f), {}, 50, {0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        TrackingData frame;
        cv::Mat x(20, 20, CV_32F, cv::Scalar(2.0f)), y(20, 20, CV_32F, cv::Scalar(3.0f));
        for (const Sample& s : c.samples) {
            x.at<float>(s.row, s.column) = s.x;
            y.at<float>(s.row, s.column) = s.y;
        }
        frame.opticalFlowTrackerData->flowX = x;
        frame.opticalFlowTrackerData->flowY = y;
        frame.opticalFlowTrackerData->roi = c.roi;
        OpticalFlowProvider provider;
        // Asked before the frame arrives, so a provider without a field must answer zero for each
        // of the steps, 0 included.
        EXPECT_EQ(provider.getGlobalFlow(c.step, c.step), glm::vec2(0.0f)) << c.name << ": no flow yet";
        provider.updateContext(&frame);
        EXPECT_EQ(provider.getGlobalFlow(c.step, c.step), c.expected) << c.name;
    }
}

// Each provider comes by the request name it answers to, in any case; other names give none.
TEST(ContextProviderFactory, MakesTheProviderThatAnswersToTheRequest) {
    struct Case {
        const char* request;
        // The lambdas return the pointer that dynamic_cast gives, and std::function turns it into
        // a bool: true when the provider is of the wanted type, false when the cast yields null.
        std::function<bool(ContextProviderBase*)> isExpectedKind;
        const char* mapped;
    };
    const Case cases[] = {
        {"objectdetection", [](ContextProviderBase* p) { return dynamic_cast<ObjectDetectionProvider*>(p); },
         "objectdetection"},
        {"OpticalFlow", [](ContextProviderBase* p) { return dynamic_cast<OpticalFlowProvider*>(p); }, "opticalflow"},
        {"scenerecognition", [](ContextProviderBase* p) { return dynamic_cast<SceneRecognitionProvider*>(p); },
         "scenerecognition"},
        {"SEGMENTATION", [](ContextProviderBase* p) { return dynamic_cast<SegmentationProvider*>(p); }, "segmentation"},
        {"userdata", [](ContextProviderBase* p) { return dynamic_cast<UserDataProvider*>(p); }, "userdata"},
    };
    for (const Case& c : cases) {
        auto provider = ContextProviderFactory::create(c.request);
        // An assertion and not an expectation, because the next lines use the pointer.
        ASSERT_NE(provider, nullptr) << c.request;
        EXPECT_TRUE(c.isExpectedKind(provider.get())) << c.request;
        EXPECT_EQ(provider->getRequestMappings().count(c.mapped), 1u) << c.request;
    }
    // Near misses: a name with a space inside and one with an extra letter must fail too, so the
    // whole name has to match and not just its beginning.
    for (const char* other : {"", "location", "user data", "segmentations"})
        EXPECT_EQ(ContextProviderFactory::create(other), nullptr) << other;
}
