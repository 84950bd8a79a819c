/*
 * Drives the owning object's transform from tracking data and passes script settings on to the
 * scene's tracking system. The requested mode is kept apart from the mode in force: resolveMode
 * derives the second from the first and sets the tracker preference on load, on request and on
 * incoming frames. onAwake turns the placement the object woke with into an offset, which World
 * poses, the point cloud and convertToComponentSpace then use, so it has to run before frames
 * arrive. From there onTrackingDataUpdated branches: Rotation hands a device attitude to the
 * gyroscope helper, while Surface and World turn the SLAM model-view matrix into the local
 * position and rotation.
 */
#include "Src/Diorel/Components/Tracking/DeviceTracking.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Infrastructure/GyroInitializationHelper.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/ScriptObjects/TrackedMesh.h"
#include "Src/Diorel/ScriptObjects/TrackedPlane.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Tracking/DeviceMotion/DeviceMotionTracker.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/SLAMTrackingData.h"
#include "Src/Tracking/TrackingRecords.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Components {

namespace {

using Mode = DeviceTracking::DeviceTrackingMode;
using PlaneType = DeviceTracking::NativePlaneTrackingType;
using GyroHelper = Infrastructure::GyroscopeInitialization::GyroInitializationHelper;

constexpr const char* MODE_KEY = "DeviceTrackingMode";
constexpr const char* INVALID_MODE = "Invalid DeviceTrackingMode";
// These two are the states reported when a frame brings no SLAM state; updateWorldPose overwrites
// them with the frame's own value.
constexpr std::int32_t NATIVE_NOT_RUNNING = 1;
constexpr std::int32_t NATIVE_UNSUPPORTED = 0;
// A quarter turn about +x, applied on the device side of its attitude.
const glm::quat QUARTER_TURN_X(0.70710677f, 0.70710677f, 0.0f, 0.0f);

// Looked up on every call and not cached. The result is null for a component without a scene, so
// callers test it before use.
Infrastructure::TrackingSystem* trackingOf(const Scene* scene) {
    return scene ? servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>() : nullptr;
}

// w = 1 lets the matrix's translation act on the point. The resulting w is dropped without a
// divide, so m has to be affine, as localOffset_ is.
glm::vec3 transformPoint(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

// Name to number for reading; modeValueNames is the reverse for writing. The numbers must equal
// the DeviceTrackingMode values, so a new mode needs an entry in both tables and a new upper bound
// in checkedMode.
const Serialization::EnumNames& modeNames() {
    static const Serialization::EnumNames NAMES{{"Rotation", 0}, {"Surface", 1}, {"World", 2}};
    return NAMES;
}
const Serialization::EnumValueNames& modeValueNames() {
    static const Serialization::EnumValueNames NAMES{{0, "Rotation"}, {1, "Surface"}, {2, "World"}};
    return NAMES;
}
const Serialization::EnumNames& planeTypeNames() {
    return DeviceTracking::WorldOptions::WorldPlaneTrackingTypeNameToType;
}
const Serialization::EnumValueNames& planeTypeValueNames() {
    // Derived once, on first use, from the reading table, so the names written and the names
    // accepted cannot drift apart.
    static const Serialization::EnumValueNames NAMES = [] {
        Serialization::EnumValueNames reverse;
        for (const auto& [name, value] : planeTypeNames())
            reverse.emplace(value, name);
        return reverse;
    }();
    return NAMES;
}

// Takes 64 bits so that a stored number and a script's enum value pass the same range test without
// narrowing: 2 gives World, while 3 or -1 throws. Callers assign requestedMode_ from the result,
// so a throw leaves the old request in place.
Mode checkedMode(std::int64_t value) {
    if (value < 0 || value > static_cast<std::int64_t>(Mode::World))
        throw Exception(INVALID_MODE);
    return static_cast<Mode>(value);
}

}  // namespace

const std::map<std::string_view, std::int32_t> DeviceTracking::WorldOptions::WorldPlaneTrackingTypeNameToType{
    {"None", 0}, {"Horizontal", 1}, {"Vertical", 2}, {"Both", 3}};

// ---- Options ----

void DeviceTracking::RotationOptions::read(Serialization::IDeserializationContext* context) {
    invertRotation_ = context->readBool("invertRotation", false);
}
void DeviceTracking::RotationOptions::write(Serialization::ISerializationContext* context) {
    context->writeBool("invertRotation", invertRotation_);
}

void DeviceTracking::SurfaceOptions::read(Serialization::IDeserializationContext* context) {
    enhanceWithNativeAR_ = context->readBool("enhanceWithNativeAR", false);
}
void DeviceTracking::SurfaceOptions::write(Serialization::ISerializationContext* context) {
    context->writeBool("enhanceWithNativeAR", enhanceWithNativeAR_);
}

// The fallback values repeat the member initialisers, so a scene lacking a key behaves like a new
// component: no nativePlaneTrackingType means Horizontal. The keys are stored in scenes, and write
// must use the same ones.
void DeviceTracking::WorldOptions::read(Serialization::IDeserializationContext* context) {
    adjustWithDepth_ = context->readBool("adjustLunettixSixDofWithDepth", true);
    adjustWithCameraHeight_ = context->readBool("adjustLunettixSixDofWithCameraHeight", false);
    planeTrackingType_ = static_cast<PlaneType>(context->readEnum(
        "nativePlaneTrackingType", static_cast<std::int32_t>(PlaneType::Horizontal), planeTypeNames()));
}
void DeviceTracking::WorldOptions::write(Serialization::ISerializationContext* context) {
    context->writeBool("adjustLunettixSixDofWithDepth", adjustWithDepth_);
    context->writeBool("adjustLunettixSixDofWithCameraHeight", adjustWithCameraHeight_);
    context->writeEnum("nativePlaneTrackingType", static_cast<std::int32_t>(planeTrackingType_), planeTypeValueNames());
}

// ---- The component ----

DeviceTracking::DeviceTracking()
    : rotationOptions_(std::make_shared<RotationOptions>()),
      surfaceOptions_(std::make_shared<SurfaceOptions>()),
      worldOptions_(std::make_shared<WorldOptions>()),
      pointCloud_(std::make_shared<PointCloud>()),
      gyro_(std::make_unique<GyroHelper>()) {}

DeviceTracking::DeviceTracking(const BV::uid& id)
    : Component(id),
      rotationOptions_(std::make_shared<RotationOptions>()),
      surfaceOptions_(std::make_shared<SurfaceOptions>()),
      worldOptions_(std::make_shared<WorldOptions>()),
      pointCloud_(std::make_shared<PointCloud>()),
      gyro_(std::make_unique<GyroHelper>()) {}

DeviceTracking::~DeviceTracking() = default;

void DeviceTracking::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    // The option objects read from the component's own context rather than a nested one, so their
    // keys share one level and must stay distinct.
    rotationOptions_->read(context);
    surfaceOptions_->read(context);
    worldOptions_->read(context);
    gyro_->read(context);
    // The mode comes after the surface options because resolveMode picks the tracker type from
    // enhanceWithNativeAR; resolved earlier, it would use the value from before loading.
    requestedMode_ = checkedMode(context->readEnum(MODE_KEY, static_cast<std::int32_t>(Mode::Surface), modeNames()));
    resolveMode();
}

