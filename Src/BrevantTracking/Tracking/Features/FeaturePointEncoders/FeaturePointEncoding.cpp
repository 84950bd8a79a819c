#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/FeaturePointEncoding.h"

#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/ScratchVectorPool.h"

namespace BV {

bool FeaturePointEncoding::computeFeatureVector(ImageDecorator const& image, std::span<Point<float> const> landmarks,
                                                SimilarityTransform2D<float> const& transform,
                                                std::span<short> out) const {
    static Detail::ScratchVectorPool<Point<float>> pool;
    Polymorphic<FeaturePointEncoding> self(*this);
    int n = self->getPointCount();
    if (n == 0)
        return true;
    if (out.size() < static_cast<std::size_t>(n))
        return false;
    auto points = pool.take();
    points->resize(static_cast<std::size_t>(n));
    if (!self->computeFeaturePoints(landmarks, *points))
        return false;
    AffineTransform2D<float> affine{transform.tx, transform.ty, transform.a, transform.b, -transform.b, transform.a};
    Polymorphic<ImageDecorator> decorator(image);
    decorator->evaluate(*points, affine, out.first(static_cast<std::size_t>(n)));
    return true;
}

bool FeaturePointEncoding::computeFeatureVector(ImageDecorator const& image, Shape2D const& shape,
                                                std::span<short> out) const {
    return computeFeatureVector(image, shape.getLocalLandmarks(), shape.getTransform2D(), out);
}

}  // namespace BV
