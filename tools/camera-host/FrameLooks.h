#pragma once
// What a frame at the camera host shows, told by the colours a lens paints: a look is a
// letter and its paint's colours, and a frame shows the first look each of whose colours
// covers enough of its pixels; a frame showing none is the camera as it is (BARE).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/camera-host/CameraHost.h"

namespace QuorCameraHost {

struct LookColour {
    std::array<std::uint8_t, 3> rgb{};
    // A lit surface: its shades (the colour scaled down to SHADE_FLOOR) count too.
    bool shaded = false;
};

struct Look {
    char letter = '?';
    std::vector<LookColour> colours;
};

namespace FrameLookConstants {
constexpr char BARE = '.';
// Per channel, how far a pixel may be from a paint colour (or its shade) and still be of it.
// Tight: a photograph's own pixels come near a flat colour within 40 often enough to be taken
// for a small mark, within 12 next to never.
constexpr int TOLERANCE = 12;
// The darkest shade of a shaded colour, as a fraction of it.
constexpr double SHADE_FLOOR = 0.35;
// The share of the sampled pixels each of a look's colours covers at least: a small mark on a face
// (a clown's nose on a person far off covers 0.03 %) against the odd pixel of the picture
// (0.004 % of a football photograph are near its red shades).
constexpr double MIN_SHARE = 0.0001;
// Every SAMPLE_STEP-th pixel of every SAMPLE_STEP-th row is looked at.
constexpr std::size_t SAMPLE_STEP = 2;
}  // namespace FrameLookConstants

// "L:R,G,B" with more colours after '/' ("K:230,26,128/255,217,26"), a shaded one after '~'
// ("N:~242,13,13"); false for anything else (no letter, the bare letter, a value outside
// 0..255, a missing or extra number).
bool parseLook(const std::string& text, Look& look);

// The letter of the first look the frame shows, or FrameLookConstants::BARE.
char lookOf(const Frame& frame, const std::vector<Look>& looks);

}  // namespace QuorCameraHost
