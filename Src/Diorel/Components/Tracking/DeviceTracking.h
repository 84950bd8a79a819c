#pragma once
// Makes its scene object follow the device: the device's rotation (Rotation mode),
// the camera pose on a tracked surface (Surface) or the platform's world tracking
// (World, falling back to Rotation where there is none). It asks the tracking
// framework for what its mode needs, passes its world options into every frame's
// tracking parameters and keeps what world tracking delivers for scripts: tracked
// planes and the point cloud. Tracked planes, meshes and points place themselves in
// its space.

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Infrastructure/GyroInitializationHelper.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

namespace BV {
struct SixDofTransformElement;
}

namespace BV::Diorel {
class BasicTransform;
class SceneObject;
class Transform;
class TrackedPlane;
class TrackedMesh;
class TrackedPlaneHitTestResult;
class TrackedMeshHitTestResult;
class TrackedMeshHistogramResult;
}  // namespace BV::Diorel

namespace BV::Diorel::Components {

class TrackedPointComponent;

namespace DeviceTrackingConstants {
constexpr float METRES_TO_SCENE_UNITS = 100.0f;
// Lenses made for this core or later start with the tracked object at the world origin.
constexpr std::int32_t WORLD_PLACEMENT_RESET_CORE_VERSION = 133;
}  // namespace DeviceTrackingConstants

class DeviceTracking final : public Component, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Component.DeviceTracking";
    static int32_t getVisibility() { return 100; }
    static constexpr std::size_t HISTOGRAM_BINS = 8;

    enum class DeviceTrackingMode : std::int32_t { Rotation = 0, Surface = 1, World = 2 };
    enum class NativePlaneTrackingType : std::int32_t { None = 0, Horizontal = 1, Vertical = 2, Both = 3 };
    // The SLAM tracker's choice of engine: own surface tracker, platform surface, platform world.
    enum class TrackerType : std::uint32_t { Local = 0, Global = 1, GlobalOnly = 2 };

    class RotationOptions : public Serialization::ISerializable, public ScriptObject {
    public:
        bool getInvertRotation() const { return invertRotation_; }
        void setInvertRotation(bool value) { invertRotation_ = value; }
        bool isOfType(std::string_view name) const override {
            return name == "ScriptObject" || name == "RotationOptions";
        }
        void read(Serialization::IDeserializationContext* context) override;
        void write(Serialization::ISerializationContext* context) override;
        static void bindScript(Scripting::Binder& binder);

    private:
        bool invertRotation_ = false;
    };

    class SurfaceOptions : public Serialization::ISerializable, public ScriptObject {
    public:
        bool getEnhanceWithNativeAR() const { return enhanceWithNativeAR_; }
        void setEnhanceWithNativeAR(bool value) { enhanceWithNativeAR_ = value; }
        bool isOfType(std::string_view name) const override {
            return name == "ScriptObject" || name == "SurfaceOptions";
        }
        void read(Serialization::IDeserializationContext* context) override;
        void write(Serialization::ISerializationContext* context) override;
        static void bindScript(Scripting::Binder& binder);

    private:
        bool enhanceWithNativeAR_ = false;
    };

