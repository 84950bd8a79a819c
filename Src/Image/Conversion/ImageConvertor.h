#pragma once
// Colour-space converters for tracker inputs: one call resizes, turns and
// mirrors a camera frame and converts it to the colour space a model wants.
// The result is the converter's own cached image (or the input itself) and
// stays valid until the next convertImage on the same converter.

#include "Src/Image/Conversion/ImageDownscaleRotator.h"

#include <memory>

namespace BV {

class ImageConvertorBase {
public:
    virtual ~ImageConvertorBase() = default;
    virtual std::shared_ptr<const ImageBase> convertImage(const ImageBase& input, RectTransform transform,
                                                          ImageSize targetSize) = 0;

    // The converter for the pair, or an empty pointer when there is none.
    static std::shared_ptr<ImageConvertorBase> createImageConvertorForColorspaces(ColorSpace source, ColorSpace target);

protected:
    ImageDownscaleRotator rotator;
};

class ImageConvertorSameColorspace final : public ImageConvertorBase {
public:
    std::shared_ptr<const ImageBase> convertImage(const ImageBase& input, RectTransform transform,
                                                  ImageSize targetSize) override;
};

class ImageConvertorBGRAtoRGBA final : public ImageConvertorBase {
public:
    std::shared_ptr<const ImageBase> convertImage(const ImageBase& input, RectTransform transform,
                                                  ImageSize targetSize) override;

private:
    std::shared_ptr<ImageObjC> output;
};

class ImageConvertorRGBYtoRGBA final : public ImageConvertorBase {
public:
    std::shared_ptr<const ImageBase> convertImage(const ImageBase& input, RectTransform transform,
                                                  ImageSize targetSize) override;

private:
    std::shared_ptr<ImageObjC> output;
    std::shared_ptr<ImageObjC> temporary;
};

class ImageConvertorRGBAtoGray final : public ImageConvertorBase {
public:
    std::shared_ptr<const ImageBase> convertImage(const ImageBase& input, RectTransform transform,
                                                  ImageSize targetSize) override;

private:
    std::shared_ptr<ImageObjC> output;
};

class ImageConvertorRGBxToGray final : public ImageConvertorBase {
public:
    // Throws BV::Exception for inputs other than RGBA, RGB, BGR and BGRA.
    std::shared_ptr<const ImageBase> convertImage(const ImageBase& input, RectTransform transform,
                                                  ImageSize targetSize) override;

private:
    std::shared_ptr<ImageObjC> output;
};

class ImageConvertorYuv2RGBA final : public ImageConvertorBase {
public:
    // Odd target sizes are warned about and rounded up to the next even size.
    std::shared_ptr<const ImageBase> convertImage(const ImageBase& input, RectTransform transform,
                                                  ImageSize targetSize) override;

private:
    ImageDownscaleRotator chromaRotator;  // moves Cb, Cr pairs together
    std::shared_ptr<ImageObjC> output;
};

class ImageConvertorYuv2Gray final : public ImageConvertorBase {
public:
    // The luma plane itself, seen as a gray image (no copy).
    std::shared_ptr<const ImageBase> convertImage(const ImageBase& input, RectTransform transform,
                                                  ImageSize targetSize) override;
};

class ImageConvertorGray2RGBx final : public ImageConvertorBase {
public:
    explicit ImageConvertorGray2RGBx(ColorSpace target) : targetColorSpace(target) {}
    std::shared_ptr<const ImageBase> convertImage(const ImageBase& input, RectTransform transform,
                                                  ImageSize targetSize) override;

private:
    ColorSpace targetColorSpace;
    std::shared_ptr<ImageObjC> output;
};

}  // namespace BV
