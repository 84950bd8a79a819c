#pragma once
// How everything that draws on a face finds it in a frame's tracking data.
// Both lookups warn and answer null rather than throw.

#include <cstdint>

namespace BV {

class FaceData;
struct BaseFaceMesh;
class TrackingData;

// Null for null data or an index outside the tracked faces.
const FaceData* getFaceData(const TrackingData* data, std::int32_t faceIndex);
// Null for null data, no base face mesh, or one of another version.
const BaseFaceMesh* getBaseFaceMesh(const TrackingData* data, std::int32_t version);

}  // namespace BV
