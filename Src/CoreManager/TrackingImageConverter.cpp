/*
 * Searches the targets in order of preference for a converter from the frame's colour space, keeps
 * the one it finds for the frames that follow, and falls back to the caller's own pointer where no
 * conversion is possible.
 */
#include "Src/CoreManager/TrackingImageConverter.h"

#include <array>

#include "Src/Image/Conversion/ImageConvertor.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV {

namespace {
// Grey first: the smallest frame, and what the feature trackers read.
constexpr std::array<ColorSpace, 3> PREFERRED_TARGETS{ColorSpace::Grayscale, ColorSpace::RGBA, ColorSpace::RGBY};
}  // namespace

TrackingImageConverter::TrackingImageConverter() = default;
TrackingImageConverter::~TrackingImageConverter() = default;

const ImageObjC* TrackingImageConverter::convert(const ImageObjC* frame,
                                                 const Tracking::ImageTrackingParameters::ColorSpaces& accepted) {
    // An empty set counts as no restriction, and a null frame comes back as null.
    if (!frame || accepted.empty() || accepted.contains(frame->colorSpace))
        return frame;
    // A search that found nothing leaves converter_ null, so it runs again on the next frame that
    // needs converting.
    if (!converter_ || source_ != frame->colorSpace || !accepted.contains(target_)) {
        converter_.reset();
        for (ColorSpace target : PREFERRED_TARGETS) {
            if (!accepted.contains(target))
                continue;
            if (auto converter = ImageConvertorBase::createImageConvertorForColorspaces(frame->colorSpace, target)) {
                converter_ = std::move(converter);
                source_ = frame->colorSpace;
                target_ = target;
                break;
            }
        }
    }
    if (!converter_)
        return frame;
    converted_ = converter_->convertImage(*frame, RectTransform(0), ImageSize{frame->width, frame->height});
    // converted_ owns the picture behind the returned pointer; a null result or another image type
    // gives the frame back unconverted.
    const auto* image = dynamic_cast<const ImageObjC*>(converted_.get());
    return image ? image : frame;
}

}  // namespace BV
