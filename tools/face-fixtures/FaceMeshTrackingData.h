#pragma once
// The tracking data's second description, for the trained face mesh and iris networks of
// the user's models folder: the face mesh regressor places the 86 landmarks (its table
// from the core resources' "FaceMesh/face-mesh-landmarks.txt", its mean shape the fitted
// initial shape), and the perspective and mesh stages of the fitted description follow.
// The tracker runs it when the models folder holds the networks.

#include <string>

#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/FaceMeshRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/FaceMeshTrackingFiles.h"

namespace QuorFaceFixtures {

namespace FaceMeshNames {
inline constexpr const char* PIPELINE = BV::FaceMeshTrackingFiles::DESCRIPTION;
inline constexpr const char* LANDMARKS_MODEL = "face-mesh-landmarks.bin";
inline constexpr const char* EYES_MODEL = "face-mesh-eyes.bin";
// Inside the core resources.
inline constexpr const char* LANDMARK_MAP = "FaceMesh/face-mesh-landmarks.txt";
}  // namespace FaceMeshNames

// The regressor over the trained networks; `mapText` is the table's text.
BV::FaceMeshRegressor faceMeshLandmarksRegressor(const BV::Shape2D& meanShape, const std::string& mapText);

// The description and its two models into the tracking data `folder`; the table is read
// from `coreResources`. Throws std::runtime_error when the table is missing or bad.
void writeFaceMeshTrackingData(const std::string& folder, const std::string& coreResources,
                               const BV::Shape2D& meanShape);

}  // namespace QuorFaceFixtures
