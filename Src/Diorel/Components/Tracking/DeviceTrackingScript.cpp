// The device-tracking component's script face: its modes and controls, its option
// objects (which scripts change field by field but never replace), the world products
// and the enumerations.

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Tracking/DeviceTracking.h"
#include "Src/Diorel/Components/Tracking/TrackedPointComponent.h"
#include "Src/Diorel/Core/Events/JSStateCallback.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Infrastructure/GyroInitializationHelper.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/ScriptObjects/TrackedMesh.h"
#include "Src/Diorel/ScriptObjects/TrackedPlane.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"

namespace BV::Diorel::Components {

namespace {
using Self = DeviceTracking;

// Builds a setter that rejects the assignment with an error. The value type is a template argument
// because the binder is given a getter and a setter for a property, and the setter has to accept
// the type the getter returns.
template <class Object, class Value>
auto readOnly() {
    return [](Object&, Value) { throw Exception("Property is read-only"); };
}
}  // namespace

// Registers the component's members between beginClass and endClass, then its enumerations. The
// visibility is chosen member by member, so a PUBLIC class still carries INTERNAL entries. A
// member's string is the name scripts use and need not match the C++ name.
void DeviceTracking::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using ObjectRef = std::shared_ptr<SceneObject>;
    binder.beginClass<DeviceTracking, Component>("DeviceTracking", PUBLIC);
    binder.addMethod("setWorldOriginOffset", &Self::setWorldOriginOffset, PUBLIC);
    // A lambda is bound here because the script passes a plain callback while the component takes
    // an InitializedCallback. The script function is first wrapped by holdScriptFunction and then
    // converted with fromScript.
    binder.addExternalMethod(
        "setOnGyroscopeInitialized",
        [](Self& self, std::shared_ptr<Scripting::ScriptCallback> callback) {
            using Callback = Infrastructure::GyroscopeInitialization::GyroInitializationHelper::InitializedCallback;
            self.setOnGyroscopeInitialized(Callback::element_type::fromScript(Events::holdScriptFunction(callback)));
        },
        INTERNAL);
    // The script names leave out the DEPRECATED suffix of the C++ methods, so renaming on the C++
    // side does not have to disturb scripts.
    binder.addMethod("registerSceneObjectOfInterest", &Self::registerSceneObjectOfInterestDEPRECATED, INTERNAL);
    binder.addMethod("unregisterSceneObjectOfInterest", &Self::unregisterSceneObjectOfInterestDEPRECATED, INTERNAL);
    binder.addMethod("resetTracking", &Self::resetTracking, PUBLIC);
    binder.addMethod("hitTest", &Self::hitTest, INTERNAL);
    binder.addMethod("hitTestWorldMesh", &Self::hitTestWorldMesh, PUBLIC);
    binder.addMethod("hitTestWorldMeshRough", &Self::hitTestWorldMeshRough, INTERNAL);
    binder.addMethod("raycastWorldMesh", &Self::raycastWorldMesh, PUBLIC);
    binder.addMethod("raycastWorldMeshRough", &Self::raycastWorldMeshRough, INTERNAL);
    // The script name differs from the C++ one here: calculateWorldMeshHistogram reaches
    // calculateHistogram.
    binder.addMethod("calculateWorldMeshHistogram", &Self::calculateHistogram, PUBLIC);
    binder.addMethod("createTrackedPoint", &Self::createTrackedPoint, INTERNAL);
    binder.addMethod("setWallModeEnabled", &Self::setWallModeEnabled, INTERNAL);
    // Both setTrackerMode and setTrackerType lead to the same method, so a change to it shows
    // under both names. The TrackerMode and TrackerType enumerations below are twins in the same
    // way.
    binder.addMethod("setTrackerMode", &Self::setTrackerTypeDEPRECATED, INTERNAL);
    binder.addMethod("setTrackerType", &Self::setTrackerTypeDEPRECATED, INTERNAL);
    binder.addMethod("isDeviceTrackingModeSupported", &Self::isDeviceTrackingModeSupported, PUBLIC);
    // The requested mode and the actual mode are read through separate methods. A script that
    // depends on the running mode has to read the actual one.
    binder.addMethod("requestDeviceTrackingMode", &Self::requestDeviceTrackingMode, PUBLIC);
    binder.addMethod("getRequestedDeviceTrackingMode", &Self::getRequestedDeviceTrackingMode, PUBLIC);
    binder.addMethod("getActualDeviceTrackingMode", &Self::getActualDeviceTrackingMode, PUBLIC);
    // The getter lambdas in this function have a deduced return type, which drops references. The
    // binder therefore receives a value, here a shared pointer, even where the C++ getter returns
    // a reference.
    binder.addProperty(
        "surfaceTrackingTarget", [](Self& self) { return self.getSurfaceTrackingTarget(); },
        [](Self& self, ObjectRef target) { self.setSurfaceTrackingTarget(target); }, PUBLIC);
    // Scripts are meant to change fields on the object this getter hands out, as with the two
    // option properties that follow. The error text of the rough mesh queries shows the form:
    // tracker.worldOptions.nativePlaneTrackingType = NativePlaneTrackingType.Both.
    binder.addProperty(
        "rotationOptions", [](Self& self) { return self.getRotationOptions(); }, &Self::setRotationOptions, PUBLIC);
    binder.addProperty(
        "surfaceOptions", [](Self& self) { return self.getSurfaceOptions(); }, &Self::setSurfaceOptions, PUBLIC);
    binder.addProperty(
        "worldOptions", [](Self& self) { return self.getWorldOptions(); }, &Self::setWorldOptions, PUBLIC);
    binder.addMethod("getSurfaceTrackingPoint", &Self::getTrackingPoint, INTERNAL);
    binder.addMethod("getNativeARTrackingState", &Self::getNativeARTrackingState, INTERNAL);
    // This INTERNAL list and the PUBLIC getDevicePath carry the same poses in different object
    // types, and getDevicePathIndex applies to both. A change to how poses are converted has to be
    // made in both methods.
    binder.addMethod("getTransformSequence", &Self::getTransformSequence, INTERNAL);
    binder.addMethod("getDevicePath", &Self::getDevicePath, PUBLIC);
    binder.addMethod("getDevicePathIndex", &Self::getDevicePathIndex, PUBLIC);
    binder.addProperty("drawDebug", &Self::getDrawDebug, &Self::setDrawDebug, INTERNAL);
    binder.addMethod("getPointCloud", &Self::getPointCloud, INTERNAL);
    // The planes come back as a vector by value, so adding to or removing from the returned list
    // does not change the component's own list. Assigning the property raises the read-only error.
    binder.addProperty(
        "trackedPlanes", [](Self& self) { return self.getTrackedPlanes(); },
        readOnly<Self, std::vector<std::shared_ptr<TrackedPlane>>>(), INTERNAL);
    binder.addProperty(
        "trackedMeshes", [](Self& self) { return self.getTrackedMeshes(); },
        readOnly<Self, std::vector<std::shared_ptr<TrackedMesh>>>(), INTERNAL);
    // Capabilities describe what is supported and are not settings, so the object has a rejecting
    // setter here and its fields have one as well.
    binder.addProperty(
        "worldTrackingCapabilities", [](Self& self) { return self.getDeviceTrackingCaps(); },
        readOnly<Self, std::shared_ptr<WorldTrackingCapabilities>>(), PUBLIC);
    binder.endClass();

