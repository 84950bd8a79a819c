#pragma once
// Measures how a tracked face moved since the previous frame without touching its shape:
// a Cartesian patch around a weighted mean of landmarks gives the translation, a
// log-polar patch around the moved centre the rotation. The motion (a similarity taking
// the previous frame's points to this frame's) goes to the session's ShapeMotionInfo.

#include <vector>

#include "Src/BrevantTracking/Tracking/OpticalFlow/PhaseCorrelationSparseFlow.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace BV {

class MotionRegressor : public ShapeRegressor {
    BV_OBJECT_HANDLE(MotionRegressor, ShapeRegressor)

public:
    MotionRegressor();

    PhaseCorrelationSparseFlow const& getOpticalFlow() const;
    // Shares the flow object.
    void setOpticalFlow(PhaseCorrelationSparseFlow const& flow);
    void setCartesianDiameter(float diameter);
    // 0 switches rotation measurement off.
    void setLogPolarDiameter(float diameter);
    void setLandmarkIndices(std::vector<int> const& indices);
    // Stored divided by their sum; throws std::invalid_argument when they add up to 0.
    void setLandmarkWeights(std::vector<float> const& weights);

    using ShapeRegressor::process;
    // Needs the context's session. Throws std::invalid_argument for a shape that is not
    // 2D, index and weight lists of different lengths, or an index the shape lacks.
    void process(ImageDecorator const& image, ShapeBase& shape, ShapeRegressionContext& context) const override;

    // Version 1: the flow record, two float32 diameters, varint-counted varint indices,
    // varint-counted float32 weights. Version 0 counts and indices are int32.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    // Refuses weights whose count differs from the indices'; the weights are kept as read.
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

}  // namespace BV
