#pragma once
// Writes the face fixtures of the core resources with the engine's own writers: the
// enciphered Candide model, the landmark triangulations and the tracking data folder
// (the pipeline description and the fitted models). Failures throw std::runtime_error.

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
}  // namespace FixtureNames

// The Candide model file (enciphered with the engine cryptor's key).
void writeCandide(const std::string& path);

// The three triangle tables (1-based indices of the 75-point layout) into `folder`.
void writeTriangulations(const std::string& folder);

// Tracking.xml and the model files into `folder`.
void writeTrackingData(const std::string& folder, const LandmarkModels& models);

// Everything above under a core resources folder; the models are fitted with `settings`.
void writeFaceFixtures(const std::string& coreResources, const FitSettings& settings);

}  // namespace QuorFaceFixtures
