#pragma once
// What the consumers of face tracking ask of the face tracker for one frame.
// Lens parts add their needs during the parameter update; the tracker reads a
// copy on every frame.

#include "Src/Common/Geometry/Size.h"
#include "Src/Tracking/Parameters/TrackerOptions.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BV::Tracking::Face {

class FaceFeatureDetectorFactory;

// What the next detection result does to the running tracking sessions.
using RestartFlags = std::int32_t;
namespace RestartFlag {
constexpr RestartFlags NONE = 0;
constexpr RestartFlags REPLACE_SESSIONS = 1;    // the result replaces every session
constexpr RestartFlags OVERWRITE_SESSIONS = 2;  // the result overwrites the existing sessions
}  // namespace RestartFlag

namespace FaceParametersDefaults {
constexpr std::int32_t NO_FACE_MESH_VERSION = -1;
constexpr std::uint64_t NUMBER_OF_FACES = 1;
constexpr float MIN_FACE_HEIGHT = 0.06f;  // a fraction of the upright image height
}  // namespace FaceParametersDefaults

struct Parameters {
    using RequirementMask = std::uint32_t;
    // The requirement bits; the pipeline loader turns them into pipeline results.
    struct Requirement {
        static constexpr RequirementMask LANDMARKS = 0x1;  // 68 landmarks and the eyes
        static constexpr RequirementMask RESERVED = 0x2;
        static constexpr RequirementMask EYE_LANDMARKS = 0x4;
        static constexpr RequirementMask CANDIDE = 0x8;
        static constexpr RequirementMask CANDIDE_PERSPECTIVE = 0x10;
        static constexpr RequirementMask FACE_MESH = 0x20;        // versioned
        static constexpr RequirementMask SCENE_FACE_MESH = 0x40;  // versioned, demands a version
        static constexpr RequirementMask EYEBALLS = 0x80;         // versioned
        static constexpr RequirementMask SKULL = 0x100;           // versioned
        static constexpr RequirementMask EXPRESSIONS = 0x200;     // the neural facial-expression system
        // The bits whose results make extraction attach the base face mesh.
        static constexpr RequirementMask BASE_FACE_MESH_USERS = FACE_MESH | SCENE_FACE_MESH | SKULL;
    };

    // Face rectangles supplied by the caller in place of detection.
    struct ExternalFaceData {
        std::vector<Rect<float>> faces;  // image pixels
        std::int32_t rotation = 0;       // quarter turns of the faces
        RestartFlags restartFlags = RestartFlag::NONE;

        bool operator==(const ExternalFaceData&) const = default;
    };

    // Read only when the tracker is constructed.
    std::shared_ptr<FaceFeatureDetectorFactory> detectorFactory;
    RequirementMask requirementMask = 0;
    // Needs of consumers that exist but were not active in the last frame.
    RequirementMask inactiveRequirementMask = 0;
    std::int32_t faceMeshVersion = FaceParametersDefaults::NO_FACE_MESH_VERSION;
    // Consumers raise it to their face index plus one.
    std::uint64_t numberOfFaces = FaceParametersDefaults::NUMBER_OF_FACES;
    // Consumers only lower it.
    float minFaceHeight = FaceParametersDefaults::MIN_FACE_HEIGHT;
    TrackerOptions trackerOptions;
    // Set together with the expressions bit.
    std::string expressionModelPath;
    std::optional<ExternalFaceData> externalFaceData;

    // The inactive needs are prepared along with active ones but never start
    // tracking by themselves.
    RequirementMask effectiveRequirements() const {
        return requirementMask == 0 ? 0 : requirementMask | inactiveRequirementMask;
    }
    bool needs(RequirementMask bits) const { return (effectiveRequirements() & bits) != 0; }

    // The engine's older names of the same fields.
    std::shared_ptr<FaceFeatureDetectorFactory>& faceFeatureDetectorFactory() { return detectorFactory; }
    RequirementMask& additionalRequirementMask() { return inactiveRequirementMask; }
    std::int32_t& trackingMode() { return faceMeshVersion; }
    std::uint64_t& maxFaceCount() { return numberOfFaces; }
    float& minFaceSize() { return minFaceHeight; }
    std::string& emotionResource() { return expressionModelPath; }
};

}  // namespace BV::Tracking::Face