void DeviceTracking::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    rotationOptions_->write(context);
    surfaceOptions_->write(context);
    worldOptions_->write(context);
    gyro_->write(context);
    // Stores the request, not the mode in force: a scene saved where World fell back to Rotation
    // still asks for World on the next device.
    context->writeEnum(MODE_KEY, static_cast<std::int32_t>(requestedMode_), modeValueNames());
}

// The clone's constructor has already made its own option objects, so values are copied into them
// and the pointers are not shared; changing the copy's options leaves the original alone. The
// clone's actualMode_ starts at Surface until its first resolveMode.
Component* DeviceTracking::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new DeviceTracking(copyUid(context));
    registerCopy(target, clone);
    clone->rotationOptions_->setInvertRotation(rotationOptions_->getInvertRotation());
    clone->surfaceOptions_->setEnhanceWithNativeAR(surfaceOptions_->getEnhanceWithNativeAR());
    // The world options travel too: a copy that lost them would track differently.
    *clone->worldOptions_ = *worldOptions_;
    clone->gyro_->copy(*gyro_);
    clone->requestedMode_ = requestedMode_;
    return clone;
}

void DeviceTracking::setOnGyroscopeInitialized(
    Infrastructure::GyroscopeInitialization::GyroInitializationHelper::InitializedCallback callback) {
    gyro_->setOnGyroscopeInitialized(std::move(callback));
}

