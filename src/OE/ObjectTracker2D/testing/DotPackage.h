#pragma once
// A complete model package that follows red dots: the test detector on a
// 256x256 Pad input (anchors of 32x32 pixels, one per 8x8 cell) and the test
// tracker on 64x64 crops, sized for a `dotSize` square in a frame of
// `frameSide` pixels whose detection boxes (32 input pixels) stay their size.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/ObjectTracker2D/testing/NeuralTestModels.h"

namespace OE::ObjectTracker2D::Fixtures {

struct DotPackage {
    static constexpr int CROP_SIDE = 64;
    static constexpr float EXPANSION = 1.4f;

    // With `scoreFromRed` the tracker's score follows the dot (see trackerModel), so a dot
    // that disappears is lost.
    explicit DotPackage(int frameSide = 256, int dotSize = 12, bool scoreFromRed = false)
        : frameSide(frameSide), dotSize(dotSize), scoreFromRed(scoreFromRed) {}

    // Detection boxes are one anchor: 32 input pixels of 256.
    float boxSide() const { return 32.0f / 256.0f; }
    float cropScale() const { return CROP_SIDE / (EXPANSION * boxSide() * static_cast<float>(frameSide)); }

    nlohmann::json config() const {
        return {{"track_logic_type", "NeuralTrackLogicBase"},
                {"detector_type", "NeuralDetectorBase"},
                {"tracker_type", "NeuralTrackerBase"},
                {"use_deprecated_smoothing_fallback", false},
                {"track_box_expansion_ratio", EXPANSION},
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
                  {"image_width", CROP_SIDE},
                  {"image_height", CROP_SIDE},
                  {"inference_mean", {0, 0, 0}},
                  {"inference_scale", 1.0 / 255.0},
                  {"classification_head", "cls"},
                  {"localization_head", "loc"},
                  {"direction_head", "dir"},
                  {"landmark_head", "lm"},
                  {"classification_output_count", 1}}}};
    }

    // The models under their names, and "config.json" from `document`.
    void AddTo(OE::Testing::MemoryFileFactory& files, const nlohmann::json& document) const {
        files.Add("config.json", document.dump());
        files.Add("detector.dnn", detectorModel(256, 256));
        const float scale = cropScale();
        files.Add("tracker.dnn", trackerModel(CROP_SIDE, static_cast<float>(dotSize * dotSize) * scale * scale,
                                              1.0f / EXPANSION, scoreFromRed));
    }

    int frameSide;
    int dotSize;
    bool scoreFromRed;
};

}  // namespace OE::ObjectTracker2D::Fixtures