    // The point cloud and world mesh switches are not serialized: a loaded scene starts
    // with them off.
    class WorldOptions : public Serialization::ISerializable, public ScriptObject {
    public:
        bool getAdjustLunettixSixDofWithDepth() const { return adjustWithDepth_; }
        void setAdjustLunettixSixDofWithDepth(bool value) { adjustWithDepth_ = value; }
        bool getAdjustLunettixSixDofWithCameraHeight() const { return adjustWithCameraHeight_; }
        void setAdjustLunettixSixDofWithCameraHeight(bool value) { adjustWithCameraHeight_ = value; }
        bool getPointCloudEnabled() const { return pointCloudEnabled_; }
        void setEnablePointCloud(bool value) { pointCloudEnabled_ = value; }
        // Any integer a script passes is kept.
        NativePlaneTrackingType getWorldPlaneTrackingType() const { return planeTrackingType_; }
        void setWorldPlaneTrackingType(NativePlaneTrackingType type) { planeTrackingType_ = type; }
        bool getEnableWorldMeshesTracking() const { return worldMeshes_; }
        void setEnableWorldMeshesTracking(bool value) { worldMeshes_ = value; }
        bool getEnableWorldMeshesClassificationTracking() const { return meshClassification_; }
        void setEnableWorldMeshesClassificationTracking(bool value) { meshClassification_ = value; }
        bool isOfType(std::string_view name) const override { return name == "WorldOptions" || name == "ScriptObject"; }
        void read(Serialization::IDeserializationContext* context) override;
        void write(Serialization::ISerializationContext* context) override;
        static void bindScript(Scripting::Binder& binder);

        // The stored names of NativePlaneTrackingType (a Serialization::EnumNames).
        static const std::map<std::string_view, std::int32_t> WorldPlaneTrackingTypeNameToType;

    private:
        bool adjustWithDepth_ = true;
        bool adjustWithCameraHeight_ = false;
        bool pointCloudEnabled_ = false;
        NativePlaneTrackingType planeTrackingType_ = NativePlaneTrackingType::Horizontal;
        bool worldMeshes_ = false;
        bool meshClassification_ = false;
    };

    // A snapshot made per query.
    class WorldTrackingCapabilities : public ScriptObject {
    public:
        WorldTrackingCapabilities(bool sceneReconstruction, bool planesTracking)
            : sceneReconstructionSupported_(sceneReconstruction), planesTrackingSupported_(planesTracking) {}
        bool getSceneReconstructionSupported() const { return sceneReconstructionSupported_; }
        bool getPlanesTrackingSupported() const { return planesTrackingSupported_; }
        bool isOfType(std::string_view name) const override {
            return name == "ScriptObject" || name == "WorldTrackingCapabilities";
        }
        static void bindScript(Scripting::Binder& binder);

    private:
        bool sceneReconstructionSupported_;
        bool planesTrackingSupported_;
    };

    // Feature points of world tracking, in metres in the component's space (no unit
    // scaling, unlike the scene-unit poses); ids[i] names positions[i].
    class PointCloud : public ScriptObject {
    public:
        const std::vector<glm::vec3>& getPositions() const { return positions; }
        const std::vector<std::uint32_t>& getIds() const { return ids; }
        static void bindScript(Scripting::Binder& binder);

        std::vector<glm::vec3> positions;
        std::vector<std::uint32_t> ids;
    };

    DeviceTracking();
    explicit DeviceTracking(const BV::uid& id);
    ~DeviceTracking() override;

    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    std::string_view getTypeName() const override { return typeNameString; }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    void onAwake() override;

    // 0x20 in Rotation mode, 0x220 in Surface and World modes.
    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;

    // A value above World fails with "Invalid DeviceTrackingMode" and changes nothing.
    void requestDeviceTrackingMode(DeviceTrackingMode mode);
    DeviceTrackingMode getRequestedDeviceTrackingMode() const { return requestedMode_; }
    DeviceTrackingMode getActualDeviceTrackingMode() const { return actualMode_; }
    std::int32_t getNativeARTrackingState() const { return nativeARTrackingState_; }
    // "Unexpected tracking mode" past World.
    bool isDeviceTrackingModeSupported(DeviceTrackingMode mode) const;
    // The mode in force for a requested one, and the tracker preference it writes.
    DeviceTrackingMode handleFallbackLogic(DeviceTrackingMode mode) const;
    void updateTrackerPrefs(DeviceTrackingMode mode) const;
    void setTrackerTypeDEPRECATED(TrackerType type);

