#include "Src/BrevantTracking/Imaging/ImageDecorator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"

namespace BV {

using Detail::makeAttachedProperty;
using Detail::makeProperty;

Property const ImageDecorator::CameraProperty =
    makeProperty<ImageDecorator, Tracking::Camera>("Camera", PropertyFlags::ORDINARY);
AttachedProperty const ImageDecorator::ImagePathProperty =
    makeAttachedProperty<ImageDecorator, String>("ImagePath", PropertyFlags::ORDINARY);
AttachedProperty const ImageDecoratorFactory::ImageProperty =
    makeAttachedProperty<ImageDecoratorFactory, cv::Mat>("Image", PropertyFlags::INTERNAL);

template <>
struct ObjectFields<CompositeImageDecorator> {
    Polymorphic<ImageDecorator> inner;
    AffineTransform2D<float> transform;
};
template <>
struct ObjectFields<AffineTransformImageDecorator> : ObjectFields<CompositeImageDecorator> {
    int height = 0;
    int width = 0;
};
template <>
struct ObjectFields<LogPolarImageDecorator> : ObjectFields<CompositeImageDecorator> {};

namespace {

using CompositeFields = ObjectFields<CompositeImageDecorator>;
using AffineDecoratorFields = Detail::VirtualObjectFields<AffineTransformImageDecorator>;
using LogPolarFields = Detail::VirtualObjectFields<LogPolarImageDecorator>;

// The composite members of any composite decorator's record.
CompositeFields& compositeOf(Object const& object) {
    return dynamic_cast<CompositeFields&>(*Detail::ObjectDetails::block(object)->fields());
}
AffineDecoratorFields& affineOf(Object const& object) {
    return Detail::ObjectDetails::fields<AffineDecoratorFields>(object);
}
LogPolarFields& logPolarOf(Object const& object) { return Detail::ObjectDetails::fields<LogPolarFields>(object); }

// A composite made by class name has no inner decorator to reach through.
ImageDecorator const& innerOf(Object const& composite) {
    Polymorphic<ImageDecorator> const& inner = compositeOf(composite).inner;
    if (inner.isNone())
        throw std::logic_error("BV::CompositeImageDecorator: no inner decorator");
    return *inner;
}

// The grid's points into `points` (a samplers may move them, so each call fills them anew).
void fillGridPoints(int rows, int cols, std::vector<Point<float>>& points) {
    if (static_cast<long long>(rows) * cols < 0)
        throw std::length_error("BV::ImageDecorator: negative grid");
    points.clear();
    points.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            points.push_back({static_cast<float>(c), static_cast<float>(r)});
}

}  // namespace

void ImageDecorator::evaluate(int rows, int cols, AffineTransform2D<float> const& transform,
                              std::span<short> values) const {
    // Grow-only per thread: a patch sampled every frame costs no allocation.
    thread_local std::vector<Point<float>> points;
    fillGridPoints(rows, cols, points);
    evaluate(std::span<Point<float>>(points), transform, values);
}

cv::Mat ImageDecorator::evaluateToImage(int rows, int cols, int channelCount,
                                        AffineTransform2D<float> const& transform) const {
    cv::Mat samples(rows, cols, CV_16SC(channelCount));
    evaluate(rows, cols, transform,
             std::span<short>(samples.ptr<short>(), samples.total() * static_cast<std::size_t>(channelCount)));
    cv::Mat image;
    samples.convertTo(image, CV_8U);
    return image;
}

cv::Mat ImageDecorator::evaluateImage() const { return evaluateToImage(height(), width(), channels(), {}); }

Tracking::Camera const& ImageDecorator::getCamera() const {
    return Detail::readValue<Tracking::Camera>(*this, CameraProperty);
}
void ImageDecorator::setCamera(Tracking::Camera const& camera) { Detail::writeValue(*this, CameraProperty, camera); }

bool ImageDecorator::hasImagePath(Object const& object) { return object.hasAttached(ImagePathProperty); }
String ImageDecorator::getImagePath(Object const& object) {
    if (object.isNone())
        return String();
    if (hasImagePath(object))
        return Detail::readValue<String>(object, ImagePathProperty);
    if (isInstance<CompositeImageDecorator>(object))
        return getImagePath(compositeOf(object).inner.object());
    return String();
}
void ImageDecorator::setImagePath(Object& object, String const& path) {
    Detail::writeValue(object, ImagePathProperty, path);
}

int CompositeImageDecorator::height() const { return getInnerDecorator().height(); }
int CompositeImageDecorator::width() const { return getInnerDecorator().width(); }
int CompositeImageDecorator::channels() const { return getInnerDecorator().channels(); }
void const* CompositeImageDecorator::getImageId() const { return getInnerDecorator().getImageId(); }

AffineTransformImageDecorator::AffineTransformImageDecorator() {
    Detail::ObjectDetails::emplaceFields<AffineDecoratorFields>(*this);
    Detail::ObjectDetails::setClass<AffineTransformImageDecorator>(*this);
}

AffineTransformImageDecorator::AffineTransformImageDecorator(ImageDecorator const& inner,
                                                             AffineTransform2D<float> const& transform, int height,
                                                             int width)
    : AffineTransformImageDecorator() {
    AffineDecoratorFields& f = affineOf(*this);
    f.inner = Polymorphic<ImageDecorator>(inner);
    f.transform = transform;
    f.height = height;
    f.width = width;
}

ImageDecorator const& AffineTransformImageDecorator::getInnerDecorator() const { return innerOf(*this); }
int AffineTransformImageDecorator::height() const { return affineOf(*this).height; }
int AffineTransformImageDecorator::width() const { return affineOf(*this).width; }

void AffineTransformImageDecorator::evaluate(std::span<Point<float>> points, AffineTransform2D<float> const& transform,
                                             std::span<short> values) const {
    getInnerDecorator().evaluate(points, affineOf(*this).transform.compose(transform), values);
}

LogPolarImageDecorator::LogPolarImageDecorator() {
    Detail::ObjectDetails::emplaceFields<LogPolarFields>(*this);
    Detail::ObjectDetails::setClass<LogPolarImageDecorator>(*this);
}

LogPolarImageDecorator::LogPolarImageDecorator(ImageDecorator const& inner, AffineTransform2D<float> const& transform)
    : LogPolarImageDecorator() {
    LogPolarFields& f = logPolarOf(*this);
    f.inner = Polymorphic<ImageDecorator>(inner);
    f.transform = transform;
}

ImageDecorator const& LogPolarImageDecorator::getInnerDecorator() const { return innerOf(*this); }

void LogPolarImageDecorator::evaluate(std::span<Point<float>> points, AffineTransform2D<float> const& transform,
                                      std::span<short> values) const {
    ImageDecorator const& inner = getInnerDecorator();
    for (Point<float>& p : points) {
        Point<float> polar = transform(p);
        float rho = std::exp(polar.x);
        p = {rho * std::cos(polar.y), rho * std::sin(polar.y)};
    }
    inner.evaluate(points, logPolarOf(*this).transform, values);
}

void LogPolarImageDecorator::evaluate(int rows, int cols, AffineTransform2D<float> const& transform,
                                      std::span<short> values) const {
    if (transform.c != 0 || transform.b != 0) {
        ImageDecorator::evaluate(rows, cols, transform, values);
        return;
    }
    if (static_cast<long long>(rows) * cols < 0)
        throw std::length_error("BV::LogPolarImageDecorator: negative grid");
    ImageDecorator const& inner = getInnerDecorator();
    // Separable: one sine and cosine per row (angle), one exponential per column (radius).
    std::vector<Point<float>> angles(static_cast<std::size_t>(std::max(rows, 0)));
    for (int i = 0; i < rows; ++i) {
        float theta = transform.ty + static_cast<float>(i) * transform.d;
        angles[static_cast<std::size_t>(i)] = {std::cos(theta), std::sin(theta)};
    }
    std::vector<float> radii(static_cast<std::size_t>(std::max(cols, 0)));
    for (int j = 0; j < cols; ++j)
        radii[static_cast<std::size_t>(j)] = std::exp(transform.tx + static_cast<float>(j) * transform.a);
    std::vector<Point<float>> points;
    points.reserve(angles.size() * radii.size());
    for (Point<float> const& angle : angles)
        for (float rho : radii)
            points.push_back({rho * angle.x, rho * angle.y});
    inner.evaluate(std::span<Point<float>>(points), logPolarOf(*this).transform, values);
}

cv::Mat LogPolarImageDecorator::evaluateImage() const {
    ImageDecorator const& inner = getInnerDecorator();
    int h = inner.height();
    int w = inner.width();
    auto angleStep = static_cast<float>(2.0 * 3.14159265358979323846 / h);
    AffineTransform2D<float> const& q = logPolarOf(*this).transform;
    float det = q.a * q.d - q.c * q.b;
    float smallest = std::numeric_limits<float>::max();
    for (Point<float> k :
         {Point<float>{0, 0}, Point<float>{static_cast<float>(w - 1), 0}, Point<float>{0, static_cast<float>(h - 1)},
          Point<float>{static_cast<float>(w - 1), static_cast<float>(h - 1)}}) {
        float ux = k.x - q.tx;
        float uy = k.y - q.ty;
        float x = (q.d * ux - q.c * uy) / det;
        float y = (-q.b * ux + q.a * uy) / det;
        smallest = std::min(smallest, x * x + y * y);
    }
    float radiusStep = std::log(smallest) * 0.5f / static_cast<float>(w);
    return evaluateToImage(h, w, inner.channels(), {0, 0, radiusStep, 0, 0, angleStep});
}

Object ImageDecoratorFactory::createOwning(cv::Mat const& image) const {
    Detail::DynamicView view(*this);
    Object decorator = static_cast<ImageDecoratorFactory const*>(view.get())->create(ImageCRef(image));
    if (!decorator.isNone())
        Detail::writeValue(decorator, ImageProperty, image);
    return decorator;
}

}  // namespace BV
