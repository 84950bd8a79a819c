#pragma once
// The engine's command-line host: makes a headless OpenGL context and a core
// manager on it, loads a lens archive, runs a sequence of generated camera
// frames through it, reports each frame's time and saves chosen frames as PNG.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace LensHost {

struct Options {
    std::string lensPath;  // empty: no lens, frames pass through
    // The lens renders through the Metal back end (Vulkan) instead of OpenGL.
    bool vulkan = false;
    int frames = 30;
    int width = 1280;
    int height = 720;
    std::string pngDir;  // empty: nothing saved
    std::set<int> saveFrames;
    // After the frames, a sound file run through the lens's audio chain in
    // blocks of AUDIO_BLOCK values and written as a 32-bit float WAV. Without
    // audioOut the file is the host's microphone instead: 1/FRAME_RATE s of it
    // goes to the engine before each frame, the frames are paced at FRAME_RATE
    // in real time and run until the file ends (at least `frames`).
    std::string audioIn;
    std::string audioOut;
    // The mix of the engine's speaker output (the lens's stream players), written as a
    // 32-bit float stereo WAV at the output rate. Frames are then paced at FRAME_RATE
    // in real time, so the file's time runs with the frames.
    std::string speakerOut;
    // Lenses get the platform's video codec factory (MP4 recordings, video textures).
    bool videoCodecs = false;
    // The user-data cache folder (recordings and their previews); empty: the engine's default.
    std::string cacheDir;
    // The cache folder's files are copied here after the frames, before the lens closes
    // (which takes its recordings away).
    std::string keepCacheIn;
    // Frames paced at FRAME_RATE in real time, as a camera delivers them.
    bool realTime = false;
    // The camera frames show this picture (any format the engine reads), enlarged by the
    // largest whole factor that fits and centred on grey; empty: a moving colour ramp.
    std::string picturePath;
    // With `picturePath`, the frames before this one show the grey alone, as a camera's first
    // frames before anyone steps in.
    int pictureFromFrame = 0;
    // Not negative: the frames stop once the tracking data has held a face on this many frames
    // more, without a frame between that held none (still at most `frames`), and the last frame
    // is saved (with `pngDir`): a face lens's picture then shows its effect on the face.
    int framesAfterFace = -1;
};

inline constexpr int FRAME_RATE = 30;

inline constexpr std::size_t AUDIO_BLOCK = 4096;

// The first tracked face's landmarks' box, fractions of the output (top row first).
struct FaceBox {
    float left, top, right, bottom;
};

struct FrameReport {
    int index;
    double milliseconds;
    std::string savedPng;         // empty when not saved
    std::optional<FaceBox> face;  // the tracking data the frame produced
    // The engine clock at the frame (seconds): the lens's scene time runs with it from the
    // frame the lens first showed on.
    double engineSeconds = 0;
    // With `speakerOut`: the output frames of sound the lens's players had made by the end of
    // this frame (rendered and converted, heard or not yet). The speakers play them in the
    // order made, so in the recording of one player with its silences left out (where it had
    // nothing queued, or the machine stalled the output) the sound made after this frame
    // starts at that frame and all before it was made by then: a test can tie the sound to
    // the frames whatever the machine's load.
    std::uint64_t speakerFramesMade = 0;
};

// Runs `work` with a core manager up on a headless context current on this thread (what
// writing lenses with pictures or models needs); throws when no context can be made.
void withEngine(const std::function<void()>& work);

// Throws the engine's exceptions (a lens that cannot load, a frame that fails).
void run(const Options& options, const std::function<void(const FrameReport&)>& report);

}  // namespace LensHost
