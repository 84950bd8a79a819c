/*
 * Lists resource keys either as plain views into a constant table or as versioned strings composed
 * from those views for the manifest.
 */
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceMeshResources.h"

#include <array>

namespace BV::Tracking::Face {

namespace {
// The eyeballs key must stay last, because callers without eyeballs get just the first two
// elements.
constexpr std::array<std::string_view, 3> RESOURCE_KEYS = {FaceMeshResourceKeys::FACE_MESH_MODEL,
                                                           FaceMeshResourceKeys::FACE_MESH_FITTER,
                                                           FaceMeshResourceKeys::EYEBALLS_FITTER};
}  // namespace

std::vector<std::string_view> FaceMeshResources::getFaceMeshResourceKeys(bool withEyeballs) {
    return {RESOURCE_KEYS.begin(), RESOURCE_KEYS.begin() + (withEyeballs ? 3 : 2)};
}

std::string FaceMeshResources::composeResourceKeyAndVersion(std::string_view key, std::int32_t version) {
    std::string composed(key);
    composed += "_V";
    composed += std::to_string(version);
    return composed;
}

std::vector<std::string> FaceMeshResources::getFaceMeshManifestKeys(bool withEyeballs, std::int32_t version) {
    // The pipeline key goes in without a suffix. Version 3 without eyeballs gives it, then the
    // model and fitter keys ending in "_V3".
    std::vector<std::string> keys{std::string(FaceMeshResourceKeys::PIPELINE_XML)};
    for (std::string_view key : getFaceMeshResourceKeys(withEyeballs))
        keys.push_back(composeResourceKeyAndVersion(key, version));
    return keys;
}

}  // namespace BV::Tracking::Face
