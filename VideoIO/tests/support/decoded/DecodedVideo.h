#pragma once
// What a recorded video holds, read back through the platform's decoder:
// duration, tracks, and each frame's time and sampled colours.

#include <string>
#include <vector>

namespace BV::Testing {

struct DecodedFrame {
    double time = 0;
    int width = 0;
    int height = 0;
    // BGRA of the pixel at the centre of the top and of the bottom quarter.
    unsigned char top[4] = {};
    unsigned char bottom[4] = {};
};

struct DecodedVideo {
    bool loaded = false;
    double duration = 0;
    int videoTracks = 0;
    int audioTracks = 0;
    std::vector<DecodedFrame> frames;
};

DecodedVideo decodeVideo(const std::string& path);

// True when the two colours differ by at most `tolerance` in each of B, G, R.
bool near(const unsigned char* bgra, int b, int g, int r, int tolerance = 40);

}  // namespace BV::Testing
