/*
 * Filters repeated draws: processMergedList remembers the frame and camera last accepted for a
 * visual and returns false when both recur, which makes the inherited render skip that draw. The
 * end of the frame clears the records.
 */
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Components/FaceVisuals/LiquifyVisual.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/SceneRendering/Plugins/LiquifyRenderingPlugin.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Time.h"

namespace BV::Diorel::Rendering {

void LegacyLiquifyRenderingPlugin::endFrame() {
    LiquifyRenderingPlugin::endFrame();
    drawnVisuals.clear();
}

bool LegacyLiquifyRenderingPlugin::processMergedList(const Components::LiquifyVisual* visual,
                                                     const FlatCameraSrc& camera) {
    ProfilingMarkerScope marker(ProfilingFilter::NativeCPU->isEnabled(), "LegacyLiquifyVisual_ProcessMergedList");
    marker.begin();
    Scene* scene = visual ? visual->getScene() : nullptr;
    const std::int32_t frame = scene && servicesOf(scene)->getTime() ? servicesOf(scene)->getTime()->renderFrame() : 0;
    Drawn& drawn = drawnVisuals[visual];
    // Both halves of the camera's uid must match, so another camera in the same frame is let
    // through and replaces the visual's record.
    if (drawn.frame == frame && drawn.uidHigh == camera.uid.creationTime() && drawn.uidLow == camera.uid.serial())
        return false;
    drawn = {frame, camera.uid.creationTime(), camera.uid.serial()};
    return LiquifyRenderingPlugin::processMergedList(visual, camera);
}

}  // namespace BV::Diorel::Rendering
