/*
 * Feeds a platform video writer with drawn textures, ready-made BGRA images and PCM sound. Both
 * kinds of frame take the same path: the timestamp becomes a media time, the session is started if
 * needed, a pixel buffer is obtained, filled and handed over with that time. Calls without a
 * timestamp derive one from a clock and the last untimed tick, both kept in a shared state object,
 * and then go through their timed counterparts. Finishing runs on a worker thread that reaches the
 * same state through a weak pointer, so the delegate has to outlive the start of that task for the
 * file to be completed.
 */
#include "VideoIO/VideoIO/Apple/BVAVideoWriterDelegate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Graphics/RenderTargetDescriptor.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/ScreenTextureEffect.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/PlatformSpecific/ObjectiveC/PixelBufferTexture/BVPixelBufferTexture.h"
#include "VideoIO/VideoIO/Apple/internal/BVAVideoWriter.h"
#include "VideoIO/VideoIO/Apple/internal/BackEndTextures.h"

namespace BV {

namespace {

// Ticks per second for frame and finish times: tick 1500 stands for 1.5 s.
constexpr std::int32_t MEDIA_TIME_SCALE = 1000;
constexpr auto ENGINE_CLOCK_FINISH_WAIT = std::chrono::nanoseconds(2'000'000'000);
constexpr std::size_t BYTES_PER_SAMPLE = 2;  // signed 16-bit PCM

// (u, v) -> (u, 1 - v): pixel buffer rows run top first, GL rows bottom first.
const glm::mat3 FLIP_Y_MAT(1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f, 1.0f);

CMTime mediaTime(double seconds, std::int32_t timeScale) { return CMTimeMakeWithSeconds(seconds, timeScale); }

// The steady clock does not jump when the wall clock is set. Its origin is arbitrary, so these
// times have meaning only relative to one another.
double hostMediaClockSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Keeps the renderer's flat content open without a scene for one draw, however it ends.
class FlatContentWithoutScene {
public:
    // Begin and end are tied to the object's lifetime, so a draw that throws or returns early
    // still closes the flat content.
    explicit FlatContentWithoutScene(Diorel::Rendering::FlatContent& content) : content_(content) {
        content_.beginWithoutScene();
    }
    ~FlatContentWithoutScene() { content_.endWithoutScene(); }
    FlatContentWithoutScene(const FlatContentWithoutScene&) = delete;
    FlatContentWithoutScene& operator=(const FlatContentWithoutScene&) = delete;

private:
    Diorel::Rendering::FlatContent& content_;
};

}  // namespace

// Held through a shared pointer so that the finishing task can watch it weakly and lock it only
// while it works.
struct BVAVideoWriterDelegate::Impl : std::enable_shared_from_this<Impl> {
    std::shared_ptr<BVAVideoWriter> writer;
    std::string path;
    double width = 0;
    double height = 0;
    bool useEngineClock = false;
    AudioInfo audioInfo;
    // Size of one sample for each channel together; the constructor sets the real value once the
    // channel count is known.
    std::size_t bytesPerFrame = BYTES_PER_SAMPLE;

    // Media ticks of the last untimed frame; the file holds one frame per tick and drops a
    // frame that comes no later than the one before.
    std::optional<std::int64_t> lastUntimedTick;

