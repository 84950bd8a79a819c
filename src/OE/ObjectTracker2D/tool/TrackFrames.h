#pragma once
// Runs a model package over a folder of frames and prints each frame's
// objects: id, label, confidence, box and landmarks (normalised to the frame).

#include <iosfwd>
#include <string>

#include "src/OE/Common/IConfig.h"

namespace OE::ObjectTracker2D {

struct TrackFramesOptions {
    bool runAsync = false;
    TargetDeviceClass deviceClass = TargetDeviceClass(2);
};

// Frames are the folder's .png, .jpg, .jpeg and .bmp files in name order, all
// of one size. 0 on success; 1 (with a line on `errors`) when the package does
// not set up, a frame does not read or changes size, or there are no frames.
int TrackFrames(const std::string& packageFolder, const std::string& framesFolder, const TrackFramesOptions& options,
                std::ostream& out, std::ostream& errors);

}  // namespace OE::ObjectTracker2D