    // Forwarded to the scene's tracking system. The deprecated pair sets and clears the target.
    void registerSceneObjectOfInterestDEPRECATED(const std::shared_ptr<SceneObject>& object) {
        setSurfaceTrackingTarget(object);
    }
    void unregisterSceneObjectOfInterestDEPRECATED(const std::shared_ptr<SceneObject>&) {
        setSurfaceTrackingTarget(nullptr);
    }
    void setWorldOriginOffset(const glm::vec3& offset);
    void resetTracking(const glm::vec2& point);
    void setWallModeEnabled(bool enabled);
    void setSurfaceTrackingTarget(const std::shared_ptr<SceneObject>& target);
    std::shared_ptr<SceneObject> getSurfaceTrackingTarget() const;
    // The frame's SLAM tracking point; fails with "No tracking data yet" before the first frame.
    glm::vec2 getTrackingPoint() const;

    const std::shared_ptr<RotationOptions>& getRotationOptions() const { return rotationOptions_; }
    const std::shared_ptr<SurfaceOptions>& getSurfaceOptions() const { return surfaceOptions_; }
    const std::shared_ptr<WorldOptions>& getWorldOptions() const { return worldOptions_; }
    // The option objects are the component's own: assigning another always throws.
    void setRotationOptions(const std::shared_ptr<RotationOptions>& options);
    void setSurfaceOptions(const std::shared_ptr<SurfaceOptions>& options);
    void setWorldOptions(const std::shared_ptr<WorldOptions>& options);
    // Fails while the world options' point cloud is off.
    std::shared_ptr<PointCloud> getPointCloud() const;
    std::shared_ptr<WorldTrackingCapabilities> getDeviceTrackingCaps() const;
    // Forwarded to the gyroscope helper, which turns device rotations into the object's.
    void setOnGyroscopeInitialized(
        Infrastructure::GyroscopeInitialization::GyroInitializationHelper::InitializedCallback callback);
    void setGyroInitializeMode(Infrastructure::GyroscopeInitialization::GyroscopeInitializationMode mode);
    Infrastructure::GyroscopeInitialization::GyroscopeInitializationMode getGyroInitializeMode() const;
    // Draws the tracked planes, the last ray and the point cloud into the object's camera's
    // debug render after each world pose update.
    bool getDrawDebug() const { return drawDebug_; }
    void setDrawDebug(bool value) { drawDebug_ = value; }

    // The device path of the last world frame: its poses as detached transforms, as basic
    // transforms, and the index of the last entry not later than the engine clock (−1 when
    // there is no path).
    std::vector<std::shared_ptr<Transform>> getTransformSequence() const;
    std::vector<std::shared_ptr<BasicTransform>> getDevicePath() const;
    std::int32_t getDevicePathIndex() const;

    // The camera's position (scene units) and rotation from a GL model-view matrix in
    // metres; World mode adds the placement the object woke up with.
    std::pair<glm::vec3, glm::quat> getAdjustedRigidTransformFromModelViewMat(const glm::mat4& modelView,
                                                                              DeviceTrackingMode mode) const;
    glm::mat4 applyLocalOffset(const glm::mat4& m) const { return localOffset_ * m; }

    // translation(position) × rotation, after the local offset when `applyOrigin`.
    glm::mat4 convertToComponentSpace(const glm::vec3& position, const glm::quat& rotation, bool applyOrigin) const;
    const glm::mat4& getOriginMatrix() const { return localOffset_; }