void DeviceTracking::setGyroInitializeMode(Infrastructure::GyroscopeInitialization::GyroscopeInitializationMode mode) {
    gyro_->setGyroInitializeMode(mode);
}

Infrastructure::GyroscopeInitialization::GyroscopeInitializationMode DeviceTracking::getGyroInitializeMode() const {
    return gyro_->getGyroInitializeMode();
}

void DeviceTracking::onAwake() {
    Scene* scene = getScene();
    if (!scene)
        return;
    init(scene);
    if (auto* entity = getSceneEntity())
        entity->registerInScene<DeviceTracking>(scene, this);
    Transform* transform = getTransform();
    if (!transform)
        return;
    const auto* checks = servicesOf(scene)->getCoreVersionChecks();
    // The reset must precede the sampling of the local pose below, or the offset would still carry
    // the authored placement. Without version information the object stays where it is.
    if (checks && checks->coreVersion >= DeviceTrackingConstants::WORLD_PLACEMENT_RESET_CORE_VERSION) {
        transform->setWorldPosition(glm::vec3(0.0f));
        transform->setWorldRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    }
    // Sampled once here. Later frames overwrite the transform, so the starting placement could not
    // be recovered from it.
    initialPosition_ = transform->getLocalPosition();
    // The heading: where the rotation takes the forward axis, flattened onto the ground.
    // (An arcsine of the rotation's terms would fold headings past 90° back and lose
    // precision near it.)
    const glm::vec3 forward = transform->getLocalRotation() * glm::vec3(0.0f, 0.0f, 1.0f);
    // Looking straight up or down leaves x and z near 0 and no heading to measure, so yaw becomes
    // 0. Otherwise a forward of (0.866, 0, -0.5) gives atan2(0.866, -0.5) = 120°.
    const float yaw =
        (std::abs(forward.x) + std::abs(forward.z) > FLT_EPSILON) ? std::atan2(forward.x, forward.z) : 0.0f;
    // A quaternion holds half the angle: a yaw of 90° gives (0.7071, 0, 0.7071, 0), which takes +z
    // to +x. Pitch and roll are left out, so the offset turns about the y axis only and keeps the
    // tracked space level.
    initialYaw_ = glm::quat(std::cos(yaw / 2.0f), 0.0f, std::sin(yaw / 2.0f), 0.0f);
    // Turns first, then moves: with a start at (10, 0, 0) and a yaw of 90°, the point (0, 0, 1)
    // becomes (1, 0, 0) and ends at (11, 0, 0).
    localOffset_ = glm::translate(glm::mat4(1.0f), initialPosition_) * glm::mat4_cast(initialYaw_);
    gyro_->onStart(getOwner());
}

// Goes by the mode in force, so a World request that fell back to Rotation asks for device motion
// alone and does not ask for SLAM.
uint32_t DeviceTracking::getTrackingRequirement() const {
    return actualMode_ == Mode::Rotation ? TrackingRequirement::DEVICE_MOTION
                                         : (TrackingRequirement::DEVICE_MOTION | TrackingRequirement::SLAM);
}

void DeviceTracking::updateTrackingParameters(TrackingParameters& parameters) const {
    const WorldOptions& world = *worldOptions_;
    parameters.worldTrackingSettings.adjustSixDofWithDepth = world.getAdjustLunettixSixDofWithDepth();
    parameters.worldTrackingSettings.adjustSixDofWithCameraHeight = world.getAdjustLunettixSixDofWithCameraHeight();
    auto& requests = parameters.slamParameters;
    // The point cloud and plane requests are assigned outright, replacing what the parameters
    // held, unlike the mesh requests further down.
    requests.pointCloud = world.getPointCloudEnabled();
    const PlaneType planes = world.getWorldPlaneTrackingType();
    // Compared by value, not as bits: Both switches on the two flags, and a number outside the
    // enum, such as 7, switches on neither.
    requests.horizontalPlanes = planes == PlaneType::Horizontal || planes == PlaneType::Both;
    requests.verticalPlanes = planes == PlaneType::Vertical || planes == PlaneType::Both;
    // Another consumer may have asked for them: only ever switched on.
    if (world.getEnableWorldMeshesTracking())
        requests.worldMeshes = true;
    if (world.getEnableWorldMeshesClassificationTracking())
        requests.meshClassification = true;
}

