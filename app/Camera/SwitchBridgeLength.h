#pragma once
// How long the switch bridge (which writes the camera's frames as they are while a new
// lens loads) lasts into the new lens: by default until the lens's first processed frame
// is out. A benchmark sets another length to compare the two side by side in one run.

namespace VCam {

namespace SwitchBridgeConstants {
// The new lens's frames the bridge lasts: it ends once the lens's first frame is out.
constexpr int LENS_FRAMES = 1;
}  // namespace SwitchBridgeConstants

// How many of the new lens's processed frames the bridges started from now on last (at
// least 1). Over more than one, the camera's frames go out beside the lens's first ones
// until that many are out.
int switchBridgeLensFrames();
void setSwitchBridgeLensFrames(int frames);

}  // namespace VCam
