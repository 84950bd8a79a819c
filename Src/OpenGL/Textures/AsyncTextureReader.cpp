/*
 * Copies GL textures into CPU images in two calls: start issues the work, finish returns the
 * image. The immediate and threaded readers place a fence at start so that the later read follows
 * the GL commands already issued, and both read through readInto; the threaded one does so on a
 * single worker thread and passes the image back through a promise. The pixel-buffer reader issues
 * its read at start and needs no fence. Frame buffers and pixel buffers are kept between reads and
 * rebuilt when the size no longer fits. An image processor, if set, runs last.
 */
#include "Src/OpenGL/Textures/AsyncTextureReader.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/OpenGL/FenceSyncObject.h"
#include "Src/OpenGL/GLProfilingScope.h"
#include "Src/OpenGL/OpenGLBuffer.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/PlatformSpecific/OpenGLContext.h"

#include <epoxy/gl.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <future>

namespace BV {

namespace {

constexpr std::uint64_t CLIENT_WAIT_NANOSECONDS = 1'000'000'000ull;

// A fence that is never flushed may never signal to a wait in another context, and the threaded
// reader waits in one.
std::shared_ptr<FenceSyncObject> makeFence() { return FenceSyncObject::createPtr(FenceSyncObject::FlushMode::Flush); }

bool sameSize(const FrameBuffer::UniquePtr& frameBuffer, const TextureBase& texture) {
    // A missing frame buffer counts as a mismatch, so callers use one test both to create and to
    // replace it.
    return frameBuffer && frameBuffer->getWidth() == texture.getWidth() &&
           frameBuffer->getHeight() == texture.getHeight();
}

// Reads every row of `texture` into `image` through `frameBuffer`.
void readInto(FrameBuffer& frameBuffer, TextureBase& texture, ImageObjC& image, bool byName) {
    frameBuffer.bind(GL_FRAMEBUFFER);
    if (byName)
        frameBuffer.attachColorTexture(texture.getId());
    else
        frameBuffer.attachColorBVTexture(&texture);
    // The frame buffer outlives this call, so the attachment and the binding are undone on the
    // failing path too. Otherwise the next user would find the old texture still attached.
    try {
        texture.readData(image.data, static_cast<std::size_t>(image.bytesPerRow));
    } catch (...) {
        frameBuffer.detachColor(GL_FRAMEBUFFER);
        frameBuffer.unbind(GL_FRAMEBUFFER);
        throw;
    }
    frameBuffer.detachColor(GL_FRAMEBUFFER);
    frameBuffer.unbind(GL_FRAMEBUFFER);
}

// A broken invariant of the threaded read: logged, and the read fails with it.
[[noreturn]] void failedRead(const char* what) {
    // On the worker this exception is caught and stored in the read's promise, so it surfaces when
    // finish asks for the result.
    BV_LOG_ERROR("%s\n", what);
    throw Exception(what);
}

}  // namespace

std::unique_ptr<AsyncTextureReader> AsyncTextureReader::createDefault(bool zeroCopy) {
    // The zeroCopy choice reaches only the pixel-buffer reader; the threaded one ignores it.
    if (FenceSyncObject::isSupportedNatively())
        return std::make_unique<AsyncTextureReaderThreaded>();
    return std::make_unique<AsyncTextureReaderPBO>(zeroCopy);
}

// Immediate.

AsyncTextureReaderImmediate::AsyncTextureReaderImmediate() = default;
AsyncTextureReaderImmediate::~AsyncTextureReaderImmediate() = default;

void AsyncTextureReaderImmediate::doStartReadingTexture(SharedTexture source) {
    // This flag turns true only in finish, so a poller sees false for as long as the read is
    // pending. No pixels are taken here, so drawing into the texture before finish can still show
    // in the image.
    ready = false;
    texture = std::move(source);
    fence = makeFence();
}

std::shared_ptr<ImageObjC> AsyncTextureReaderImmediate::doFinishReadingTexture() {
    // An empty texture means that nothing was started, or that the read was already finished or
    // cleared.
    if (!texture)
        return nullptr;
    if (!sameSize(frameBuffer, *texture))
        frameBuffer = FrameBuffer::createUniquePtr(texture->getWidth(), texture->getHeight(), false);
    // The last image is reused only if its size and colour space fit and nobody else holds it. If
    // a caller still keeps the previous result, use_count is 2 and a new image is made, so the
    // caller's pixels are not overwritten.
    if (!image || image->width != texture->getWidth() || image->height != texture->getHeight() ||
        image.use_count() != 1 || image->colorSpace != colorSpace)
        image = std::make_shared<ImageObjC>(texture->getWidth(), texture->getHeight(), colorSpace, false);
    // Clearing the start resources drops the fence; a read finished after that goes ahead without
    // waiting.
    if (fence) {
        if (texture->requiresClientSync())
            fence->clientWait(CLIENT_WAIT_NANOSECONDS);
        else
            fence->gpuWait(true);
    }
    readInto(*frameBuffer, *texture, *image, false);
    std::shared_ptr<ImageObjC> result = process(image);
    // Let go only after the read and the processor have succeeded, so a throw leaves the texture
    // in place for another finish.
    texture.reset();
    ready = true;
    return result;
}

void AsyncTextureReaderImmediate::doClearStartReadingResources() { fence.reset(); }

void AsyncTextureReaderImmediate::doClearFinishReadingResources() {
    fence.reset();
    frameBuffer.reset();
    texture.reset();
}

// Threaded.

class AsyncTextureReaderThreadedImpl {
public:
    using Result = std::shared_future<std::shared_ptr<ImageObjC>>;

