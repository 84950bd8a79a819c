#pragma once
// The engine's simple framebuffer object: one colour slot (a 2D texture, an
// engine texture or a renderbuffer) and one depth slot, bound with a viewport
// of its size, read back as RGBA bytes. It owns the framebuffer object only;
// attachments belong to the caller.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace BV {

class TextureBase;
template <class T>
struct Size;

class FrameBuffer {
public:
    struct Deleter {
        void operator()(FrameBuffer* frameBuffer) const { delete frameBuffer; }
    };
    using UniquePtr = std::unique_ptr<FrameBuffer, Deleter>;

    // useExisting is not supported (a warning is logged).
    static FrameBuffer* create(int width, int height, bool useExisting);
    static UniquePtr createUniquePtr(Size<int> size, bool useExisting);
    static UniquePtr createUniquePtr(int width, int height, bool useExisting);
    static void remove(FrameBuffer*& frameBuffer);

    FrameBuffer() = default;
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;
    virtual ~FrameBuffer();

    void bind(std::uint32_t target);
    void unbind(std::uint32_t target);
    void detachColor(std::uint32_t target);
    void detachDepth(std::uint32_t target);
    // Attach operations target GL_FRAMEBUFFER: bind the frame buffer first.
    void attachColorBuffer(std::uint32_t renderbuffer);
    void attachColorTexture(std::uint32_t texture);
    void attachColorBVTexture(TextureBase* texture);
    void attachDepthBuffer(std::uint32_t renderbuffer);
    void attachDepthTexture(std::uint32_t texture);
    void checkError() {}
    // `out` must hold width * height * 4 bytes (or the engine texture's read size).
    void readFrameData(void* out);

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    std::uint32_t getFramebuffer() const { return framebuffer; }
    std::uint32_t getColorAttachment() const { return colorAttachment; }
    std::uint32_t getColorAttachmentType() const { return colorAttachmentType; }
    bool isColorEngineTexture() const { return colorIsEngineTexture; }

private:
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t framebuffer = 0;
    std::uint32_t colorAttachment = 0;
    std::uint32_t depthAttachment = 0;
    std::uint32_t colorAttachmentType = 0;
    std::uint32_t depthAttachmentType = 0;
    TextureBase* colorTexture = nullptr;
    bool colorIsEngineTexture = false;
};

// Idle frame buffers by (width, height), owned by the engine context.
// Destroying it frees the vectors only: it goes with the engine context, when
// another OpenGL context (or none) may be current, and the framebuffer objects
// die with their own context.
using FboPools = std::map<std::pair<int, int>, std::vector<FrameBuffer*>>;

struct FboPoolFactory {
    // The engine context's map; null when the current OpenGL context has no engine context.
    static FboPools* getInstance();
};

struct FboTypeFactory {
    static FrameBuffer* getInstance(int width, int height);
};

}  // namespace BV
