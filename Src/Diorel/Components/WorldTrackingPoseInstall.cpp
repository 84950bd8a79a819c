// Installs the device-tracking component's pose of tracked planes and meshes
// (ScriptObjects/WorldTrackingPose.h) in every program that links the components.

#include "Src/Diorel/Components/DeviceTracking.h"
#include "Src/Diorel/ScriptObjects/WorldTrackingPose.h"

namespace {

bool install() {
    BV::Diorel::setWorldTrackingPoseResolver(&BV::Diorel::Components::worldTrackingPose);
    return true;
}

}  // namespace

// Kept by the linker in every program that links the components (quor_link_hooks).
extern "C" const bool quor_hooks_vistrel_diorel_world_tracking_pose;
extern "C" const bool quor_hooks_vistrel_diorel_world_tracking_pose = install();
