#pragma once
// 2D landmarks in a local frame and the similarity that places them in the image.

#include <span>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Processing/ShapeBase.h"
#include "Src/Common/Base/BlockRecycler.h"

namespace BV {

class Shape2D;

template <>
struct ObjectFields<Shape2D> {
    SimilarityTransform2D<float> transform;
    // Tracked faces' shapes are copied and refitted every frame: recycled arrays.
    std::vector<Point<float>, ListArrayAllocator<Point<float>>> localLandmarks;
};

namespace Detail {
using Shape2DFields = VirtualObjectFields<Shape2D>;
}  // namespace Detail

class Shape2D : public ShapeBase {
    BV_OBJECT_HANDLE(Shape2D, ShapeBase)

public:
    Shape2D();
    int getDimension() const override { return 2; }
    int getLandmarkCount() const override;
    void setLandmarkCount(int count);
    Point<float> getLandmark2D(int index) const;
    Point<float> getLandmarkProjection(int index) const override { return getLandmark2D(index); }
    std::vector<Point<float>> getLandmarks2D() const;
    // `out` holds at least the landmark count.
    void computeLandmarks2D(std::span<Point<float>> out) const;
    SimilarityTransform2D<float> const& getTransform2D() const;
    SimilarityTransform2D<float>& transform2D();
    std::span<Point<float> const> getLocalLandmarks() const;
    std::span<Point<float>> localLandmarks();
    void setLocalLandmarks(std::span<Point<float> const> landmarks);
    // x0, y0, x1, y1...
    std::vector<float> getLocalCoordinates() const;
    // Pairs of values; an odd last value is ignored.
    void setLocalCoordinates(std::span<float const> coordinates);
    void transformBasis2D(SimilarityTransform2D<float> const& t) override;

    // Four float32 (a, b, tx, ty), two reserved int32, an int32 count, the points.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;

private:
    void detach() { detachAs<Shape2D, Detail::Shape2DFields>(); }
};

}  // namespace BV
