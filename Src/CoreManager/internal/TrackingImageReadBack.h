#pragma once
// The trackers' picture of a frame that reaches the engine as a texture only: a copy of
// the texture, scaled down to the area the trackers want, drawn in grey (four pixels per
// RGBA texel) when every tracker takes grey, else in RGBY (the fourth byte the luma), and
// read back asynchronously. The read is taken where the frame is tracked: on the tracking
// thread when tracking runs there.

#include "Src/Common/Geometry/Size.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Timestamp.h"
#include "Src/Image/Formats/ColorSpaceTypes.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/Tracking/TrackingManagerController.h"

#include <cstdint>
#include <memory>

namespace BV {

class AsyncTextureReaderQueue;
class RGB2NV21Convertor;
class ShDrawTexture;

class TrackingImageReadBack {
public:
    explicit TrackingImageReadBack(Tracking::ManagerController& controller);
    ~TrackingImageReadBack();
    TrackingImageReadBack(const TrackingImageReadBack&) = delete;
    TrackingImageReadBack& operator=(const TrackingImageReadBack&) = delete;

    // The size drawn for a texture: scaled (truncated) to at most `area` pixels, then
    // each side rounded to the nearest multiple of 4 (halves up), never below 4.
    static Size<int> targetSize(Size<int> texture, std::uint32_t area);

    // The tracking input of the frame whose engine texture is `texture`: the picture read
    // back, or none when reading failed (logged). The queue is made again when the
    // texture's size, the colour space or `framesDelay` changed. Needs the engine's
    // OpenGL context current.
    Tracking::ManagerController::TrackingInputFuture read(const SharedTexture& texture, const Timestamp& timestamp,
                                                          const ImageProcessingConfigPtr& config,
                                                          const SharedTexture& stereoTexture, std::int32_t framesDelay);

    // Finishes and drops the reading queue (its finishing half on the tracking thread).
    void clearQueue();

    bool hasQueue() const { return textureReadingQueue_ != nullptr; }
    ColorSpace queueColorSpace() const { return readingQueueColorSpace_; }
    Size<int> queueInputSize() const { return readingQueueInputSize_; }
    std::int32_t queueFramesDelay() const { return readingQueueFramesDelay_; }

private:
    void draw(const SharedTexture& texture, const SharedTexture& target, bool grayscale, Size<int> size);

    Tracking::ManagerController& controller_;
    Size<int> readingQueueInputSize_{0, 0};
    ColorSpace readingQueueColorSpace_ = ColorSpace::Undefined;
    std::int32_t readingQueueFramesDelay_ = 0;
    FrameBuffer::UniquePtr trackingImageFrameBuffer_;
    std::shared_ptr<AsyncTextureReaderQueue> textureReadingQueue_;
    std::unique_ptr<RGB2NV21Convertor> grayscaleConvertor_;
    std::unique_ptr<ShDrawTexture> drawTextureRGBY_;
};

}  // namespace BV
