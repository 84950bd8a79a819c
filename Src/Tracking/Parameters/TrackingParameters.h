#pragma once
// The per-frame tracking request: a fresh default instance each frame, to
// which every active lens part adds its wishes (bits ORed in, counts raised,
// thresholds lowered), and into which the tracking manager merges its options.

#include "Src/Common/Base/BlockRecycler.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Tracking/Parameters/DepthTrackerParams.h"
#include "Src/Tracking/Parameters/ReconstructionTrackerParams.h"
#include "Src/Tracking/Parameters/FaceTrackingParameters.h"
#include "Src/Tracking/Parameters/ImageTrackingParameters.h"
#include "Src/Tracking/Parameters/NaturalFeatureTrackerParams.h"
#include "Src/Tracking/Parameters/ObjectTrackingTrackerParams.h"
#include "Src/Tracking/Parameters/QuorcodeParameters.h"
#include "Src/Tracking/Parameters/SLAMTrackerParameters.h"
#include "Src/Tracking/Parameters/TrackerOptions.h"
#include "src/OE/Segmentation/SegmentationSystem.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <cfloat>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace BV {

namespace Tracking {
namespace Segmentation {
// The segmentation system's global switches and values, as the system takes them.
using GlobalParams = OE::Segmentation::System::GlobalParams;
// One mask's post-processing, as a lens sets it for a segmentation system: the system's
// own mask parameters, handed to it unchanged, and two fields only the engine side reads.
// Equal only when every field is (a NaN equals nothing).
struct MaskParameters : OE::Segmentation::System::MaskParams {
    bool maskPercentageEnabled = false;  // the tracker reports the share of mask pixels
    double binarizeThreshold = 127.0;    // kept for the mask provider's own use

    friend bool operator==(const MaskParameters& a, const MaskParameters& b) {
        return a.pruneSmallComponentEnabled == b.pruneSmallComponentEnabled &&
               a.featheringEnabled == b.featheringEnabled &&
               a.largestComponentOnlyEnabled == b.largestComponentOnlyEnabled && a.featherKSize == b.featherKSize &&
               a.featherSharpness == b.featherSharpness && a.smallComponentRatio == b.smallComponentRatio &&
               a.guidedFilterEnabled == b.guidedFilterEnabled && a.guidedFilterRadius == b.guidedFilterRadius &&
               a.guidedFilterEpsilon == b.guidedFilterEpsilon && a.guidedFilterScaleRatio == b.guidedFilterScaleRatio &&
               a.guidedFilterPreThresholdEnabled == b.guidedFilterPreThresholdEnabled &&
               a.guidedFilterPreThreshold == b.guidedFilterPreThreshold && a.cropMaskEnabled == b.cropMaskEnabled &&
               a.improveMaskThresholdLow == b.improveMaskThresholdLow &&
               a.improveMaskThresholdHigh == b.improveMaskThresholdHigh &&
               a.cutSkyBelowHorizonEnabled == b.cutSkyBelowHorizonEnabled &&
               a.skyHoleFillingEnabled == b.skyHoleFillingEnabled && a.softMaskEnabled == b.softMaskEnabled &&
               a.maskPercentageEnabled == b.maskPercentageEnabled && a.binarizeThreshold == b.binarizeThreshold;
    }
};
struct TrackerParams {
    BV_RECYCLED_STORAGE(TrackerParams)
    enum PlatformMaskType : std::int32_t { Portrait = 0, Person = 1 };
    // One segmentation system a lens runs. The folder of `configPath` holds the model files.
    struct SystemParameters {
        std::string configPath;
        GlobalParams globalParams;
        std::map<std::string, MaskParameters> maskParameters;  // by mask label
    };
    using Systems = std::unordered_map<std::string, SystemParameters>;

