#pragma once
// The soft-skin lens of the demonstration catalogue on the file camera's first frame, held still,
// through the engine's frame call: in each frame with a tracked face, whether the lens kept
// the eyes, the lips, the face's colour and its outline as the camera shows them and made
// the cheeks smoother (tools/lens-fetch/SoftSkinMeasures.h).

#include <string>

#include "tools/lens-fetch/SoftSkinMeasures.h"

namespace DemoCatalogue {

struct SoftSkinCheckResult {
    int framesToFindFace = -1;  // -1: never tracked
    int framesChecked = 0;
    int framesKept = 0;  // every measure within its bound
    int framesWithoutFace = 0;
    LensFetch::SoftSkinMeasures worst;  // the largest of each measure over the checked frames
};

// Throws std::exception with the reason when the engine or the picture cannot be used.
SoftSkinCheckResult checkSoftSkin(const std::string& picturePath, int frames);

}  // namespace DemoCatalogue
