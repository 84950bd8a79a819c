// Feeds JSON configurations to the 2D object tracker's configuration readers: the
// system's, its detectors', trackers', track logics' and filters'. The first byte
// picks the device class and the form: the rest as JSON text, or a complete package
// configuration (made here) with the input's bytes written over its text at the
// offsets the input names. Every reader gets the document and its "detector" and
// "tracker" members. A refusal is false or a std::exception; crashes, hangs and
// runaway allocations are faults.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/ObjectTracker2D/Core/SystemConfig.h"
#include "src/OE/ObjectTracker2D/Detector/NeuralBasedDetectorConfig.h"
#include "src/OE/ObjectTracker2D/Detector/SSDDetector.h"
#include "src/OE/ObjectTracker2D/Filtering/FilterConfigs.h"
#include "src/OE/ObjectTracker2D/TrackLogic/ARmotionalTrackLogic.h"
#include "src/OE/ObjectTracker2D/TrackLogic/Config/NeuralBasedTrackLogicConfig.h"
#include "src/OE/ObjectTracker2D/TrackLogic/Config/TrackLogic3dConfig.h"
#include "src/OE/ObjectTracker2D/TrackLogic/Lifter/NeuralLifters.h"
#include "src/OE/ObjectTracker2D/Tracker/NeuralBasedTrackerConfig.h"
#include "src/OE/ObjectTracker2D/Tracker/Sticker3DTracker.h"

namespace {

using namespace OE::ObjectTracker2D;

// Object keys in nlohmann::json are kept sorted, so the dumped text is the same on every run and a
// given offset always hits the same character. Editing this document moves the characters, which
// changes what saved overlay inputs do.
std::string packageConfiguration() {
    const nlohmann::json document = {
        {"track_logic_type", "NeuralTrackLogicBase"},
        {"detector_type", "NeuralDetectorBase"},
        {"tracker_type", "NeuralTrackerBase"},
        {"use_deprecated_smoothing_fallback", false},
        {"track_box_expansion_ratio", 1.4},
        {"min_alpha", 0.2},
        {"left_border", 0.1},
        {"right_border", 0.9},
        {"min_cutoff", 1.0},
        {"beta", 0.5},
        {"window_size", 5},
        {"landmark_labels", {"nose", "tail"}},
        {"events", {{"lost", {{"priority", 1}, {"enable_threshold", 0.5}, {"disable_threshold", 0.3}}}}},
        {"landmark_max_sigma", {{"nose", 2.0}}},
        {"ios_high_end", {{"window_size", 7}}},
        {"detector",
         {{"model_name", "detector.dnn"},
          {"image_width", 256},
          {"image_height", 256},
          {"inference_mean", {0, 0, 0}},
          {"inference_scale", 1.0 / 255.0},
          {"labels", {"dot"}},
          {"anchor_area", {1024}},
          {"anchor_ratio", {1}},
          {"anchor_scale", {1}},
          {"layers", {{"classification_head", {"scores"}}, {"localization_head", {"boxes"}}}}}},
        {"tracker",
         {{"model_name", "tracker.dnn"},
          {"image_width", 64},
          {"image_height", 64},
          {"inference_mean", {0, 0, 0}},
          {"inference_scale", 1.0 / 255.0},
          {"classification_head", "cls"},
          {"localization_head", "loc"},
          {"direction_head", "dir"},
          {"landmark_head", "lm"},
          {"classification_output_count", 1}}}};
    return document.dump();
}

// Each call builds a new Config and a new reader, so nothing carries over from one load to the
// next. The result is dropped because false is an accepted refusal. Exceptions not derived from
// std::exception are not caught and end the run.
template <class Config>
void load(const nlohmann::json& value, OE::TargetDeviceClass deviceClass) {
    try {
        Config config;
        (void)config.Load(std::make_shared<OE::JsonFileReader>(value), deviceClass);
    } catch (const std::exception&) {
    }
}

// Every reader gets the same value, whether or not it was written for that reader, so each one
// also meets foreign keys and wrongly typed members. The list is kept by hand: a new configuration
// type is not exercised until it has a line here.
void loadAll(const nlohmann::json& value, OE::TargetDeviceClass deviceClass) {
    load<SystemConfig>(value, deviceClass);
    load<NeuralBasedDetectorConfig>(value, deviceClass);
    load<SSDDetectorConfig>(value, deviceClass);
    load<NeuralBasedTrackerConfig>(value, deviceClass);
    load<Sticker3DTrackerConfig>(value, deviceClass);
    load<NeuralBasedTrackLogicConfig>(value, deviceClass);
    load<TrackLogic3dConfig>(value, deviceClass);
    load<NeuralBasedLifterConfig>(value, deviceClass);
    load<ARmotionalTrackLogicConfig>(value, deviceClass);
    load<AdaptiveMovingAverageFilterConfig>(value, deviceClass);
    load<EventHandlerFilterConfig>(value, deviceClass);
    load<HeatmapPredictionRangeFilterConfig>(value, deviceClass);
    load<OneEuroFilterConfig>(value, deviceClass);
    load<PetHeatmapFillerFilterConfig>(value, deviceClass);
    load<PetHeatmapLandmarkFreezeFilterConfig>(value, deviceClass);
    load<SkeletonStabilizerFilterConfig>(value, deviceClass);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once and never modified; the overlay form patches a copy, so each input's outcome is
    // independent of earlier ones.
    static const std::string package = packageConfiguration();
    if (size == 0)
        return 0;
    // The first byte carries both choices: the remainder by 5 is the device class, 0 to 4, and the
    // parity of the quotient is the form. For example, 2 means class 2 with JSON text, and 7 means
    // class 2 with the overlay.
    const auto deviceClass = static_cast<OE::TargetDeviceClass>(data[0] % 5);
    std::string text;
    if ((data[0] / 5) % 2 == 0) {
        // An input of one byte gives empty text here, which fails to parse and ends the run below.
        text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    } else {
        // Pairs of (offset, byte) written over the package's configuration.
        text = package;
        // Each step takes three bytes, and an incomplete group at the end is ignored. With no full
        // group the package is loaded unchanged.
        for (std::size_t i = 1; i + 2 < size; i += 3) {
            // The offset is big-endian and wrapped to the text's length, so every write stays
            // inside it: bytes 1, 0 and 57 write the character '9' at offset 256. Writes never
            // change the length, and a later write to the same place wins.
            const std::size_t offset = (static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) % text.size();
            text[offset] = static_cast<char>(data[i + 2]);
        }
    }
    // With exceptions turned off, malformed text yields a discarded value instead of a throw, and
    // that value must not reach the readers.
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return 0;
    loadAll(value, deviceClass);
    // Both checks are needed before indexing: value is const, so operator[] cannot insert a
    // missing key and requires it to exist. Valid JSON that is not an object, such as a bare
    // number, has already been through loadAll and is skipped here.
    for (const char* member : {"detector", "tracker"})
        if (value.is_object() && value.contains(member))
            loadAll(value[member], deviceClass);
    return 0;
}
