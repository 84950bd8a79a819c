#include "VideoIO/VideoIO/Apple/BVAVideoStreamDelegate.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

#include "Src/Common/Geometry/Glh.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/OpenGL/shadersUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/PixelBufferTexture/BVPixelBufferTexture.h"
#include "VideoIO/VideoIO/Apple/BVAVideoPlayer.h"

namespace BV {

namespace {

constexpr float COSINES[4] = {1, 0, -1, 0};
constexpr float SINES[4] = {0, -1, 0, 1};
constexpr glm::vec2 QUAD_POSITIONS[4] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
constexpr glm::vec2 BASE_COORDINATES[4] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

}  // namespace

// Draws a rectangle texture over the quad.
class ShRectangleTo2D : public Shader {
public:
    ShRectangleTo2D() { createFromFile(BVAVideoStreamDelegate::SHADER_PATH, true); }
    ~ShRectangleTo2D() override { unload(); }

    void draw(std::uint32_t rectangleTexture, glm::vec2 size, const std::array<glm::vec2, 4>& coordinates) {
        bind();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_RECTANGLE, rectangleTexture);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glUniform1i(rectTexture.location, 0);
        glUniform2f(texSize.location, size.x, size.y);
        setAttribute(atbCoord.location, reinterpret_cast<const glh::vec2*>(QUAD_POSITIONS));
        setAttribute(atbTextureCoord.location, reinterpret_cast<const glh::vec2*>(coordinates.data()));
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        unbind();
    }

private:
    ShaderUniform rectTexture{this, "sampler2DRect", "rectTexture"};
    ShaderUniform texSize{this, "vec2", "texSize"};
    ShaderAttribute atbCoord{this, "vec2", "atbCoord"};
    ShaderAttribute atbTextureCoord{this, "vec2", "atbTextureCoord"};
};

BVAVideoStreamDelegate::BVAVideoStreamDelegate(std::shared_ptr<BVAVideoPlayerProtocol> player)
    : VideoStream(player ? player->filepath() : std::string()), player_(std::move(player)) {}

BVAVideoStreamDelegate::~BVAVideoStreamDelegate() = default;

int BVAVideoStreamDelegate::rotationIndex(double a, double b) {
    const auto degrees = static_cast<float>(std::atan2(b, a) * 180.0 / M_PI);
    switch (static_cast<int>(std::lround(degrees))) {
        case -90: return 3;
        case 90: return 1;
        case 180: return 2;
        default: return 0;
    }
}

std::array<glm::vec2, 4> BVAVideoStreamDelegate::textureCoordinates(int rotation) {
    const float c = COSINES[rotation & 3], s = SINES[rotation & 3];
    std::array<glm::vec2, 4> coordinates;
    for (int i = 0; i < 4; ++i) {
        const glm::vec2 p = BASE_COORDINATES[i];
        coordinates[static_cast<std::size_t>(i)] = {c * p.x - s * p.y, s * p.x + c * p.y};
    }
    float minU = coordinates[0].x, minV = coordinates[0].y;
    for (const glm::vec2& p : coordinates) {
        minU = std::min(minU, p.x);
        minV = std::min(minV, p.y);
    }
    for (glm::vec2& p : coordinates)
        p -= glm::vec2(minU, minV);
    return coordinates;
}

std::shared_ptr<Graphics::INativeTexture> BVAVideoStreamDelegate::next() {
    CVPixelBufferRef buffer = player_ ? player_->copyNextFrame() : nullptr;
    if (!buffer) {
        if (emptyFrameCount_++ >= EMPTY_FRAMES_PER_LOG - 1) {
            BV_LOG_INFO("VideoStream: Video player returned nil pixel buffer");
            emptyFrameCount_ = 0;
        }
        return outputTexture_;
    }
    emptyFrameCount_ = 0;
    const Platform::AV::AffineTransform transform =
        player_ ? player_->preferredTransform() : Platform::AV::AffineTransform::zero();
    const int rotation = rotationIndex(transform.a, transform.b);
    const auto width = static_cast<unsigned>(CVPixelBufferGetWidth(buffer));
    const auto height = static_cast<unsigned>(CVPixelBufferGetHeight(buffer));
    const unsigned outputWidth = rotation % 2 ? height : width;
    const unsigned outputHeight = rotation % 2 ? width : height;

    if (!outputTexture_) {
        Diorel::Rendering::TextureCreationDescriptor descriptor;
        descriptor.textureType = Diorel::Rendering::TextureCreationDescriptor::Texture2D;
        descriptor.width = outputWidth;
        descriptor.height = outputHeight;
        descriptor.depth = 1;
        descriptor.format = Graphics::INativeTexture::Format::RGBA8;
        descriptor.hints = Diorel::Rendering::TextureCreationHints::RenderTarget;
        descriptor.samples = 1;
        Diorel::Resolver* resolver = Diorel::Infrastructure::SharedResources::current().getResolver();
        outputTexture_.reset(resolver ? resolver->createPlatformTexture(descriptor) : nullptr);
    }
    auto* target = dynamic_cast<Diorel::Rendering::GLTexture*>(outputTexture_.get());
    if (!target) {
        BV_LOG_ERROR("VideoStream: no OpenGL output texture for %s", getPath().c_str());
        CVPixelBufferRelease(buffer);
        return outputTexture_;
    }
    if (!shader_)
        shader_ = std::make_unique<ShRectangleTo2D>();

    {
        // The pixel buffer seen by GL, for this frame only.
        PixelBufferTexture frame(buffer, 0);
        GLint previousFramebuffer = 0;
        GLint previousViewport[4] = {};
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
        glGetIntegerv(GL_VIEWPORT, previousViewport);
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target->getTextureTarget(), target->getTextureID(),
                               0);
        glViewport(0, 0, static_cast<GLsizei>(target->getWidth()), static_cast<GLsizei>(target->getHeight()));
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        shader_->draw(frame.getId(), glm::vec2(static_cast<float>(width), static_cast<float>(height)),
                      textureCoordinates(rotation));
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
        glDeleteFramebuffers(1, &framebuffer);
        glViewport(previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
    }
    CVPixelBufferRelease(buffer);
    return outputTexture_;
}

void BVAVideoStreamDelegate::prepare(bool loop, float rate, float volume, float initialTimeSec) {
    if (player_)
        player_->prepare(rate, loop, initialTimeSec);
    setVolume(volume);
}

void BVAVideoStreamDelegate::pause() {
    if (player_)
        player_->pause();
}

void BVAVideoStreamDelegate::resume() {
    if (player_)
        player_->resume();
}

void BVAVideoStreamDelegate::setVolume(float volume) {
    if (player_)
        player_->setVolume(std::clamp(volume, 0.0f, 1.0f));
}

float BVAVideoStreamDelegate::getVolume() const { return player_ ? static_cast<float>(player_->volume()) : 0.0f; }
bool BVAVideoStreamDelegate::isReady() const { return player_ && player_->isReady(); }
int BVAVideoStreamDelegate::getPlayCount() const { return player_ ? player_->playCount() : 0; }
float BVAVideoStreamDelegate::getCurrentTime() const { return player_ ? player_->currentTime() : 0.0f; }

}  // namespace BV