    struct Value {
        const char* name;
        std::int32_t value;
    };
    // Opens an enumeration, adds its entries and closes it again, giving the entries the same
    // visibility as the enumeration itself. The binder is captured by reference, which holds
    // because publish is used only within this call.
    auto publish = [&binder](const char* name, Infrastructure::Visibility level, std::initializer_list<Value> values) {
        binder.beginEnum(name, level);
        for (const Value& v : values)
            binder.addEnumValue(v.name, v.value, level);
        binder.endEnum();
    };
    // The numbers here and below are written as literals, not taken from C++ enumerators, so the
    // compiler cannot notice a mismatch. A renumbered C++ enumeration must be updated here too.
    publish("DeviceTrackingMode", PUBLIC, {{"Rotation", 0}, {"Surface", 1}, {"World", 2}});
    // The values combine as bits: Horizontal 1 and Vertical 2 together make Both, 3. The rough
    // world-mesh queries accept Both alone.
    publish("NativePlaneTrackingType", INTERNAL, {{"None", 0}, {"Horizontal", 1}, {"Vertical", 2}, {"Both", 3}});
    // Entries carry explicit numbers, so their order in the list does not set their value: Local
    // comes last and is still 0.
    publish("TrackerType", INTERNAL, {{"Global", 1}, {"GlobalOnly", 2}, {"Local", 0}});
    publish("TrackingMode", INTERNAL, {{"Ground", 0}, {"Wall", 1}, {"SixDof", 2}, {"ThreeDof", 3}, {"NoTracking", 4}});
    // Limited is 4 although it is listed after 5 to 7. The four Limited states thus fill the range
    // 4 to 7, with Normal above them at 8.
    publish("NativeARTrackingState", INTERNAL,
            {{"Unsupported", 0},
             {"NotRunning", 1},
             {"NotAvailable", 2},
             {"Initializing", 3},
             {"LimitedExcessiveMotion", 5},
             {"LimitedInsufficientFeatures", 6},
             {"LimitedRelocalizing", 7},
             {"Limited", 4},
             {"Normal", 8}});
    // Repeats the names and numbers of TrackerType, so scripts can use either enumeration with
    // either of the two setters. The two lists have to stay equal for that to hold.
    publish("TrackerMode", INTERNAL, {{"Global", 1}, {"GlobalOnly", 2}, {"Local", 0}});
}

