#pragma once
// How long the switch bridge (which writes the camera's frames as they are while a new
// lens loads) lasts into the new lens: by default until the lens's third processed frame
// is out. A benchmark sets another length to compare them side by side in one run.

namespace VCam {

namespace SwitchBridgeConstants {
// The new lens's frames the bridge lasts. Its first frames still build what they draw
// (the software rasterizer compiles a program's code at its first draw, a face lens once
// the face is found, the green screen once its first mask is in) while they show the
// camera as it is: over those frames the camera's own frames keep the picture moving.
// Side by side over many starts, the first loads with the driver's cache cold passed
// 100 ms in 12 of 48 switches with three frames, in 29 of 48 with one.
constexpr int LENS_FRAMES = 3;
}  // namespace SwitchBridgeConstants

// How many of the new lens's processed frames the bridges started from now on last (at
// least 1). Over more than one, the camera's frames go out beside the lens's first ones
// until that many are out.
int switchBridgeLensFrames();
void setSwitchBridgeLensFrames(int frames);

}  // namespace VCam