void DeviceTracking::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    if (!frame)
        return;
    // Resolved again for each frame, so a change in world support or in enhanceWithNativeAR takes
    // effect without a new request. It comes before the enabled check, so a disabled component
    // still updates its mode and the tracker preference.
    resolveMode();
    auto* tracking = trackingOf(getScene());
    // A baseline for this frame. It stands in Rotation mode, while disabled, or when no SLAM data
    // is available.
    nativeARTrackingState_ = tracking && tracking->isWorldTrackingSupported() ? NATIVE_NOT_RUNNING : NATIVE_UNSUPPORTED;
    if (!isEffectivelyEnabled())
        return;
    if (actualMode_ == Mode::Rotation)
        updateRotation(*frame);
    else
        updateWorldPose(*frame);
}

// Builds a unit rotation and leaves applying it to the gyroscope helper; the transform is not
// touched here. A frame without motion data leaves the helper at its last update.
void DeviceTracking::updateRotation(const Infrastructure::ITrackingFrame& frame) {
    const DeviceMotionTrackingData* motion = frame.getDeviceMotionData();
    if (!motion || !motion->isDataAvailable)
        return;
    glm::quat q = Tracking::deviceAttitude(*motion) * QUARTER_TURN_X;
    // Mirroring z reverses turns about x and y but not about z: (0.7071, 0.7071, 0, 0) becomes
    // (0.7071, -0.7071, 0, 0), while a pure z turn is unchanged.
    if (frame.getCameraType() == 0)  // front camera: mirrored through the XY plane
        q = glm::quat(q.w, -q.x, -q.y, q.z);
    // The conjugate below equals the inverse only for a unit quaternion, so the length is divided
    // out first. A zero quaternion becomes the identity instead of dividing by zero.
    const float length = glm::length(q);
    q = length > 0.0f ? q / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    // The conjugate is the default; setting invertRotation passes the attitude on as it is.
    if (!rotationOptions_->getInvertRotation())
        q = glm::conjugate(q);
    gyro_->onUpdate(q);
}

// Serves both Surface and World. Without available SLAM data it returns early, so the transform,
// planes, points and path keep their last values.
void DeviceTracking::updateWorldPose(const Infrastructure::ITrackingFrame& frame) {
    const SLAMTrackingData* slam = frame.getSlamData();
    if (!slam || !slam->isDataAvailable)
        return;
    // The PointCloud object is refilled in place, so a script holding the one from getPointCloud
    // sees the new points. A frame that carries no cloud keeps the previous points.
    if (worldOptions_->getPointCloudEnabled()) {
        const auto& cloud = slam->nativeWorldTrackingData.pointCloud;
        if (cloud) {
            pointCloud_->positions.clear();
            for (const glm::vec3& p : cloud->positions)
                pointCloud_->positions.push_back(transformPoint(localOffset_, p));
            // Ids are replaced together with the positions, which keeps ids[i] paired with
            // positions[i].
            pointCloud_->ids = cloud->ids;
        }
    } else {
        // Swapping with an empty vector gives the storage back, which clear() would not do; the
        // enabled branch uses clear() to reuse its capacity.
        std::vector<glm::vec3>().swap(pointCloud_->positions);
        std::vector<std::uint32_t>().swap(pointCloud_->ids);
    }
    if (auto* tracking = trackingOf(getScene()))
        trackedPlanes_ = tracking->getTrackedPlanes();
    nativeARTrackingState_ = static_cast<std::int32_t>(slam->nativeTrackState);
    const auto [position, rotation] = getAdjustedRigidTransformFromModelViewMat(slam->modelViewMatrix, actualMode_);
    if (Transform* transform = getTransform()) {
        transform->setLocalPosition(position);
        transform->setLocalRotation(rotation);
    }
    devicePath_ = slam->slamSeries;
    if (drawDebug_)
        drawDebugGeometry();
}

// The model-view matrix takes world to camera, so its inverse is the camera's pose, with the
// position in the fourth column. A translation of (0, 0, -2) metres puts the camera at (0, 0, 2),
// or (0, 0, 200) scene units. The matrix must be rigid: quat_cast expects a rotation without
// scale.
std::pair<glm::vec3, glm::quat> DeviceTracking::getAdjustedRigidTransformFromModelViewMat(
    const glm::mat4& modelView, DeviceTrackingMode mode) const {
    const glm::mat4 pose = glm::inverse(modelView);
    glm::quat rotation = glm::quat_cast(glm::mat3(pose));
    glm::vec3 position = DeviceTrackingConstants::METRES_TO_SCENE_UNITS * glm::vec3(pose[3]);
    // Starting at (0, 0, 50) with a yaw of 90°, the camera position (0, 0, 200) turns to (200, 0,
    // 0) and ends at (200, 0, 50). The yaw multiplies from the left so that it turns the whole
    // tracked space, not the camera about its own axis. Surface poses are returned without this
    // placement.
    if (mode == Mode::World) {
        position = initialPosition_ + initialYaw_ * position;
        rotation = initialYaw_ * rotation;
    }
    return {position, rotation};
}

