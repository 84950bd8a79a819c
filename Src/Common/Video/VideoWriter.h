#pragma once
// The engine's video recorder interface: textures (drawn upright through a
// transform), CPU images and 16-bit PCM sound, stamped with times, into one
// video file; finishing yields whether it worked and the file's path.

#include "Src/Common/AudioInfo.h"
#include "Src/Common/Geometry/Size.h"
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <tuple>

#include <glm/mat3x3.hpp>

namespace BV {

class ImageObjC;

namespace Graphics {
class INativeTexture;
}

class VideoWriter {
public:
    using Timestamp = std::chrono::duration<double>;  // seconds
    // (success, path of the written file; empty on failure)
    using FinishResult = std::tuple<bool, std::string>;

    virtual ~VideoWriter() = default;

    // Draws the texture (coordinates through `transform`) into the next frame,
    // stamped now / at `timestamp`. Runs with the engine's GL context current.
    virtual bool write(const std::shared_ptr<Graphics::INativeTexture>& texture, const glm::mat3& transform) = 0;
    virtual bool write(const std::shared_ptr<Graphics::INativeTexture>& texture, const glm::mat3& transform,
                       Timestamp timestamp) = 0;
    // Copies a BGRA image of the writer's size into the next frame.
    virtual bool write(const std::shared_ptr<ImageObjC>& image, Timestamp timestamp) = 0;
    // `size` bytes of interleaved signed 16-bit PCM; the bytes are kept (not copied) until encoded.
    virtual bool writeAudio(const std::shared_ptr<const std::uint8_t>& data, std::size_t size, Timestamp timestamp) = 0;
    virtual std::future<FinishResult> finish() = 0;
    virtual std::future<FinishResult> finish(Timestamp timestamp) = 0;
};

class VideoCodecFactory;

// How the scene layer makes a recording writer: installed by the video layer, which
// knows the host's factory. An empty path lets the factory choose the file.
using VideoWriterMaker = std::unique_ptr<VideoWriter> (*)(const VideoCodecFactory& factory, const Size<int>& size,
                                                          const std::string& path);
void registerVideoWriterMaker(VideoWriterMaker maker);
VideoWriterMaker getVideoWriterMaker();

}  // namespace BV
