#pragma once
// The names the tracking data's face mesh description and the tracker agree on: the
// description beside the fitted one, and the trained networks it needs in the models
// folder (set-up converts them there).

namespace BV::FaceMeshTrackingFiles {
inline constexpr const char* DESCRIPTION = "TrackingFaceMesh.xml";
inline constexpr const char* MESH_NETWORK = "engine/facemesh.dnn";
inline constexpr const char* IRIS_NETWORK = "engine/iris.dnn";
}  // namespace BV::FaceMeshTrackingFiles