    // The platform texture providers' wishes; the tracker then asks the platform delegate.
    // With the zero bytes after them they make up the record's first 64-bit word, 0 by default.
    bool platformSegmentationEnabled = false;
    bool cropMaskToCameraFrame = false;  // read by the platform delegate
    std::array<std::uint8_t, 6> platformWordPadding{};
    std::unordered_set<PlatformMaskType> platformMaskTypes;
    // Their shouldLoadSync decides whether systems load within the frame.
    TrackerOptions trackerOptions;
    // The lenses' systems by key, empty when no lens wants one; shared until a writer
    // needs its own copy.
    std::shared_ptr<Systems> systemParameters;
};
}  // namespace Segmentation
namespace SceneRecognition {
struct TrackerParams {
    BV_RECYCLED_STORAGE(TrackerParams)
    std::string modelDataPath;
    float pastWeight = 0.65f;
    std::int32_t numFramesInWindow = 15;
    std::int32_t minFramesInWindow = 10;
    bool shouldWarpImage = false;
    bool enableCatalystSgemmTuning = false;
};
}  // namespace SceneRecognition
struct TrackerDelegates;
}  // namespace Tracking

// What the location tracker hands the host when it starts its updates; set by the
// lens's location provider. desiredAccuracy: 1 HighWithNavigation, 2 High, 3 Medium, 4 Low.
struct LocationTrackingParameters {
    BV_RECYCLED_STORAGE(LocationTrackingParameters)
    double distanceFilterMeters = 5.0;
    std::int32_t locationUpdateIntervalMillis = 1000;
    std::int32_t desiredAccuracy = 3;

    // A NaN filter equals a NaN filter: otherwise such a request would restart the
    // host's updates on every frame.
    friend bool operator==(const LocationTrackingParameters& a, const LocationTrackingParameters& b) {
        const bool sameFilter =
            a.distanceFilterMeters == b.distanceFilterMeters ||
            (a.distanceFilterMeters != a.distanceFilterMeters && b.distanceFilterMeters != b.distanceFilterMeters);
        return sameFilter && a.locationUpdateIntervalMillis == b.locationUpdateIntervalMillis &&
               a.desiredAccuracy == b.desiredAccuracy;
    }
};

// The image part is the base: what the trackers need of the camera frame.
// What the device motion tracker hands the host when it starts its updates.
struct DeviceMotionTrackingParameters {
    BV_RECYCLED_STORAGE(DeviceMotionTrackingParameters)
    bool compassAligned = false;  // a change restarts the host's updates
    bool hostFlag = false;        // passed through to the host untouched
};

struct TrackingParameters : Tracking::ImageTrackingParameters {
    using LocationParameters = LocationTrackingParameters;
    struct ObjectDetectorParams {
        BV_RECYCLED_STORAGE(ObjectDetectorParams)
        std::string modelDataPath;
        std::int32_t modelType = 0;
        bool enableCatalystSgemmTuning = false;
    };
    struct OpticalFlowParameters {
        BV_RECYCLED_STORAGE(OpticalFlowParameters)
        bool deviceMotionCompensation = true;
    };
    // How the platform's six-degrees-of-freedom tracking is adjusted.
    struct WorldTrackingSettings {
        bool adjustSixDofWithDepth = false;
        bool adjustSixDofWithCameraHeight = false;
    };
    using DeviceMotionParameters = DeviceMotionTrackingParameters;
    // Spoken-keyword detection: the model and, per keyword, the score it must exceed.
    struct KeywordDetectionParameters {
        std::string modelPath;
        std::vector<std::string> keywords;
        std::vector<float> keywordFactors;
    };

    // The light-estimation model: the folder the light tracker loads "light.dnn" from; the
    // tracker estimates only while it is set.
    struct LightParameters {
        BV_RECYCLED_STORAGE(LightParameters)
        std::string modelPath;
    };
    // Every owned record exists from construction on; only a moved-from instance lacks them.
    // A move leaves the source's records empty; there is no copy, so a lens part's wish
    // never lands in a stale duplicate.
    TrackingParameters();
    TrackingParameters(TrackingParameters&&) noexcept = default;
    TrackingParameters& operator=(TrackingParameters&&) noexcept = default;
    TrackingParameters(const TrackingParameters&) = delete;
    TrackingParameters& operator=(const TrackingParameters&) = delete;
    ~TrackingParameters() = default;

