#pragma once
// Writes the face fixtures of the core resources with the engine's own writers: the
// enciphered Candide model, the landmark triangulations and the tracking data folder
// (the pipeline description and the fitted models). Failures throw std::runtime_error.

#include <array>
#include <string>

#include "tools/face-fixtures/LandmarkFitter.h"

namespace QuorFaceFixtures {

namespace FixtureNames {
inline constexpr const char* CANDIDE = "Candide/candide3reduce14AU";
inline constexpr const char* TRIANGULATION = "Landmarks/triangulation.txt";
inline constexpr const char* TRIANGULATION_WITH_MOUTH = "Landmarks/triangulation_with_mouth.txt";
inline constexpr const char* BORDER_TRIANGULATION = "Landmarks/borderTriangulation.txt";
inline constexpr const char* TRACKING_DATA = "TrackingData";
inline constexpr const char* PIPELINE = "Tracking.xml";
inline constexpr const char* FACE_LANDMARKS_MODEL = "face-landmarks.bin";
inline constexpr const char* EYE_LANDMARKS_MODEL = "eye-landmarks.bin";
inline constexpr const char* PERSPECTIVE_CANDIDE_MODEL = "candide-perspective.bin";
inline constexpr const char* FACE_MESH_POSE_MODEL = "face-mesh-pose.bin";
inline constexpr const char* FACE_MESH_MODEL = "face-mesh-model.bin";
}  // namespace FixtureNames

namespace PerspectiveFitConstants {
// Depth of the face per unit of focal length, both in the face shape's own units: how far
// the Candide model stands from the camera.
inline constexpr float DEPTH_PER_FOCAL = 1.0f;
// The face mesh is placed in scene units, the perspective Candide fit in Candide units.
inline constexpr float SCENE_UNITS_PER_CANDIDE_UNIT = 10.4f;
}  // namespace PerspectiveFitConstants

namespace FaceMeshConstants {
// The face mesh model's expression units: the face model's first two action units.
inline constexpr std::array<const char*, 2> EXPRESSION_NAMES{"UpperLipRaiser", "JawDrop"};
}  // namespace FaceMeshConstants

// The Candide model file (enciphered with the engine cryptor's key).
void writeCandide(const std::string& path);

// The three triangle tables (1-based indices of the 75-point layout) into `folder`.
void writeTriangulations(const std::string& folder);

// The graph regressor that places the Candide model in the camera's space: no rotation
// beyond the face's roll, its translation the face centre and the focal length seen at a
// fixed depth per focal length (the output of the perspective stage, slot 2).
// `unitsPerCandideUnit` scales the translation (1 for the Candide fit, 10.4 for the face
// mesh in scene units).
BV::Object perspectiveCandideRegressor(float unitsPerCandideUnit);

// The face mesh model of the face mesh stages: the synthetic Candide's vertices and planes
// with front-view texture coordinates and two named expression units.
BV::Object faceMeshModel();

// Tracking.xml and the model files into `folder`.
void writeTrackingData(const std::string& folder, const LandmarkModels& models);

// Everything above under a core resources folder; the models are fitted with `settings`.
void writeFaceFixtures(const std::string& coreResources, const FitSettings& settings);

}  // namespace QuorFaceFixtures
