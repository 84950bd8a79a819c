#pragma once
// The tracking results of one frame as lenses see them: the frame's time,
// camera and processing configuration, the requirement bits whose results it
// holds, and one member per kind of result.

#include "Src/Common/CameraInfo.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Timestamp.h"
#include "Src/Tracking/FaceExpressions.h"
#include "Src/Tracking/TrackingParameters.h"
#include "Src/Tracking/TrackingRequirements.h"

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
    std::vector<Rect<float>> faceRects;              // one per face found
    std::vector<Rect<float>> landmarkBoundingBoxes;  // one per face's landmarks
    // One per face, in faceRects order, once the expression analysis has run on it.
    std::vector<FaceExpressions> faceExpressions;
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
    // The requirement bits whose results this record holds.
    TrackingRequirements satisfiedRequirements = 0;

    std::size_t faceCount() const { return faceTrackingData.faceRects.size(); }
};

}  // namespace BV
