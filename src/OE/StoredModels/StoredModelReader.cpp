/*
 * Loads a stored file into memory piece by piece, parses it as one protobuf message, and converts
 * stored poses, cameras and ids to the engine's types. ReadStoredModel reads through
 * ReadStoredModelBytes, so the size limit is applied before the parser sees a byte.
 */
#include "src/OE/StoredModels/StoredModelReader.h"

#include <istream>
#include <memory>
#include <string>

#include "OE/Common/common.pb.h"
#include "OE/Multiview/map.pb.h"
#include "OE/Multiview/patch3d.pb.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Debug/LogDebugProfile.h"

namespace OE {

bool ReadStoredModelBytes(File& file, std::string& bytes, std::size_t limit) {
    std::unique_ptr<std::istream> stream = file.Exists() ? file.OpenStream() : nullptr;
    if (stream == nullptr || !*stream) {
        OE_LOG(LogLevel::ERROR, "Could not open file: %s\n", file.Identifier().c_str());
        return false;
    }
    // Cleared only once the stream is open: a failed open leaves the caller's string as it was,
    // while a file over the limit leaves the part read so far.
    bytes.clear();
    char chunk[1 << 16];
    while (*stream) {
        stream->read(chunk, sizeof chunk);
        // The last read usually comes up short and sets the stream's fail state, yet its gcount()
        // bytes are valid and must be appended before the loop ends. An empty file gives an empty
        // string and true.
        bytes.append(chunk, static_cast<std::size_t>(stream->gcount()));
        // Tested after each chunk, so memory exceeds the limit by at most 65536 bytes; a file of
        // exactly the limit passes.
        if (bytes.size() > limit) {
            OE_LOG(LogLevel::ERROR, "Stored model %s is larger than %zu bytes\n", file.Identifier().c_str(), limit);
            return false;
        }
    }
    return true;
}

bool ReadStoredModel(File& file, google::protobuf::MessageLite& message, std::size_t limit) {
    std::string bytes;
    if (!ReadStoredModelBytes(file, bytes, limit))
        return false;
    if (!message.ParseFromString(bytes)) {
        OE_LOG(LogLevel::ERROR, "Could not parse stored model %s\n", file.Identifier().c_str());
        return false;
    }
    return true;
}

Pose PoseFromStored(const varora::Pose& pose) {
    const varora::Vector3d& r = pose.rotation();
    const varora::Vector3d& t = pose.translation();
    return Pose(Eigen::Vector3d(r.x(), r.y(), r.z()), Eigen::Vector3d(t.x(), t.y(), t.z()));
}

Camera CameraFromStored(const varora::Camera& camera) {
    return Camera(camera.width(), camera.height(),
                  Eigen::Vector2d(camera.principal_point_x(), camera.principal_point_y()),
                  Eigen::Vector2d(camera.focal_length_x(), camera.focal_length_y()),
                  Eigen::Vector2d(camera.radial_distortion_coefficient_1(), camera.radial_distortion_coefficient_2()));
}

// The unsigned step drops the high 32 bits, so 0x100000005 becomes 5 and collides with a plain 5.
// Ids with bit 31 set turn negative: 0xFFFFFFFF becomes −1.
std::int32_t StoredLandmarkId(std::uint64_t id) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(id)); }

int MapDescriptorType(const io_varora_multiview::Map& map) {
    if (map.observations_size() == 0) {
        OE_LOG(LogLevel::WARNING, "Map without keyframes; taking ORB_BLURRY descriptors\n");
        return io_varora_multiview::FeatureDescriptorInfo_Type_ORB_BLURRY;
    }
    return map.observations(0).feature_descriptor_info().type();
}

double PatchHierarchyInverseScale(const io_varora_multiview::PatchHierarchy& hierarchy) {
    return hierarchy.has_transform() ? 1.0 / hierarchy.transform().scale() : 1.0;
}

}  // namespace OE
