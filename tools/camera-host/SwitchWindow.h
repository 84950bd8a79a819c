#pragma once
// One lens switch as a camera host saw it, measured in a window around its click: from the
// old lens's last new picture to the new lens's first frame (between them the camera as it
// is, while the new lens loads and makes its first frame), the frames after that first one
// that do not show the new lens (each a blink), how long the picture stood still after the
// click, and the longest gap between new pictures before the click, the steady frames' own.

#include <string>
#include <vector>

namespace QuorCameraHost {

namespace SwitchWindowConstants {
// The window: from BEFORE_SECONDS before the click to AFTER_SECONDS after it.
constexpr double BEFORE_SECONDS = 1.0;
constexpr double AFTER_SECONDS = 2.0;
// The frames shown on either side of the switch in SwitchMeasure::frames.
constexpr int CONTEXT_FRAMES = 4;
}  // namespace SwitchWindowConstants

struct SwitchFrame {
    double at = 0;      // seconds, the click's clock
    char look = '.';    // lookOf's letter
    bool isNew = true;  // not a repeat of the frame before
};

struct SwitchMeasure {
    // The new lens showed in the window (else the figures from oldLastAt on are not set).
    bool newShown = false;
    // The old lens's last new picture; where the old lens looks like the camera (the same
    // letter as the new one, or none), the last new picture at or before the click.
    double oldLastAt = 0;
    double newFirstAt = 0;
    double gap = 0;           // newFirstAt - oldLastAt
    int picturesBetween = 0;  // new pictures strictly between them
    int blinks = 0;           // frames after the new lens's first that do not show it
    // The longest gaps between new pictures: in the window after the click, and before it.
    double stillAfter = 0;
    double steadyBefore = 0;
    // The frames' letters from a few before the old lens's last to a few after the new one's
    // first (after its last blink), one per frame, repeats too.
    std::string frames;
};

// `frames` in the order the host took them, any span (those outside the window are passed
// over); `oldLook` and `newLook` the letters of the lenses switched from and into (BARE for one a
// host cannot tell from the camera). Where both are alike, the switch shows only as the
// picture standing still: oldLastAt and newFirstAt are the ends of the longest gap between new
// pictures after the click. `afterSeconds`: the window's span after the click.
SwitchMeasure measureSwitch(const std::vector<SwitchFrame>& frames, double clickAt, char oldLook, char newLook,
                            double afterSeconds = SwitchWindowConstants::AFTER_SECONDS);

}  // namespace QuorCameraHost
