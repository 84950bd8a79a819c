#pragma once
// Base of the face shapes: landmarks and the transform that places them in the image.
// Shapes are values: copies share one block and every change detaches first.

#include <vector>

#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Math/SimilarityTransform.h"

namespace BV {

class ShapeBase : public Object {
    BV_OBJECT_HANDLE(ShapeBase, Object)

public:
    virtual int getDimension() const = 0;
    virtual int getLandmarkCount() const = 0;
    // The landmark's image position.
    virtual Point<float> getLandmarkProjection(int index) const = 0;
    virtual std::vector<Point<float>> getAllLandmarkProjections() const;
    // Moves every landmark projection p to t(p).
    virtual void transformBasis2D(SimilarityTransform2D<float> const& t) = 0;

    // "LandmarksTags": tags of the landmarks, stored with the shape; the shape shares the
    // list it is given. A value of another type reads as the none list.
    static bool hasLandmarksTags(Object const& shape);
    static List<unsigned int> getLandmarksTags(Object const& shape);
    static void setLandmarksTags(Object& shape, List<unsigned int> const& tags);
    static void clearLandmarksTags(Object& shape);
    static AttachedProperty const LandmarksTagsProperty;

protected:
    ShapeBase() = default;
    // Gives this handle a block of its own (same class, attached properties and fields)
    // when others share it.
    template <class Shape, class Fields>
    void detachAs() {
        if (isNone() || ObjectHelper::useCount(*this) <= 1)
            return;
        Shape fresh;
        ObjectHelper::copyProperties(*this, fresh);
        Detail::ObjectDetails::fields<Fields>(fresh) = Detail::ObjectDetails::fields<Fields>(*this);
        static_cast<Object&>(*this) = fresh;
    }
};

}  // namespace BV
