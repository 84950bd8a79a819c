#pragma once
// The plain 2D fit, then a learned split of scale between the similarity and the local
// landmarks: k = 1 + op(local coordinates), limited to [0.5, 2], multiplies a and b and
// divides the local landmarks, so the image landmarks stay where the fit put them.

#include "Src/BrevantTracking/Math/LinearOperator.h"
#include "Src/BrevantTracking/Processing/ShapeFitter.h"

namespace BV {

namespace ScaleCorrectionLimits {
inline constexpr float MIN_FACTOR = 0.5f;
inline constexpr float MAX_FACTOR = 2.0f;
}  // namespace ScaleCorrectionLimits

class Shape2DScaleCorrectionFitter : public Shape2DFitter {
    BV_OBJECT_HANDLE(Shape2DScaleCorrectionFitter, Shape2DFitter)

public:
    Shape2DScaleCorrectionFitter();
    explicit Shape2DScaleCorrectionFitter(Math::LinearOperator<float> const& op);
    Math::LinearOperator<float> const& getOperator() const;
    // k = 1 (plain fit) when the operator is empty, has no single output or does not
    // take two inputs per landmark.
    bool fit(ShapeBase& shape, std::span<Point<float> const> targets, ImageDecorator const& image) const override;
    // The factor for these local coordinates; 1 when the operator does not fit them.
    float correctionFactor(std::span<float const> localCoordinates) const;

    // The operator as an embedded record. Refuses an operator with an output count other
    // than one (an empty operator is allowed).
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

}  // namespace BV
