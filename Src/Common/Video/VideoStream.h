#pragma once
// Streams of textures: the current frame of an outside source, and a video file played
// as a texture (prepared once, then asked for the frame due now on every rendered
// frame). The engine's WebP stream and the host's players implement them.

#include <memory>
#include <string>

namespace BV {

namespace Graphics {
class INativeTexture;
}

class ExternalTextureStream {
public:
    virtual ~ExternalTextureStream() = default;
    // The frame due now, as a texture of the current render back end; null for none.
    virtual std::shared_ptr<Graphics::INativeTexture> next() = 0;
};

class VideoStream : public ExternalTextureStream {
public:
    explicit VideoStream(std::string path) : path_(std::move(path)) {}
    VideoStream(const VideoStream&) = delete;
    VideoStream& operator=(const VideoStream&) = delete;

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

class VideoCodecFactory;

// How the scene layer opens a lens video: installed by the video layer, which knows the
// engine's own streams and the host's factory. Without it playing a lens video fails naming
// that layer's library.
using VideoStreamOpener = std::unique_ptr<VideoStream> (*)(const std::string& path, const VideoCodecFactory* factory);
void registerVideoStreamOpener(VideoStreamOpener opener);
VideoStreamOpener getVideoStreamOpener();

}  // namespace BV
