#pragma once
// Mean of a small window of one channel around each mapped point; 3 × 3 and 3 × 1
// windows take a specialised path (SSE2 for the window origins, four points a step).

#include "Src/BrevantTracking/Imaging/ImageDecorator.h"

namespace BV {

class BoxBlurInterpolation : public ImageDecorator {
    BV_OBJECT_HANDLE(BoxBlurInterpolation, ImageDecorator)

public:
    BoxBlurInterpolation();
    // Reports, then throws std::invalid_argument, when the channel or the kernel size is invalid.
    BoxBlurInterpolation(ImageCRef image, int channelIndex, short kernelWidth, short kernelHeight);

    int height() const override;
    int width() const override;
    int channels() const override;
    void const* getImageId() const override;
    using ImageDecorator::evaluate;
    void evaluate(std::span<Point<float>> points, AffineTransform2D<float> const& transform,
                  std::span<short> values) const override;
};

class BoxBlurInterpolationFactory : public ImageDecoratorFactory {
    BV_OBJECT_HANDLE(BoxBlurInterpolationFactory, ImageDecoratorFactory)

public:
    BoxBlurInterpolationFactory();
    Object create(ImageCRef image) const override;
    int getChannelIndex() const;
    void setChannelIndex(int value);
    int getKernelWidth() const;
    void setKernelWidth(int value);
    int getKernelHeight() const;
    void setKernelHeight(int value);

    static Property const ChannelIndexProperty;
    static Property const KernelWidthProperty;
    static Property const KernelHeightProperty;
};

}  // namespace BV