    std::vector<std::shared_ptr<TrackedPlane>> getTrackedPlanes() const;
    std::vector<std::shared_ptr<TrackedMesh>> getTrackedMeshes() const { return trackedMeshes_; }
    // World queries. Hit lists are ordered nearest the ray's start first; positions are
    // world positions in scene units. The screen forms (point (0, 0) top-left, (1, 1)
    // bottom-right) cast from the first camera on this object and fail without one.
    std::vector<std::shared_ptr<TrackedPlaneHitTestResult>> hitTest(const glm::vec2& screenPoint);
    // At most one hit per tracked plane's polygon.
    std::vector<std::shared_ptr<TrackedPlaneHitTestResult>> rayCastPlanes(const glm::vec3& from,
                                                                          const glm::vec3& to) const;
    std::vector<std::shared_ptr<TrackedMeshHitTestResult>> raycastWorldMesh(const glm::vec3& from, const glm::vec3& to);
    std::vector<std::shared_ptr<TrackedMeshHitTestResult>> hitTestWorldMesh(const glm::vec2& screenPoint);
    // The rough forms need plane detection Both: they cast against the planes (or let the
    // platform cast into its scene) and then look for a mesh face near each hit.
    std::vector<std::shared_ptr<TrackedMeshHitTestResult>> raycastWorldMeshRough(const glm::vec3& from,
                                                                                 const glm::vec3& to) const;
    std::vector<std::shared_ptr<TrackedMeshHitTestResult>> hitTestWorldMeshRough(const glm::vec2& screenPoint);
    // For each point, the first mesh within 400 units with a face within 10 units.
    std::vector<std::shared_ptr<TrackedMeshHitTestResult>> syncClosestFaces(const glm::vec3& origin,
                                                                            const std::vector<glm::vec3>& points) const;
    // The face classes (8 bins, summing to 1 when any) and the mean world normal of the
    // faces within `radius` (world units) of a world point; scripts call it
    // calculateWorldMeshHistogram.
    std::shared_ptr<TrackedMeshHistogramResult> calculateHistogram(const glm::vec3& point, float radius) const;
    // A tracked point component on `object`, held by the platform on `plane` at a world
    // position; nothing is attached when the platform refuses.
    std::shared_ptr<TrackedPointComponent> createTrackedPoint(const std::shared_ptr<SceneObject>& object,
                                                              const glm::vec3& position,
                                                              const std::shared_ptr<TrackedPlane>& plane);
    // The ray the last hit test or world-mesh ray cast used.
    std::pair<glm::vec3, glm::vec3> getLastRay() const { return {lastRayStart_, lastRayEnd_}; }

    static void bindScript(Scripting::Binder& binder);

private:
    // The camera's ray through a screen point; fails without a camera on this object.
    std::pair<glm::vec3, glm::vec3> screenRay(const glm::vec2& screenPoint) const;
    void resolveMode();
    void updateRotation(const Infrastructure::ITrackingFrame& frame);
    void updateWorldPose(const Infrastructure::ITrackingFrame& frame);
    void drawDebugGeometry();

    DeviceTrackingMode requestedMode_ = DeviceTrackingMode::Surface;
    DeviceTrackingMode actualMode_ = DeviceTrackingMode::Surface;
    std::int32_t nativeARTrackingState_ = 0;  // Unsupported
    std::shared_ptr<RotationOptions> rotationOptions_;
    std::shared_ptr<SurfaceOptions> surfaceOptions_;
    std::shared_ptr<WorldOptions> worldOptions_;
    std::shared_ptr<PointCloud> pointCloud_;
    std::vector<std::shared_ptr<TrackedPlane>> trackedPlanes_;
    std::vector<std::shared_ptr<TrackedMesh>> trackedMeshes_;  // published, never filled here
    glm::vec3 initialPosition_{0.0f};
    glm::quat initialYaw_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::mat4 localOffset_{1.0f};
    glm::vec3 lastRayStart_{0.0f};
    glm::vec3 lastRayEnd_{0.0f};
    std::shared_ptr<const std::vector<SixDofTransformElement>> devicePath_;
    std::unique_ptr<Infrastructure::GyroscopeInitialization::GyroInitializationHelper> gyro_;
    bool drawDebug_ = false;
};

// A world-tracking pose in the scene: through the device-tracking component's offset when
// the scene has exactly one, as it is otherwise (the tracked objects' placement,
// ScriptObjects/WorldTrackingPose.h).
glm::mat4 deviceTrackingPose(const Scene* scene, const glm::vec3& position, const glm::quat& rotation);

}  // namespace BV::Diorel::Components