// ---- Modes ----

void DeviceTracking::requestDeviceTrackingMode(DeviceTrackingMode mode) {
    requestedMode_ = checkedMode(static_cast<std::int64_t>(mode));
    resolveMode();
}

// The preference gets the requested mode, not the resolved one. A World request without support
// therefore leaves the tracker type untouched, although the object follows Rotation meanwhile.
void DeviceTracking::resolveMode() {
    actualMode_ = handleFallbackLogic(requestedMode_);
    updateTrackerPrefs(requestedMode_);
}

// Rotation and Surface are supported even without a scene; World needs a tracking system that
// reports it. An enum value outside the three cases leaves the switch and throws.
bool DeviceTracking::isDeviceTrackingModeSupported(DeviceTrackingMode mode) const {
    switch (mode) {
        case Mode::Rotation:
        case Mode::Surface: return true;
        case Mode::World: {
            auto* tracking = trackingOf(getScene());
            return tracking && tracking->isWorldTrackingSupported();
        }
    }
    throw Exception("Unexpected tracking mode");
}

// Changes no state, so it can be asked what a mode would become. World falls back to Rotation, not
// to Surface; the other modes come back as given.
DeviceTracking::DeviceTrackingMode DeviceTracking::handleFallbackLogic(DeviceTrackingMode mode) const {
    if (mode == Mode::World)
        return isDeviceTrackingModeSupported(Mode::World) ? Mode::World : Mode::Rotation;
    return mode;
}

void DeviceTracking::updateTrackerPrefs(DeviceTrackingMode mode) const {
    auto* tracking = trackingOf(getScene());
    if (!tracking)
        return;
    // A World request selects GlobalOnly; Surface selects Global with enhanceWithNativeAR on and
    // Local with it off. Rotation matches neither branch, so the last preference stays.
    if (mode == Mode::World && tracking->isWorldTrackingSupported())
        tracking->requestedTrackerType = SLAMTracker::TrackerType::GlobalOnly;
    else if (mode == Mode::Surface)
        tracking->requestedTrackerType = surfaceOptions_->getEnhanceWithNativeAR() ? SLAMTracker::TrackerType::Global
                                                                                   : SLAMTracker::TrackerType::Local;
}

// Translates the tracker type into a mode. Global and Local also rewrite enhanceWithNativeAR,
// because the next resolveMode derives the type from that option and would otherwise undo the
// choice. GlobalOnly takes the normal request path, including its fallback.
void DeviceTracking::setTrackerTypeDEPRECATED(TrackerType type) {
    switch (type) {
        case TrackerType::GlobalOnly: requestDeviceTrackingMode(Mode::World); return;
        case TrackerType::Global:
        case TrackerType::Local: {
            const bool global = type == TrackerType::Global;
            surfaceOptions_->setEnhanceWithNativeAR(global);
            requestedMode_ = actualMode_ = Mode::Surface;
            if (auto* tracking = trackingOf(getScene()))
                tracking->requestedTrackerType =
                    global ? SLAMTracker::TrackerType::Global : SLAMTracker::TrackerType::Local;
            return;
        }
    }
    throw Exception("Unexpected SLAMTracker::TrackerType in deprecated method");
}

// ---- Surface tracking controls ----

void DeviceTracking::setWorldOriginOffset(const glm::vec3& offset) {
    // Reported at the place log readers know it by.
    if (std::abs(offset.y) < FLT_EPSILON && BV_LOG_IS_ON(LogType::ERROR))
        BVLogF(false, LogType::ERROR, "Src/Diorel/Components/DeviceTracking",
               "void BV::Diorel::Components::DeviceTracking::setWorldOriginOffset(const glm::vec3 &)", 394,
               "Surface tracking mode requires non 0 y for world origin offset");
    // A y near 0 is only logged; the offset is passed on either way.
    if (auto* tracking = trackingOf(getScene()))
        tracking->worldOriginOffset = offset;
}

