#pragma once
// What the scene reads of a frame's tracking results; the host adapts its tracking data.

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Src/Common/Timestamp.h"

namespace BV {
class NativeWorldTrackingData;
struct AudioAnalysisData;
class SLAMTrackingData;
struct DeviceMotionTrackingData;
class TrackingData;
class Landmarks;
class FaceData;
struct BaseFaceMesh;
class Candide;
class ImageBase;
namespace Tracking::ObjectTracking {
struct TrackerData;
}
}  // namespace BV

namespace BV::Diorel::Infrastructure {

// One expression of one face as the face tracker's analysis left it: its flag and how
// many analyses in a row kept it (1 in the analysis that changed it).
struct ExpressionState {
    std::int32_t count = 1;
    bool active = false;
};

// One named event of a tracked 2D object.
struct ObjectEventState {
    float confidence = 0.0f;
    bool isActive = false;
    bool justStarted = false;
    bool justFinished = false;
};
struct TrackedObjectState {
    std::int32_t id = 0;
    std::string label;
    std::map<std::string, ObjectEventState> events;
    // Where the object's mask lies in the frame, normalised from the top left as the
    // tracker gives it, and the mask itself; no image when the model makes none.
    float maskLeft = 0.0f;
    float maskBottom = 0.0f;
    float maskRight = 0.0f;
    float maskTop = 0.0f;
    std::shared_ptr<ImageBase> mask;
};

// The light of the camera image as the light-estimation tracker estimated it; each part
// counts only while its flag is set.
struct LightEstimate {
    bool ambientValid = false;
    float ambientIntensity = 1.0f;
    glm::vec3 ambientColor{1.0f};
    bool sphericalHarmonicsValid = false;
    std::vector<glm::vec3> sphericalHarmonics;
    bool directionalValid = false;
    float directionalIntensity = 1.0f;
    glm::vec3 direction{1.0f, 0.0f, 0.0f};
    glm::vec3 directionalColor{1.0f};
};

// One tracked marker: an image or location model, or a scannable code.
struct MarkerInstance {
    std::string modelPath;
    std::int32_t index = 0;
    bool markerTracked = false;
    glm::mat4 modelViewMatrix{1.0f};
    float modelHeight = 1.0f;
    std::string modelName{};
};

// The markers of a frame, per tracker; a tracker without data leaves its flag false.
struct MarkerTracking {
    bool naturalFeatureAvailable = false;
    std::vector<MarkerInstance> naturalFeatures;
    bool codesAvailable = false;
    std::vector<MarkerInstance> codes;
};

class ITrackingFrame {
public:
    virtual ~ITrackingFrame() = default;
    // 0 front, 1 back, -1 not known.
    virtual std::int32_t getCameraType() const = 0;
    // The faces tracked in the frame, in the tracker's order.
    virtual std::size_t getFaceCount() const = 0;
    // Nothing when the analysis has not reached that face or expression.
    virtual std::optional<ExpressionState> getExpression(std::size_t face, std::int32_t expressionType) const = 0;

    // The face tracker's lists: one landmark set and one face data entry per face, in the
    // same order (their lengths may differ in a broken frame), and the pipeline's neutral
    // face mesh. They belong to the frame; null past the end or when there is none.
    virtual std::size_t getFaceLandmarkCount() const { return 0; }
    virtual const Landmarks* getFaceLandmarks(std::size_t face) const { return nullptr; }
    virtual std::size_t getFaceDataCount() const { return 0; }
    virtual const FaceData* getFaceData(std::size_t face) const { return nullptr; }
    virtual const BaseFaceMesh* getBaseFaceMesh() const { return nullptr; }
    // The face model the tracker posed for the frame; null when it posed none.
    virtual const Candide* getFaceCandide() const { return nullptr; }

    // World tracking: the SLAM model's id (-1 without one), its tracking mode (0 ground,
    // 1 wall, 2 six degrees of freedom, 3 three, 4 none) and the platform tracker's frame id.
    virtual std::int32_t getSlamModelId() const { return -1; }
    virtual std::int32_t getSlamTrackingMode() const { return 4; }
    virtual std::int32_t getWorldTrackingFrameId() const { return 0; }
    // Whether the code scanner holds a recognised code in this frame.
    virtual bool isCodeFound() const { return false; }
    // Of the objects the 2D object tracker keeps for the model, the index-th with the label.
    virtual std::optional<TrackedObjectState> getFilteredObject(const std::string& modelKey, const std::string& label,
                                                                std::int32_t index) const {
        return std::nullopt;
    }
    // The 2D object tracker's records of every model; null when the tracker did not run.
    virtual const Tracking::ObjectTracking::TrackerData* getObjectTrackingData() const { return nullptr; }
    // The frame's light estimate; null when the frame carries none.
    virtual const LightEstimate* getLightEstimate() const { return nullptr; }
    // The frame's markers; none when no marker tracker ran.
    virtual const MarkerTracking* getMarkers() const { return nullptr; }

    // World tracking records and the frame's time.
    // Whether the frame carries SLAM results at all.
    virtual bool isSlamDataAvailable() const { return false; }
    // The platform world tracker's report of the frame: its current planes and meshes and
    // their change lists; null when the frame has none. Owned by the frame.
    virtual const NativeWorldTrackingData* getNativeWorldTrackingData() const { return nullptr; }
    // The frame's device motion and SLAM records; null when the frame has none. Owned by the frame.
    virtual const DeviceMotionTrackingData* getDeviceMotionData() const { return nullptr; }
    virtual const SLAMTrackingData* getSlamData() const { return nullptr; }
    // The tracking framework's own record of the frame, for the engine's context providers.
    virtual const TrackingData* getTrackingData() const { return nullptr; }
    virtual Timestamp getTimestamp() const { return {}; }
    // The host audio's level and the keywords spoken since the previous frame; null when
    // the frame carries no audio analysis.
    virtual const AudioAnalysisData* getAudioAnalysisData() const { return nullptr; }
};

}  // namespace BV::Diorel::Infrastructure
