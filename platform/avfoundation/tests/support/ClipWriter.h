// Small MP4 clips for tests, made with the stand-in's own asset writer:
// frame i is one solid colour of CLIP_COLOURS (i % 6), optionally with a
// marker in its top-left quarter, and optionally with a track transform
// and sound.
#pragma once
#include <string>
#include <vector>

#include "platform/coremediaio/CoreVideo.h"

namespace Platform::AV::Testing {

struct ClipColour {
    unsigned char b, g, r;
};
// Far apart in every channel, so a lossy round trip keeps them apart.
extern const ClipColour CLIP_COLOURS[6];
constexpr int CLIP_COLOUR_COUNT = 6;

struct ClipOptions {
    int width = 64;
    int height = 48;
    int frames = 30;
    double framesPerSecond = 30;
    double startSeconds = 0;  // media time of frame 0 (the file starts there)
    bool sound = false;
    // With sound: the sound is these tones (Hz) one after the other, in
    // equal parts; none: a constant level.
    std::vector<double> tonesHz;
    bool marker = false;  // the top-left quarter white
    double transform[6] = {1, 0, 0, 1, 0, 0};
};

// The clip's path, or "" (with a test failure) when it could not be made.
std::string writeClip(const std::string& path, const ClipOptions& options);

// Index of the table colour nearest the pixel at (x, y) of a 32-bit buffer
// (BGRA or ARGB), -1 when none is near.
int nearestClipColour(CVPixelBufferRef buffer, std::size_t x, std::size_t y);
int centreClipColour(CVPixelBufferRef buffer);
// Whether the pixel at (x, y) is near white.
bool isWhite(CVPixelBufferRef buffer, std::size_t x, std::size_t y);

// A 16-bit mono WAV file (44.1 kHz) of a tone at 8000 / 32768 of full scale.
std::string wavTone(double hz, double seconds);
// Raw MPEG-1 layer II frames of a tone (mono, 44.1 kHz unless given), with no
// container or tag: a few frames are too few for the bytes alone to tell their type.
std::string mpegAudioTone(double hz, int frames, int channels = 1, int sampleRate = 44100);

// The share of the sound's power at `hz` (0..1) in interleaved float
// samples of `channels` channels at `sampleRate`, over their first channel.
double tonePower(const std::vector<float>& interleaved, unsigned channels, double sampleRate, double hz);
// Root mean square of all samples.
double rms(const std::vector<float>& samples);

}  // namespace Platform::AV::Testing
