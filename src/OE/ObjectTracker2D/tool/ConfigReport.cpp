/*
 * Parses a package's "config.json" once and hands the same reader to three config types, then
 * builds the filters and the comparer from the loaded track-logic config and writes them out as
 * ordered JSON. The describe overloads inspect the constructed objects, not the text of the
 * config, so a rejected or defaulted entry shows up as what was really built. The track-logic
 * config has to be loaded before the filter chains, detection filters and comparer, since they all
 * take their settings from it. A last pass over the finished tree tidies the floating-point
 * numbers.
 */
#include "src/OE/ObjectTracker2D/tool/ConfigReport.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/ObjectTracker2D/Core/SystemConfig.h"
#include "src/OE/ObjectTracker2D/Filtering/AdaptiveMovingAverageFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/DefaultPetFilteringProvider.h"
#include "src/OE/ObjectTracker2D/Filtering/EventHandlerFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/HeatmapPredictionRangeFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/OneEuroFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/PetHeatmapFillerFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/PetHeatmapLandmarkFreezeFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/SkeletonStabilizerFilter.h"
#include "src/OE/ObjectTracker2D/ObjectFiltering/ObjectComparers.h"
#include "src/OE/ObjectTracker2D/ObjectFiltering/ObjectFilteringProvider.h"
#include "src/OE/ObjectTracker2D/ObjectFiltering/ObjectFilters.h"
#include "src/OE/ObjectTracker2D/TrackLogic/Config/NeuralBasedTrackLogicConfig.h"
#include "src/OE/ObjectTracker2D/TrackLogic/Config/TrackLogic3dConfig.h"
#include "src/OE/ObjectTracker2D/TrackLogic/TrackObject.h"