    double now() const { return useEngineClock ? TimeMachine::_getAbsoluteTime() : hostMediaClockSeconds(); }
    // The clock, but a tick after the last untimed frame: frames drawn within one tick
    // (a late camera's frames come in bursts) each keep a time of their own.
    std::int64_t nextTick() const {
        // With a clock of 12.3456 s the tick is 12346. If 12346 was the last untimed tick, the
        // result is 12347, and a third frame in the same millisecond gets 12348. The tick is
        // stored by the caller, not here, so asking for it reserves nothing.
        const std::int64_t tick = std::llround(now() * MEDIA_TIME_SCALE);
        return lastUntimedTick ? std::max(tick, *lastUntimedTick + 1) : tick;
    }
    static Timestamp timeOf(std::int64_t tick) { return Timestamp(static_cast<double>(tick) / MEDIA_TIME_SCALE); }
};

BVAVideoWriterDelegate::BVAVideoWriterDelegate(const Size<int>& size, const std::string& path,
                                               const AudioInfo& audioInfo, bool useEngineClock)
    : impl_(std::make_shared<Impl>()) {
    std::string target = path;
    if (target.empty()) {
        const std::string& folder = Utils::getUserDataCachePath();
        if (folder.empty())
            throw Exception("User data cache path not set");
        target = FileUtils::generateRandomFilepath(folder, "mp4");
    }
    // Must come before the writer is created, because creation starts making the asset writer for
    // this path. A file that does not exist is the normal case, so the result is ignored.
    std::remove(target.c_str());
    impl_->path = target;
    impl_->width = size.width;
    impl_->height = size.height;
    impl_->useEngineClock = useEngineClock;
    impl_->audioInfo = audioInfo;
    // At least one channel is assumed: a count of 0 would give 0 bytes per frame, which writeAudio
    // divides by. Stereo gives 2 * 2 = 4 bytes.
    impl_->bytesPerFrame = BYTES_PER_SAMPLE * static_cast<std::size_t>(std::max(1, audioInfo.channelsCount));
    impl_->writer = BVAVideoWriter::create(target, Size<double>(size.width, size.height), audioInfo);
}

BVAVideoWriterDelegate::~BVAVideoWriterDelegate() = default;

const std::string& BVAVideoWriterDelegate::getPath() const { return impl_->path; }
const std::shared_ptr<BVAVideoWriter>& BVAVideoWriterDelegate::platformWriter() const { return impl_->writer; }

bool BVAVideoWriterDelegate::write(const std::shared_ptr<Graphics::INativeTexture>& texture,
                                   const glm::mat3& transform) {
    // The tick is fixed before drawing, so the frame carries the time of the call and not of the
    // end of the draw.
    const std::int64_t tick = impl_->nextTick();
    if (!write(texture, transform, Impl::timeOf(tick)))
        return false;
    // Stored only on success: a frame that failed leaves its tick free for the next one. Frames
    // written with an explicit timestamp do not touch it.
    impl_->lastUntimedTick = tick;
    return true;
}

// True means that the frame was handed to the writer, not that it is already in the file: the
// hand-over itself reports no result. The texture is drawn through the current renderer into the
// writer's own buffer, so a current render back end is required.
bool BVAVideoWriterDelegate::write(const std::shared_ptr<Graphics::INativeTexture>& texture, const glm::mat3& transform,
                                   Timestamp timestamp) {
    BVAVideoWriter* writer = impl_->writer.get();
    if (!writer) {
        BV_LOG_ERROR("VideoWriter-iOS: Could not create video writer.");
        return false;
    }
    if (!texture) {
        BV_LOG_ERROR("VideoWriter-iOS: no texture to record");
        return false;
    }
    const CMTime time = mediaTime(timestamp.count(), MEDIA_TIME_SCALE);
    // Runs before the buffer is requested, so a first frame that then gets no buffer has still
    // fixed the start of the session at its time.
    writer->startSessionAtTimeIfRequired(time);
    CVPixelBufferRef buffer = writer->createPixelBufferForWriting();
    if (!buffer) {
        BV_LOG_ERROR("Failed to get buffer from video writer");
        return false;
    }
    auto target = std::make_shared<PixelBufferTexture>(buffer, 0);
    CVPixelBufferRelease(buffer);  // the texture holds it
    {
        // The block closes the flat content and drops the wrapped texture before the pixels are
        // locked and passed on below.
        auto& resources = Diorel::Infrastructure::SharedResources::current();
        Diorel::Rendering::IRenderer* renderer = resources.getRenderer();
        if (!renderer) {
            BV_LOG_ERROR("VideoWriter-iOS: the render back end has no renderer");
            return false;
        }
        const std::shared_ptr<Graphics::INativeTexture> frame = BackEndTextures::wrapPixelBuffer(target);
        FlatContentWithoutScene open(renderer->getFlatContent());
        BackEndTextures::SurfaceDrawing drawing(*renderer);
        // The viewport is the whole video frame, whatever size the source texture has; the source
        // is scaled to fit it.
        renderer->setViewport(
            {0, 0, static_cast<std::uint32_t>(impl_->width), static_cast<std::uint32_t>(impl_->height)});
        Diorel::Rendering::RenderTargetDescriptor descriptor;
        descriptor.colorAttachments[0] = {frame, 0};
        descriptor.colorAttachmentCount = 1;
        // Loading the earlier contents would be wasted work, as the rectangle is drawn over the
        // whole frame.
        descriptor.colorLoadAction = Diorel::Rendering::LoadAction::DontCare;
        descriptor.depthLoadAction = Diorel::Rendering::LoadAction::DontCare;
        descriptor.clearDepth = 1.0f;
        renderer->beginRenderTarget(descriptor);
        try {
            // Applied to a column vector, the product flips first and transforms second: (0.25,
            // 0.1) becomes (0.25, 0.9) and only then goes through the caller's transform. Swapping
            // the factors would flip the transformed coordinates instead.
            resources.flatTextureEffect().render(renderer, resources.screenRectangle(), texture, transform * FLIP_Y_MAT,
                                                 0);
        } catch (...) {
            // The render target has to be closed on this path too, or the renderer would go on
            // drawing into this buffer. The exception then reaches the caller and no frame is
            // written.
            renderer->endRenderTarget(Diorel::Rendering::StoreAction::Store, Diorel::Rendering::StoreAction::DontCare);
            throw;
        }
        // Colour is stored because the writer reads it next; depth served only this draw.
        renderer->endRenderTarget(Diorel::Rendering::StoreAction::Store, Diorel::Rendering::StoreAction::DontCare);
        // Needs the render target closed, and has to precede the lock below, otherwise the pixels
        // could be read before the drawing has reached them.
        drawing.finish(*frame);
    }
    target->lock();
    writer->writePixelBuffer(target->getPixelBuffer(), time);
    target->unlock();
    return true;
}

// Copies a finished image without the renderer, so no flip or scaling takes place: its size must
// match the video exactly and its rows must already run in buffer order.
bool BVAVideoWriterDelegate::write(const std::shared_ptr<ImageObjC>& image, Timestamp timestamp) {
    BVAVideoWriter* writer = impl_->writer.get();
    if (!writer) {
        BV_LOG_ERROR("VideoWriter-iOS: Could not create video writer.");
        return false;
    }
    if (!image || image->width != static_cast<int>(impl_->width) || image->height != static_cast<int>(impl_->height)) {
        BV_LOG_ERROR("Can't write video frame: input image size differs from video frame size");
        return false;
    }
    // The rows are copied as they are: anything but 4-byte BGRA would be garbled.
    if (image->colorSpace != ColorSpace::BGRA || image->bytesPerPixel != 4 || !image->data) {
        BV_LOG_ERROR("Can't write video frame: input image is not BGRA");
        return false;
    }
    const CMTime time = mediaTime(timestamp.count(), MEDIA_TIME_SCALE);
    writer->startSessionAtTimeIfRequired(time);
    CVPixelBufferRef buffer = writer->createPixelBufferForWriting();
    if (!buffer) {
        BV_LOG_ERROR("Failed to get buffer from video writer");
        return false;
    }
    // The base address is valid only while the buffer is locked, so the copy and the early exit
    // below both stay inside the lock.
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto* base = static_cast<unsigned char*>(CVPixelBufferGetBaseAddress(buffer));
    if (!base) {
        BV_LOG_ERROR("Failed to get base address of buffer for video writer");
        CVPixelBufferUnlockBaseAddress(buffer, 0);
        CVPixelBufferRelease(buffer);
        return false;
    }
    // Both strides are passed because a pixel buffer may pad its rows: 100 pixels need 400 bytes,
    // but the buffer may step by more. One block copy would then shift each following row.
    ImageBase::copyDataPreservingBytesPerRow(base, image->data, CVPixelBufferGetBytesPerRow(buffer), image->bytesPerRow,
                                             static_cast<std::size_t>(image->height));
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    writer->writePixelBuffer(buffer, time);
    // The caller owns the created buffer and gives up its reference on each way out; samples the
    // writer still has queued are retained by the writer.
    CVPixelBufferRelease(buffer);
    return true;
}

// Sound does not start the session; only the frame writes in this class do that.
bool BVAVideoWriterDelegate::writeAudio(const std::shared_ptr<const std::uint8_t>& data, std::size_t size,
                                        Timestamp timestamp) {
    BVAVideoWriter* writer = impl_->writer.get();
    if (!writer) {
        BV_LOG_ERROR("VideoWriter-iOS: Could not create video writer.");
        return false;
    }
    if (!data) {
        BV_LOG_ERROR("Can't create block buffer with audio data");
        return false;
    }
    // Only whole frames count: 1030 bytes of stereo give 1030 / 4 = 257 frames and the last 2
    // bytes are ignored. Less than one frame is reported as a failure.
    const std::size_t frames = size / impl_->bytesPerFrame;
    if (frames == 0) {
        BV_LOG_ERROR("Can't create audio sample buffer");
        return false;
    }
    AudioSampleBuffer sample;
    // Sharing the block keeps the bytes alive while the sample waits in the writer. The samples
    // pointer below leads into the same memory, so the caller must not alter the data after this
    // call.
    sample.block = data;
    sample.samples = reinterpret_cast<const std::int16_t*>(data.get());
    // Counts frames, not single 16-bit values: 257 stereo frames hold 514 of them.
    sample.sampleCount = frames;
    // Sound uses its own time scale: with a discretization of 44100, times move in steps of
    // 1/44100 s instead of a millisecond.
    sample.presentationTime = mediaTime(timestamp.count(), impl_->audioInfo.discretization);
    writer->writeAudioBuffer(std::move(sample));
    return true;
}

// After the last untimed frame, which would otherwise be dropped or last no time.
std::future<VideoWriter::FinishResult> BVAVideoWriterDelegate::finish() {
    return finish(Impl::timeOf(impl_->nextTick()));
}

std::future<VideoWriter::FinishResult> BVAVideoWriterDelegate::finish(Timestamp timestamp) {
    // The task must not keep the recording alive. If the delegate is gone before the task starts,
    // the lock fails and the result is false with an empty path; once locked, the state stays
    // until the file is done.
    std::weak_ptr<Impl> weak = impl_;
    const CMTime time = mediaTime(timestamp.count(), MEDIA_TIME_SCALE);
    auto future = Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Default)
                      ->runAsyncFuture([weak, time]() -> FinishResult {
                          auto impl = weak.lock();
                          if (!impl || !impl->writer)
                              return {false, std::string()};
                          WriterError error;
                          // Blocks until the file is complete, which is why it runs on the pool
                          // and not on the calling thread.
                          if (impl->writer->finishWritingAtTime(time, error))
                              return {true, impl->path};
                          BV_LOG_ERROR("VideoWriter-iOS: Error while finishing video recording : %s",
                                       error.localizedDescription.c_str());
                          return {false, std::string()};
                      });
    // Running out of time is not an error: the same future is returned either way and may still be
    // pending, so the caller has to get its result from it.
    if (impl_->useEngineClock)
        future.wait_for(ENGINE_CLOCK_FINISH_WAIT);
    return future;
}

}  // namespace BV
