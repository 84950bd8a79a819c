#pragma once
// Animated WebP files for tests, assembled frame by frame with libwebp's
// encoder and muxer, so each frame's rectangle, duration, disposal and
// blending is exactly what the test says.

#include <cstdint>
#include <string>
#include <vector>

namespace BV::Testing {

struct WebpFrameSpec {
    int x = 0, y = 0;  // even (the format stores half offsets), y from the top
    int width = 0, height = 0;
    unsigned char rgba[4] = {0, 0, 0, 255};  // one colour for the whole frame
    int durationMs = 100;
    bool disposeToBackground = false;
    bool blend = true;
};

// A WebP animation (or, for one frame without animation, a still image).
std::vector<std::uint8_t> makeAnimatedWebp(int canvasWidth, int canvasHeight, const std::vector<WebpFrameSpec>& frames);
std::string asText(const std::vector<std::uint8_t>& bytes);

}  // namespace BV::Testing
