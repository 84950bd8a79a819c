#pragma once
// Tracks image markers in the camera picture through the vision core's
// natural-feature system and writes one instance per tracked marker, with its
// model-view matrix, into the frame's natural-feature data. Not a factory
// tracker: the tracking manager makes it while natural features are asked for,
// registers the lens's marker models and feeds it every frame. The system is
// made at the first known camera and made again when the camera type changes.

#include "Src/Tracking/BaseTracker.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace BV {

class ImageObjC;
struct NaturalFeatureTrackingData;
class TrackingData;
class NaturalFeatureTrackerImpl;

namespace NaturalFeatureTrackerConstants {
// Under the engine's core resources: the detector's vocabulary files.
constexpr const char* SYSTEM_DATA_FOLDER = "/NaturalFeatureTracker/SystemData";
constexpr std::uint32_t CLASS_1_RESOLUTION_AREA = 518400;  // 960 x 540
constexpr std::uint32_t LARGE_RESOLUTION_AREA = 921600;    // 1280 x 720
constexpr const char* UNSUPPORTED_COLOR_SPACE =
    "Colour space provided is not supported by NFT system at the moment due to performance issues. Please provide "
    "Grayscale or RGBY";
}  // namespace NaturalFeatureTrackerConstants

class NaturalFeatureTracker {
public:
    struct Parameters {
        bool systemOptionC = false;
        float keepAliveSeconds = 1.0f / 15.0f;
        bool systemOptionA = true;
        bool asyncDetection = true;            // model loading and detection on the system's worker
        std::int32_t detectionParameter = 50;  // the largest share of frames spent detecting, in percent
        bool systemOptionB = true;
    };
    // By model path, as the lens's marker providers fill it.
    using ModelTable = std::map<std::string, TrackingParameters::NaturalFeatureTarget>;

    explicit NaturalFeatureTracker(const Parameters& parameters);
    ~NaturalFeatureTracker();
    NaturalFeatureTracker(const NaturalFeatureTracker&) = delete;
    NaturalFeatureTracker& operator=(const NaturalFeatureTracker&) = delete;

    // Appends the tracked marker to `out` (the data's own natural-feature
    // record when null) and sets its flags; flags are never cleared here.
    // Throws std::out_of_range when the tracked model is not in the
    // parameters' marker table.
    void trackNaturalFeatures(const ImageObjC& image, TrackingData& data, const TrackingParameters& parameters,
                              NaturalFeatureTrackingData* out = nullptr);
    // Forgets the models not in `models` and registers (or updates) the others.
    void registerModels(const ModelTable& models);
    // Forgets every registered model.
    void restartTracking();
    void clearOpenGlResources();
    bool hasRegisteredAllModels() const;
    bool hasSystem() const;

    // Depends only on the device class.
    static std::uint32_t getSupportedResolutionArea(const TrackingParameters& parameters);
    static const Tracking::ColorSpaceSet& getSupportedColorspaces();

private:
    std::unique_ptr<NaturalFeatureTrackerImpl> impl_;
};

}  // namespace BV
