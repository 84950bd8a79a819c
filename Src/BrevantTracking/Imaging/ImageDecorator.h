#pragma once
// The face pipeline's only way to read pictures: a chain of decorators that answers the
// values of the image at transformed points, one int16 per point and channel (8-bit
// pixel values, unscaled). Interpolations sit at the bottom; composite decorators
// change the request's coordinates and pass it on.

#include <span>

#include "Src/BrevantTracking/Data/Property.h"
#include "Src/BrevantTracking/Imaging/ImageRef.h"
#include "Src/BrevantTracking/Math/AffineTransform2D.h"

namespace BV {

class ImageDecorator : public Object {
    BV_OBJECT_HANDLE(ImageDecorator, Object)

public:
    virtual int height() const = 0;
    virtual int width() const = 0;
    virtual int channels() const = 0;
    // The pixel buffer at the bottom of the chain.
    virtual void const* getImageId() const = 0;
    // `values` holds points.size() × channels() entries.
    virtual void evaluate(std::span<Point<float>> points, AffineTransform2D<float> const& transform,
                          std::span<short> values) const = 0;
    // The grid point (c, r) row by row; `values` holds rows × cols × channels() entries.
    virtual void evaluate(int rows, int cols, AffineTransform2D<float> const& transform, std::span<short> values) const;
    // 8-bit, height() × width(), channels() channels.
    virtual cv::Mat evaluateImage() const;

    Tracking::Camera const& getCamera() const;
    void setCamera(Tracking::Camera const& camera);
    static bool hasImagePath(Object const& object);
    // The attached path, else that of a composite's inner decorator, else empty.
    static String getImagePath(Object const& object);
    static void setImagePath(Object& object, String const& path);

    static Property const CameraProperty;
    static AttachedProperty const ImagePathProperty;

protected:
    ImageDecorator() = default;
    // The H × W × C samples of the grid under `transform`, saturated to 8 bits.
    cv::Mat evaluateToImage(int rows, int cols, int channelCount, AffineTransform2D<float> const& transform) const;
};

class CompositeImageDecorator : public ImageDecorator {
    BV_OBJECT_HANDLE(CompositeImageDecorator, ImageDecorator)

public:
    virtual ImageDecorator const& getInnerDecorator() const = 0;
    int height() const override;
    int width() const override;
    int channels() const override;
    void const* getImageId() const override;

protected:
    CompositeImageDecorator() = default;
};

// Samples the inner decorator at Q(T(p)) and reports its own frame size.
class AffineTransformImageDecorator : public CompositeImageDecorator {
    BV_OBJECT_HANDLE(AffineTransformImageDecorator, CompositeImageDecorator)

public:
    AffineTransformImageDecorator();
    AffineTransformImageDecorator(ImageDecorator const& inner, AffineTransform2D<float> const& transform, int height,
                                  int width);
    // Throws std::logic_error for a decorator made without one (by class name).
    ImageDecorator const& getInnerDecorator() const override;
    int height() const override;
    int width() const override;
    using ImageDecorator::evaluate;
    void evaluate(std::span<Point<float>> points, AffineTransform2D<float> const& transform,
                  std::span<short> values) const override;
};

// T maps a point to (log-radius, angle); Q maps the polar plane into the inner frame.
// The points form leaves the Cartesian points in the caller's buffer.
class LogPolarImageDecorator : public CompositeImageDecorator {
    BV_OBJECT_HANDLE(LogPolarImageDecorator, CompositeImageDecorator)

public:
    LogPolarImageDecorator();
    LogPolarImageDecorator(ImageDecorator const& inner, AffineTransform2D<float> const& transform);
    // Throws std::logic_error for a decorator made without one (by class name).
    ImageDecorator const& getInnerDecorator() const override;
    int height() const override { return 6; }
    int width() const override { return 2147483647; }
    void evaluate(std::span<Point<float>> points, AffineTransform2D<float> const& transform,
                  std::span<short> values) const override;
    void evaluate(int rows, int cols, AffineTransform2D<float> const& transform,
                  std::span<short> values) const override;
    cv::Mat evaluateImage() const override;
};

class ImageDecoratorFactory : public Object {
    BV_OBJECT_HANDLE(ImageDecoratorFactory, Object)

public:
    // A decorator over the caller's pixels, or none when the settings do not fit them.
    virtual Object create(ImageCRef image) const = 0;
    // The same over a matrix the decorator keeps alive ("Image" attached).
    Object createOwning(cv::Mat const& image) const;

    static AttachedProperty const ImageProperty;

protected:
    ImageDecoratorFactory() = default;
};

}  // namespace BV
