/*
 * Pins how the track logic configs are read from JSON: the defaults, which section wins, and what
 * happens to bad values. Each test parses a literal document, loads it for a device class and
 * inspects the resulting fields. Depending on the key, a value may come from the general section,
 * from the device section on top of it, or from the device section alone. Bad input ends in one of
 * three ways: a logged fallback, a false result, or a JSON type error.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/ObjectTracker2D/TrackLogic/Config/NeuralBasedTrackLogicConfig.h"
#include "src/OE/ObjectTracker2D/TrackLogic/Config/TrackLogic3dConfig.h"

namespace {

using namespace OE::ObjectTracker2D;
using OE::JsonFileReader;
using OE::Testing::VisionLogCapture;

std::shared_ptr<JsonFileReader> document(const std::string& text) {
    return std::make_shared<JsonFileReader>(nlohmann::json::parse(text));
}

// Device class 0 reads ios_low_end, 2 reads ios_mid_end and 3 reads ios_high_end. A failed Load is
// recorded as a test failure, but the config is still returned.
NeuralBasedTrackLogicConfig loaded(const std::string& text, int deviceClass = 2) {
    NeuralBasedTrackLogicConfig config;
    EXPECT_TRUE(config.Load(document(text), OE::TargetDeviceClass(deviceClass)));
    return config;
}

TEST(ObjectTracker2DTrackLogicConfig, DefaultsFromAnEmptyDocument) {
    VisionLogCapture log;
    const NeuralBasedTrackLogicConfig c = loaded("{}");
    // Missing keys are normal and must not be logged.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FLOAT_EQ(c.tracker_run_period, 0.0f);
    EXPECT_FLOAT_EQ(c.detector_run_period, 0.4f);
    EXPECT_FLOAT_EQ(c.tracker_classification_drop_threshold, 0.1f);
    EXPECT_FLOAT_EQ(c.tracker_classification_activate_threshold, 0.8f);
    EXPECT_FLOAT_EQ(c.detector_confident_threshold, 0.7f);
    EXPECT_FLOAT_EQ(c.track_update_after_detection_iou_threshold, 0.7f);
    EXPECT_FLOAT_EQ(c.track_update_anchor_iou_threshold, 0.8f);
    EXPECT_EQ(c.max_track_object_count, 1);
    EXPECT_EQ(c.max_ttl, 5);
    EXPECT_FLOAT_EQ(c.track_drop_duplicates_iou_threshold, 0.7f);
    EXPECT_FLOAT_EQ(c.track_box_expansion_ratio, 1.4f);
    EXPECT_FLOAT_EQ(c.track_object_min_area, 0.01f);
    EXPECT_FLOAT_EQ(c.intersection_coef_to_change_ttl, 2.0f);
    EXPECT_FALSE(c.use_object_type_specific_preprocess);
    EXPECT_FALSE(c.use_rotation_preprocess);
    EXPECT_EQ(c.rotation_preprocess_label, "Main");
    EXPECT_EQ(c.detector_type, "");
    EXPECT_EQ(c.tracker_type, "NeuralBasedTracker");
    EXPECT_TRUE(c.use_deprecated_smoothing_fallback);
    EXPECT_EQ(c.object_comparer_type, "");
    EXPECT_EQ(c.lifter_type, "");
    EXPECT_EQ(c.padType, PadType::RightBottom);
    EXPECT_TRUE(c.filtering.empty());
    EXPECT_TRUE(c.detections_filtering.empty());
    // Absent sections still yield a reader, one that holds a null document, so the pointer itself
    // is set.
    for (const auto* reader : {&c.smoothing, &c.object_comparer_params, &c.lifter}) {
        ASSERT_TRUE(*reader);
        EXPECT_TRUE((*reader)->GetJsonReader().is_null());
    }
    EXPECT_TRUE(c.runAsync);
}

// A device value overrides the general one, and a key missing from the device section falls back
// to it. The detector period is therefore 2 for the high class and 1 for the low one.
TEST(ObjectTracker2DTrackLogicConfig, DeviceSectionsAndSingleSectionKeys) {
    const std::string text = R"({"detector_run_period": 1, "ios_high_end": {"detector_run_period": 2},
                                 "intersection_coef_to_change_ttl": 3, "tracker_type": "HeatmapTracker",
                                 "smoothing": {"bbox_xy": {"sigma2": 0.2}},
                                 "ios_low_end": {"intersection_coef_to_change_ttl": 3, "smoothing": {"landmark": {}}}})";
    const auto high = loaded(text, 3);
    EXPECT_FLOAT_EQ(high.detector_run_period, 2.0f);
    // This key is read from the device section only: the general 3 is ignored and the default 2
    // stays.
    EXPECT_FLOAT_EQ(high.intersection_coef_to_change_ttl, 2.0f);
    EXPECT_EQ(high.tracker_type, "HeatmapTracker");
    EXPECT_TRUE(high.smoothing->GetJsonReader().contains("bbox_xy"));
    const auto low = loaded(text, 0);
    EXPECT_FLOAT_EQ(low.detector_run_period, 1.0f);
    EXPECT_FLOAT_EQ(low.intersection_coef_to_change_ttl, 3.0f);
    // A device section replaces the general object as a whole. The two are not merged, so bbox_xy
    // is gone.
    EXPECT_FALSE(low.smoothing->GetJsonReader().contains("bbox_xy"));
    EXPECT_TRUE(low.smoothing->GetJsonReader().contains("landmark"));
}

TEST(ObjectTracker2DTrackLogicConfig, PadTypeAndFilterLists) {
    struct Case {
        const char* pad;
        PadType type;
        std::size_t lines;
    };
    // Pad names are case sensitive. "Center" is unknown, so it logs one line and falls back to
    // RightBottom, yet Load still succeeds.
    for (const Case& c : {Case{"center", PadType::Center, 0}, Case{"Center", PadType::RightBottom, 1},
                          Case{"rightBottom", PadType::RightBottom, 0}}) {
        VisionLogCapture log;
        const auto config = loaded(std::string(R"({"pad_type": ")") + c.pad + "\"}");
        EXPECT_EQ(config.padType, c.type) << c.pad;
        // Must stop the test on a mismatch, since the checks below index the first log entry.
        ASSERT_EQ(log.lines().size(), c.lines) << c.pad;
        if (c.lines) {
            EXPECT_NE(log.texts()[0].find("Unsupported pad type, defaulting to rightBottom"), std::string::npos);
            EXPECT_EQ(log.lines()[0].source, "src/OE/ObjectTracker2D/TrackLogic/Config/NeuralBasedTrackLogicConfig");
            EXPECT_EQ(log.lines()[0].function, "parsePadType");
        }
    }

    // List order is kept, because filtering[2] must be "C". For detections_filtering the device
    // list of one replaces the general list of two instead of being appended to it.
    const auto three = loaded(R"({"filtering": [{"type": "A"}, {"type": "B"}, {"type": "C"}],
                                  "ios_mid_end": {"detections_filtering": [{"type": "min_area", "min_area": 0.25}]},
                                  "detections_filtering": [{"type": "x"}, {"type": "y"}]})");
    ASSERT_EQ(three.filtering.size(), 3u);
    EXPECT_EQ(three.filtering[2]->GetJsonReader().at("type"), "C");
    ASSERT_EQ(three.detections_filtering.size(), 1u);
    EXPECT_EQ(three.detections_filtering[0]->GetJsonReader().at("type"), "min_area");
    // An empty array is valid, unlike the explicit null below, which is rejected even though a
    // missing key is accepted.
    EXPECT_TRUE(loaded(R"({"filtering": []})").filtering.empty());

    for (const char* bad : {R"({"filtering": {"type": "A"}})", R"({"filtering": null})",
                            R"({"ios_mid_end": {"detections_filtering": "min_area"}})"}) {
        NeuralBasedTrackLogicConfig config;
        try {
            config.Load(document(bad), OE::TargetDeviceClass(2));
            // Reached only if Load accepted the document.
            ADD_FAILURE() << bad;
        } catch (const nlohmann::json::type_error& error) {
            EXPECT_NE(std::string(error.what()).find("type must be array, but is "), std::string::npos) << bad;
        }
    }
    NeuralBasedTrackLogicConfig config;
    try {
        config.Load(document(R"({"filtering": {"type": "A"}})"), OE::TargetDeviceClass(2));
    } catch (const nlohmann::json::type_error& error) {
        EXPECT_NE(std::string(error.what()).find("type must be array, but is object"), std::string::npos);
    }
    // A number given as a string is not converted; it throws.
    EXPECT_THROW(config.Load(document(R"({"max_ttl": "5"})"), OE::TargetDeviceClass(2)), nlohmann::json::type_error);
}

TEST(ObjectTracker2DTrackLogic3dConfig, SectionsAndCameraModel) {
    TrackLogic3dConfig defaults;
    EXPECT_TRUE(defaults.Load(document("{}"), OE::TargetDeviceClass(2)));
    EXPECT_EQ(defaults.cameraModel, CameraModel::OpencvFisheye);
    EXPECT_EQ(defaults.setup_frames_number, 5);
    EXPECT_FALSE(defaults.default_reference_vector_length);
    EXPECT_FLOAT_EQ(defaults.object_box_area_to_offset_on_right_frame_slope, -0.9852f);

    // Of these keys only the landmark key is taken from the general section. The frame count,
    // default length and camera model are ignored there and keep their defaults, so 9 frames still
    // reads as 5.
    TrackLogic3dConfig general;
    EXPECT_TRUE(general.Load(document(R"({"track_logic_3d": {"setup_frames_number": 9,
        "default_reference_vector_length": 0.2, "reference_vector_start_landmark_key": "wrist",
        "camera_model": "opencv_default"}})"),
                             OE::TargetDeviceClass(2)));
    EXPECT_EQ(general.setup_frames_number, 5);
    EXPECT_FALSE(general.default_reference_vector_length);
    EXPECT_EQ(general.cameraModel, CameraModel::OpencvFisheye);
    EXPECT_EQ(general.reference_vector_start_landmark_key, "wrist");

    // In the device section all of them count, and its "knuckle" beats the general "tip". The
    // fractional 7.9 is cut to 7, not rounded to 8.
    TrackLogic3dConfig device;
    EXPECT_TRUE(device.Load(document(R"({"track_logic_3d": {"reference_vector_end_landmark_key": "tip"},
        "ios_mid_end": {"track_logic_3d": {"setup_frames_number": 7.9, "default_reference_vector_length": 0.2,
                                           "reference_vector_end_landmark_key": "knuckle",
                                           "camera_model": "opencv_default"}}})"),
                            OE::TargetDeviceClass(2)));
    EXPECT_EQ(device.setup_frames_number, 7);
    // The length is optional, so it must be present before it is dereferenced.
    ASSERT_TRUE(device.default_reference_vector_length);
    EXPECT_FLOAT_EQ(*device.default_reference_vector_length, 0.2f);
    EXPECT_EQ(device.reference_vector_end_landmark_key, "knuckle");
    EXPECT_EQ(device.cameraModel, CameraModel::OpencvDefault);

    VisionLogCapture log;
    // Model names are case sensitive too, but unlike a bad pad type an unknown one makes Load
    // fail.
    EXPECT_FALSE(device.Load(document(R"({"ios_mid_end": {"track_logic_3d": {"camera_model": "OPENCV_FISHEYE"}}})"),
                             OE::TargetDeviceClass(2)));
    // The config is reused on purpose: after the failure it holds the model from the previous
    // Load, not the fisheye default.
    EXPECT_EQ(device.cameraModel, CameraModel::OpencvDefault);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.texts()[0].find("Unknown camera model in config: OPENCV_FISHEYE"), std::string::npos);
}

}  // namespace
