#pragma once
// Animated WebP files played by the engine itself: demuxed and decoded with
// libwebp frame by frame, composed (blending, disposal) onto a canvas that is
// stored bottom row first, and paced by the clock. Only the frames needed are
// decoded; a jump starts at the nearest key frame. The file is read through
// the engine's file layer, so "lns://" archive entries play too.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "VideoIO/VideoIO/VideoStream.h"

namespace BV {

class ImageObjC;

class WebpVideoStream : public VideoStream {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `clock` paces playback (the steady clock unless a test brings its own).
    explicit WebpVideoStream(const std::string& path, Clock clock = nullptr);
    ~WebpVideoStream() override;

    // The frame due now, uploaded into a pool texture. Needs the engine's GL context.
    std::shared_ptr<Graphics::INativeTexture> next() override;
    // Reads the file and starts the clock. Seeking is not supported (a
    // non-zero start time is logged and playback starts at frame 0); rate and
    // volume have no effect. Throws BV::Exception for a file that is not an
    // animated or still WebP, BV::FileNotFoundException for a missing one.
    void prepare(bool loop, float rate, float volume, float initialTimeSec) override;
    void pause() override;
    // Restarts the timing of the frame on show.
    void resume() override;
    void setVolume(float) override {}
    float getVolume() const override { return 1.0f; }
    bool isReady() const override { return true; }
    int getPlayCount() const override;
    float getCurrentTime() const override { return 0.0f; }

    // The canvas of the frame due now (RGBA, bottom row first), without the upload.
    std::shared_ptr<ImageObjC> nextImage();
    // Index of the frame on the canvas, -1 before the first.
    int currentIndex() const;
    // Frames decoded so far, over the stream's life.
    int decodedFrameCount() const;

    // Alpha-blends one RGBA pixel `over` onto `under` (both 4 bytes).
    static void blendPixel(unsigned char* over, const unsigned char* under);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace BV