    Tracking::Face::Parameters faceParameters;
    Tracking::NFT::TrackerParams naturalFeatureParameters;
    SLAMTrackerParameters slamParameters;  // SLAMTracker::Parameters
    Tracking::Quorcode::Parameters quorcodeParameters;
    // The records of the other trackers, each read by its own tracker only. (segmentationParams,
    // sceneRecognitionParams and objectTrackingParams to the machine-learning trackers' code,
    // reconstructionParams to the reconstruction component's.)
    std::unique_ptr<DeviceMotionParameters> deviceMotionParameters;
    std::unique_ptr<Tracking::Segmentation::TrackerParams> segmentationParameters;
    std::unique_ptr<Tracking::ObjectTracking::ObjectTrackingParameters> objectTrackingParameters;
    std::unique_ptr<ObjectDetectorParams> objectDetectorParameters;
    std::unique_ptr<OpticalFlowParameters> opticalFlowParameters;
    std::unique_ptr<Tracking::SceneRecognition::TrackerParams> sceneRecognitionParameters;
    std::unique_ptr<LocationParameters> locationParameters;
    std::unique_ptr<Tracking::Skeleton::TrackerParams> skeletonParameters;
    std::unique_ptr<Tracking::Skeleton3D::TrackerParams> skeleton3DParameters;
    std::unique_ptr<LightParameters> lightParameters;
    std::unique_ptr<Tracking::Reconstruction::TrackerParams> reconstructionParameters;
    std::unique_ptr<Tracking::Depth::TrackerParams> depthParameters;
    Rect<float> cropRect{0.0f, 0.0f, 1.0f, 1.0f};
    // The tracking manager installs its own before the parameters reach a tracker.
    std::shared_ptr<Tracking::TrackerDelegates> trackerDelegates;
    KeywordDetectionParameters audioKeywordParameters;
    // Last, after the per-frame blocks the trackers read by position.
    WorldTrackingSettings worldTrackingSettings;

    // Inserts the parameters under their model key; an existing entry is replaced only by
    // one that asks for more objects.
    void upsertObjectTrackerParams(const Tracking::ObjectTracking::ObjectTrackingParameters::TrackerParams& params) {
        auto [found, inserted] = objectTrackingParameters->try_emplace(params.modelKey, params);
        if (!inserted && params.requestedObjectCount &&
            (!found->second.requestedObjectCount || *found->second.requestedObjectCount < *params.requestedObjectCount))
            found->second = params;
    }
    // Merges into the face block first, then the segmentation block.
    void updateTrackerOptions(const Tracking::TrackerOptions& options) {
        faceParameters.trackerOptions.merge(options);
        segmentationParameters->trackerOptions.merge(options);
    }
};

inline TrackingParameters::TrackingParameters()
    : deviceMotionParameters(std::make_unique<DeviceMotionParameters>()),
      segmentationParameters(std::make_unique<Tracking::Segmentation::TrackerParams>()),
      objectTrackingParameters(std::make_unique<Tracking::ObjectTracking::ObjectTrackingParameters>()),
      objectDetectorParameters(std::make_unique<ObjectDetectorParams>()),
      opticalFlowParameters(std::make_unique<OpticalFlowParameters>()),
      sceneRecognitionParameters(std::make_unique<Tracking::SceneRecognition::TrackerParams>()),
      locationParameters(std::make_unique<LocationParameters>()),
      skeletonParameters(std::make_unique<Tracking::Skeleton::TrackerParams>()),
      skeleton3DParameters(std::make_unique<Tracking::Skeleton3D::TrackerParams>()),
      lightParameters(std::make_unique<LightParameters>()),
      reconstructionParameters(std::make_unique<Tracking::Reconstruction::TrackerParams>()),
      depthParameters(std::make_unique<Tracking::Depth::TrackerParams>()) {}

// The argument of a tracking restart; both components at the largest float
// ask for no particular point.
struct TrackingRequestInfo {
    float x = FLT_MAX;
    float y = FLT_MAX;
};

}  // namespace BV
