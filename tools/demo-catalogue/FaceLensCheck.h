#pragma once
// A face lens of the demonstration catalogue on the file camera's moving picture, through
// the engine's frame call: in each frame after the face is first tracked, how much of the
// tracked face's box the lens changed, whether anything changed away from it, and whether
// OpenCV's frontal cascade agrees that a face lies under the box.

#include <string>

namespace DemoCatalogue {

struct FaceLensCheckOptions {
    std::string lensId;
    std::string picturePath;
    int frames = 90;     // checked, once the face is tracked
    std::string pngDir;  // camera frames, lens frames (first, middle, last) saved here
};

struct FaceLensCheckResult {
    int framesToFindFace = -1;  // -1: never tracked
    int framesChecked = 0;
    int framesCovered = 0;  // enough of the box changed, nothing away from it, and a face under it
    int framesOnAFace = 0;  // OpenCV's frontal cascade found a face under the tracked box
    int framesWithoutFace = 0;
    double smallestCoveredShare = 1;  // of the box's pixels, over the checked frames with a face
    long mostChangedAway = 0;         // pixels, over the checked frames
    std::string lensName;
};

// A pixel counts as changed when a channel moved by more than this from the camera's.
inline constexpr int CHANGED_LEVEL = 24;
// A frame's face counts as covered when at least this share of its box changed...
inline constexpr double COVERED_SHARE = 0.6;
// ...and no pixel changed outside the box grown by this share of its size on every side.
inline constexpr float AWAY_MARGIN = 0.25f;

// Throws std::exception with the reason when the engine or the picture cannot be used.
FaceLensCheckResult checkFaceLens(const FaceLensCheckOptions& options);

}  // namespace DemoCatalogue
