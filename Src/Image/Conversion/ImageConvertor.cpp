/*
 * Picks a converter for a pair of colour spaces and runs its per-frame work. The factory tests the
 * pair in a fixed order and returns an empty pointer when no branch fits. A converter first lets
 * its rotator bring the frame to the target size and orientation in the source's own layout, and
 * then recolours that result, so the colour step works on target-sized pixels. Outputs and rotator
 * images are members reused between calls, so a result has to be consumed before the same
 * converter runs again.
 */
#include "Src/Image/Conversion/ImageConvertor.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Image/Conversion/ImageConvertations.h"

#include <string>

namespace BV {
namespace {

// RGBY is not counted here, so the factory deals with it as a source beforehand, and Grayscale to
// RGBY ends without a converter.
bool isRGBx(ColorSpace colorSpace) {
    return colorSpace == ColorSpace::RGBA || colorSpace == ColorSpace::RGB || colorSpace == ColorSpace::BGR ||
           colorSpace == ColorSpace::BGRA;
}

}  // namespace

std::shared_ptr<ImageConvertorBase> ImageConvertorBase::createImageConvertorForColorspaces(ColorSpace source,
                                                                                           ColorSpace target) {
    // This test has to come first: RGBY to RGBY, for example, would otherwise enter the next block
    // and end in its null return.
    if (source == target)
        return std::make_shared<ImageConvertorSameColorspace>();
    if (source == ColorSpace::RGBY) {
        if (target == ColorSpace::Grayscale)
            return std::make_shared<ImageConvertorRGBAtoGray>();
        if (target == ColorSpace::RGBA)
            return std::make_shared<ImageConvertorRGBYtoRGBA>();
        // Leaving here keeps RGBY away from the general branches below; RGBY to RGB, for instance,
        // has no converter.
        return nullptr;
    }
    // Other targets fall through: YCbCr to RGB matches none of the later tests and reaches the
    // final null return.
    if (source == ColorSpace::YCbCr) {
        if (target == ColorSpace::RGBA)
            return std::make_shared<ImageConvertorYuv2RGBA>();
        if (target == ColorSpace::Grayscale)
            return std::make_shared<ImageConvertorYuv2Gray>();
    }
    // Equal pairs, RGBY and YCbCr are settled by now, so RGBA, RGB, BGR and BGRA are the sources
    // that get a converter here.
    if (target == ColorSpace::Grayscale)
        return isRGBx(source) ? std::make_shared<ImageConvertorRGBxToGray>() : nullptr;
    if (source == ColorSpace::BGRA && target == ColorSpace::RGBA)
        return std::make_shared<ImageConvertorBGRAtoRGBA>();
    if (source == ColorSpace::Grayscale && isRGBx(target))
        return std::make_shared<ImageConvertorGray2RGBx>(target);
    return nullptr;
}

std::shared_ptr<const ImageBase> ImageConvertorSameColorspace::convertImage(const ImageBase& input,
                                                                            RectTransform transform,
                                                                            ImageSize targetSize) {
    // There is no colour step and no output member, so the caller gets the rotator's cached image,
    // or the input itself when size and orientation already fit.
    return rotator.transformAndResizeImage(input, transform, targetSize);
}

std::shared_ptr<const ImageBase> ImageConvertorBGRAtoRGBA::convertImage(const ImageBase& input, RectTransform transform,
                                                                        ImageSize targetSize) {
    const auto transformed = rotator.transformAndResizeImage(input, transform, targetSize);
    ensureImageOfSize(output, targetSize, ColorSpace::RGBA);
    // The transformed frame may be the caller's own input, so the channels are reordered into a
    // separate output and the input stays unmodified.
    ImageConvertations::convertBGRAImageToRGBA(*transformed, *output);
    return output;
}

std::shared_ptr<const ImageBase> ImageConvertorRGBYtoRGBA::convertImage(const ImageBase& input, RectTransform transform,
                                                                        ImageSize targetSize) {
    const auto transformed = rotator.transformAndResizeImage(input, transform, targetSize);
    ensureImageOfSize(temporary, targetSize, ColorSpace::RGB);
    ensureImageOfSize(output, targetSize, ColorSpace::RGBA);
    // Going through RGB drops the fourth byte, and the way back fills it with 255: (10, 20, 30,
    // 77) becomes (10, 20, 30) and then (10, 20, 30, 255).
    ImageConvertations::convertRGBAImageToRGB(*transformed, *temporary);
    ImageConvertations::convertRGBImageToRGBA(*temporary, *output);
    return output;
}

std::shared_ptr<const ImageBase> ImageConvertorRGBAtoGray::convertImage(const ImageBase& input, RectTransform transform,
                                                                        ImageSize targetSize) {
    const auto transformed = rotator.transformAndResizeImage(input, transform, targetSize);
    ensureImageOfSize(output, targetSize, ColorSpace::Grayscale);
    // The fourth byte of the RGBY source is treated as an alpha byte by this conversion.
    ImageConvertations::convertRGBAImageToGrayscale(*transformed, *output);
    return output;
}

std::shared_ptr<const ImageBase> ImageConvertorRGBxToGray::convertImage(const ImageBase& input, RectTransform transform,
                                                                        ImageSize targetSize) {
    // The converter stores no source colour space, so the conversion is chosen from the input on
    // every call. An unsupported input throws before the rotator or the output is touched.
    void (*conversion)(const ImageBase&, ImageBase&) = nullptr;
    switch (input.colorSpace) {
        case ColorSpace::RGBA: conversion = &ImageConvertations::convertRGBAImageToGrayscale; break;
        case ColorSpace::RGB: conversion = &ImageConvertations::convertRGBImageToGrayscale; break;
        case ColorSpace::BGR: conversion = &ImageConvertations::convertBGRImageToGrayscale; break;
        case ColorSpace::BGRA: conversion = &ImageConvertations::convertBGRAImageToGrayscale; break;
        default:
            throw Exception("[ImageConvertations] Unknown colorspace for conversion to grayscale " +
                            std::to_string(static_cast<int>(input.colorSpace)));
    }
    const auto transformed = rotator.transformAndResizeImage(input, transform, targetSize);
    ensureImageOfSize(output, targetSize, ColorSpace::Grayscale);
    conversion(*transformed, *output);
    return output;
}

std::shared_ptr<const ImageBase> ImageConvertorYuv2RGBA::convertImage(const ImageBase& input, RectTransform transform,
                                                                      ImageSize targetSize) {
    // The chroma plane is handled as an image of its own, because it has to be resized and turned
    // separately from the luma.
    const ImageBase chroma = input.imageFromAdditionalDataPlane();
    if (targetSize.width % 2 != 0) {
        BV_LOG_WARNING("YUV2RGBA Convertor is running with incorrect target size width! Size: %d %d\n",
                       targetSize.width, targetSize.height);
        // Both sides must be even because the chroma below gets exactly half of each. A 5 x 3
        // request becomes 6 x 4 with 3 x 2 chroma, and the caller receives the 6 x 4 image.
        ++targetSize.width;
    }
    if (targetSize.height % 2 != 0) {
        BV_LOG_WARNING("YUV2RGBA Convertor is running with incorrect target size height! Size: %d %d\n",
                       targetSize.width, targetSize.height);
        ++targetSize.height;
    }
    // Two rotators are needed: with a single one, the chroma pass could overwrite or replace the
    // cached luma image before the two are combined.
    const auto luma = rotator.transformAndResizeImage(input, transform, targetSize);
    const auto chromaResult =
        chromaRotator.transformAndResizeImage(chroma, transform, {targetSize.width / 2, targetSize.height / 2});
    ensureImageOfSize(output, targetSize, ColorSpace::RGBA);
    ImageConvertations::convertNV12ImageToRGBA(*luma, *output, chromaResult.get());
    return output;
}

std::shared_ptr<const ImageBase> ImageConvertorYuv2Gray::convertImage(const ImageBase& input, RectTransform transform,
                                                                      ImageSize targetSize) {
    // If no step was needed, this pointer refers to the input without owning it, and the view
    // returned below is valid only as long as the input's pixels are. Otherwise the view shares
    // the rotator's cached image, whose pixels the next call may overwrite.
    std::shared_ptr<const ImageBase> transformed = rotator.transformAndResizeImage(input, transform, targetSize);
    // The view keeps the luma image alive through its release callable.
    return std::make_shared<ImageBase>(
        transformed->data, transformed->width, transformed->height, transformed->bytesPerRow, ColorSpace::Grayscale,
        ImageBase::Deallocator([keep = transformed](unsigned char*) mutable { keep.reset(); }));
}

std::shared_ptr<const ImageBase> ImageConvertorGray2RGBx::convertImage(const ImageBase& input, RectTransform transform,
                                                                       ImageSize targetSize) {
    const auto transformed = rotator.transformAndResizeImage(input, transform, targetSize);
    ensureImageOfSize(output, targetSize, targetColorSpace);
    // The choice goes by pixel size: three-byte targets take the RGB path, RGBA and BGRA the
    // four-byte one.
    if (targetColorSpace == ColorSpace::RGB || targetColorSpace == ColorSpace::BGR)
        ImageConvertations::convertGrayscaleImageToRGB(*transformed, *output);
    else
        ImageConvertations::convertGrayscaleImageToRGBA(*transformed, *output);
    return output;
}

}  // namespace BV
