#pragma once
// The tracking results of one frame as lenses see them, and the per-frame
// tracking request. Least form until the tracking framework lands: the
// frame's time, camera and processing configuration, and the result kinds the
// engine facade reads (faces, scannable codes, image targets, scene
// recognition, device motion), each with its own availability.

#include "Src/Common/CameraInfo.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Timestamp.h"

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cfloat>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BV {

class TextureBase;

// Images and textures handed to trackers for one frame; dropped after rendering.
struct ImageTrackingData {
    std::shared_ptr<TextureBase> cameraTexture;
};

struct FaceTrackingData {
    std::int32_t failedAttemptsToDetectFace = 0;
    std::vector<Rect<float>> faceRects;             // one per face found
    std::vector<Rect<float>> landmarkBoundingBoxes;  // one per face's landmarks
};

// A scannable code found in the frame.
struct ScanResult {
    std::vector<glm::vec2> outline;
    bool ready = false;
    std::int32_t rejectionCount = 0;
};

struct NaturalFeatureTrackingDataInstance {
    std::string modelPath;
    std::string modelName;
};
struct NaturalFeatureTrackingData {
    bool isDataAvailable = false;
    bool isDetectorReady = false;
    std::vector<NaturalFeatureTrackingDataInstance> instances;
};

struct DeviceMotionTrackingData {
    bool isDataAvailable = false;
    glm::mat3 rotationMatrix{1.0f};
    glm::vec3 acceleration{0.0f};
};

struct TrackingData {
    Timestamp timestamp;
    ImageProcessingConfigPtr imageProcessingConfig;
    CameraInfo cameraInfo;  // camera type -1 until the frame path fills it
    ImageTrackingData imageTrackingData;
    FaceTrackingData faceTrackingData;
    ScanResult scanResult;
    NaturalFeatureTrackingData naturalFeatureTrackingData;
    std::optional<std::vector<std::string>> sceneRecognitionResults;
    DeviceMotionTrackingData deviceMotionData;

    std::size_t faceCount() const { return faceTrackingData.faceRects.size(); }
};

// The per-frame request that lenses and providers add to.
struct TrackingParameters {
    struct SceneRecognition {
        std::string modelDataPath;
        float pastWeight = 0.0f;
        std::int32_t framesInWindow = 0;
        std::int32_t minFramesInWindow = 0;
    };
    struct NaturalFeatureTarget {};

    Rect<float> cropRectangle{0.0f, 0.0f, 1.0f, 1.0f};
    std::uint8_t faceTrackingFeatures = 0;
    std::map<std::string, NaturalFeatureTarget> naturalFeatureTargets;
    SceneRecognition sceneRecognition;
    glm::vec2 activationPoint{FLT_MAX, FLT_MAX};
};

// Two floats; (largest float, largest float) asks for no particular point.
struct TrackingRequestInfo {
    float x;
    float y;
};

// Tracking requirement bits.
namespace TrackingRequirement {
constexpr std::uint32_t FACE = 1;
constexpr std::uint32_t DEVICE_MOTION = 32;
constexpr std::uint32_t NATURAL_FEATURE = 64;
constexpr std::uint32_t WORLD = 512;
constexpr std::uint32_t SCANNABLE_CODE = 1024;
constexpr std::uint32_t SCENE_RECOGNITION = 0x40000;
}  // namespace TrackingRequirement

}  // namespace BV
