/*
 * Resizes, turns and mirrors an image by passing a current pointer from step to step; a step that
 * is not needed is skipped, and each one that runs writes into its own cached image, so source and
 * destination never overlap.
 */
#include "Src/Image/Conversion/ImageDownscaleRotator.h"

#include "Src/Image/Conversion/ImageConvertations.h"

namespace BV {

void ensureImageOfSize(std::shared_ptr<ImageObjC>& image, ImageSize size, ColorSpace colorSpace) {
    if (image && image->width == size.width && image->height == size.height)
        return;
    // Only the pointer is replaced, so whoever still holds the previous image keeps it intact.
    image = std::make_shared<ImageObjC>(size.width, size.height, colorSpace, false);
}

std::shared_ptr<const ImageBase> ImageDownscaleRotator::transformAndResizeImage(const ImageBase& input,
                                                                                RectTransform transform,
                                                                                ImageSize targetSize) {
    // The input itself, not owned: an aliasing pointer with no control block to allocate.
    std::shared_ptr<const ImageBase> current(std::shared_ptr<const ImageBase>(), &input);
    // The resize happens before the turn, so its size is the target with the sides exchanged. A
    // 640 x 480 input with a 480 x 640 target and one quarter turn gives 640 x 480 here, and no
    // resize is needed.
    const ImageSize beforeTurn = transform.swapsAxes() ? ImageSize{targetSize.height, targetSize.width} : targetSize;
    if (beforeTurn != ImageSize{input.width, input.height}) {
        ensureImageOfSize(resizedImage, beforeTurn, input.colorSpace);
        ImageConvertations::resizeImage(*current, *resizedImage, false);
        current = resizedImage;
    }
    if (transform.quarterTurns() != 0) {
        ensureImageOfSize(rotatedImage, targetSize, input.colorSpace);
        ImageConvertations::rotateImage(*current, *rotatedImage, transform);
        current = rotatedImage;
    }
    if ((transform.code & (RectTransform::FLIP_X | RectTransform::FLIP_Y)) != 0) {
        ensureImageOfSize(mirroredImage, targetSize, input.colorSpace);
        ImageConvertations::mirrorImage(*current, *mirroredImage, transform);
        current = mirroredImage;
    }
    return current;
}

}  // namespace BV
