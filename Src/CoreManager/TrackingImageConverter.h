#pragma once
// Hands the trackers the camera frame in a colour space every one of them accepts. A
// device camera delivers the colour space it is asked for; a host's frame in another one
// is converted here, once for all trackers (to grey where grey is accepted).

#include <memory>
#include <unordered_set>

#include "Src/Image/Formats/ColorSpaceTypes.h"
#include "Src/Tracking/Parameters/ImageTrackingParameters.h"

namespace BV {

class ImageConvertorBase;
class ImageBase;
class ImageObjC;

class TrackingImageConverter {
public:
    TrackingImageConverter();
    ~TrackingImageConverter();

    // The frame itself when the trackers accept its colour space, or when no converter
    // reaches an accepted one; else the converted frame, valid until the next call.
    const ImageObjC* convert(const ImageObjC* frame, const Tracking::ImageTrackingParameters::ColorSpaces& accepted);

private:
    ColorSpace source_ = ColorSpace::Undefined;
    ColorSpace target_ = ColorSpace::Undefined;
    std::shared_ptr<ImageConvertorBase> converter_;
    std::shared_ptr<const ImageBase> converted_;
};

}  // namespace BV
