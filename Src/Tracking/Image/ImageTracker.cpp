/*
 * Puts a stereo image read back from its texture and a camera texture into the frame's
 * imageTrackingData, each only when the parameters require it. The reader and the kept stereo
 * image live on between frames; the camera path keeps nothing. The stereo step runs first, and
 * when it throws for a missing texture the frame gets no new camera texture either.
 */
#include "Src/Tracking/Image/ImageTracker.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/OpenGL/Textures/TexturePool.h"
#include "Src/OpenGL/Textures/TextureReader.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/TrackingData.h"

namespace BV::Tracking {

std::shared_ptr<BaseTracker> ImageTracker::createTracker(const TrackingParameters& parameters) {
    return std::make_shared<ImageTracker>(parameters);
}

ImageTracker::ImageTracker(const TrackingParameters&) {}
ImageTracker::~ImageTracker() = default;

std::uint32_t ImageTracker::getSupportedResolutionArea(const TrackingParameters& parameters) const {
    return parameters.getTargetResolutionArea();
}

const ColorSpaceSet& ImageTracker::getSupportedColorspaces(const TrackingParameters& parameters) const {
    return parameters.getTargetColorSpaces();
}

void ImageTracker::track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
                         const TrackingParameters& parameters) {
    // Takes a copy of the pointer, because the next call gives it away; the two calls cannot
    // simply be swapped.
    computeStereoImageIfRequired(image, texture, *data, parameters);
    generateCameraTextureIfRequired(image, std::move(texture), *data, parameters);
}

void ImageTracker::computeStereoImageIfRequired(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData& data,
                                                const TrackingParameters& parameters) {
    // Dropping the kept image makes single frame mode read afresh once stereo is required again.
    if (!parameters.isStereoImageRequired()) {
        keptStereoImage_.reset();
        return;
    }
    const bool single = parameters.isSingleFrameMode();
    std::shared_ptr<ImageObjC> stereo;
    // Single frame mode reads once: the first frame stores its image and later frames share that
    // same object, without looking at stereoTexture, which may by then be null.
    if (single && keptStereoImage_) {
        stereo = keptStereoImage_;
    } else {
        const std::shared_ptr<TextureBase>& source = data.imageTrackingData.stereoTexture;
        if (!source)
            throw Exception("Stereo image required but no stereo texture provided");
        if (!reader_)
            reader_ = std::make_unique<TextureReader>();
        // Set before every read, since the source may change size between frames; the destination
        // below is made with the same width and height.
        reader_->desiredSize = {source->getWidth(), source->getHeight()};
        // A fresh image every read: the reader's cached image would change
        // under the frames that still hold the previous one.
        auto destination =
            std::make_shared<ImageObjC>(source->getWidth(), source->getHeight(), BV::ColorSpace::RGBA, false);
        stereo = reader_->readTextureToImage(source, std::move(destination));
        if (single) {
            keptStereoImage_ = stereo;
            // No further read is due while the kept image lasts; a later one makes a new reader.
            reader_.reset();
        } else {
            // Outside single frame mode nothing is kept, so a return to that mode starts from a
            // new read instead of an old image.
            keptStereoImage_.reset();
        }
    }
    data.imageTrackingData.stereoImage = std::move(stereo);
}

void ImageTracker::generateCameraTextureIfRequired(const ImageObjC* image, std::shared_ptr<TextureBase> texture,
                                                   TrackingData& data, const TrackingParameters& parameters) {
    if (!parameters.isCameraTextureRequired())
        return;
    // A texture handed in wins over the image and is wrapped without an upload.
    if (texture) {
        data.imageTrackingData.cameraTexture = std::make_shared<TextureWithTransform>(std::move(texture));
    } else if (image) {
        // A pooled texture: a frame's upload goes back to the pool once the frame lets go.
        SharedTexture uploaded =
            TexturePool::Instance()->createTexture({image->width, image->height}, TexturePool::Type::ToRead,
                                                   BV::ColorSpace::RGBA, OpenGL::TextureDataType::UnsignedByte);
        if (uploaded) {
            uploaded->loadImage(image);
            data.imageTrackingData.cameraTexture = std::make_shared<TextureWithTransform>(std::move(uploaded));
        } else {
            // Cleared when the pool yields no texture, as when there is no input at all, so the
            // frame does not go on with a camera texture set earlier.
            data.imageTrackingData.cameraTexture.reset();
        }
    } else {
        data.imageTrackingData.cameraTexture.reset();
    }
}

}  // namespace BV::Tracking
