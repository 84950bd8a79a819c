#pragma once
// Reading the vision core's stored models (maps, landmark lists, per-view
// observations, vocabulary trees, patch hierarchies): one whole protobuf
// message per file, no header. Files are lens data, so their size is
// bounded before anything is parsed; protobuf's nesting limit (100) stays.

#include <cstddef>
#include <string>
#include <cstdint>

#include "src/OE/Common/Camera.h"
#include "src/OE/Common/Pose.h"

namespace google::protobuf {
class MessageLite;
}
namespace varora {
class Camera;
class Pose;
}  // namespace varora
namespace io_varora_multiview {
class Map;
class PatchHierarchy;
}  // namespace io_varora_multiview

namespace OE {

class File;

namespace StoredModelConstants {
// Larger files are refused unread.
constexpr std::size_t MAX_STORED_MODEL_BYTES = std::size_t{256} << 20;
}  // namespace StoredModelConstants

// Reads the whole file into `bytes`. False after one error line when the
// file cannot be opened or is larger than `limit`.
bool ReadStoredModelBytes(File& file, std::string& bytes,
                          std::size_t limit = StoredModelConstants::MAX_STORED_MODEL_BYTES);

// Parses the whole file into `message`. False after one error line when the
// file cannot be opened, is larger than `limit`, or does not parse.
bool ReadStoredModel(File& file, google::protobuf::MessageLite& message,
                     std::size_t limit = StoredModelConstants::MAX_STORED_MODEL_BYTES);

// Absent parts are zero: the identity rotation, no translation.
Pose PoseFromStored(const varora::Pose& pose);
Camera CameraFromStored(const varora::Camera& camera);

// Landmark ids are held in their low 32 bits.
std::int32_t StoredLandmarkId(std::uint64_t id);

// The descriptor kind of a map: that of its first keyframe (absent reads as
// ORB_BLURRY). A map without keyframes is taken as ORB_BLURRY, with a warning.
int MapDescriptorType(const io_varora_multiview::Map& map);

// 1 / scale of a present transform, 1 without one.
double PatchHierarchyInverseScale(const io_varora_multiview::PatchHierarchy& hierarchy);

}  // namespace OE
