#pragma once
// A video file played as a texture: prepared once, then asked for the frame
// due now on every rendered frame.

#include <memory>
#include <string>

namespace BV {

namespace Graphics {
class INativeTexture;
}

class VideoStream {
public:
    explicit VideoStream(std::string path) : path_(std::move(path)) {}
    virtual ~VideoStream() = default;
    VideoStream(const VideoStream&) = delete;
    VideoStream& operator=(const VideoStream&) = delete;

    // The frame due now, as a texture of the current render back end.
    virtual std::shared_ptr<Graphics::INativeTexture> next() = 0;
    // Loads the file and starts playback.
    virtual void prepare(bool loop, float rate, float volume, float initialTimeSec) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void setVolume(float volume) = 0;
    virtual float getVolume() const = 0;
    // True once frames can be taken.
    virtual bool isReady() const = 0;
    // How many times playback passed the end.
    virtual int getPlayCount() const = 0;
    // Playback time in seconds.
    virtual float getCurrentTime() const = 0;

    const std::string& getPath() const { return path_; }

private:
    std::string path_;
};

}  // namespace BV