    // Lets go of the textures of reads that are over, oldest first (the
    // worker runs them in order).
    void releaseFinishedSources() {
        // A zero wait only polls, so this does not block. The first unfinished read ends the loop,
        // since those behind it cannot have run yet.
        while (!sources.empty() && sources.front().first.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            sources.pop_front();
    }

    std::shared_ptr<Threading::ThreadPool> threadPool;
    FrameBuffer::UniquePtr readingFBO;
    OpenGL::Context glContext = nullptr;
    std::shared_ptr<FenceSyncObject> fence;
    Result result;
    // The texture of each read in flight, held here on the caller's thread:
    // were the worker to drop the last reference, the texture (and the cache
    // that registered it) would be torn down on the worker's thread.
    std::deque<std::pair<Result, SharedTexture>> sources;
};

AsyncTextureReaderThreaded::AsyncTextureReaderThreaded() : impl(std::make_shared<AsyncTextureReaderThreadedImpl>()) {
    Threading::ThreadPool::Config config;
    config.idleTimeout = 2.0;
    impl->threadPool = Threading::ThreadPool::createThreadPool(
        1, "BVAsyncReader", Threading::ThreadPriority::UserInitiated, config, [] { OpenGL::releaseOpenGLThread(); });
    impl->glContext = OpenGL::createOpenGLContext(OpenGL::getOpenGLContext());
    if (!impl->glContext)
        throw Exception("AsyncTextureReaderThreaded: cannot create the reading context");
}

AsyncTextureReaderThreaded::~AsyncTextureReaderThreaded() {
    if (!impl) {
        BV_LOG_ERROR("Impl is nullptr in ~AsyncTextureReaderThreaded\n");
        return;
    }
    // A read still running finishes first: the pool runs one task at a time.
    std::shared_ptr<AsyncTextureReaderThreadedImpl> state = impl;
    // Frame buffer objects are not shared between GL contexts, so this one has to go while the
    // worker's own context is current. The context is then detached from the thread before it is
    // deleted.
    state->threadPool->runSync([state] {
        OpenGL::createOrSetOpenGLContext(state->glContext, nullptr);
        state->readingFBO.reset();
        OpenGL::releaseOpenGLThread();
        OpenGL::deleteOpenGLContext(state->glContext);
        state->glContext = nullptr;
    });
    state->sources.clear();  // every read is over: the pool runs one task at a time
    state->fence.reset();
    impl.reset();
}

void AsyncTextureReaderThreaded::doStartReadingTexture(SharedTexture texture) {
    // Picks up the textures of earlier reads whose finish timed out or was never called.
    impl->releaseFinishedSources();
    impl->fence = makeFence();
    auto promise = std::make_shared<std::promise<std::shared_ptr<ImageObjC>>>();
    impl->result = promise->get_future().share();
    impl->sources.emplace_back(impl->result, texture);
    // The task gets its own copies of the fence, the processor and the colour space, because the
    // reader's members may be replaced for the next read while this one is still waiting to run.
    std::shared_ptr<FenceSyncObject> fence = impl->fence;
    // The texture is kept alive by `sources` until this read's result is set.
    auto work = [state = impl, texture = texture.get(), processor = imageProcessor, space = colorSpace,
                 fence]() -> std::shared_ptr<ImageObjC> {
        ProfilingMarkerScope scope(ProfilingFilter::NativeCPU->isEnabled(),
                                   "AsyncTextureReaderThreaded::doStartReadingTexture");
        scope.begin();
        ProfilingMarkerScope regression(ProfilingFilter::RegressionMonitoring->isEnabled(), "AsyncTextureReader");
        regression.begin();
        if (!state)
            failedRead("Impl is nullptr in doStartReadingTexture");
        if (!texture)
            failedRead("texture is nullptr in doStartReadingTexture");
        auto image = std::make_shared<ImageObjC>(texture->getWidth(), texture->getHeight(), space, false);
        OpenGL::createOrSetOpenGLContext(state->glContext, nullptr);
        if (!sameSize(state->readingFBO, *texture))
            state->readingFBO = FrameBuffer::createUniquePtr(texture->getWidth(), texture->getHeight(), false);
        if (!state->readingFBO)
            failedRead("impl->readingFBO is nullptr in doStartReadingTexture");
        // Whichever wait is chosen is issued from the worker, so the thread that called start is
        // not held up by it.
        if (texture->requiresClientSync() || !FenceSyncObject::isGpuWaitSupported())
            fence->clientWait(CLIENT_WAIT_NANOSECONDS);
        else
            fence->gpuWait(false);
        readInto(*state->readingFBO, *texture, *image, true);
        return processor ? processor(image) : image;
    };
    impl->threadPool->runAsync([promise, work = std::move(work)]() mutable {
        // The read's holds (the impl, the fence, the processor) end before its
        // result is handed over, so the reader, on its own thread, is always
        // the last to let go of them: never the pool's thread.
        std::shared_ptr<ImageObjC> image;
        std::exception_ptr error;
        {
            // Moved into a local so that the closing brace of this block destroys the captures;
            // left in the task, they would live until the pool destroyed it.
            auto read = std::move(work);
            try {
                image = read();
            } catch (...) {
                error = std::current_exception();
            }
        }
        // One of the two is set on either path, so a failed read also counts as ready and finish
        // rethrows its error.
        if (error)
            promise->set_exception(error);
        else
            promise->set_value(std::move(image));
    });
}

bool AsyncTextureReaderThreaded::isTextureReady() {
    // False before the first start. After a finish it stays true until the next start, because the
    // shared future keeps its result.
    return impl->result.valid() && impl->result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::shared_ptr<ImageObjC> AsyncTextureReaderThreaded::doFinishReadingTexture() {
    if (!impl->result.valid())
        return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(finishTimeoutSeconds);
    // Thrown before anything is released, so the fence, the source texture and the result are
    // still there for another attempt.
    if (impl->result.wait_until(deadline) != std::future_status::ready)
        throw Exception("Timeout while waiting for texture read");
    impl->fence.reset();
    impl->releaseFinishedSources();
    // Rethrows what the worker caught, with the fence and the texture already let go. The shared
    // future can be read again, so a second finish before the next start returns the same image.
    return impl->result.get();
}

// PBO.

AsyncTextureReaderPBO::AsyncTextureReaderPBO(bool copyFree) : zeroCopy(copyFree) {}
AsyncTextureReaderPBO::~AsyncTextureReaderPBO() = default;

void AsyncTextureReaderPBO::updateSize(int width, int height) {
    // Four bytes per RGBA pixel, widened before multiplying. Only the area counts: 1920 by 1080
    // and 1080 by 1920 both give 8294400 bytes, so a turned texture keeps both buffers and the
    // caller corrects the frame buffer's shape.
    const long bytes = static_cast<long>(width) * height * 4;
    if (pixelBuffer && pixelBuffer->getSize() == bytes && frameBuffer)
        return;
    pixelBuffer = std::make_shared<BVPixelBuffer>(bytes, BVPixelBuffer::Pack, GL_STREAM_READ, nullptr);
    frameBuffer = FrameBuffer::createUniquePtr(width, height, false);
}

void AsyncTextureReaderPBO::doStartReadingTexture(SharedTexture texture) {
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    ready = false;
    if (!texture)
        return;
    const int width = texture->getWidth(), height = texture->getHeight();
    updateSize(width, height);
    // The frame buffer may keep an older shape of the same area: read at the texture's.
    if (frameBuffer->getWidth() != width || frameBuffer->getHeight() != height)
        frameBuffer = FrameBuffer::createUniquePtr(width, height, false);
    frameBuffer->bind(GL_FRAMEBUFFER);
    frameBuffer->attachColorBVTexture(texture.get());
    pixelBuffer->bind();
    // Rows are packed without padding, because finish takes width * 4 as the stride. At width 3 a
    // row is 12 bytes; an alignment of 8 would stretch it to 16 and shift each row after the
    // first.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    {
        OpenGL::GLProfilingScope readScope("AsyncTextureReaderPBO::doStartReadingTexture::glReadPixels");
        // With a pack buffer bound, the null pointer means offset 0 in that buffer, and the call
        // need not wait for the pixels to arrive.
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    pixelBuffer->unbind();
    frameBuffer->detachColor(GL_FRAMEBUFFER);
    frameBuffer->unbind(GL_FRAMEBUFFER);
}

std::shared_ptr<ImageObjC> AsyncTextureReaderPBO::doFinishReadingTexture() {
    // Either buffer is missing if no read was started or its resources were cleared; the image
    // size is taken from the frame buffer, so both are needed.
    if (!pixelBuffer || !frameBuffer)
        return nullptr;
    const int width = frameBuffer->getWidth(), height = frameBuffer->getHeight();
    const std::uint64_t stride = static_cast<std::uint64_t>(width) * 4;
    std::shared_ptr<ImageObjC> image;
    if (zeroCopy) {
        auto* mapped = static_cast<unsigned char*>(pixelBuffer->map(BV::OpenGLMappableBuffer::MapUsage::ReadOnly));
        if (!mapped) {
            pixelBuffer->unbind();
            return nullptr;
        }
        // The image borrows the mapped memory, so its release callback holds the pixel buffer and
        // unmaps it when the image is done. The buffer thus survives even if the reader drops it
        // first.
        std::shared_ptr<BVPixelBuffer> keep = pixelBuffer;
        image = std::make_shared<ImageObjC>(mapped, width, height, stride, colorSpace, [keep](unsigned char*) {
            keep->unmap();
            keep->unbind();
        });
    } else {
        image = std::make_shared<ImageObjC>(width, height, colorSpace, false);
        const auto* mapped =
            static_cast<const unsigned char*>(pixelBuffer->map(BV::OpenGLMappableBuffer::MapUsage::ReadOnly));
        if (mapped && image->data) {
            // Limited to the smaller of the two sizes, so the copy overruns neither the image nor
            // the mapping.
            const std::size_t bytes = std::min<std::size_t>(image->firstPlaneSize(), stride * height);
            std::memcpy(image->data, mapped, bytes);
        }
        if (mapped)
            pixelBuffer->unmap();
    }
    pixelBuffer->unbind();
    image = process(std::move(image));
    ready = true;
    return image;
}

// Clearing this between start and finish gives up the read, as finish then returns null. The next
// start sees the missing frame buffer in updateSize and rebuilds both buffers.
void AsyncTextureReaderPBO::doClearStartReadingResources() { frameBuffer.reset(); }
void AsyncTextureReaderPBO::doClearFinishReadingResources() { pixelBuffer.reset(); }

}  // namespace BV
