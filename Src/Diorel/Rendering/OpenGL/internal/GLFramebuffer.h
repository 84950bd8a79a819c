#pragma once
// One GL frame buffer object with at most one colour texture attached through
// this class. The multisampled kind made by create() takes no textures.

#include "Src/Diorel/Rendering/OpenGL/GLObject.h"

#include <cstdint>
#include <memory>

namespace BV::Diorel::Rendering {

class GLTexture;

class GLFramebuffer : public GLObject {
public:
    GLFramebuffer();  // 1024 x 1024, no samples
    GLFramebuffer(std::uint32_t width, std::uint32_t height);
    GLFramebuffer(std::uint32_t width, std::uint32_t height, std::uint32_t samples);
    ~GLFramebuffer() override;

    static GLFramebuffer* create(std::uint32_t samples, std::uint32_t width, std::uint32_t height);

    // glBindFramebuffer every time; the draw binding is recorded in the state
    // cache (and marked for the frame-buffer profiler when it changes).
    static void bindThroughCache(GLRenderContext* context, std::uint32_t target, std::uint32_t framebuffer);

    void bind() const;
    void bind(std::uint32_t target) const;
    // Colour attachment 0 of the frame buffer bound to GL_FRAMEBUFFER (the
    // caller binds first); an empty pointer detaches.
    void attachColor(std::shared_ptr<GLTexture> texture, std::uint32_t level);
    void attachColor(std::uint32_t textureID, std::uint32_t level);
    virtual void discard() const;
    void discard(std::uint32_t colorAttachmentCount, bool depthStencil) const;
    virtual bool canAttachTextures() const { return true; }
    // GL_FRAMEBUFFER_COMPLETE, or throws.
    std::uint32_t checkStatus() const;

    std::uint32_t getFramebufferID() const { return framebufferID; }
    std::uint32_t getWidth() const { return width; }
    std::uint32_t getHeight() const { return height; }
    std::uint32_t getSamples() const { return samples; }

    // Engine formats a texture may have to be attached as colour.
    static bool isColorTargetFormat(std::uint32_t format);

private:
    void attach(std::uint32_t textureID, std::uint32_t level);

    std::uint32_t samples = 0;
    std::uint32_t framebufferID = 0;
    std::uint32_t width = 1024;
    std::uint32_t height = 1024;
    std::shared_ptr<GLTexture> colorTexture;
    std::uint32_t attachedTextureID = 0;
    std::uint32_t attachedLevel = 0;
};

}  // namespace BV::Diorel::Rendering
