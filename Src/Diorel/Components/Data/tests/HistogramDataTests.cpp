// The histogram kind of the data component over the facade's frames: the percentile
// computed from the frame's bins, the statistics and arrays copied from it (valid after
// the frame has gone), the read-only properties and the refusals without a frame.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Data/DataComponent.h"
#include "Src/Diorel/Components/Data/tests/DataKindScene.h"
#include "Src/Diorel/Components/Data/HistogramData.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Effects/Scene/internal/TrackingDataFrame.h"
#include "Src/Tracking/TrackingData.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;
using Type = DataComponent::DataProviderType;

namespace {

// Feeds bins to the component together with statistics that are fixed and not worked out from
// them. A test can so tell values copied from the frame, such as an average of 77, from those
// computed out of the bins, such as a percentile.
struct HistogramScene : Testing::DataKindScene {
    using DataKindScene::DataKindScene;
    // One frame with these bins; its tracking data is gone when this returns.
    void frame(std::vector<std::uint32_t> bins) {
        // Held on the heap and released on return, so later reads have to come from the
        // component's own copies.
        auto data = std::make_unique<BV::TrackingData>();
        data->histogram = bins;
        // The cumulative counts are a running sum: bins 1, 1, 1, 1 give 1, 2, 3, 4, and no bins
        // give an empty array.
        std::uint32_t sum = 0;
        for (std::uint32_t count : bins)
            data->cdf.push_back(sum += count);
        data->cdfMin = 1;
        data->average = 77;
        data->rootMeanSquare = 80;
        data->brightness = 0.25f;
        run(*data);
    }
};

}  // namespace

TEST(HistogramData, PercentilesStatisticsAndArraysOfTheLastFrame) {
    HistogramScene s;
    s.component->activateProviderByType(Type::HistogramData);
    EXPECT_EQ(s.eval("data().getData('HistogramData').brightness"),
              "ERROR: [CORE][HistogramData] no tracking data provided before calling getBrightness()\n")
        << "before the next frame";

    s.frame({1, 1, 1, 1});
    auto histogram = std::static_pointer_cast<HistogramData>(s.component->getDataByType(Type::HistogramData));
    ASSERT_TRUE(histogram);
    // With four counts in all, 0.75 asks for 3, first reached at bin 2, and 1.0 asks for 4,
    // reached at bin 3. A fraction of 1.5 asks for 6, which is never reached, and gives the number
    // of bins, 4. Zero and negative fractions stop at bin 0.
    const struct {
        double fraction;
        std::uint32_t bin;
    } percentiles[] = {{0.5, 1}, {0.75, 2}, {1.0, 3}, {1.5, 4}, {0.0, 0}, {-1.0, 0}};
    for (const auto& row : percentiles)
        EXPECT_EQ(histogram->nthPercintile(row.fraction), row.bin) << row.fraction;
    EXPECT_EQ(s.eval("(function (h) { return [h.nthPercintile(0.75), h.cdfMin, h.average, h.rootMeanSquare,"
                     " h.brightness, h.getHistogramArray().join(' '), h.getHistogramArraySize(),"
                     " h.getCdfArray().join(' '), h.getCdfArraySize()].join(); })(data().getData('HistogramData'))"),
              "2,1,77,80,0.25,1 1 1 1,4,1 2 3 4,4")
        << "read after the frame's data has gone";
    for (const char* property : {"cdfMin", "average", "rootMeanSquare", "brightness"})
        EXPECT_EQ(s.eval(std::string("data().getData('HistogramData').") + property + " = 5"),
                  "ERROR: [CORE][InputImageHistogramSystem] Trying to set read-only property\n")
            << property;
    // The same refusal from C++ is an exception, and the average read next shows that the copied
    // value was left alone.
    EXPECT_THROW(histogram->dummySetter(1.5f), BV::Exception);
    EXPECT_EQ(histogram->getAverage(), 77u);

    // A tenth of five counts is 0.5; the two empty bins do not reach it, so the answer is bin 2.
    s.frame({0, 0, 5});
    EXPECT_EQ(histogram->nthPercintile(0.1), 2u);
    // Without bins the percentile is 0.5 * 255 = 127.5, cut down to 127. The average reads 128
    // although this frame carried 77, so the frame's own statistic is not used either.
    s.frame({});
    EXPECT_EQ(histogram->nthPercintile(0.5), 127u) << "no bins: the fraction of 255";
    EXPECT_EQ(histogram->getAverage(), 128u);
    EXPECT_EQ(histogram->getHistogramSize(), 0);
    EXPECT_TRUE(histogram->getCdf().empty());

    // A null frame does not fall back to the previous copies: the size getter throws as it would
    // before the first frame.
    histogram->setTrackingData(nullptr);
    EXPECT_THROW(histogram->getCdfSize(), BV::Exception) << "a frame without tracking data";
}
