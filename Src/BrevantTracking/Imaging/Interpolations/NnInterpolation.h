#pragma once
// Nearest pixel of one channel, or of all channels when the channel index is negative.

#include "Src/BrevantTracking/Imaging/ImageDecorator.h"

namespace BV {

class NnInterpolation : public ImageDecorator {
    BV_OBJECT_HANDLE(NnInterpolation, ImageDecorator)

public:
    NnInterpolation();
    // The none object, after a report, when the channel index is not below the channels.
    static NnInterpolation make(ImageCRef image, int channelIndex);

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