// The request is one point and one flag, so a second call before the first is taken up replaces
// its point and does not queue another reset.
void DeviceTracking::resetTracking(const glm::vec2& point) {
    if (auto* tracking = trackingOf(getScene())) {
        tracking->resetTrackingPoint = point;
        tracking->resetTrackingRequested = true;
    }
}

void DeviceTracking::setWallModeEnabled(bool enabled) {
    if (auto* tracking = trackingOf(getScene()))
        tracking->wallModeEnabled = enabled;
}

void DeviceTracking::setSurfaceTrackingTarget(const std::shared_ptr<SceneObject>& target) {
    if (auto* tracking = trackingOf(getScene()))
        tracking->setSurfaceTrackingTarget(target);
}

std::shared_ptr<SceneObject> DeviceTracking::getSurfaceTrackingTarget() const {
    auto* tracking = trackingOf(getScene());
    return tracking ? tracking->getSurfaceTrackingTarget() : nullptr;
}

// A missing system, frame or SLAM record ends in the same failure. fail must not return here, as
// slam is dereferenced right after it.
glm::vec2 DeviceTracking::getTrackingPoint() const {
    auto* tracking = trackingOf(getScene());
    const Infrastructure::ITrackingFrame* frame = tracking ? tracking->getTrackingData() : nullptr;
    const SLAMTrackingData* slam = frame ? frame->getSlamData() : nullptr;
    if (!slam)
        fail("No tracking data yet");
    return slam->trackingPoint;
}

// Hands out the component's own object, not a copy, so its contents change with later frames.
std::shared_ptr<DeviceTracking::PointCloud> DeviceTracking::getPointCloud() const {
    if (!worldOptions_->getPointCloudEnabled())
        fail("Point cloud should be enabled in WorldTracking options before trying to access");
    return pointCloud_;
}

// Without a tracking system the snapshot is built from default flags, so scripts get an object
// rather than null.
std::shared_ptr<DeviceTracking::WorldTrackingCapabilities> DeviceTracking::getDeviceTrackingCaps() const {
    auto* tracking = trackingOf(getScene());
    const Infrastructure::WorldTrackingCapabilityFlags flags =
        tracking ? tracking->getWorldTrackingCapabilities() : Infrastructure::WorldTrackingCapabilityFlags{};
    return std::make_shared<WorldTrackingCapabilities>(flags.sceneReconstructionSupported,
                                                       flags.planesTrackingSupported);
}

// The rotation acts before the translation, and the offset acts on the finished pose: position (0,
// 0, 1) under an offset of (10, 0, 0) without yaw lands at (10, 0, 1). No unit scaling happens
// here, so the caller's position must already be in the offset's units.
glm::mat4 DeviceTracking::convertToComponentSpace(const glm::vec3& position, const glm::quat& rotation,
                                                  bool applyOrigin) const {
    const glm::mat4 pose = glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation);
    return applyOrigin ? localOffset_ * pose : pose;
}

// The planes as of the last frame with world-tracking data.
std::vector<std::shared_ptr<TrackedPlane>> DeviceTracking::getTrackedPlanes() const { return trackedPlanes_; }

glm::mat4 deviceTrackingPose(const Scene* scene, const glm::vec3& position, const glm::quat& rotation) {
    if (scene && servicesOf(scene)->getEntityRegistry()) {
        const auto& devices = servicesOf(scene)->getEntityRegistry()->list<DeviceTracking>();
        // With no component there is no offset to apply, and with several nothing says whose
        // applies, so both cases use the plain pose.
        if (devices.size() == 1)
            return devices.front()->convertToComponentSpace(position, rotation, true);
    }
    return glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation);
}

// Option objects are created in the constructors and dereferenced without null checks. Refusing
// replacement here and in the two setters below keeps those pointers valid; scripts change the
// fields of the existing object instead.
void DeviceTracking::setRotationOptions(const std::shared_ptr<RotationOptions>&) {
    throw Exception("Overwriting 'rotation' property is not allowed");
}

void DeviceTracking::setSurfaceOptions(const std::shared_ptr<SurfaceOptions>&) {
    throw Exception("Overwriting 'surface' property is not allowed");
}

void DeviceTracking::setWorldOptions(const std::shared_ptr<WorldOptions>&) {
    throw Exception("Overwriting 'world' property is not allowed");
}

}  // namespace BV::Diorel::Components
