// The optical flow kind of the data component over the facade's frames: the global flow
// and point samples of the last flow field, the unit-square check, and the device-motion
// compensation switching the provider's requirement and the tracker's setting.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <memory>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Data/DataComponent.h"
#include "Src/Diorel/Components/Data/tests/DataKindScene.h"
#include "Src/Diorel/Components/Data/OpticalFlow.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Effects/Scene/internal/TrackingDataFrame.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;
using Type = DataComponent::DataProviderType;

namespace {

// Each frame gets a newly made flow record, also when the fields in it are empty. A frame with
// empty fields is therefore not the same as a frame without a record, and it is the former that
// the test below sends.
struct FlowScene : Testing::DataKindScene {
    using DataKindScene::DataKindScene;
    void frame(const cv::Mat& flowX, const cv::Mat& flowY) {
        auto data = std::make_unique<BV::TrackingData>();
        data->opticalFlowTrackerData = std::make_unique<BV::Tracking::OpticalFlowTracker::TrackerData>();
        // Assigning a cv::Mat copies its header and shares the pixels. Writing to a field after
        // passing it here would also change what the frame holds.
        data->opticalFlowTrackerData->flowX = flowX;
        data->opticalFlowTrackerData->flowY = flowY;
        run(*data);
    }
};

}  // namespace

TEST(OpticalFlowData, FlowOfTheLastFieldAndTheUnitSquare) {
    FlowScene s;
    // A kind that was not activated is refused by getData. The newline at the end belongs to the
    // message, so the comparison needs it.
    EXPECT_EQ(s.eval("data().getData('OpticalFlow')"), "ERROR: OpticalFlowProvider is not enabled in DataComponent\n");
    s.component->activateProviderByType(Type::OpticalFlow);
    EXPECT_EQ(
        s.eval("(function (f) { var g = f.getGlobalFlow(); var p = f.getFlowAt(0.5, 0.5);"
               " return [g.x, g.y, p.x, p.y, f.isOpticalFlowSupported()].join(); })(data().getData('OpticalFlow'))"),
        "0,0,0,0,true")
        << "no field yet";

    // Horizontal flow growing to the right, vertical flow a constant 2.
    cv::Mat flowX(21, 21, CV_32F);
    // Each cell holds its own column number, 0 to 20, so a sampled x value tells which column was
    // read. The loop writes with at<float>, which matches the CV_32F type above.
    for (int r = 0; r < flowX.rows; ++r)
        for (int c = 0; c < flowX.cols; ++c)
            flowX.at<float>(r, c) = float(c);
    // With 2 everywhere in y and a ramp in x, exchanged components would show up in the results.
    const cv::Mat flowY(21, 21, CV_32F, cv::Scalar(2.0f));
    s.frame(flowX, flowY);
    s.frame(cv::Mat(), cv::Mat());  // a frame without flow keeps the field
    auto flow = std::static_pointer_cast<OpticalFlow>(s.component->getDataByType(Type::OpticalFlow));
    ASSERT_TRUE(flow);
    // The global flow is one of the samples and not their mean. Sorted, they are 5, 5, 15, 15; the
    // element at index 4 / 2 = 2 is 15, where an average would give 10.
    const glm::vec2 global = flow->getGlobalFlow();
    EXPECT_FLOAT_EQ(global.x, 15.0f) << "columns 5 and 15 on two rows: the middle of 5, 5, 15, 15";
    EXPECT_FLOAT_EQ(global.y, 2.0f);
    EXPECT_FLOAT_EQ(flow->getFlowAt(0.5f, 0.5f).y, 2.0f);
    // Coordinate 1.0 has to map to the last column, 20. Scaling by the width of 21 would give
    // column 21, one past the end.
    EXPECT_FLOAT_EQ(flow->getFlowAt(1.0f, 0.0f).x, 20.0f) << "the edge stays inside the field";
    // Each point leaves the square in one coordinate only, and together they cover x too large, y
    // too small, x too small and y too large. A missing comparison makes exactly one of them fail.
    const struct {
        float x, y;
    } outside[] = {{1.01f, 0.0f}, {0.0f, -0.01f}, {-0.5f, 0.5f}, {0.5f, 1.5f}};
    for (const auto& point : outside)
        EXPECT_THROW(flow->getFlowAt(point.x, point.y), BV::Exception) << point.x << "," << point.y;
    EXPECT_EQ(s.eval("data().getData('OpticalFlow').getFlowAt(1.01, 0)"),
              "ERROR: Valid value to query flow is 0.0f - 1.0f");
}

TEST(OpticalFlowData, CompensationSwitchesTheRequirementAndTheTrackerSetting) {
    FlowScene s;
    s.component->activateProviderByType(Type::OpticalFlow);
    // While compensation is on, which is how the kind starts, the requirement is 0x200000 | 0x20.
    // Turning it off removes the 0x20 bit and leaves 0x200000.
    EXPECT_EQ(s.component->getTrackingRequirement(), 0x200020u);
    EXPECT_EQ(s.eval("(function (f) { f.deviceMotionCompensated = false; return f.deviceMotionCompensated; })"
                     "(data().getData('OpticalFlow'))"),
              "false");
    EXPECT_EQ(s.component->getTrackingRequirement(), 0x200000u);
    s.component->deactivateProviderByType(Type::OpticalFlow);
    BV::TrackingParameters parameters;
    // The requirement concerns the active kind, but the setting is written into the parameters
    // after deactivation too, so the script's choice is not lost.
    s.component->updateTrackingParameters(parameters);
    EXPECT_FALSE(parameters.opticalFlowParameters->deviceMotionCompensation) << "also while inactive";
}
