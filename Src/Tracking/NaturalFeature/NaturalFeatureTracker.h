#pragma once
// Tracks image markers in the camera picture through the vision core's
// natural-feature system and writes one instance per tracked marker, with its
// model-view matrix, into the frame's natural-feature data. Not a factory
// tracker: the tracking manager makes it while natural features are asked for,
// registers the lens's marker models and feeds it every frame. The system is
// made at the first known camera and made again when the camera type changes.

#include "Src/Tracking/BaseTracker.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace BV {

class CameraInfo;
class ImageObjC;
struct NaturalFeatureTrackingData;
class TextureReader;
class TrackingData;
// Where another detector saw a model: its name and its pose, a row-major 4x4 matrix.
struct NaturalFeatureTrackerExternalDetectorData {
    std::string modelName;
    std::array<double, 16> pose{};
};

class NaturalFeatureTrackerImpl;

namespace NaturalFeatureTrackerConstants {
// Under the engine's core resources: the detector's vocabulary files.
constexpr const char* SYSTEM_DATA_FOLDER = "/NaturalFeatureTracker/SystemData";
constexpr std::uint32_t CLASS_1_RESOLUTION_AREA = 518400;  // 960 x 540
constexpr std::uint32_t LARGE_RESOLUTION_AREA = 921600;    // 1280 x 720
constexpr const char* UNKNOWN_MODEL = "NaturalFeatureTracker: the tracked model %s is not among the lens's markers\n";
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
    using ModelTable = decltype(Tracking::NFT::TrackerParams::models);

    explicit NaturalFeatureTracker(const Parameters& parameters);
    ~NaturalFeatureTracker();
    NaturalFeatureTracker(const NaturalFeatureTracker&) = delete;
    NaturalFeatureTracker& operator=(const NaturalFeatureTracker&) = delete;

    // Appends the tracked marker to `out` (the data's own natural-feature
    // record when null) and sets its flags; flags are never cleared here. A
    // tracked model missing from the parameters' marker table is logged and
    // skipped. `external`, when given, tells the system where another
    // detector saw a model.
    void trackNaturalFeatures(const ImageObjC& image, TrackingData& data, const TrackingParameters& parameters,
                              NaturalFeatureTrackingData* out = nullptr,
                              const NaturalFeatureTrackerExternalDetectorData* external = nullptr);
    // Makes the system for a first camera, or again (forgetting the models) for another
    // camera type; another size, field of view or transform only updates the camera.
    void setCameraInfo(const CameraInfo& camera);
    // Makes the system for a first camera, or again for another camera type; otherwise
    // stores a changed camera. setCameraInfo does the same.
    void recreateOESystemIfNeeded(const CameraInfo& camera);
    // Forgets the models not in `models` and registers (or updates) the others.
    void registerModels(const ModelTable& models);
    // The same for the natural-feature part of a lens's tracking parameters.
    void registerModels(const Tracking::NFT::TrackerParams& parameters);
    void registerModel(const std::string& path, const Tracking::NFT::ModelParams& target);
    // By the path as given, not normalised.
    void unregisterModel(const std::string& path);
    void unregisterNotRequiredModels(const ModelTable& models);
    // Forgets every registered model.
    void restartTracking();
    // A planar model of a four-byte-per-pixel image, `codeTarget` stored in it; its
    // instances carry no model path. Returns the name the system gave it; empty without
    // a system. Throws std::invalid_argument for another pixel layout.
    std::string registerPlanarModel(const ImageObjC& image, bool codeTarget);
    void initializeWithExternalDetectorData(const NaturalFeatureTrackerExternalDetectorData& detection);
    // Tracking, and either good now or good within the keep-alive time.
    bool isTracking() const;
    bool isTrackingGood() const;
    // The tracker's own texture reader, for a caller that brings the camera picture as a
    // texture; its GL objects and image live until clearOpenGlResources.
    TextureReader& getTextureReader();
    // Releases the texture reader's GL objects and image; on the thread with the GL context.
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
