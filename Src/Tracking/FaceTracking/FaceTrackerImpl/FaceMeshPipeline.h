#pragma once
// Which description of the tracking resources the tracker runs: the face mesh one (the
// trained face mesh and iris networks as landmark regressors) when the resources hold it
// and the models folder holds its networks, each reading as an engine network, else the
// fitted one. A missing or damaged network is logged once by name; the fitted landmarks
// then serve.

#include <string>

namespace BV::Tracking::Face::FaceMeshPipeline {

// `fitted` is the fitted description's path in `folder` (empty when missing);
// `modelsFolder` ends with "/".
std::string chooseDescription(const std::string& folder, const std::string& fitted, const std::string& modelsFolder);

// Process-wide: false keeps every tracker on the fitted description (tests that need the
// small deterministic models); true by default.
void setTrainedLandmarksAllowed(bool allowed);
bool trainedLandmarksAllowed();

}  // namespace BV::Tracking::Face::FaceMeshPipeline
