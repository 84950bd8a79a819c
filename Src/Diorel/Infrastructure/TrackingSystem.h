#pragma once
// The scene's gate to the frame's tracking results and to the platform's world tracking:
// it gathers the tracking users' needs, hands them the frame's data once per scene update,
// keeps the script-visible world planes and meshes with the lists of those that changed in
// the last frame, and answers world-tracking questions through the host's delegate.

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Src/Diorel/Core/ISceneSystem.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Tracking/SLAM/SLAMTracker.h"

namespace BV {
struct TrackingParameters;
class ImageProcessingConfig;
struct WorldTrackingPlane;
struct WorldTrackingMesh;
}  // namespace BV

namespace BV::Diorel {
class Scene;
class SceneObject;
class LensContext;
// A world plane or mesh the world tracker reports, the same object for the same id while
// the tracker keeps it.
class TrackedPlane;
class TrackedMesh;
}  // namespace BV::Diorel

namespace BV::Diorel::Infrastructure {

// What the platform's world tracking can do; all false without a delegate.
struct WorldTrackingCapabilityFlags {
    bool sceneReconstructionSupported = false;
    bool planesTrackingSupported = false;
    bool arSceneRaycastSupported = false;
};

// A ray cast from a screen point into the platform's AR scene.
struct ARSceneRaycastParams {
    glm::vec2 screenPoint{0.0f};
};
struct ARSceneRaycastResult {
    bool hit = false;
    glm::vec3 position{0.0f};  // metres
};

class TrackingSystem final : public ISceneSystem {
public:
    // Fails with "scene cannot be nullptr".
    explicit TrackingSystem(Scene* scene);
    ~TrackingSystem() override;
    std::string_view systemName() const override { return "TrackingSystem"; }
    void updateSceneTrackingConsumers() override { updateTrackingDataConsumers(); }
    uint32_t sceneTrackingRequirements() const override { return getTrackingRequirements(); }
    void updateSceneTrackingParameters(TrackingParameters& parameters) const override {
        updateTrackingParameters(parameters);
    }

    // The frame's tracking results (never null): stored for the users and the world
    // tracking lists rebuilt from them. The host keeps them alive until
    // `releaseTrackingData`, at the end of its frame.
    void update(const ITrackingFrame* frame);
    void releaseTrackingData() { frame_ = nullptr; }
    // Null before the first frame and between frames.
    const ITrackingFrame* getTrackingData() const { return frame_; }

    // Walks of the active tracking users in registration order. A user that throws ends
    // the walk: the exception reaches the caller and the users after it wait for the next.
    uint32_t getTrackingRequirements() const;
    void updateTrackingParameters(TrackingParameters& parameters) const;
    // Hands every active user the stored frame (null before the first one).
    void updateTrackingDataConsumers();

    // The world-tracking options the host copies into each tracking run's parameters; a
    // reset request reaches exactly one run, a tracker type stays in force.
    void copyWorldTrackingOptions(TrackingParameters& parameters);

    // The current frame's image-processing configuration (its cameras); none before the
    // first frame.
    const std::shared_ptr<const ImageProcessingConfig>& getImageProcessingConfig() const {
        return imageProcessingConfig_;
    }
    void setImageProcessingConfig(std::shared_ptr<const ImageProcessingConfig> config) {
        imageProcessingConfig_ = std::move(config);
    }

    // What the last `update` created, dropped and refreshed, and every live object in
    // creation order.
    const std::vector<std::shared_ptr<TrackedPlane>>& getPlanesAdded() const { return planesAdded_; }
    const std::vector<std::shared_ptr<TrackedPlane>>& getPlanesRemoved() const { return planesRemoved_; }
    const std::vector<std::shared_ptr<TrackedPlane>>& getPlanesUpdated() const { return planesUpdated_; }
    const std::vector<std::shared_ptr<TrackedPlane>>& getTrackedPlanes() const { return trackedPlanes_; }
    const std::vector<std::shared_ptr<TrackedMesh>>& getMeshesAdded() const { return meshesAdded_; }
    const std::vector<std::shared_ptr<TrackedMesh>>& getMeshesRemoved() const { return meshesRemoved_; }
    const std::vector<std::shared_ptr<TrackedMesh>>& getMeshesUpdated() const { return meshesUpdated_; }
    const std::vector<std::shared_ptr<TrackedMesh>>& getTrackedMeshes() const { return trackedMeshes_; }

    // Single steps of `update`, for callers that feed the lists themselves: create the
    // untracked ones, drop the deleted ones, refresh the updated ones.
    void preparePlanesAdded(const std::vector<std::shared_ptr<WorldTrackingPlane>>& planes);
    void preparePlanesRemoved(const std::vector<std::shared_ptr<WorldTrackingPlane>>& deleted);
    void preparePlanesUpdated(const std::vector<std::shared_ptr<WorldTrackingPlane>>& updated);
    void prepareMeshesAdded(const std::vector<std::shared_ptr<WorldTrackingMesh>>& meshes);
    void prepareMeshesRemoved(const std::vector<std::shared_ptr<WorldTrackingMesh>>& deleted);
    void prepareMeshesUpdated(const std::vector<std::shared_ptr<WorldTrackingMesh>>& updated);

    // The scene object surface tracking aims at; empty clears it.
    void setSurfaceTrackingTarget(std::shared_ptr<SceneObject> target) { surfaceTrackingTarget_ = std::move(target); }
    std::shared_ptr<SceneObject> getSurfaceTrackingTarget() const { return surfaceTrackingTarget_; }

    // From the frame's SLAM data, else a recorded provider, else the platform's delegate.
    bool isWorldTrackingSupported() const;
    WorldTrackingCapabilityFlags getWorldTrackingCapabilities() const;
    // No hit without a delegate.
    ARSceneRaycastResult raycastARScene(const ARSceneRaycastParams& params) const;
    // A native point held on the plane: the handle holds its id (0 on failure) and removes
    // the point when its last copy goes, through the lens's delegate if there is one then.
    std::shared_ptr<uint32_t> addTrackedPoint(const glm::mat4& transform,
                                              const std::shared_ptr<TrackedPlane>& plane) const;

    // World-tracking options, written by the device-tracking component.
    glm::vec3 worldOriginOffset{0.0f, 1.0f, 2.0f};
    glm::vec2 resetTrackingPoint{0.0f};
    bool wallModeEnabled = false;
    bool resetTrackingRequested = false;
    std::optional<SLAMTracker::TrackerType> requestedTrackerType;

private:
    Scene* scene_;
    std::weak_ptr<LensContext> lensContext_;
    std::shared_ptr<SceneObject> surfaceTrackingTarget_;
    const ITrackingFrame* frame_ = nullptr;
    std::vector<std::shared_ptr<TrackedPlane>> planesAdded_, planesRemoved_, planesUpdated_, trackedPlanes_;
    std::vector<std::shared_ptr<TrackedMesh>> meshesAdded_, meshesRemoved_, meshesUpdated_, trackedMeshes_;
    std::shared_ptr<const ImageProcessingConfig> imageProcessingConfig_;
};

}  // namespace BV::Diorel::Infrastructure
