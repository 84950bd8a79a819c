#pragma once
// Where a regressor samples the image: feature points placed relative to the landmarks
// of the current shape, so that they follow its deformation. Encoders make encodings
// from a training description when a model is built. Both bases are abstract: held
// through Polymorphic, and none when made by name.

#include <cstdint>
#include <span>

#include "Src/BrevantTracking/Imaging/ImageDecorator.h"
#include "Src/BrevantTracking/Math/SimilarityTransform.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"

namespace BV {

// anchorIndex -1: the offset is an absolute point of the mean shape's frame.
struct AnchorOffsetPair {
    std::int32_t anchorIndex = -1;
    Point<float> offset;
};

class FeaturePointEncoding : public Object {
    BV_OBJECT_HANDLE(FeaturePointEncoding, Object)

public:
    virtual int getPointCount() const = 0;
    // Writes getPointCount() points in the landmarks' frame. False, nothing written,
    // when the encoding names a landmark beyond `landmarks` or the output is short.
    virtual bool computeFeaturePoints(std::span<Point<float> const> landmarks, std::span<Point<float>> out) const = 0;
    // Appends the other encoding's points; false, nothing changed, for another kind.
    virtual bool append(FeaturePointEncoding const& other) = 0;

    // One sample per feature point into the first getPointCount() entries. False,
    // nothing written, when the points cannot be computed.
    bool computeFeatureVector(ImageDecorator const& image, std::span<Point<float> const> landmarks,
                              SimilarityTransform2D<float> const& transform, std::span<short> out) const;
    bool computeFeatureVector(ImageDecorator const& image, Shape2D const& shape, std::span<short> out) const;

protected:
    FeaturePointEncoding() = default;
};

class ShapeRegressorTrainingContext;

class FeaturePointEncoder : public Object {
    BV_OBJECT_HANDLE(FeaturePointEncoder, Object)

public:
    // False (after a report) when the encoder cannot be used.
    virtual bool initialize(std::span<Point<float> const> meanShapeLandmarks,
                            ShapeRegressorTrainingContext const* context) = 0;
    // The encoding of the pairs; none when the encoder is not initialised or a pair
    // cannot be encoded.
    virtual Object encode(std::span<AnchorOffsetPair const> pairs) const = 0;

protected:
    FeaturePointEncoder() = default;
};

}  // namespace BV
