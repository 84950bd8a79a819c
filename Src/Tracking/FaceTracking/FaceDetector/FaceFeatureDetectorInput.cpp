/*
 * Holds one frame as an image, a texture or both, and fills each from its getter on the first
 * request. The const accessors write to mutable members without a lock, so first requests on one
 * object must not run on two threads at once.
 */
#include "Src/Tracking/FaceTracking/FaceDetector/IFaceFeatureDetector.h"

namespace BV::Tracking::Face {

FaceFeatureDetectorInput FaceFeatureDetectorInput::ofImage(const ImageBase* image) {
    FaceFeatureDetectorInput input;
    input.image_ = image;
    return input;
}

FaceFeatureDetectorInput FaceFeatureDetectorInput::ofTexture(SharedTexture texture) {
    FaceFeatureDetectorInput input;
    input.texture_ = std::move(texture);
    return input;
}

// A moved-from std::function may still hold its target and a moved raw pointer keeps its value, so
// these are exchanged for empty ones.
FaceFeatureDetectorInput::FaceFeatureDetectorInput(FaceFeatureDetectorInput&& other) noexcept
    : imageGetter_(std::exchange(other.imageGetter_, {})),
      textureGetter_(std::exchange(other.textureGetter_, {})),
      image_(std::exchange(other.image_, nullptr)),
      texture_(std::move(other.texture_)) {}

FaceFeatureDetectorInput& FaceFeatureDetectorInput::operator=(FaceFeatureDetectorInput&& other) noexcept {
    if (this != &other) {
        imageGetter_ = std::exchange(other.imageGetter_, {});
        textureGetter_ = std::exchange(other.textureGetter_, {});
        image_ = std::exchange(other.image_, nullptr);
        texture_ = std::move(other.texture_);
        other.texture_.reset();
    }
    return *this;
}

const ImageBase* FaceFeatureDetectorInput::getImage() const {
    if (!image_ && imageGetter_) {
        // If the getter throws it is not cleared, and the next call runs it again.
        image_ = imageGetter_();
        imageGetter_ = {};
    }
    return image_;
}

const SharedTexture& FaceFeatureDetectorInput::getTexture() const {
    if (!texture_ && textureGetter_) {
        texture_ = textureGetter_();
        textureGetter_ = {};
    }
    return texture_;
}

// Can turn from true to false: a getter counts as a texture until getTexture() has run it and
// received none.
bool FaceFeatureDetectorInput::hasTexture() const { return texture_ || textureGetter_; }

}  // namespace BV::Tracking::Face
