#pragma once
// Fitters set a shape to match image targets. Shape2DFitter: the least-squares
// similarity from the local landmarks to the targets, then local landmarks that land on
// the targets exactly.

#include <span>

#include "Src/BrevantTracking/Imaging/ImageDecorator.h"
#include "Src/BrevantTracking/Processing/ShapeBase.h"

namespace BV {

class ShapeFitter : public Object {
    BV_OBJECT_HANDLE(ShapeFitter, Object)

public:
    // A hook that the whole family leaves empty: the fitters keep nothing between fits.
    virtual void refresh() {}
    // False, the shape unchanged, when the fitter cannot fit it (targets shorter than the
    // landmarks, a shape of another kind). The image is not read by the plain fitter.
    virtual bool fit(ShapeBase& shape, std::span<Point<float> const> targets, ImageDecorator const& image) const;

protected:
    ShapeFitter() = default;
};

// The base of the 2D fitters, named by the fitter it serves.
template <class Fitter>
class Shape2DFitterBase : public ShapeFitter {
    BV_OBJECT_HANDLE(Shape2DFitterBase, ShapeFitter)

protected:
    Shape2DFitterBase() = default;
};

class Shape2DFitter : public Shape2DFitterBase<Shape2DFitter> {
    BV_OBJECT_HANDLE(Shape2DFitter, Shape2DFitterBase<Shape2DFitter>)

public:
    Shape2DFitter();
    bool fit(ShapeBase& shape, std::span<Point<float> const> targets, ImageDecorator const& image) const override;
};

// The least-squares similarity from `local` to `targets` over the first `count` pairs
// whose target x is not NaN (with `skipNaN`), in double precision.
SimilarityTransform2D<float> fitSimilarity(std::span<Point<float> const> local, std::span<Point<float> const> targets,
                                           std::size_t count, bool skipNaN = true);

}  // namespace BV
