#pragma once
// The world-tracking result of one frame: the SLAM camera pose and state, the
// tracker's landmark model, a series of six-degree-of-freedom transforms and
// the anchor points, planes and meshes a world tracker knows, with the lists
// of those that changed in the frame.

#include "Src/Diorel/Core/Serialization/ISerializable.h"
#include "Src/Tracking/SLAM/SLAMTracker.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace BV {

using Diorel::Serialization::IDeserializationContext;
using Diorel::Serialization::ISerializationContext;

// A SLAM landmark model; copies of a model share its state.
class SLAMModel {
public:
    struct Impl {
        std::int32_t id = -1;
        std::vector<glm::vec3> landmarks;
        void update(std::int32_t newId, std::vector<glm::vec3> newLandmarks) {
            id = newId;
            landmarks = std::move(newLandmarks);
        }
        void update(std::int32_t newId) { id = newId; }
    };

    SLAMModel() : impl_(std::make_shared<Impl>()) {}
    std::int32_t getId() const { return impl_->id; }
    void setId(std::int32_t id) { impl_->id = id; }
    const std::vector<glm::vec3>& getLandmarks() const { return impl_->landmarks; }
    Impl& impl() const { return *impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

struct WorldTrackingPoint {
    void read(IDeserializationContext* context);
    void write(ISerializationContext* context) const;

    std::int32_t nativeId = 0;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

struct WorldTrackingPlane {
    void read(IDeserializationContext* context);
    void write(ISerializationContext* context) const;

    std::int32_t nativeId = 0;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 pivot{0.0f};
    glm::vec3 size{0.0f};
    std::vector<glm::vec3> vertices;
    std::vector<std::uint16_t> indices;  // three per triangle
    std::uint8_t planeType = 0;          // 0 horizontal, otherwise vertical
};

struct WorldTrackingMesh {
    enum class FaceClassification : std::uint8_t {};

    void read(IDeserializationContext* context);
    void write(ISerializationContext* context) const;

    std::int32_t nativeId = 0;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{0.0f};
    std::vector<glm::vec3> vertices;
    std::vector<std::uint32_t> indices;  // three per face
    std::vector<glm::vec3> normals;
    std::vector<FaceClassification> faceClasses;  // one per face
    glm::vec3 boxMin{0.0f};
    glm::vec3 boxMax{0.0f};
};

struct WorldTrackingPointCloud {
    void read(IDeserializationContext* context);
    void write(ISerializationContext* context) const;

    std::vector<glm::vec3> positions;
    std::vector<std::uint32_t> ids;  // parallel to positions
};

class NativeWorldTrackingData : public Diorel::Serialization::ISerializable {
public:
    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;

    // The first record from the front with the identifier, or empty.
    std::shared_ptr<WorldTrackingPlane> getPlaneByID(std::uint32_t id) const;
    std::shared_ptr<WorldTrackingMesh> getMeshByID(std::uint32_t id) const;
    // Shares the other's points, planes, meshes and change lists; keeps this point cloud.
    void copyFrom(const NativeWorldTrackingData& other);

    std::vector<std::shared_ptr<WorldTrackingPoint>> points;
    std::vector<std::shared_ptr<WorldTrackingPlane>> planes;
    std::vector<std::shared_ptr<WorldTrackingMesh>> meshes;
    std::int32_t frameId = 0;
    std::vector<std::shared_ptr<WorldTrackingPlane>> planesAdded;
    std::vector<std::shared_ptr<WorldTrackingPlane>> planesDeleted;
    std::vector<std::shared_ptr<WorldTrackingPlane>> planesUpdated;
    std::vector<std::shared_ptr<WorldTrackingMesh>> meshesAdded;
    std::vector<std::shared_ptr<WorldTrackingMesh>> meshesDeleted;
    std::vector<std::shared_ptr<WorldTrackingMesh>> meshesUpdated;
    std::shared_ptr<WorldTrackingPointCloud> pointCloud;
};

// One element of the SLAM series; 72 bytes as stored.
struct SixDofTransformElement {
    glm::mat4 transform{1.0f};
    std::uint8_t extra[8] = {};  // carried, never interpreted
};
static_assert(sizeof(SixDofTransformElement) == 72);

class SLAMTrackingData : public Diorel::Serialization::ISerializable {
public:
    SLAMTrackingData() = default;
    SLAMTrackingData(const SLAMTrackingData& other) : Diorel::Serialization::ISerializable() { copyFrom(other); }
    SLAMTrackingData& operator=(const SLAMTrackingData& other) {
        if (this != &other)
            copyFrom(other);
        return *this;
    }

    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;
    // Values copied, the model's contents copied into this record's own model,
    // the series and the world geometry shared.
    void copyFrom(const SLAMTrackingData& other);

    bool isDataAvailable = false;
    SLAMTracker::TrackingMode trackingMode = SLAMTracker::TrackingMode::NoTracking;
    SLAMTracker::NativeARTrackingState nativeTrackState = SLAMTracker::NativeARTrackingState::NotRunning;
    float trackingConfidence = 0.0f;
    glm::mat4 modelViewMatrix{1.0f};
    SLAMModel model;
    glm::vec2 trackingPoint{0.0f};
    NativeWorldTrackingData nativeWorldTrackingData;
    std::shared_ptr<std::vector<SixDofTransformElement>> slamSeries;
};

}  // namespace BV
