#pragma once
// The records of body keypoint inference: one keypoint, one followed person
// and the caller's settings.

#include <cstdint>
#include <string>
#include <vector>

namespace OE::Skeleton {

struct Landmark {
    float x = 0.0f;
    float y = 0.0f;
    float score = 0.0f;
};

// One followed person; zero-initialised by its owner.
struct Object {
    // The next window centres on this person.
    bool isTracked = false;
    // Weighted bone length in input pixels; sets the window size.
    float scale = 0.0f;
    float centerX = 0.0f;
    float centerY = 0.0f;
    // One per network joint; normalised to the input image after Detect.
    std::vector<Landmark> landmarks;
    // Next zoom factor, modulo their count.
    std::uint64_t scaleFactorCursor = 0;
};

struct Params {
    // 3 "high-end", 2 "mid-end", 1 "low-end", 0 "barely-working".
    int deviceClass = 3;
    std::string cachePath;
};

}  // namespace OE::Skeleton
