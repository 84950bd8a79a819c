#pragma once
// Runs one inner regressor from several start shapes blended with the current
// estimate, keeps the most confident results, averages them, and repeats while the
// frame's time budget allows; the iterations' estimates are merged by a denoising
// filter (or their mean) and a confidence is reported.

#include <cstdint>

#include "Src/BrevantTracking/ComputationGraph/Builder.h"
#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Processing/Filters/ShapeDenoisingFilter.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace BV {

class ComplexRegressor;

template <>
struct ObjectFields<ComplexRegressor> {
    float relativeTimeLimit = 1.0f;
    float shapeFading = 0.0f;
    std::int32_t maxIterationCount = 1;
    std::int32_t minIterationCount = 1;
    std::int32_t preciseModeIterationCount = 1;
    bool calculateConfidenceFromDispersion = false;
    std::int32_t topByConfidence = 0;  // 0: all
    bool decayFadingForFacesOutOfImage = false;
    List<Shape2D> startShapes;
    ShapeRegressor innerRegressor{None{}};
    Object shapeDenoisingFilter{None{}};  // a ShapeDenoisingFilter, or none
};

namespace Detail {
using ComplexRegressorFields = VirtualObjectFields<ComplexRegressor>;
}  // namespace Detail

class ComplexRegressor : public ShapeRegressor {
    BV_OBJECT_HANDLE(ComplexRegressor, ShapeRegressor)

public:
    ComplexRegressor();

    void initialize(Object const& context) override;
    using ShapeRegressor::process;
    void process(ImageDecorator const& image, ShapeBase& shape, ShapeRegressionContext& context) const override;

    Object getShapeDenoisingFilter() const;
    void setShapeDenoisingFilter(ShapeDenoisingFilter const& filter);

    // Version 6 (reads 0 to 6).
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

class ComplexRegressorBuilder : public Builder {
    BV_OBJECT_HANDLE(ComplexRegressorBuilder, Builder)

public:
    ComplexRegressorBuilder();
    void setRelativeTimeLimit(float value);
    void setShapeFading(float value);
    void setMaxIterationCount(int value);
    void setPreciseModeIterationCount(int value);
    void setCalculateConfidenceFromDispersion(bool value);
    void setTopByConfidence(int value);
    void setDecayFadingForFacesOutOfImage(bool value);
    void setStartShapes(List<Shape2D> const& shapes);
    void setShapeDenoisingFilter(ShapeDenoisingFilter const& filter);
    ShapeRegressor& refInnerRegressorPtr();
    void setPrototype(ComplexRegressor const& prototype);
    // None after a report when the settings break an invariant.
    Object build() const override;
};

}  // namespace BV
