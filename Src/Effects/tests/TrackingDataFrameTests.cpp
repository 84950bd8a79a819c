// The 2D object tracker's records as a lens scene reads them from a frame's tracking
// data: the index-th object of a label for a model, with its events and its mask.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Src/Effects/Scene/internal/TrackingDataFrame.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Tracking/TrackerRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingRecords.h"

namespace BV {
namespace {

using Tracking::ObjectTracking::TrackerData;
using TrackerParams = Tracking::ObjectTracking::ObjectTrackingParameters::TrackerParams;

// Sets just the id and the label; events and mask stay at their defaults until a test fills them
// in.
std::shared_ptr<TrackerData::Object> object(std::int32_t id, const std::string& label) {
    auto made = std::make_shared<TrackerData::Object>();
    made->id = id;
    made->label = label;
    return made;
}

TEST(TrackingDataFrame, FindsTheIndexthObjectOfALabelWithItsEventsAndMask) {
    TrackingData data;
    // The frame is built before the tracker data is dropped, so the null and the empty result
    // below must follow the data as it stands at the call.
    const Diorel::Infrastructure::TrackingDataFrame none(data);
    data.objectTracker2DData.reset();
    EXPECT_EQ(none.getObjectTrackingData(), nullptr);
    EXPECT_FALSE(none.getFilteredObject("cups", "cup", 0)) << "no tracker ran";

    data.objectTracker2DData = std::make_unique<TrackerData>();
    TrackerParams cups;
    cups.modelKey = "cups";
    auto second = object(7, "cup");
    auto& lifted = second->events["lifted"];
    lifted.confidence = 0.75f;
    lifted.isActive = true;
    lifted.justStarted = true;
    second->segmentation.position = {0.1f, 0.2f, 0.3f, 0.4f};
    second->segmentation.image = std::make_shared<ImageBase>(4, 2, ColorSpace::Grayscale, true);
    // Only objects with the asked label are counted: index 1 of "cup" steps over the plate and the
    // null entry and ends at id 7.
    data.objectTracker2DData->getObjects(cups) = {object(1, "cup"), object(2, "plate"), nullptr, second};
    const Diorel::Infrastructure::TrackingDataFrame frame(data);
    EXPECT_EQ(frame.getObjectTrackingData(), data.objectTracker2DData.get());

    const auto found = frame.getFilteredObject("cups", "cup", 1);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, 7);
    EXPECT_EQ(found->label, "cup");
    ASSERT_EQ(found->events.count("lifted"), 1u);
    EXPECT_EQ(found->events.at("lifted").confidence, 0.75f);
    EXPECT_TRUE(found->events.at("lifted").justStarted);
    // The position's four values are read in the order left, bottom, right, top; four different
    // numbers make a swapped pair show.
    EXPECT_EQ(found->maskLeft, 0.1f);
    EXPECT_EQ(found->maskBottom, 0.2f);
    EXPECT_EQ(found->maskRight, 0.3f);
    EXPECT_EQ(found->maskTop, 0.4f);
    EXPECT_EQ(found->mask, second->segmentation.image) << "the frame's mask, not a copy";

    // Rows hold model, label, index and expected id, where -1 stands for no object. With two cups
    // in the list, index 2 is past the end; a negative index, an empty label and a model without
    // objects find nothing either, rather than falling back to another object.
    const struct {
        const char* model;
        const char* label;
        std::int32_t index;
        std::int32_t id;
    } rows[] = {{"cups", "cup", 0, 1},   {"cups", "plate", 0, 2}, {"cups", "cup", 2, -1},
                {"cups", "cup", -1, -1}, {"cups", "", 0, -1},     {"hands", "cup", 0, -1}};
    for (const auto& row : rows) {
        const auto state = frame.getFilteredObject(row.model, row.label, row.index);
        EXPECT_EQ(state ? state->id : -1, row.id) << row.model << " " << row.label << " " << row.index;
    }
}

// Image and location markers and scannable codes reach the scene with their poses; a
// tracker without data leaves its list unavailable.
TEST(TrackingDataFrame, CarriesTheMarkersOfBothMarkerTrackers) {
    TrackingData data;
    NaturalFeatureTrackingDataInstance poster;
    poster.modelPath = "/lens/markers/poster";
    poster.index = 1;
    poster.markerTracked = true;
    // Column 3 of a glm matrix is its translation, so the marker sits two units along negative z.
    poster.modelViewMatrix[3] = glm::vec4(0.5f, 0.0f, -2.0f, 1.0f);
    poster.modelHeight = 0.3f;
    poster.modelName = "poster";
    data.naturalFeatureTrackingData.isDataAvailable = true;
    data.naturalFeatureTrackingData.instances = {poster};
    // The same instance goes to the code tracker, but its isDataAvailable is left as constructed;
    // only the other tracker's flag was set above.
    data.quorcodeTrackingData.instances = {poster};

    const Diorel::Infrastructure::TrackingDataFrame frame(data);
    const Diorel::Infrastructure::MarkerTracking* markers = frame.getMarkers();
    ASSERT_NE(markers, nullptr);
    ASSERT_TRUE(markers->naturalFeatureAvailable);
    ASSERT_EQ(markers->naturalFeatures.size(), 1u);
    const auto& read = markers->naturalFeatures[0];
    EXPECT_EQ(read.modelPath, poster.modelPath);
    EXPECT_EQ(read.index, 1);
    EXPECT_TRUE(read.markerTracked);
    EXPECT_EQ(read.modelViewMatrix, poster.modelViewMatrix);
    EXPECT_EQ(read.modelHeight, 0.3f);
    EXPECT_EQ(read.modelName, "poster");
    EXPECT_FALSE(markers->codesAvailable) << "the code tracker had no data";
    // The list is filled even though its flag is false, so a reader has to test codesAvailable and
    // can't go by the list's size.
    EXPECT_EQ(markers->codes.size(), 1u);
}

}  // namespace
}  // namespace BV
