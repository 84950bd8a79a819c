#pragma once
// Where the worker's frames spend their time: steady-clock totals per stage
// since the last reset. While settling, each stage waits for the GL commands
// it issued before its clock stops, so the GPU's share is charged to the stage
// that asked for it (a stall per stage: for measuring only). Lives on the
// processing thread.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace VCam {

// In the order a frame passes them.
enum class FrameStage : std::uint8_t {
    Engine,   // the lens engine's frame: tracking, scene update and render
    Preview,  // the preview's texture held and published
    Read,     // the output's bytes read from its texture
    Output,   // scaling, overlay, photo, recorder and the relay's write
};

namespace FrameStageConstants {
constexpr std::size_t STAGE_COUNT = 4;
}

class FrameStageTimes {
public:
    using Clock = std::chrono::steady_clock;

    void setSettling(bool settling) { settling_ = settling; }
    bool settling() const { return settling_; }

    // A frame starts; stages marked after it are charged from here.
    void startFrame();
    // Charges the time since the frame's start or its previous mark to `stage`.
    void mark(FrameStage stage);

    std::uint64_t frames() const { return frames_; }
    double seconds(FrameStage stage) const { return seconds_[static_cast<std::size_t>(stage)]; }
    // Per frame since the last reset; 0 before any frame.
    double secondsPerFrame(FrameStage stage) const;
    void reset();

    static const char* name(FrameStage stage);

private:
    std::array<double, FrameStageConstants::STAGE_COUNT> seconds_{};
    std::uint64_t frames_ = 0;
    Clock::time_point last_{};
    bool settling_ = false;
};

}  // namespace VCam
