/*
 * Answers questions about the device from Environment, DeviceProperties and the host's motion
 * tracker delegate, and registers the answers with the script binder. The model and OS version
 * texts are kept after the first non-empty answer, while the device class and sensor presence are
 * asked for anew at each call. The scene pointer may be null, and the queries that use it then
 * fall back to a default. The script binding of the core version checks follows at the end.
 */
#include "Src/Diorel/Infrastructure/DeviceInfoSystem.h"

#include "Src/Common/DelegateSet.h"
#include "Src/Common/DeviceProperties.h"
#include "Src/Common/Environment.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Tracking/HostDelegates.h"

namespace BV::Diorel::Infrastructure {

// The scene is held as a plain pointer and not owned, so it must outlive this object or be null.
DeviceInfoSystem::DeviceInfoSystem(Scene* scene)
    : scene_(scene), performanceIndexes_(std::make_shared<PerformanceIndexes>()) {}

TargetDeviceClass DeviceInfoSystem::getDeviceClass() const { return Environment::deviceClass(); }

std::string DeviceInfoSystem::getDeviceModel() {
    // Empty text means "not known yet", so a query that answered nothing is repeated at the next
    // call.
    if (!deviceModel_.empty())
        return deviceModel_;
    const auto* versions = scene_ ? servicesOf(scene_)->getCoreVersionChecks() : nullptr;
    // A recorded version of 108 gives the short model name, 109 the full one. Without a scene or
    // version checks the full name is used. The choice is made once, since the cached text is
    // returned from then on.
    const bool older = versions && versions->coreVersion < DeviceInfo::FULL_DEVICE_NAME_CORE_VERSION;
    deviceModel_ = older ? DeviceProperties::getModel() : DeviceProperties::getFullDeviceName();
    return deviceModel_;
}

std::string DeviceInfoSystem::getOsVersion() {
    if (osVersion_.empty())
        osVersion_ = DeviceProperties::getOsVersion();
    return osVersion_;
}

int32_t DeviceInfoSystem::getDeviceMotionSensorPresence() const {
    const LensContext* lens = scene_ ? servicesOf(scene_)->getLensContext().get() : nullptr;
    // A missing scene, lens context, delegate set or an expired delegate all end in the warning
    // and 0. The locked pointer keeps the delegate alive while it answers.
    if (auto delegate = lens && lens->delegates ? lens->delegates->getDeviceMotionTrackerDelegate().lock() : nullptr)
        return delegate->describeSensors();
    BV_LOG_WARNING("No DeviceMotionTrackerDelegate provided.\n");
    return 0;
}

void DeviceInfoSystem::bindScript(Scripting::Binder& binder) {
    using namespace VisibilityLevel;
    // These numbers must match TargetOS, because getOS passes the enumerator to scripts as a plain
    // integer: MacOS arrives as 2.
    binder.beginScope("OS", PUBLIC);
    binder.addEnumValue("Android", 0, PUBLIC);
    binder.addEnumValue("iOS", 1, PUBLIC);
    binder.addEnumValue("MacOS", 2, PUBLIC);
    binder.addEnumValue("Windows", 3, PUBLIC);
    binder.addEnumValue("Linux", 4, INTERNAL);
    binder.addEnumValue("Corvane", 5, INTERNAL);
    binder.endScope();

    using System = DeviceInfoSystem;
    binder.beginClass<System, ScriptObject>("DeviceInfoSystem", PUBLIC);
    binder.addExternalMethod(
        "getOS", [](System& s) { return static_cast<int32_t>(s.getOS()); }, PUBLIC);
    binder.addExternalMethod(
        "getTargetOS", [](System& s) { return s.getTargetOS(); }, RESTRICTED);
    binder.addExternalMethod(
        "getQuorOSVersion", [](System& s) { return s.getQuorOSVersion(); }, INTERNAL);
    // Cast to the ScriptObject base, so the binder receives the object under the common script
    // type; its own class is registered below.
    binder.addReadOnlyProperty(
        [](System& s) { return std::static_pointer_cast<ScriptObject>(s.getPerformanceIndexes()); },
        "performanceIndexes", PUBLIC);
    binder.addExternalMethod(
        "getDeviceClass", [](System& s) { return s.getDeviceClass(); }, RESTRICTED);
    binder.addExternalMethod(
        "getDeviceMotionSensorPresence", [](System& s) { return s.getDeviceMotionSensorPresence(); }, RESTRICTED);
    binder.addExternalMethod(
        "getDeviceModel", [](System& s) { return s.getDeviceModel(); }, INTERNAL);
    binder.addExternalMethod(
        "getOsVersion", [](System& s) { return s.getOsVersion(); }, RESTRICTED);
    binder.addExternalMethod(
        "supportsNativeTracking", [](System& s) { return s.supportsNativeTracking(); }, RESTRICTED);
    binder.endClass();

    using Indexes = PerformanceIndexes;
    binder.beginClass<Indexes, ScriptObject>("PerformanceIndexes", PUBLIC);
    binder.addReadOnlyProperty([](Indexes& i) { return i.getMLIndex(); }, "ml", PUBLIC);
    binder.endClass();
}

void CoreVersionChecks::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    using Checks = CoreVersionChecks;
    // Scripts get only the three override switches here; the version number itself is not bound.
    binder.beginClass<Checks, ScriptObject>("CoreVersionChecks", INTERNAL);
    binder.addExternalMethod(
        "forceFixedPinToMeshInternalTransformBehavior",
        [](Checks& c) { c.overrideUseFixedPinToMeshInternalTransformBehavior(); }, INTERNAL);
    binder.addExternalMethod(
        "forceFixedMeshQuorInternalTransformBehavior",
        [](Checks& c) { c.overrideUseFixedMeshQuorInternalTransformBehavior(); }, INTERNAL);
    binder.addExternalMethod(
        "forceWorldSpaceRectForText", [](Checks& c) { c.overrideUseWorldSpaceRectForText(); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure
