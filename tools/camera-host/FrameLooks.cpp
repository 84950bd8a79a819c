/*
 * Turns the text form of a look into a letter with colours, and finds which look a frame shows.
 * parseLook reads the letter, then passes a moving pointer to parseColour until the text is used
 * up. lookOf tests a grid of pixels against the looks' colours through near, counts the hits per
 * colour and picks a look when each of its colours has enough. Nothing is kept between calls.
 */
#include "tools/camera-host/FrameLooks.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace QuorCameraHost {

namespace {

bool parseColour(const char*& at, const char* end, LookColour& look) {
    look.shaded = at != end && *at == '~';
    if (look.shaded)
        ++at;
    std::array<std::uint8_t, 3>& colour = look.rgb;
    for (std::size_t channel = 0; channel < 3; ++channel) {
        if (channel > 0) {
            if (at == end || *at != ',')
                return false;
            ++at;
        }
        unsigned value = 0;
        const auto [next, error] = std::from_chars(at, end, value);
        // For an unsigned, from_chars takes neither a sign nor leading spaces, so "-1" and " 5"
        // fail here; 256 parses but is out of range.
        if (error != std::errc() || next == at || value > 255)
            return false;
        colour[channel] = static_cast<std::uint8_t>(value);
        at = next;
    }
    return true;
}

bool near(const std::uint8_t* pixel, const LookColour& colour) {
    const auto& c = colour.rgb;
    // The shade nearest the pixel: the colour scaled by the pixel's projection onto it.
    double scale = 1.0;
    if (colour.shaded) {
        const double length = double(c[0]) * c[0] + double(c[1]) * c[1] + double(c[2]) * c[2];
        scale = length > 0 ? (double(pixel[0]) * c[0] + double(pixel[1]) * c[1] + double(pixel[2]) * c[2]) / length : 1;
        // For 242,13,13 shaded, the pixel 120,6,6 gives a scale of about 0.50 and so a shade of
        // about 120,6.4,6.4, which is near. Without the floor, near-black pixels would match any
        // shaded colour.
        scale = std::clamp(scale, FrameLookConstants::SHADE_FLOOR, 1.0);
    }
    for (std::size_t channel = 0; channel < 3; ++channel)
        if (std::abs(double(pixel[channel]) - scale * c[channel]) > FrameLookConstants::TOLERANCE)
            return false;
    return true;
}

}  // namespace

bool parseLook(const std::string& text, Look& look) {
    if (text.size() < 3 || text[1] != ':' || text[0] == FrameLookConstants::BARE || text[0] == ' ')
        return false;
    Look parsed;
    parsed.letter = text[0];
    const char* at = text.data() + 2;
    const char* end = text.data() + text.size();
    while (true) {
        LookColour colour;
        if (!parseColour(at, end, colour))
            return false;
        parsed.colours.push_back(colour);
        if (at == end)
            break;
        if (*at != '/')
            return false;
        ++at;
    }
    // Assigned last, so a text that fails part way leaves the caller's look as it was.
    look = std::move(parsed);
    return true;
}

char lookOf(const Frame& frame, const std::vector<Look>& looks) {
    if (looks.empty() || frame.width == 0 || frame.rgb.size() < frame.width * frame.height * 3)
        return FrameLookConstants::BARE;
    // Per look, per colour: the sampled pixels of that colour.
    std::vector<std::vector<std::size_t>> covered(looks.size());
    for (std::size_t i = 0; i < looks.size(); ++i)
        covered[i].assign(looks[i].colours.size(), 0);
    std::size_t sampled = 0;
    const std::size_t step = FrameLookConstants::SAMPLE_STEP;
    for (std::size_t y = step / 2; y < frame.height; y += step)
        for (std::size_t x = step / 2; x < frame.width; x += step) {
            const std::uint8_t* pixel = frame.rgb.data() + (y * frame.width + x) * 3;
            ++sampled;
            for (std::size_t i = 0; i < looks.size(); ++i)
                for (std::size_t c = 0; c < looks[i].colours.size(); ++c)
                    if (near(pixel, looks[i].colours[c]))
                        ++covered[i][c];
        }
    // At 1280 x 720 the grid has 640 x 360 = 230400 pixels, so the least is 23.04 and a colour
    // needs 24 hits.
    const double least = FrameLookConstants::MIN_SHARE * double(sampled);
    // The order of `looks` decides when several qualify, since one pixel may count for colours of
    // more than one look.
    for (std::size_t i = 0; i < looks.size(); ++i)
        if (!covered[i].empty() &&
            std::all_of(covered[i].begin(), covered[i].end(), [&](std::size_t n) { return double(n) >= least; }))
            return looks[i].letter;
    return FrameLookConstants::BARE;
}

}  // namespace QuorCameraHost
