#pragma once
// Reading GL textures back to the CPU without stalling the render thread at
// start. Three strategies behind one interface:
//   Immediate - a fence at start, the whole read at finish;
//   Threaded  - a fence at start, the read on a private worker thread with a
//               shared GL context of its own; finish waits for its result;
//   PBO       - glReadPixels into a pixel-pack buffer at start, mapped at
//               finish (copied, or lent to the image in zero-copy mode).
// Each start is followed by a finish before the next start, on one thread.

#include "Src/Common/Base/Callable.h"
#include "Src/Image/Formats/ColorSpaceTypes.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/OpenGL/Textures/TextureBase.h"

#include <memory>

namespace BV {

class ImageObjC;
class FenceSyncObject;
class BVPixelBuffer;

class AsyncTextureReader {
public:
    using ImageProcessor = Common::Callable<std::shared_ptr<ImageObjC>(std::shared_ptr<ImageObjC>)>;

    // The threaded reader whenever fences are native (always here), else PBO.
    static std::unique_ptr<AsyncTextureReader> createDefault(bool zeroCopy);

    AsyncTextureReader() = default;
    AsyncTextureReader(const AsyncTextureReader&) = delete;
    AsyncTextureReader& operator=(const AsyncTextureReader&) = delete;
    virtual ~AsyncTextureReader() = default;

    virtual void setImageProcessor(ImageProcessor processor) { imageProcessor = std::move(processor); }
    virtual bool isZeroCopy() const { return false; }
    virtual bool isWritable() const { return true; }
    virtual bool isContextSensitive() const { return true; }
    virtual bool isTextureReady() = 0;
    virtual bool usesDataColorSpace() const = 0;
    virtual void doStartReadingTexture(SharedTexture texture) = 0;
    virtual std::shared_ptr<ImageObjC> doFinishReadingTexture() = 0;
    virtual void doClearStartReadingResources() = 0;
    virtual void doClearFinishReadingResources() = 0;

    void startReadingTexture(SharedTexture texture, ColorSpace space) {
        colorSpace = space;
        doStartReadingTexture(std::move(texture));
    }
    std::shared_ptr<ImageObjC> finishReadingTexture() { return doFinishReadingTexture(); }
    void clearStartReadingResources() { doClearStartReadingResources(); }
    void clearFinishReadingResources() { doClearFinishReadingResources(); }
    void setColorSpace(ColorSpace space) { colorSpace = space; }

    // Hooks around each step; nothing to check on this platform.
    void checkStartReading() {}
    void checkFinishReading() {}
    void checkClearStartReading() {}
    void checkClearFinishReading() {}

protected:
    std::shared_ptr<ImageObjC> process(std::shared_ptr<ImageObjC> image) const {
        return imageProcessor ? imageProcessor(std::move(image)) : image;
    }

    ImageProcessor imageProcessor;
    ColorSpace colorSpace = ColorSpace::RGBA;
};

class AsyncTextureReaderImmediate : public AsyncTextureReader {
public:
    AsyncTextureReaderImmediate();
    ~AsyncTextureReaderImmediate() override;
    bool isContextSensitive() const override { return false; }
    bool isTextureReady() override { return ready; }
    bool usesDataColorSpace() const override { return false; }
    void doStartReadingTexture(SharedTexture texture) override;
    std::shared_ptr<ImageObjC> doFinishReadingTexture() override;
    void doClearStartReadingResources() override;
    void doClearFinishReadingResources() override;

private:
    std::shared_ptr<FenceSyncObject> fence;
    SharedTexture texture;
    FrameBuffer::UniquePtr frameBuffer;
    std::shared_ptr<ImageObjC> image;
    bool ready = false;
};

class AsyncTextureReaderThreadedImpl;

class AsyncTextureReaderThreaded : public AsyncTextureReader {
public:
    // Needs the engine's OpenGL context current (the worker's context shares with it).
    AsyncTextureReaderThreaded();
    ~AsyncTextureReaderThreaded() override;
    bool isContextSensitive() const override { return false; }
    bool isTextureReady() override;
    bool usesDataColorSpace() const override { return false; }
    void doStartReadingTexture(SharedTexture texture) override;
    // Throws "Timeout while waiting for texture read" after 2 s; may be repeated.
    std::shared_ptr<ImageObjC> doFinishReadingTexture() override;
    void doClearStartReadingResources() override {}
    void doClearFinishReadingResources() override {}

    // Seconds the finish waits for the worker (2 s; tests shorten it).
    double finishTimeoutSeconds = 2.0;

private:
    std::shared_ptr<AsyncTextureReaderThreadedImpl> impl;
};

class AsyncTextureReaderPBO : public AsyncTextureReader {
public:
    explicit AsyncTextureReaderPBO(bool zeroCopy);
    ~AsyncTextureReaderPBO() override;
    bool isZeroCopy() const override { return zeroCopy; }
    bool isTextureReady() override { return ready; }
    bool usesDataColorSpace() const override { return true; }
    void doStartReadingTexture(SharedTexture texture) override;
    std::shared_ptr<ImageObjC> doFinishReadingTexture() override;
    void doClearStartReadingResources() override;
    void doClearFinishReadingResources() override;

private:
    void updateSize(int width, int height);

    std::shared_ptr<BVPixelBuffer> pixelBuffer;
    FrameBuffer::UniquePtr frameBuffer;
    bool ready = false;
    bool zeroCopy;
};

}  // namespace BV