// The option and result classes from here on are bound as ScriptObject, not as Component, so
// scripts reach them through the tracking component's properties and methods.
void DeviceTracking::RotationOptions::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using O = RotationOptions;
    binder.beginClass<O, ScriptObject>("RotationOptions", PUBLIC);
    binder.addProperty("invertRotation", &O::getInvertRotation, &O::setInvertRotation, PUBLIC);
    binder.endClass();
}

void DeviceTracking::SurfaceOptions::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using O = SurfaceOptions;
    binder.beginClass<O, ScriptObject>("SurfaceOptions", PUBLIC);
    binder.addProperty("enhanceWithNativeAR", &O::getEnhanceWithNativeAR, &O::setEnhanceWithNativeAR, PUBLIC);
    binder.endClass();
}

// The class is PUBLIC, but only the two world-mesh switches at its end are; the depth, camera
// height, point cloud and plane settings are INTERNAL.
void DeviceTracking::WorldOptions::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using O = WorldOptions;
    binder.beginClass<O, ScriptObject>("WorldOptions", PUBLIC);
    binder.addProperty("adjustLunettixSixDofWithDepth", &O::getAdjustLunettixSixDofWithDepth,
                       &O::setAdjustLunettixSixDofWithDepth, INTERNAL);
    binder.addProperty("adjustLunettixSixDofWithCameraHeight", &O::getAdjustLunettixSixDofWithCameraHeight,
                       &O::setAdjustLunettixSixDofWithCameraHeight, INTERNAL);
    binder.addProperty("pointCloudEnabled", &O::getPointCloudEnabled, &O::setEnablePointCloud, INTERNAL);
    // raycastWorldMeshRough and hitTestWorldMeshRough read this setting on each call and throw
    // unless it is Both, so it has to be set before they are used.
    binder.addProperty("nativePlaneTrackingType", &O::getWorldPlaneTrackingType, &O::setWorldPlaneTrackingType,
                       INTERNAL);
    binder.addProperty("enableWorldMeshesTracking", &O::getEnableWorldMeshesTracking, &O::setEnableWorldMeshesTracking,
                       PUBLIC);
    binder.addProperty("enableWorldMeshesClassificationTracking", &O::getEnableWorldMeshesClassificationTracking,
                       &O::setEnableWorldMeshesClassificationTracking, PUBLIC);
    binder.endClass();
}

// Scripts can read the cloud but not assign its fields. Each getter returns its vector by value,
// so a script that reads positions in a loop pays for a copy on every read and does better to keep
// the result.
void DeviceTracking::PointCloud::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using O = PointCloud;
    binder.beginClass<O, ScriptObject>("PointCloud", INTERNAL);
    binder.addProperty(
        "positions", [](O& self) { return self.getPositions(); }, readOnly<O, std::vector<glm::vec3>>(), INTERNAL);
    binder.addProperty(
        "ids", [](O& self) { return self.getIds(); }, readOnly<O, std::vector<std::uint32_t>>(), INTERNAL);
    binder.endClass();
}

// Scene reconstruction support is PUBLIC while plane support is INTERNAL, in line with the
// visibility of the mesh and plane settings in WorldOptions.
void DeviceTracking::WorldTrackingCapabilities::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using O = WorldTrackingCapabilities;
    binder.beginClass<O, ScriptObject>("WorldTrackingCapabilities", PUBLIC);
    binder.addProperty(
        "sceneReconstructionSupported", [](O& self) { return self.getSceneReconstructionSupported(); },
        readOnly<O, bool>(), PUBLIC);
    binder.addProperty(
        "planesTrackingSupported", [](O& self) { return self.getPlanesTrackingSupported(); }, readOnly<O, bool>(),
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
