/*
 * Checks the resolved report against small configs held in memory, so no package on disk is
 * needed. One config is resolved for two device classes to show which values the class section
 * overrides; the other cases cover the smoothing fallback and the exceptions that must reach the
 * caller.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/ObjectTracker2D/tool/ConfigReport.h"

namespace {

using OE::ObjectTracker2D::ResolveConfiguration;
using OE::Testing::MemoryFileFactory;

// Builds a fresh file factory per call, so calls share no state.
nlohmann::ordered_json resolve(const std::string& config, int deviceClass) {
    MemoryFileFactory files("package");
    files.Add("config.json", config);
    return ResolveConfiguration(files, OE::TargetDeviceClass(deviceClass));
}

// The top level has one filter per stage plus an unknown type that must be dropped. The
// "ios_high_end" section then overrides "max_ttl", empties the filter list, turns the fallback off
// and gives comparer parameters without "Y".
const char* const PACKAGE = R"({
    "track_logic_type": "NeuralTrackLogicBase",
    "detector_type": "SSDDetector", "tracker_type": "HeatmapTracker", "max_ttl": 4,
    "filtering": [
        {"type": "OneEuroFilter", "stage": "after_postprocessing", "beta": 0.5},
        {"type": "NoSuchFilter"},
        {"type": "HeatmapPredictionRangeFilterFunction", "stage": "before_postprocessing", "left_border": -0.25,
         "right_border": 1.25}],
    "detections_filtering": [{"type": "min_area", "min_area": 0.25}, {"type": "ROI", "x": 0.1, "y": 0.1,
                             "width": 0.5, "height": 0.5}],
    "object_comparer_type": "Proximity", "object_comparer_params": {"X": 0.5, "Y": 0.25},
    "ios_high_end": {"max_ttl": 9, "filtering": [], "use_deprecated_smoothing_fallback": false,
                     "object_comparer_params": {"X": 0.5}}
})";

TEST(ObjectTracker2DConfigReport, ResolvesEveryPartForTheDeviceClass) {
    OE::Testing::VisionLogCapture log;
    const auto mid = resolve(PACKAGE, 2);
    EXPECT_TRUE(mid["loaded"].get<bool>());
    EXPECT_EQ(mid["device_section"], "ios_mid_end");
    EXPECT_EQ(mid["system"]["track_logic_type"], "NeuralTrackLogicBase");
    EXPECT_EQ(mid["track_logic"]["max_ttl"], 4);
    EXPECT_EQ(mid["track_logic"]["tracker_type"], "HeatmapTracker");
    EXPECT_EQ(mid["filtering"]["source"], "filtering");
    // Three filters are configured: one lands in each stage and "NoSuchFilter" in neither.
    ASSERT_EQ(mid["filtering"]["before_postprocessing"].size(), 1u);
    EXPECT_EQ(mid["filtering"]["before_postprocessing"][0]["type"], "HeatmapPredictionRangeFilterFunction");
    // Passes through the stored range: 1.25 - (-0.25) = 1.5 on loading, and -0.25 + 1.5 = 1.25 in
    // the report.
    EXPECT_FLOAT_EQ(mid["filtering"]["before_postprocessing"][0]["right_border"].get<float>(), 1.25f);
    ASSERT_EQ(mid["filtering"]["after_postprocessing"].size(), 1u);
    EXPECT_FLOAT_EQ(mid["filtering"]["after_postprocessing"][0]["beta"].get<float>(), 0.5f);
    ASSERT_EQ(mid["detections_filtering"].size(), 2u);
    EXPECT_EQ(mid["detections_filtering"][1]["type"], "ROI");
    EXPECT_EQ(mid["object_comparer"]["type"], "Proximity");
    EXPECT_FLOAT_EQ(mid["object_comparer"]["Y"].get<float>(), 0.25f);
    // The config names no camera model, so this is the default.
    EXPECT_EQ(mid["track_logic_3d"]["camera_model"], "opencv_fisheye");
    EXPECT_FALSE(log.lines().empty());  // the unknown filter type

    // Class 3 picks up the "ios_high_end" section, class 2 above does not.
    const auto high = resolve(PACKAGE, 3);
    EXPECT_EQ(high["track_logic"]["max_ttl"], 9);
    EXPECT_EQ(high["filtering"]["source"], "none");
    EXPECT_TRUE(high["filtering"]["after_postprocessing"].empty());
    // The section's parameters replace the top-level ones as a whole: were they merged, "Y" would
    // still be 0.25 and the comparer would be "Proximity".
    EXPECT_EQ(high["object_comparer"]["type"], "Confidence");
}

TEST(ObjectTracker2DConfigReport, FallbackChainAndUnreadablePackages) {
    // The fallback flag is not in this config, so the "smoothing" source shows that it is on by
    // default.
    const auto fallback = resolve(R"({"smoothing": {"bbox_xy": {"sigma2": 0.2}}})", 0);
    EXPECT_FALSE(fallback["loaded"].get<bool>());
    EXPECT_EQ(fallback["filtering"]["source"], "smoothing");
    ASSERT_EQ(fallback["filtering"]["before_postprocessing"].size(), 1u);
    EXPECT_EQ(fallback["filtering"]["before_postprocessing"][0]["type"], "PetHeatmapFillerFilter");
    const auto& after = fallback["filtering"]["after_postprocessing"];
    // Only "bbox_xy" is configured, yet four smoothing filters are built; the remaining components
    // get theirs without an entry.
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0]["component"], "bbox_xy");
    EXPECT_FLOAT_EQ(after[0]["sigma2"].get<float>(), 0.2f);
    EXPECT_EQ(after[3]["component"], "direction");
    EXPECT_EQ(fallback["object_comparer"]["type"], "Confidence");

    // A missing file and malformed JSON both surface as std::runtime_error. A "filtering" value of
    // the wrong kind, an object where a list is expected, surfaces as the JSON library's own
    // type_error, which does not derive from runtime_error.
    MemoryFileFactory empty("package");
    EXPECT_THROW(ResolveConfiguration(empty, OE::TargetDeviceClass(2)), std::runtime_error);
    EXPECT_THROW(resolve("[1,", 2), std::runtime_error);
    EXPECT_THROW(resolve(R"({"filtering": {"type": "OneEuroFilter"}})", 2), nlohmann::json::type_error);
}

}  // namespace
