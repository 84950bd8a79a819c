#pragma once
// The keys of the tracking resources a face mesh of a given version needs.
// Versioned keys carry the version as a "_V<n>" suffix; the pipeline loader
// names its versioned results by the same rule.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace BV::Tracking::Face {

namespace FaceMeshResourceKeys {
constexpr std::string_view FACE_MESH_MODEL = "VISTREL_FACETRACKING_FACE_MESH_MODEL";
constexpr std::string_view FACE_MESH_FITTER = "VISTREL_FACETRACKING_FACE_MESH_FITTER";
constexpr std::string_view EYEBALLS_FITTER = "VISTREL_FACETRACKING_EYEBALLS_FITTER";
// Never versioned.
constexpr std::string_view PIPELINE_XML = "VISTREL_FACETRACKING_PIPELINE_XML";
}  // namespace FaceMeshResourceKeys

class FaceMeshResources {
public:
    // The model and fitter keys, and the eyeballs fitter's when asked; the views
    // live for the whole program.
    static std::vector<std::string_view> getFaceMeshResourceKeys(bool withEyeballs);
    // key + "_V" + the version in decimal (a negative one keeps its sign).
    static std::string composeResourceKeyAndVersion(std::string_view key, std::int32_t version);
    // The pipeline key, then every resource key composed with the version.
    static std::vector<std::string> getFaceMeshManifestKeys(bool withEyeballs, std::int32_t version);
};

}  // namespace BV::Tracking::Face
