#pragma once
// Nearest pixel of one channel, or of all channels when the channel index is negative.

#include "Src/BrevantTracking/Imaging/ImageDecorator.h"

namespace BV {

class NnInterpolation : public ImageDecorator {
    BV_OBJECT_HANDLE(NnInterpolation, ImageDecorator)

public:
    NnInterpolation();
    // Reports, then throws std::invalid_argument, when the channel index is not below the channels.
    NnInterpolation(ImageCRef image, int channelIndex);

    int height() const override;
    int width() const override;
    int channels() const override;
    void const* getImageId() const override;
    using ImageDecorator::evaluate;
    void evaluate(std::span<Point<float>> points, AffineTransform2D<float> const& transform,
                  std::span<short> values) const override;
    cv::Mat evaluateImage() const override;
};

class NnInterpolationFactory : public ImageDecoratorFactory {
    BV_OBJECT_HANDLE(NnInterpolationFactory, ImageDecoratorFactory)

public:
    NnInterpolationFactory();
    Object create(ImageCRef image) const override;
    int getChannelIndex() const;
    void setChannelIndex(int value);

    static Property const ChannelIndexProperty;
};

}  // namespace BV