namespace OE::ObjectTracker2D {

namespace {

using Json = nlohmann::ordered_json;

// Single-precision values print as their shortest decimal, not as the double they widen to.
void tidyNumbers(Json& value) {
    // Integers, booleans and strings fail both tests and stay as they are. A float 0.1 widens to
    // 0.10000000149011612; seven significant digits give the text "0.1", and parsing that back
    // gives the double that prints as 0.1.
    if (value.is_number_float()) {
        // The longest text "%.7g" gives for a finite double is of the form "-1.234567e-308", 14
        // characters plus the terminator, so 32 bytes are enough.
        char text[32];
        std::snprintf(text, sizeof text, "%.7g", value.get<double>());
        // Assigning a double keeps the value a floating-point number, so 1.0 does not turn into
        // the integer 1.
        value = std::strtod(text, nullptr);
    } else if (value.is_structured()) {
        // Structured means array or object; iterating an object visits its values, and the
        // reference lets the recursion change them in place.
        for (Json& child : value)
            tidyNumbers(child);
    }
}

// Finds the concrete class by trying casts in order, and the first match wins. A class derived
// from one tested here would be reported as its base unless its own test came first.
Json describe(const IFilter& filter) {
    // A braced list in which every element is a pair starting with a string becomes a JSON object;
    // ordered_json then keeps the keys in the order written.
    if (const auto* f = dynamic_cast<const AdaptiveMovingAverageFilter*>(&filter))
        return {{"type", "AdaptiveMovingAverage"},
                {"component", ComponentTypeStrings::ToString(f->config()->component)},
                {"sigma2", f->config()->sigma2},
                {"min_alpha", f->config()->min_alpha}};
    if (const auto* f = dynamic_cast<const EventHandlerFilter*>(&filter)) {
        // Starting from an array makes a filter without events report [] and not null.
        Json events = Json::array();
        for (const auto& e : f->config()->events)
            events.push_back({{"name", e.name},
                              {"priority", e.priority},
                              {"enable_threshold", e.enableThreshold},
                              {"disable_threshold", e.disableThreshold},
                              {"enable_frames", e.enableFrames},
                              {"disable_frames", e.disableFrames}});
        return {{"type", "EventHandlerFilter"}, {"events", events}};
    }
    // The config stores the left border and a width, so the right border is added back: -0.25 with
    // a range of 1.5 reports 1.25.
    if (const auto* f = dynamic_cast<const HeatmapPredictionRangeFilter*>(&filter))
        return {{"type", "HeatmapPredictionRangeFilterFunction"},
                {"left_border", f->config()->left_border},
                {"right_border", f->config()->left_border + f->config()->range}};
    if (const auto* f = dynamic_cast<const OneEuroFilter*>(&filter))
        return {{"type", "OneEuroFilter"},
                {"min_cutoff", f->config()->min_cutoff},
                {"beta", f->config()->beta},
                {"d_cutoff", f->config()->d_cutoff},
                {"min_keypoint_score", f->config()->min_keypoint_score}};
    if (const auto* f = dynamic_cast<const PetHeatmapFillerFilter*>(&filter))
        return {{"type", "PetHeatmapFillerFilter"},
                {"bbox_multiplier", f->config()->bbox_multiplier},
                {"use_eyes_for_bbox_size", f->config()->use_eyes_for_bbox_size},
                {"landmark_labels", f->config()->landmark_labels}};
    if (const auto* f = dynamic_cast<const PetHeatmapLandmarkFreezeFilter*>(&filter))
        return {{"type", "PetHeatmapLandmarkFreezeFilter"}, {"landmark_max_sigma", f->config()->landmark_max_sigma}};
    if (const auto* f = dynamic_cast<const SkeletonStabilizerFilter*>(&filter)) {
        const SkeletonStabilizerFilterConfig& c = *f->config();
        return {{"type", "SkeletonStabilizerFilter"},
                {"window_size", c.window_size},
                {"min_stable_keypoints", c.min_stable_keypoints},
                {"allowed_failed_frames_in_window", c.allowed_failed_frames_in_window},
                {"min_landmark_score", c.min_landmark_score},
                {"size_variance_threshold", c.size_variance_threshold},
                {"limb_upper_to_lower_ratio", c.limb_upper_to_lower_ratio},
                {"limb_estimation_edge_max_distance", c.limb_estimation_edge_max_distance},
                {"limb_estimation", c.limb_estimation}};
    }
    // An unlisted filter still takes its place in the list, so the length and order of the
    // reported chain match the real one.
    return {{"type", "unknown"}};
}

// Same cast scheme as for track filters, but the settings are read straight from the filter's own
// fields.
Json describe(const IObjectFilter& filter) {
    if (const auto* f = dynamic_cast<const MinAreaObjectFilter*>(&filter))
        return {{"type", "min_area"}, {"min_area", f->minArea}};
    if (const auto* f = dynamic_cast<const MinHeightObjectFilter*>(&filter))
        return {{"type", "min_height"}, {"min_height", f->minHeight}};
    if (const auto* f = dynamic_cast<const ROIObjectFilter*>(&filter))
        return {{"type", "ROI"}, {"x", f->x}, {"y", f->y}, {"width", f->width}, {"height", f->height}};
    return {{"type", "unknown"}};
}

// There is no "unknown" here: whatever is not a proximity comparer is reported as "Confidence", so
// a further comparer class needs its own test above that return.
Json describe(IObjectComparer& comparer) {
    if (const auto* proximity = dynamic_cast<const ProximityObjectComparer*>(&comparer))
        return {{"type", "Proximity"}, {"X", proximity->referenceX}, {"Y", proximity->referenceY}};
    return {{"type", "Confidence"}};
}

// Needs a config whose lifter is set, because it is dereferenced without a check. The two filter
// lists and the comparer parameters are left out, as ResolveConfiguration reports the objects
// built from them. A pad type other than Center prints as "rightBottom".
Json describeTrackLogic(const NeuralBasedTrackLogicConfig& c) {
    return {{"tracker_run_period", c.tracker_run_period},
            {"detector_run_period", c.detector_run_period},
            {"tracker_classification_drop_threshold", c.tracker_classification_drop_threshold},
            {"tracker_classification_activate_threshold", c.tracker_classification_activate_threshold},
            {"detector_confident_threshold", c.detector_confident_threshold},
            {"track_update_after_detection_iou_threshold", c.track_update_after_detection_iou_threshold},
            {"track_update_anchor_iou_threshold", c.track_update_anchor_iou_threshold},
            {"max_track_object_count", c.max_track_object_count},
            {"max_ttl", c.max_ttl},
            {"track_drop_duplicates_iou_threshold", c.track_drop_duplicates_iou_threshold},
            {"track_box_expansion_ratio", c.track_box_expansion_ratio},
            {"track_object_min_area", c.track_object_min_area},
            {"intersection_coef_to_change_ttl", c.intersection_coef_to_change_ttl},
            {"use_object_type_specific_preprocess", c.use_object_type_specific_preprocess},
            {"use_rotation_preprocess", c.use_rotation_preprocess},
            {"rotation_preprocess_label", c.rotation_preprocess_label},
            {"detector_type", c.detector_type},
            {"tracker_type", c.tracker_type},
            {"use_deprecated_smoothing_fallback", c.use_deprecated_smoothing_fallback},
            {"object_comparer_type", c.object_comparer_type},
            {"pad_type", c.padType == PadType::Center ? "center" : "rightBottom"},
            {"lifter_type", c.lifter_type},
            {"lifter", c.lifter->GetJsonReader()}};
}

}  // namespace

nlohmann::ordered_json ResolveConfiguration(FileFactory& files, TargetDeviceClass deviceClass) {
    std::shared_ptr<JsonFileReader> reader;
    {
        // The file is destroyed at the end of this block while the reader lives on, so the reader
        // must take all it needs in its constructor.
        std::unique_ptr<File> file = files.CreateFile("config.json");
        reader = std::make_shared<JsonFileReader>(*file);
    }
    Json report;
    report["device_class"] = static_cast<int>(deviceClass);
    report["device_section"] = IConfig::GetDeviceClassKey(deviceClass);

    SystemConfig system;
    // A false result is recorded and does not stop the report: a config with nothing but
    // "smoothing" gives "loaded" false and still lists its filter chains.
    const bool loaded = system.Load(reader, deviceClass);
    report["loaded"] = loaded;
    report["system"] = {{"track_logic_type", system.trackLogicType}};

    NeuralBasedTrackLogicConfig logic;
    logic.Load(reader, deviceClass);
    report["track_logic"] = describeTrackLogic(logic);

    // May be null, in which case both stages below report empty lists.
    const std::shared_ptr<IFilteringProvider> provider = CreateTrackFilteringProvider(logic);
    Json chains = Json::object();
    // Worked out here from the config, not asked of the provider, so this order of preference must
    // stay in step with CreateTrackFilteringProvider: a non-empty "filtering" list first, then the
    // smoothing fallback, then nothing. An empty list with the fallback switched off gives "none".
    chains["source"] = !logic.filtering.empty()                  ? "filtering"
                       : logic.use_deprecated_smoothing_fallback ? "smoothing"
                                                                 : "none";
    // Both stage keys are written even when a stage has no filters, so readers of the report can
    // index them without checking.
    for (FilteringStage stage : {FilteringStage::BeforePostprocessing, FilteringStage::AfterPostprocessing}) {
        Json list = Json::array();
        if (provider)
            for (const auto& filter : provider->filters(stage))
                list.push_back(describe(*filter));
        chains[FilteringStageStrings::ToString(stage)] = list;
    }
    report["filtering"] = chains;

    ObjectFilteringProvider detections;
    // Runs the real setup on the list already resolved for the device class, so the loop below
    // sees the filters that were accepted.
    detections.Setup(logic.detections_filtering);
    Json detectionFilters = Json::array();
    for (const auto& filter : detections.filters())
        detectionFilters.push_back(describe(*filter));
    report["detections_filtering"] = detectionFilters;

    // The type reported is that of the comparer built, which can differ from the one asked for:
    // "Proximity" with only "X" given comes out as "Confidence". The requested name stays visible
    // under "track_logic". The temporary comparer lives until the end of this statement, long
    // enough for its values to be copied into the report.
    report["object_comparer"] = describe(*MakeObjectComparer(logic.object_comparer_type, logic.object_comparer_params));

    TrackLogic3dConfig logic3d;
    // This result does not touch "loaded"; it is reported on its own as "camera_model_known", next
    // to the model that is in effect.
    const bool cameraModelKnown = logic3d.Load(reader, deviceClass);
    Json section3d = {
        {"reference_vector_start_landmark_key", logic3d.reference_vector_start_landmark_key},
        {"reference_vector_end_landmark_key", logic3d.reference_vector_end_landmark_key},
        {"setup_frames_number", logic3d.setup_frames_number},
        {"object_box_area_to_offset_on_right_frame_slope", logic3d.object_box_area_to_offset_on_right_frame_slope},
        {"object_box_area_to_offset_on_right_frame_intercept",
         logic3d.object_box_area_to_offset_on_right_frame_intercept},
        {"camera_model", logic3d.cameraModel == CameraModel::OpencvDefault ? "opencv_default" : "opencv_fisheye"},
        {"camera_model_known", cameraModelKnown}};
    // An unset length is written as null, so the key is present either way. Both arms are Json
    // because the conditional needs one common type.
    section3d["default_reference_vector_length"] =
        logic3d.default_reference_vector_length ? Json(*logic3d.default_reference_vector_length) : Json();
    report["track_logic_3d"] = section3d;
    // Has to come after the last section is added, or that section would keep its widened numbers.
    // It also rounds floating-point values passed through from the package, such as those under
    // "lifter", to seven digits.
    tidyNumbers(report);
    return report;
}

}  // namespace OE::ObjectTracker2D
