/*
 * Finds a tracked face or the base face mesh in a frame's tracking data. The pointers are borrowed
 * from that data, so a caller must not keep them beyond it.
 */
#include "Src/Tracking/FaceDataLookup.h"

#include "Src/Common/Log.h"
#include "Src/Tracking/TrackingData.h"

namespace BV {

const FaceData* getFaceData(const TrackingData* data, std::int32_t faceIndex) {
    if (!data) {
        BV_LOG_WARNING("Tracking data is not ready\n");
        return nullptr;
    }
    const auto& faces = data->faceTrackingData.faces;
    // Signed, so a negative index is compared as such instead of wrapping to a huge one. With 2
    // faces, index 2 warns here, while -1 goes on to the silent return below.
    const auto count = static_cast<std::int32_t>(faces.size());
    if (faceIndex >= count) {
        BV_LOG_WARNING("Querying face with too large index. Faces count %d, querying face %d\n", count, faceIndex);
        return nullptr;
    }
    // Callers pass 0 or more; a negative index has no face.
    if (faceIndex < 0)
        return nullptr;
    return &faces[static_cast<std::size_t>(faceIndex)];
}

const BaseFaceMesh* getBaseFaceMesh(const TrackingData* data, std::int32_t version) {
    if (!data) {
        BV_LOG_WARNING("Tracking data is not ready\n");
        return nullptr;
    }
    const BaseFaceMesh* mesh = data->faceTrackingData.baseFaceMesh.get();
    if (!mesh) {
        BV_LOG_WARNING("Base face mesh is not available\n");
        return nullptr;
    }
    // The match is exact: a newer mesh is refused just like an older one.
    if (mesh->version != version) {
        BV_LOG_WARNING("Wrong face mesh version in tracking data. Expected %d, actual %d\n", version, mesh->version);
        return nullptr;
    }
    return mesh;
}

}  // namespace BV
