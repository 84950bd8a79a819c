#pragma once
// A lens video played by the platform's player: every `next` draws the
// newest frame, turned upright by the rotation its track declares, into the
// stream's one output texture through the current back end's renderer and
// returns it.

#include <array>
#include <memory>

#include <glm/vec2.hpp>

#include "platform/coremediaio/CoreVideo.h"

#include "VideoIO/VideoIO/VideoStream.h"

namespace BV {

class BVAVideoPlayerProtocol;

namespace Diorel::Primitives {
class Material;
class Mesh;
}  // namespace Diorel::Primitives
namespace Diorel::Resources {
class MeshRenderObjectProvider;
}

class BVAVideoStreamDelegate : public VideoStream {
public:
    // The engine program that draws a frame, and the names of its generated material.
    static constexpr const char* SHADER_NAME = "rectangleTo2D.glsl";
    static constexpr const char* MATERIAL_NAME = "GeneratedBVAVideoStreamMaterial";
    static constexpr const char* PASS_NAME = "GeneratedBVAVideoStreamPass";
    // The information line is written on this many consecutive empty frames.
    static constexpr int EMPTY_FRAMES_PER_LOG = 12;

    explicit BVAVideoStreamDelegate(std::shared_ptr<BVAVideoPlayerProtocol> player);
    ~BVAVideoStreamDelegate() override;

    std::shared_ptr<Graphics::INativeTexture> next() override;
    void prepare(bool loop, float rate, float volume, float initialTimeSec) override;
    void pause() override;
    void resume() override;
    void setVolume(float volume) override;
    float getVolume() const override;
    bool isReady() const override;
    int getPlayCount() const override;
    float getCurrentTime() const override;

    // Quarter turns (0..3) of a transform's rotation: -90 degrees gives 3, 90
    // gives 1, 180 gives 2, anything else 0.
    static int rotationIndex(double a, double b);
    // The quad's texture coordinates (corners (-1, 1), (-1, -1), (1, 1), (1, -1))
    // for a rotation index, moved back into 0..1.
    static std::array<glm::vec2, 4> textureCoordinates(int rotation);

private:
    // The material and the quad, made with the first frame.
    void makeConversion();
    // The frame (size in pixels) over a viewport of the frame's output size.
    void draw(CVPixelBufferRef buffer, glm::vec2 size, unsigned width, unsigned height);

    std::shared_ptr<BVAVideoPlayerProtocol> player_;
    std::shared_ptr<Diorel::Primitives::Mesh> mesh_;
    std::shared_ptr<Diorel::Resources::MeshRenderObjectProvider> quadProvider_;
    std::shared_ptr<Diorel::Primitives::Material> material_;
    std::shared_ptr<Graphics::INativeTexture> outputTexture_;
    int emptyFrameCount_ = 0;
};

}  // namespace BV
