/*
 * Draws each input texture into a texture of the trackers' size, queues an asynchronous read of it
 * and hands out the oldest read as tracking input. The read() method drives this: it renews the
 * queue when its settings change, draws, takes or defers the oldest read, then enqueues the new
 * one. A ReadRecord travels with each read, so that picture, texture and timestamp of an input
 * belong to the same frame even when that frame is an earlier one. Where reading fails, the input
 * carries the current texture and no picture.
 */
#include "Src/CoreManager/internal/TrackingImageReadBack.h"

#include <optional>

#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"

#include "Src/Common/Log.h"
#include "Src/Image/GPUConverters/RGB2NV21Convertor.h"
#include "Src/OpenGL/Textures/AsyncTextureReader.h"
#include "Src/OpenGL/Textures/AsyncTextureReaderQueue.h"
#include "Src/OpenGL/CommonShaders/ShDrawTexture.h"
#include "Src/OpenGL/Textures/TexturePool.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/TrackingManager.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <future>
#include <utility>

namespace BV {

namespace {

constexpr const char* RGBY_SHADER = "/shaders/common/drawTextureRGBY.glsl";
// An RGBA texel has four one-byte channels, so it carries four neighbouring grey pixels of a row.
constexpr int GREY_PIXELS_PER_TEXEL = 4;

// Carried with each read: the engine texture of the frame read, and what was drawn.
struct ReadRecord {
    // Moved out when the read is taken, so a record waiting for reuse does not keep a frame's
    // texture alive.
    SharedTexture texture;
    Timestamp timestamp;
    ColorSpace colorSpace = ColorSpace::RGBY;
};

Tracking::ManagerController::TrackingInput inputWithoutImage(SharedTexture texture, const Timestamp& timestamp,
                                                             const ImageProcessingConfigPtr& config,
                                                             SharedTexture stereoTexture) {
    return {nullptr, std::move(texture), timestamp, std::move(stereoTexture), config};
}

// Wraps a finished input in a future that is already fulfilled, so callers handle immediate and
// deferred inputs alike.
Tracking::ManagerController::TrackingInputFuture ready(Tracking::ManagerController::TrackingInput input) {
    std::promise<Tracking::ManagerController::TrackingInput> promise;
    promise.set_value(std::move(input));
    return promise.get_future();
}

// The oldest read as the frame's input; the record goes back for reuse.
Tracking::ManagerController::TrackingInput inputFromQueue(AsyncTextureReaderQueue& queue,
                                                          const ImageProcessingConfigPtr& config,
                                                          const SharedTexture& stereoTexture) {
    auto [image, userData] = queue.getImage();
    Tracking::ManagerController::TrackingInput input{nullptr, nullptr, {}, stereoTexture, config};
    ColorSpace drawn = ColorSpace::RGBY;
    // The cast copies the pointer, and that copy ends with this block; otherwise the use count
    // tested below could not be one.
    if (auto record = std::static_pointer_cast<ReadRecord>(userData)) {
        input.texture = std::move(record->texture);
        input.timestamp = record->timestamp;
        drawn = record->colorSpace;
    }
    // Only a record that nobody else holds is reused, since read() overwrites its fields for a
    // later frame.
    if (userData && userData.use_count() == 1)
        queue.userDataPool.push_back(std::move(userData));
    if (image && drawn == ColorSpace::Grayscale) {
        // Four luma bytes per texel: the same bytes seen as a grey picture four times as
        // wide, which keeps the read picture alive.
        std::shared_ptr<ImageObjC> read = image;
        // A read 185 texels wide becomes a picture 740 pixels wide; height and bytesPerRow stay,
        // as the bytes are not moved. The deallocator frees nothing itself: its captured pointer
        // holds the read picture until the grey one is gone.
        input.image = std::make_shared<ImageObjC>(image->data, image->width * GREY_PIXELS_PER_TEXEL, image->height,
                                                  image->bytesPerRow, ColorSpace::Grayscale,
                                                  ImageBase::Deallocator([read](unsigned char*) {}));
    } else {
        input.image = std::move(image);
    }
    return input;
}

void logReadFailure(const std::exception& error) {
    BV_LOG_ERROR("Caught exception while reading image, details %s\n", error.what());
}

// A deferred input that is never taken still takes its read off the queue, so that the
// next frame's input is that frame's read.
struct DiscardUnlessTaken {
    explicit DiscardUnlessTaken(std::shared_ptr<AsyncTextureReaderQueue> queue) : queue(std::move(queue)) {}
    // A copy would discard a second read for the same input, so the guard is shared through a
    // shared_ptr instead.
    DiscardUnlessTaken(const DiscardUnlessTaken&) = delete;
    DiscardUnlessTaken& operator=(const DiscardUnlessTaken&) = delete;
    ~DiscardUnlessTaken() {
        if (!taken)
            queue->discardImage();
    }
    std::shared_ptr<AsyncTextureReaderQueue> queue;
    bool taken = false;
};

}  // namespace

TrackingImageReadBack::TrackingImageReadBack(Tracking::ManagerController& controller) : controller_(controller) {}
TrackingImageReadBack::~TrackingImageReadBack() = default;

// Shrinks the size to about the given area, keeping the proportions, and never enlarges it beyond
// the rounding. For 1920x1080 and an area of 307200 the scale is about 0.385, which gives 739x415
// and after rounding 740x416. The rounding can thus end slightly above the area.
Size<int> TrackingImageReadBack::targetSize(Size<int> texture, std::uint32_t area) {
    int width = texture.width;
    int height = texture.height;
    const double pixels = static_cast<double>(width) * static_cast<double>(height);
    if (static_cast<double>(area) < pixels) {
        const double scale = std::sqrt(static_cast<double>(area) / pixels);
        width = static_cast<int>(width * scale);
        height = static_cast<int>(height * scale);
    }
    // Nearest multiple of four, halves upwards (737 gives 736, 738 gives 740), and at least 4, so
    // that tiny sizes do not become zero. The grey path relies on it to divide the width by four
    // without a remainder.
    const auto roundToFour = [](int value) { return std::max((value + 2) & ~3, 4); };
    return {roundToFour(width), roundToFour(height)};
}

// The texture must not be null, as its size is read at once. The returned input may describe an
// earlier frame than the one passed in; the arguments themselves fill it only when there is no
// read to use.
Tracking::ManagerController::TrackingInputFuture TrackingImageReadBack::read(const SharedTexture& texture,
                                                                             const Timestamp& timestamp,
                                                                             const ImageProcessingConfigPtr& config,
                                                                             const SharedTexture& stereoTexture,
                                                                             std::int32_t framesDelay) {
    const bool profiling = ProfilingFilter::NativeCPU->isEnabled();
    ProfilingMarkerScope total(profiling, "buildInputImageTotal");
    total.begin();
    const Tracking::ColorSpaceSet* accepted = controller_.getSupportedColorspaces();
    // Without a set of supported colour spaces the RGBY drawing is used.
    const bool grayscale = accepted && accepted->contains(ColorSpace::Grayscale);
    const ColorSpace colorSpace = grayscale ? ColorSpace::Grayscale : ColorSpace::RGBY;
    const Size<int> inputSize{texture->getWidth(), texture->getHeight()};
    const Size<int> size = targetSize(inputSize, controller_.getSupportedResolutionArea());

    // Reads still waiting in the old queue are given up on a change. A deferred input made earlier
    // shares ownership of its queue, so that queue object outlives the replacement.
    if (!textureReadingQueue_ || readingQueueInputSize_ != inputSize || readingQueueColorSpace_ != colorSpace ||
        readingQueueFramesDelay_ != framesDelay) {
        BV_LOG_INFO("CORE: Recreating async texture reading queue. Frames delay: %d\n", framesDelay);
        clearQueue();
        textureReadingQueue_ = std::make_shared<AsyncTextureReaderQueue>(
            framesDelay, true, [] { return AsyncTextureReader::createDefault(true); });
        readingQueueInputSize_ = inputSize;
        readingQueueColorSpace_ = colorSpace;
        readingQueueFramesDelay_ = framesDelay;
    }

    Size<int> readSize = size;
    if (grayscale) {
        if (!grayscaleConvertor_)
            grayscaleConvertor_ =
                std::make_unique<RGB2NV21Convertor>(RGB2NV21Convertor::Format::NV12, RGB2NV21Convertor::RenderTo::RG);
        grayscaleConvertor_->initialize(size.width, size.height, 1);
        // The target is narrower by the packing: a grey picture of 740x416 is drawn into 185x416
        // texels.
        readSize.width = size.width / GREY_PIXELS_PER_TEXEL;
    }
    SharedTexture readTexture = TexturePool::Instance()->createTexture(
        readSize, TexturePool::Type::ToRead, ColorSpace::RGBA, OpenGL::TextureDataType::UnsignedByte);
    // Nothing has been drawn or queued at this point, so the frame simply goes on without a
    // picture.
    if (!readTexture)
        return ready(inputWithoutImage(texture, timestamp, config, stereoTexture));
    draw(texture, readTexture, grayscale, readSize);

    // A local owner keeps this queue alive for the lambdas below, whatever happens to the member
    // meanwhile.
    const std::shared_ptr<AsyncTextureReaderQueue> queue = textureReadingQueue_;
    try {
        Tracking::ManagerController::TrackingInputFuture input;
        // Optional, so that the dequeue marker can be ended before the enqueue marker begins,
        // while input stays in scope.
        std::optional<ProfilingMarkerScope> dequeueScope;
        dequeueScope.emplace(profiling, "CoreManager second dequeue async");
        dequeueScope->begin();
        // In synchronous mode a read that is available is taken right here, before this frame's
        // own read is queued. Otherwise the taking is put off until someone asks the future for
        // its value.
        if (controller_.getEffectiveRunMode() == Tracking::ManagerController::Synchronous && queue->canRead()) {
            // Filled in advance, so there is a usable input even if the lambda does not run.
            Tracking::ManagerController::TrackingInput made =
                inputWithoutImage(texture, timestamp, config, stereoTexture);
            // An exception is carried out of the callback and thrown again here, where the outer
            // handler turns it into an input without a picture. The callback writes to locals by
            // reference, so it must have finished before they are looked at.
            std::exception_ptr failure;
            controller_.runWithTrackingManager(
                [&](TrackingManager*) {
                    try {
                        made = inputFromQueue(*queue, config, stereoTexture);
                    } catch (...) {
                        failure = std::current_exception();
                    }
                },
                true, true);
            if (failure)
                std::rethrow_exception(failure);
            input = ready(std::move(made));
        } else {
            // The future's stored function becomes the guard's last owner. Dropping the future
            // unused, also when enqueueing below throws, therefore destroys the guard and discards
            // one read.
            auto guard = std::make_shared<DiscardUnlessTaken>(queue);
            // A deferred function runs on the thread that first waits for or gets the result. By
            // then read() has returned, so its handler cannot help and the function needs one of
            // its own.
            input = std::async(std::launch::deferred, [guard, texture, timestamp, config, stereoTexture] {
                // Set before the read is tried, so a failing read is not followed by a discard
                // that would remove another frame's.
                guard->taken = true;
                try {
                    return inputFromQueue(*guard->queue, config, stereoTexture);
                } catch (const std::exception& error) {
                    logReadFailure(error);
                    return inputWithoutImage(texture, timestamp, config, stereoTexture);
                }
            });
        }

        dequeueScope.reset();
        ProfilingMarkerScope enqueueScope(profiling, "CoreManager enqueue async");
        enqueueScope.begin();
        std::shared_ptr<ReadRecord> record;
        if (!queue->userDataPool.empty()) {
            record = std::static_pointer_cast<ReadRecord>(std::move(queue->userDataPool.back()));
            queue->userDataPool.pop_back();
        } else {
            record = std::make_shared<ReadRecord>();
        }
        // A reused record still has the values of its last frame, so all three fields are written
        // anew.
        record->texture = texture;
        record->timestamp = timestamp;
        record->colorSpace = colorSpace;
        // The texture is RGBA whichever way it was drawn; what its bytes mean is told by the
        // record's colorSpace.
        const auto enqueue = [&] { queue->enqueueReadingImage(readTexture, {}, record, ColorSpace::RGBA); };
        // A context-sensitive queue is fed only through the tracking manager; any other is fed
        // directly on the calling thread.
        if (!queue->isContextSensitive()) {
            enqueue();
        } else if (controller_.hasTrackingManager()) {
            std::exception_ptr failure;
            controller_.runWithTrackingManager(
                [&](TrackingManager*) {
                    try {
                        enqueue();
                    } catch (...) {
                        failure = std::current_exception();
                    }
                },
                true, true);
            if (failure)
                std::rethrow_exception(failure);
        }
        return input;
    } catch (const std::exception& error) {
        logReadFailure(error);
        return ready(inputWithoutImage(texture, timestamp, config, stereoTexture));
    }
}

// Size is in texels of the target, so for grey it is the already divided width. The grey branch
// needs grayscaleConvertor_ to exist and be initialized, which read() does first.
void TrackingImageReadBack::draw(const SharedTexture& texture, const SharedTexture& target, bool grayscale,
                                 Size<int> size) {
    // The frame buffer is kept while the size stays the same; only the attached texture changes
    // with each call.
    if (!trackingImageFrameBuffer_ || trackingImageFrameBuffer_->getWidth() != size.width ||
        trackingImageFrameBuffer_->getHeight() != size.height)
        trackingImageFrameBuffer_ = FrameBuffer::createUniquePtr(size, false);
    trackingImageFrameBuffer_->bind(GL_FRAMEBUFFER);
    trackingImageFrameBuffer_->attachColorTexture(target->getTextureId());
    if (grayscale) {
        grayscaleConvertor_->renderNV21Data(texture, false);
    } else {
        if (!drawTextureRGBY_)
            drawTextureRGBY_ = std::make_unique<ShDrawTexture>(false, RGBY_SHADER);
        drawTextureRGBY_->renderTexture(texture->getTextureId(), Common::Graphics::TextureOrientation(), 1.0f);
    }
    trackingImageFrameBuffer_->unbind(GL_FRAMEBUFFER);
}

void TrackingImageReadBack::clearQueue() {
    if (!textureReadingQueue_)
        return;
    // Moving the pointer out leaves the member null, so a repeated call returns early and read()
    // builds a new queue.
    const std::shared_ptr<AsyncTextureReaderQueue> queue = std::move(textureReadingQueue_);
    // The finishing half's objects belong to the tracking thread's context when it has one.
    controller_.runWithTrackingManager([&queue](TrackingManager*) { queue->clearFinishReadingResources(); }, true,
                                       true);
    // The starting half is released on the calling thread, after the finishing half.
    queue->clearStartReadingResources();
}

}  // namespace BV
